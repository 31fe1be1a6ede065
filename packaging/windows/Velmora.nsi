; The Windows installer: the reader, the book and the book service, built by
; cmake/BookService.cmake with makensis:
;   makensis -DARCH=x86|amd64 -DVERSION=... -DPORT=... -DREADER=Velmora.exe
;            -DSERVICE=VelmoraBook.exe -DBOOK_FILES=BookFiles.nsh -DICON=...
;            -DOUTFILE=Velmora-Setup.exe [-DSTARTUP_DIR=<folder>] Velmora.nsi
; Silent with /S. Exit codes: 0 installed and the book served; 3 installed,
; but the book's port is taken by another program (the service starts once
; it is free); 1 the book service could not be set up; 2 cancelled; 4 the
; reader is open (silent runs do not wait for it), nothing changed. The
; uninstaller's: 0 removed, 1 the book service could not be removed, 4 the
; reader is open, nothing removed. The book service's log,
; %ProgramData%\Velmora\BookService.log, says why.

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

; Asks until no reader from the program folder runs: its program file
; cannot be replaced or removed while it does. The reader itself is left as
; it is. A silent run, or a user who cancels, ends here with exit code 4 and
; nothing changed. The book service's program answers (by the reader's
; process): the new one beside the installer, the installed one beside the
; uninstaller.
!macro WAIT_FOR_READER SERVICE_EXE
  ${Do}
    nsExec::ExecToStack '"${SERVICE_EXE}" readers "$INSTDIR"'
    Pop $0
    Pop $1
    ${If} $0 != 4
      ${Break}
    ${EndIf}
    DetailPrint "$1"
    MessageBox MB_ICONEXCLAMATION|MB_RETRYCANCEL "${PRODUCT} is open. Close its window, then choose Retry.$\r$\n$\r$\n$1" \
      /SD IDCANCEL IDRETRY +3
    SetErrorLevel 4
    Quit
  ${Loop}
!macroend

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
  InitPluginsDir
  File "/oname=$PLUGINSDIR\VelmoraBook.exe" "${SERVICE}"
  !insertmacro WAIT_FOR_READER "$PLUGINSDIR\VelmoraBook.exe"
  ; An earlier installation's service holds its program file: stopped, its
  ; process ended, and set up again below with the new program.
  nsExec::ExecToStack '"$PLUGINSDIR\VelmoraBook.exe" stop'
  Pop $0
  Pop $1
  ${If} $0 != 0
    DetailPrint "$1"
    MessageBox MB_ICONSTOP|MB_OK "The book service of the installed ${PRODUCT} could not be stopped, so it \
      cannot be replaced.$\r$\n$\r$\n$1" /SD IDOK
    SetErrorLevel 1
    Quit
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
  ; says what went wrong (naming the port's holder where Windows tells) in
  ; its log and here. Exit code 3: the port is taken.
  DetailPrint "Starting the book service on port ${PORT} of 127.0.0.1 and [::1]"
  ; No console window opens; its words land in the details and the message.
  nsExec::ExecToStack '"$INSTDIR\VelmoraBook.exe" install'
  Pop $0
  Pop $1
  DetailPrint "$1"
  ${If} $0 == 0
    DetailPrint "The book service serves the chapters at http://localhost:${PORT}/."
  ${ElseIf} $0 == 3
    DetailPrint "Port ${PORT} is taken by another program: the book cannot be served."
    MessageBox MB_ICONEXCLAMATION|MB_OK "Port ${PORT} on this computer is taken by another program, so the \
      book service cannot serve the chapters yet.$\r$\n$\r$\n$1$\r$\n$\r$\nVelmora is installed; the book \
      service starts by itself once the port is free (or at the next start of Windows).$\r$\n$\r$\nDetails: \
      $LogFile" /SD IDOK
    SetErrorLevel 3
  ${Else}
    DetailPrint "The book service could not be set up (code $0)."
    MessageBox MB_ICONSTOP|MB_OK "The book service could not be set up (code $0), so the reader cannot show \
      the chapters.$\r$\n$\r$\n$1$\r$\n$\r$\nDetails: $LogFile" /SD IDOK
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
  !insertmacro WAIT_FOR_READER "$INSTDIR\VelmoraBook.exe"
  ; Also removes the service's log and folder, once it has checked that the
  ; folder is the one the install made.
  nsExec::ExecToStack '"$INSTDIR\VelmoraBook.exe" uninstall'
  Pop $0
  Pop $1
  DetailPrint "$1"
  ${If} $0 != 0
    MessageBox MB_ICONSTOP|MB_OK "The book service could not be stopped and removed (code $0).$\r$\n$\r$\n$1" \
      /SD IDOK
    SetErrorLevel 1
    Quit
  ${EndIf}

  ; Only what the installer put here; the copies the reader made in each
  ; user's own folders are the user's. The entry among the installed
  ; programs goes last: while it is there, something is left to remove.
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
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
