; The Windows installer: the reader, the book and the book service, built by
; cmake/BookService.cmake with makensis:
;   makensis -DARCH=x86|amd64 -DVERSION=... -DPORT=... -DREADER=Velmora.exe
;            -DSERVICE=VelmoraBook.exe -DBOOK_FILES=BookFiles.nsh -DICON=...
;            -DOUTFILE=Velmora-Setup.exe [-DSTARTUP_DIR=<folder>] Velmora.nsi
; Silent with /S. Exit codes: 0 installed and the book served; 3 installed,
; but the book's port is taken by another program (the service starts once
; it is free); 1 the book service could not be set up; 2 cancelled.
; The book service's log, %ProgramData%\Velmora\BookService.log, says why.

Unicode true
Target ${ARCH}-unicode
SetCompressor /SOLID lzma
; Administrator rights for the service alone: the reader needs none.
RequestExecutionLevel admin
ManifestSupportedOS all
ManifestDPIAware true

!include "LogicLib.nsh"
!include "x64.nsh"
!include "${BOOK_FILES}"

!define PRODUCT "Velmora"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora"
; As the Linux desktop entry says it.
!define COMMENT "Read the four-chapter book on ship navigation"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
!if ${ARCH} == amd64
InstallDir "$PROGRAMFILES64\${PRODUCT}"
!else
InstallDir "$PROGRAMFILES\${PRODUCT}"
!endif
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright 2026 Velmora maintainers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var LogFile

Function .onInit
  SetShellVarContext all
!if ${ARCH} == amd64
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP|MB_OK "This build of ${PRODUCT} needs 64-bit Windows." /SD IDOK
    SetErrorLevel 1
    Quit
  ${EndIf}
  SetRegView 64
!endif
FunctionEnd

Section "Velmora"
  StrCpy $LogFile "$APPDATA\${PRODUCT}\BookService.log"
  ; An earlier installation's service holds its program file: it goes first
  ; and is set up again below.
  ${If} ${FileExists} "$INSTDIR\VelmoraBook.exe"
    nsExec::ExecToLog '"$INSTDIR\VelmoraBook.exe" uninstall'
    Pop $0
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "/oname=Velmora.exe" "${READER}"
  File "/oname=VelmoraBook.exe" "${SERVICE}"
  SetOutPath "$INSTDIR\book"
  !insertmacro BOOK_INSTALL
!ifdef STARTUP_DIR
  SetOutPath "$INSTDIR\StartUp"
  File /r "${STARTUP_DIR}/*"
!endif
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Velmora.exe" "" "$INSTDIR\Velmora.exe" 0 \
    SW_SHOWNORMAL "" "${COMMENT}"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Comments" "${COMMENT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Velmora.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ; The service is set up, started and checked by its own program, which
  ; says what went wrong in its log. Exit code 3: the port is taken.
  DetailPrint "Starting the book service on 127.0.0.1:${PORT}"
  ; Its messages land in the details shown; no console window opens.
  nsExec::ExecToLog '"$INSTDIR\VelmoraBook.exe" install'
  Pop $0
  ${If} $0 == 0
    DetailPrint "The book service serves the chapters on 127.0.0.1:${PORT}."
  ${ElseIf} $0 == 3
    DetailPrint "Port ${PORT} is taken by another program: the book cannot be served."
    MessageBox MB_ICONEXCLAMATION|MB_OK "Port ${PORT} on this computer is taken by another program, so the \
      book service cannot serve the chapters yet.$\r$\n$\r$\nVelmora is installed; the book service starts \
      by itself once the port is free (or at the next start of Windows).$\r$\n$\r$\nDetails: $LogFile" /SD IDOK
    SetErrorLevel 3
  ${Else}
    DetailPrint "The book service could not be set up (code $0)."
    MessageBox MB_ICONSTOP|MB_OK "The book service could not be set up (code $0), so the reader cannot show \
      the chapters.$\r$\n$\r$\nDetails: $LogFile" /SD IDOK
    SetErrorLevel 1
  ${EndIf}
SectionEnd

Function un.onInit
  SetShellVarContext all
!if ${ARCH} == amd64
  SetRegView 64
!endif
FunctionEnd

Section "Uninstall"
  nsExec::ExecToLog '"$INSTDIR\VelmoraBook.exe" uninstall'
  Pop $0
  ${If} $0 != 0
    MessageBox MB_ICONSTOP|MB_OK "The book service could not be stopped and removed (code $0). Details: \
      $APPDATA\${PRODUCT}\BookService.log" /SD IDOK
    SetErrorLevel 1
    Abort
  ${EndIf}

  ; Only what the installer put here; the copies the reader made in each
  ; user's own folders are the user's. The entry among the installed
  ; programs goes last: while it is there, something is left to remove.
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$APPDATA\${PRODUCT}\BookService.log"
  RMDir "$APPDATA\${PRODUCT}"
  Delete "$INSTDIR\Velmora.exe"
  Delete "$INSTDIR\VelmoraBook.exe"
  !insertmacro BOOK_REMOVE
  RMDir "$INSTDIR\book"
!ifdef STARTUP_DIR
  RMDir /r "$INSTDIR\StartUp"
!endif
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
