# Cross-building the 32-bit Windows program with MinGW-w64 (i686).
# The "posix" flavour of the compilers is preferred: its C++ runtime has
# std::thread, std::mutex and std::future, which the toolkit uses.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT VELMORA_MINGW_PREFIX)
  set(VELMORA_MINGW_PREFIX i686-w64-mingw32)
endif()
if(VELMORA_MINGW_PREFIX MATCHES "^x86_64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86)
  # Floating point in SSE2 registers, as on x86-64, instead of the x87 unit.
  # The x87 keeps 80-bit intermediates, so a value could be compared, rounded
  # or converted before it was rounded to its type: the slide's steps, the
  # DPI ceilings and the form loader's conversions then came out differently
  # on the shipped 32-bit build than on every other build. Every processor
  # since 2003 has SSE2, and the program already sets the SSE control word.
  set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
  set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
endif()

find_program(VELMORA_MINGW_CXX NAMES ${VELMORA_MINGW_PREFIX}-g++-posix ${VELMORA_MINGW_PREFIX}-g++ REQUIRED)
find_program(VELMORA_MINGW_CC NAMES ${VELMORA_MINGW_PREFIX}-gcc-posix ${VELMORA_MINGW_PREFIX}-gcc REQUIRED)
find_program(VELMORA_MINGW_RC NAMES ${VELMORA_MINGW_PREFIX}-windres REQUIRED)

set(CMAKE_C_COMPILER ${VELMORA_MINGW_CC})
set(CMAKE_CXX_COMPILER ${VELMORA_MINGW_CXX})
set(CMAKE_RC_COMPILER ${VELMORA_MINGW_RC})

set(CMAKE_FIND_ROOT_PATH /usr/${VELMORA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
