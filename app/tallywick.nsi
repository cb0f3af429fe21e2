; The per-user Windows installer, built by scripts/package:
;   makensis -DVERSION=0.9 -DSTAGE=<folder of the release files> -DICON=<.ico> -DOUTFILE=<setup.exe> tallywick.nsi
; No administrator rights: the program goes to %LOCALAPPDATA%\Programs\Tallywick (a folder the
; user can write, so remember.state beside the exe keeps working), with the user's own Start
; menu shortcut and Installed apps entry. /S installs and uninstalls without a window.
; Installing over an install upgrades it in place and keeps remember.state and font.otf.

Unicode true
; NOTE: 64-bit stubs; the 32-bit default would also need a 32-bit Windows layer to start.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tallywick"
!define PUBLISHER "Tallywick developers"

Name "Tallywick ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tallywick"
; An upgrade goes where the last install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Tallywick ${VERSION}"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "Tallywick"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "Tallywick ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\Tallywick.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Makes sure the file at the path on the stack can be replaced or deleted: Windows keeps a
; running program's exe open. NOTE: NSIS would skip such a file, and in silent mode still end
; with success; instead this asks to close the program, and fails with exit code 2 (in silent
; mode at once) before anything is changed.
!macro DEFINE_ENSURE_REPLACEABLE un
Function ${un}ensure_replaceable
  Exch $R0
  Push $R1
  ${If} ${FileExists} $R0
    ${Do}
      ClearErrors
      FileOpen $R1 $R0 a
      ${IfNot} ${Errors}
        FileClose $R1
        ${Break}
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Tallywick is running ($R0 is in use). Close it, then choose Retry." /SD IDCANCEL IDRETRY again
      SetErrorLevel 2
      Abort "Tallywick is running: nothing was changed."
      again:
    ${Loop}
  ${EndIf}
  Pop $R1
  Pop $R0
FunctionEnd
!macroend
!insertmacro DEFINE_ENSURE_REPLACEABLE ""
!insertmacro DEFINE_ENSURE_REPLACEABLE "un."

Section "Tallywick"
  Push "$INSTDIR\Tallywick.exe"
  Call ensure_replaceable
  Push "$INSTDIR\tallywick-eval.exe"
  Call ensure_replaceable
  SetOutPath "$INSTDIR"
  File "${STAGE}\Tallywick.exe"
  File "${STAGE}\tallywick-eval.exe"
  File "${STAGE}\README.md"
  ; A font the user put in place of ours stays through an upgrade.
  SetOverwrite off
  File "${STAGE}\font.otf"
  SetOverwrite on
  File /r "${STAGE}\licenses"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The shortcut starts the program in its own folder.
  CreateShortcut "$SMPROGRAMS\Tallywick.lnk" "$INSTDIR\Tallywick.exe" "" "$INSTDIR\Tallywick.exe" 0 \
    SW_SHOWNORMAL "" "Exact decimal calculator"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tallywick"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Tallywick.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "https://tallywick.org/"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KB, as Installed apps shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Pushes 1 when the files at the two paths on the stack hold the same bytes, else 0 (also when
; either cannot be read).
Function un.same_bytes
  Exch $R0
  Exch
  Exch $R1
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  StrCpy $R6 0
  ClearErrors
  FileOpen $R2 $R1 r
  FileOpen $R3 $R0 r
  ${IfNot} ${Errors}
    FileSeek $R2 0 END $R4
    FileSeek $R3 0 END $R5
    ${If} $R4 == $R5
      FileSeek $R2 0 SET
      FileSeek $R3 0 SET
      StrCpy $R6 1
      ${Do}
        ClearErrors
        FileReadByte $R2 $R4
        ${If} ${Errors}
          ${Break}
        ${EndIf}
        FileReadByte $R3 $R5
        ${If} $R4 != $R5
          StrCpy $R6 0
          ${Break}
        ${EndIf}
      ${Loop}
    ${EndIf}
  ${EndIf}
  FileClose $R2
  FileClose $R3
  StrCpy $R0 $R6
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

Section "Uninstall"
  Push "$INSTDIR\Tallywick.exe"
  Call un.ensure_replaceable
  Push "$INSTDIR\tallywick-eval.exe"
  Call un.ensure_replaceable
  Delete "$INSTDIR\Tallywick.exe"
  Delete "$INSTDIR\tallywick-eval.exe"
  Delete "$INSTDIR\README.md"
  RMDir /r "$INSTDIR\licenses"
  ; The program's state file goes with it. A font.otf goes only when it is still the one
  ; installed: one the user put there is theirs.
  Delete "$INSTDIR\remember.state"
  InitPluginsDir
  SetOutPath "$PLUGINSDIR"
  File "${STAGE}\font.otf"
  Push "$INSTDIR\font.otf"
  Push "$PLUGINSDIR\font.otf"
  Call un.same_bytes
  Pop $0
  ${If} $0 == 1
    Delete "$INSTDIR\font.otf"
  ${EndIf}
  ; Leave the folder, or it cannot be removed.
  SetOutPath "$TEMP"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Tallywick.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
