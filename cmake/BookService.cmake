# The book service: the book's files on the chapter host's loopback port.
# Its request handling (src/bookservice, Boost.Beast underneath) builds
# everywhere and is tested natively; on Windows it becomes the service
# VelmoraBook.exe (src/bookservice/windows), and with makensis the installer
# Velmora-Setup.exe beside Velmora.exe (packaging/windows/Velmora.nsi). It serves the chapter host's port
# (VELMORA_CHAPTER_PORT), and is built only where that host is this machine.

# Boost's headers (Debian: libboost-dev) are the same for every target. A
# cross build sees only the boost folder, not the rest of the machine's
# /usr/include.
find_path(VELMORA_BOOST_INCLUDE boost/beast.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT VELMORA_BOOST_INCLUDE)
  message(WARNING "Boost.Beast not found (Debian: libboost-dev): no book service")
  return()
endif()
set(velmora_boost_dir ${VELMORA_BOOST_INCLUDE})
if(CMAKE_CROSSCOMPILING)
  set(velmora_boost_dir ${CMAKE_BINARY_DIR}/boost-include)
  file(MAKE_DIRECTORY ${velmora_boost_dir})
  file(CREATE_LINK ${VELMORA_BOOST_INCLUDE}/boost ${velmora_boost_dir}/boost SYMBOLIC)
endif()

find_package(Threads REQUIRED)
add_library(velmora_bookservice STATIC src/bookservice/BookCatalog.cpp src/bookservice/BookServer.cpp)
target_include_directories(velmora_bookservice PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_include_directories(velmora_bookservice SYSTEM PRIVATE ${velmora_boost_dir})
target_link_libraries(velmora_bookservice PUBLIC velmora_base Threads::Threads)
add_dependencies(velmora_bookservice velmora_layers)
if(WIN32)
  target_compile_definitions(velmora_bookservice PRIVATE _WIN32_WINNT=0x0600 WIN32_LEAN_AND_MEAN NOMINMAX)
  target_link_libraries(velmora_bookservice PUBLIC ws2_32 mswsock)
endif()

if(NOT WIN32)
  return()
endif()

file(GLOB velmora_book_service_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/bookservice/windows/*.cpp)
add_executable(velmora_book_service ${velmora_book_service_sources})
set_target_properties(velmora_book_service PROPERTIES OUTPUT_NAME VelmoraBook)
target_link_libraries(velmora_book_service PRIVATE velmora_bookservice httpapi iphlpapi advapi32 shell32)
target_compile_definitions(velmora_book_service PRIVATE VELMORA_BOOK_PORT=${VELMORA_CHAPTER_PORT}
                           UNICODE _UNICODE _WIN32_WINNT=0x0600 WINVER=0x0600)
target_link_options(velmora_book_service PRIVATE -municode -static -static-libgcc -static-libstdc++
                    $<$<NOT:$<CONFIG:Debug>>:-s>)

# velmora_add_windows_installer(<target> <output .exe> [STARTUP_DIR <folder>]):
# makensis packs the reader, the book service and the book into a setup
# program for the build's architecture. STARTUP_DIR is a "StartUp" folder to
# install beside the reader (the product ships none).
find_program(VELMORA_MAKENSIS makensis)
set(VELMORA_BOOK_FILES_NSH ${CMAKE_BINARY_DIR}/installer/BookFiles.nsh)
function(velmora_add_windows_installer target output)
  cmake_parse_arguments(arg "" "STARTUP_DIR" "" ${ARGN})
  if(NOT VELMORA_MAKENSIS)
    message(WARNING "makensis not found (Debian: nsis): no ${output}")
    return()
  endif()
  if(NOT VELMORA_CHAPTER_HOST_LOCAL)
    message(STATUS "Chapter host ${CHAPTER_HOST} is not this machine: no ${output} with a book service")
    return()
  endif()
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "AMD64")
    set(arch amd64)
  else()
    set(arch x86)
  endif()
  set(startup "")
  set(startup_files "")
  if(arg_STARTUP_DIR)
    set(startup -DSTARTUP_DIR=${arg_STARTUP_DIR})
    file(GLOB_RECURSE startup_files CONFIGURE_DEPENDS ${arg_STARTUP_DIR}/*)
  endif()
  set(script ${CMAKE_SOURCE_DIR}/packaging/windows/Velmora.nsi)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${VELMORA_MAKENSIS} -V2 -WX -NOCD -DARCH=${arch} -DVERSION=${PROJECT_VERSION} -DPORT=${VELMORA_CHAPTER_PORT}
            -DREADER=$<TARGET_FILE:velmora> -DSERVICE=$<TARGET_FILE:velmora_book_service>
            -DBOOK_FILES=${VELMORA_BOOK_FILES_NSH} -DICON=${CMAKE_BINARY_DIR}/resources/Velmora.ico
            -DOUTFILE=${output} ${startup} ${script}
    DEPENDS ${script} velmora velmora_book_service ${VELMORA_BOOK_FILES_NSH} ${CMAKE_BINARY_DIR}/resources/Velmora.ico
            ${startup_files}
    COMMENT "Packing ${output}")
  add_custom_target(${target} DEPENDS ${output})
endfunction()

# The book's pages, one line each to install and to remove: the uninstaller
# removes exactly these.
file(GLOB velmora_book_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/book/*.html)
set(book_lines "; Written by the build from the book folder.\n!macro BOOK_INSTALL\n")
foreach(page ${velmora_book_pages})
  string(APPEND book_lines "  File \"${page}\"\n")
endforeach()
string(APPEND book_lines "!macroend\n!macro BOOK_REMOVE\n")
foreach(page ${velmora_book_pages})
  get_filename_component(name ${page} NAME)
  string(APPEND book_lines "  Delete \"$INSTDIR\\book\\${name}\"\n")
endforeach()
string(APPEND book_lines "!macroend\n")
file(GENERATE OUTPUT ${VELMORA_BOOK_FILES_NSH} CONTENT "${book_lines}")

velmora_add_windows_installer(velmora_setup ${CMAKE_BINARY_DIR}/Velmora-Setup.exe)
