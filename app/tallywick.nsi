; The per-user Windows installer, built by scripts/package:
;   makensis -DVERSION=0.9 -DSTAGE=<folder of the release files> -DICON=<.ico> -DOUTFILE=<setup.exe> tallywick.nsi
; No administrator rights: the program goes to %LOCALAPPDATA%\Programs\Tallywick (a folder the
; user can write, so remember.state beside the exe keeps working), with the user's own Start
; menu shortcut and Installed apps entry. /S installs and uninstalls without a window.
; Installing over an install upgrades it in place and keeps remember.state and history.txt; font.otf is updated
; while it is still the one the last install put there (its SHA-256 is recorded in the entry)
; and kept when the user changed it. A per-machine request (/AllUsers, /ALLUSERS=1) is refused.
; Exit codes, for the installer and the uninstaller alike: 0 done, 1 cancelled by the user,
; 2 Tallywick is running or a file cannot be replaced or removed (nothing was changed), 3 a
; per-machine request (nothing was changed).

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
; The font.otf every release before the recorded hash shipped.
!define EARLIER_FONT_SHA256 "dfd206364371570ac8f913e3a70abb4482f2fcc7ca2d79682edc33e3b9307341"
; Where the registered uninstall commands run the uninstaller from (see the Uninstall section).
!define UNINSTALL_COPY "%TEMP%\Tallywick-uninstall.exe"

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
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright 2026 ${PUBLISHER}. LicenseRef-proprietary AND OFL-1.1"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\Tallywick.exe"
!define MUI_LICENSEPAGE_TEXT_TOP "Tallywick is proprietary; its bundled font is under the SIL Open Font License 1.1."
!define MUI_LICENSEPAGE_BUTTON "&Next >"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "The licence is installed with the program (licenses\Tallywick-LICENSE)."
!insertmacro MUI_PAGE_LICENSE "${STAGE}\licenses\Tallywick-LICENSE"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

;~ The pages beside README.md that its links point to (docs\ in the release folder): each
; named once here, installed, checked and removed one by one, so that a file of the user's in
; docs\ stays.
!macro FOR_EACH_PAGE MACRO
  !insertmacro ${MACRO} "manual.md"
  !insertmacro ${MACRO} "installing.md"
  !insertmacro ${MACRO} "building.md"
  !insertmacro ${MACRO} "figures.md"
  !insertmacro ${MACRO} "architecture.md"
  !insertmacro ${MACRO} "screenshot.png"
!macroend
!macro INSTALL_PAGE PAGE
  File "${STAGE}\docs\${PAGE}"
!macroend
!macro CHECK_PAGE PAGE
  Push "$INSTDIR\docs\${PAGE}"
  Call un.check_removable
!macroend
!macro REMOVE_PAGE PAGE
  Push "$INSTDIR\docs\${PAGE}"
  Call un.remove
!macroend

;~ Helpers, each defined for the installer and (with the un. prefix) the uninstaller.

; Writes the text on the stack as one line to standard output, when the caller gave the
; process one or has a console (silent runs from a script or winget); then, unless silent, shows
; it in a message box. NOTE: an NSIS program has no console of its own, so a silent refusal
; would otherwise say nothing at all.
!macro DEFINE_REPORT un
Function ${un}report
  Exch $R0
  Push $R1
  Push $R2
  System::Call 'kernel32::GetStdHandle(i -11) p.R1'
  ${If} $R1 == 0
  ${OrIf} $R1 == -1
    System::Call 'kernel32::AttachConsole(i -1)'
    System::Call 'kernel32::GetStdHandle(i -11) p.R1'
  ${EndIf}
  ${If} $R1 != 0
  ${AndIf} $R1 != -1
    StrCpy $R2 "$R0$\r$\n"
    StrLen $R0 $R2
    System::Call 'kernel32::WriteFile(p R1, m R2, i R0, *i 0, p 0)'
  ${EndIf}
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd
!macroend
!insertmacro DEFINE_REPORT ""
!insertmacro DEFINE_REPORT "un."

; Ends the run with exit code 3 when the command line asks for a per-machine install
; (/AllUsers, /ALLUSERS, /ALLUSERS=1): there is none. /CurrentUser and /ALLUSERS=0 are what
; happens anyway.
!macro DEFINE_REFUSE_PER_MACHINE un
Function ${un}refuse_per_machine
  Push $R0
  Push $R1
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${IfNot} ${Errors}
  ${AndIf} $R1 != "=0"
    Push "Tallywick installs for the current user only: a per-machine install (/AllUsers, /ALLUSERS=1) is not offered. Nothing was changed."
    Call ${un}report
    MessageBox MB_OK|MB_ICONSTOP "Tallywick installs for the current user only: a per-machine install (/AllUsers, /ALLUSERS=1) is not offered. Nothing was changed." /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}
  Pop $R1
  Pop $R0
FunctionEnd
!macroend
!insertmacro DEFINE_REFUSE_PER_MACHINE ""
!insertmacro DEFINE_REFUSE_PER_MACHINE "un."

; Pushes the SHA-256 of the file at the path on the stack as 64 lower-case hex digits, or ""
; when the file cannot be read (missing, locked). Through CryptoAPI, which every Windows has.
!macro DEFINE_SHA256 un
Function ${un}sha256_of_file
  Exch $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  Push $R7
  Push $R8
  StrCpy $R8 ""
  ; GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING.
  System::Call 'kernel32::CreateFileW(w R0, i 0x80000000, i 1, p 0, i 3, i 0, p 0) p.R1'
  ${If} $R1 != -1
    ; PROV_RSA_AES, CRYPT_VERIFYCONTEXT; CALG_SHA_256.
    System::Call 'advapi32::CryptAcquireContextW(*p .R2, p 0, p 0, i 24, i 0xF0000000) i.R3'
    ${If} $R3 != 0
      System::Call 'advapi32::CryptCreateHash(p R2, i 0x800C, p 0, i 0, *p .R4) i.R3'
      ${If} $R3 != 0
        System::Alloc 65536
        Pop $R5
        ${Do}
          System::Call 'kernel32::ReadFile(p R1, p R5, i 65536, *i .R6, p 0) i.R3'
          ${If} $R3 == 0
            StrCpy $R6 -1
            ${Break}
          ${EndIf}
          ${If} $R6 == 0
            ${Break}
          ${EndIf}
          System::Call 'advapi32::CryptHashData(p R4, p R5, i R6, i 0) i.R3'
          ${If} $R3 == 0
            StrCpy $R6 -1
            ${Break}
          ${EndIf}
        ${Loop}
        ; HP_HASHVAL: the 32 bytes, then as hex.
        ${If} $R6 == 0
          System::Call 'advapi32::CryptGetHashParam(p R4, i 2, p R5, *i 32, i 0) i.R3'
          ${If} $R3 != 0
            StrCpy $R6 0
            ${Do}
              IntPtrOp $R7 $R5 + $R6
              System::Call '*$R7(&i1 .R3)'
              IntOp $R3 $R3 & 0xFF
              IntFmt $R3 "%02x" $R3
              StrCpy $R8 "$R8$R3"
              IntOp $R6 $R6 + 1
            ${LoopUntil} $R6 >= 32
          ${EndIf}
        ${EndIf}
        System::Free $R5
        System::Call 'advapi32::CryptDestroyHash(p R4)'
      ${EndIf}
      System::Call 'advapi32::CryptReleaseContext(p R2, i 0)'
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p R1)'
  ${EndIf}
  StrCpy $R0 $R8
  Pop $R8
  Pop $R7
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd
!macroend
!insertmacro DEFINE_SHA256 ""
!insertmacro DEFINE_SHA256 "un."

; Pushes 1 when the file at the path on the stack can be written (so replaced or removed), or
; does not exist; else 0. NOTE: Windows keeps a running program's exe open, and NSIS would skip
; such a file and still end with success.
!macro DEFINE_WRITABLE un
Function ${un}writable
  Exch $R0
  Push $R1
  ${If} ${FileExists} $R0
    ClearErrors
    FileOpen $R1 $R0 a
    ${If} ${Errors}
      StrCpy $R0 0
    ${Else}
      FileClose $R1
      StrCpy $R0 1
    ${EndIf}
  ${Else}
    StrCpy $R0 1
  ${EndIf}
  Pop $R1
  Exch $R0
FunctionEnd
!macroend
!insertmacro DEFINE_WRITABLE ""
!insertmacro DEFINE_WRITABLE "un."

; Makes sure the program files at the path on the stack can be replaced or removed: while one
; is in use (Tallywick runs) this asks to close the program, and fails with exit code 2 (in
; silent mode at once) before anything is changed.
!macro DEFINE_ENSURE_REPLACEABLE un
Function ${un}ensure_replaceable
  Exch $R0
  Push $R1
  ${Do}
    Push $R0
    Call ${un}writable
    Pop $R1
    ${If} $R1 == 1
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Tallywick is running ($R0 is in use). Close it, then choose Retry." /SD IDCANCEL IDRETRY again
    Push "Tallywick is running ($R0 is in use): nothing was changed."
    Call ${un}report
    SetErrorLevel 2
    Abort "Tallywick is running: nothing was changed."
    again:
  ${Loop}
  Pop $R1
  Pop $R0
FunctionEnd
!macroend
!insertmacro DEFINE_ENSURE_REPLACEABLE ""
!insertmacro DEFINE_ENSURE_REPLACEABLE "un."

Function .onInit
  Call refuse_per_machine
FunctionEnd

;~ Install

Section "Tallywick"
  Push "$INSTDIR\Tallywick.exe"
  Call ensure_replaceable
  Push "$INSTDIR\tallywick-eval.exe"
  Call ensure_replaceable
  ; The font the last install put there, unless the user has changed it since: recorded when
  ; installed, or for installs from before the record, the font those releases shipped.
  StrCpy $1 "new"
  ${If} ${FileExists} "$INSTDIR\font.otf"
    Push "$INSTDIR\font.otf"
    Call sha256_of_file
    Pop $0
    ClearErrors
    ReadRegStr $2 HKCU "${UNINSTALL_KEY}" "FontSha256"
    ${If} ${Errors}
      StrCpy $2 "${EARLIER_FONT_SHA256}"
    ${EndIf}
    ${If} $0 == $2
      StrCpy $1 "ours"
    ${Else}
      StrCpy $1 "theirs"
    ${EndIf}
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "${STAGE}\Tallywick.exe"
  File "${STAGE}\tallywick-eval.exe"
  File "${STAGE}\README.md"
  ${If} $1 == "theirs"
    DetailPrint "Kept your own $INSTDIR\font.otf."
  ${Else}
    File "${STAGE}\font.otf"
  ${EndIf}
  File /r "${STAGE}\licenses"
  SetOutPath "$INSTDIR\docs"
  !insertmacro FOR_EACH_PAGE INSTALL_PAGE
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The copy the last uninstall ran from, if it is still there.
  Delete "$TEMP\Tallywick-uninstall.exe"

  ; The shortcut starts the program in its own folder.
  CreateShortcut "$SMPROGRAMS\Tallywick.lnk" "$INSTDIR\Tallywick.exe" "" "$INSTDIR\Tallywick.exe" 0 \
    SW_SHOWNORMAL "" "Exact decimal calculator"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tallywick"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Tallywick.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ; NOTE: an NSIS uninstaller started from its folder copies itself elsewhere, starts that copy
  ; and ends at once with 0, whatever the copy then does; run in place (_?=) it reports the
  ; outcome, but Windows cannot remove a running program's file. So the registered commands
  ; copy it out of the folder themselves and run the copy in place of the folder: its exit code
  ; is the outcome, and it removes uninstall.exe with the rest.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" \
    '"$SYSDIR\cmd.exe" /d /s /c "copy /b /y "$INSTDIR\uninstall.exe" "${UNINSTALL_COPY}" >nul && "${UNINSTALL_COPY}" _?=$INSTDIR"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" \
    '"$SYSDIR\cmd.exe" /d /s /c "copy /b /y "$INSTDIR\uninstall.exe" "${UNINSTALL_COPY}" >nul && "${UNINSTALL_COPY}" /S _?=$INSTDIR"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "https://tallywick.org/"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} $1 != "theirs"
    Push "$INSTDIR\font.otf"
    Call sha256_of_file
    Pop $0
    WriteRegStr HKCU "${UNINSTALL_KEY}" "FontSha256" $0
  ${EndIf}
  ; In KB, as Installed apps shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

;~ Uninstall

Function un.onInit
  Call un.refuse_per_machine
FunctionEnd

; Sets $9 to 0 and reports when the file at the path on the stack exists and cannot be removed.
Function un.check_removable
  Exch $R0
  Push $R1
  Push $R0
  Call un.writable
  Pop $R1
  ${If} $R1 == 0
    StrCpy $9 0
    Push "$R0 cannot be removed (it is in use): nothing was changed."
    Call un.report
    DetailPrint "$R0 cannot be removed (it is in use)."
  ${EndIf}
  Pop $R1
  Pop $R0
FunctionEnd

; Removes the file at the path on the stack; sets $9 to 0 and reports when it stays.
Function un.remove
  Exch $R0
  Delete $R0
  ${If} ${FileExists} $R0
    StrCpy $9 0
    Push "$R0 could not be removed."
    Call un.report
  ${EndIf}
  Pop $R0
FunctionEnd

; Run by the registered commands from a copy outside the folder, with _?= naming the folder.
; Everything it would remove is checked first, so that a file in use (Tallywick running) ends
; the run with exit code 2 before anything is removed; then the program files, its state file,
; the shortcut and the entry go, and font.otf too when it is still the one installed. What the
; user made stays, and the last page (or standard output, when silent) lists it.
Section "Uninstall"
  Push "$INSTDIR\Tallywick.exe"
  Call un.ensure_replaceable
  Push "$INSTDIR\tallywick-eval.exe"
  Call un.ensure_replaceable

  ; The installed font: its hash as recorded, or for installs from before the record, the font
  ; those releases shipped.
  StrCpy $8 0
  ${If} ${FileExists} "$INSTDIR\font.otf"
    Push "$INSTDIR\font.otf"
    Call un.sha256_of_file
    Pop $0
    ClearErrors
    ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "FontSha256"
    ${If} ${Errors}
      StrCpy $1 "${EARLIER_FONT_SHA256}"
    ${EndIf}
    ${If} $0 == $1
      StrCpy $8 1
    ${EndIf}
  ${EndIf}

  StrCpy $9 1
  Push "$INSTDIR\uninstall.exe"
  Call un.check_removable
  Push "$INSTDIR\README.md"
  Call un.check_removable
  !insertmacro FOR_EACH_PAGE CHECK_PAGE
  Push "$INSTDIR\remember.state"
  Call un.check_removable
  Push "$INSTDIR\history.txt"
  Call un.check_removable
  ${If} $8 == 1
    Push "$INSTDIR\font.otf"
    Call un.check_removable
  ${EndIf}
  FindFirst $0 $1 "$INSTDIR\licenses\*"
  ${DoWhile} $1 != ""
    ${If} $1 != "."
    ${AndIf} $1 != ".."
      Push "$INSTDIR\licenses\$1"
      Call un.check_removable
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
  ${If} $9 == 0
    MessageBox MB_OK|MB_ICONEXCLAMATION "A file of Tallywick is in use (see the details): nothing was changed." /SD IDOK
    SetErrorLevel 2
    Abort "A file of Tallywick is in use: nothing was changed."
  ${EndIf}

  Push "$INSTDIR\Tallywick.exe"
  Call un.remove
  Push "$INSTDIR\tallywick-eval.exe"
  Call un.remove
  Push "$INSTDIR\README.md"
  Call un.remove
  !insertmacro FOR_EACH_PAGE REMOVE_PAGE
  RMDir "$INSTDIR\docs"
  Push "$INSTDIR\remember.state"
  Call un.remove
  Push "$INSTDIR\history.txt"
  Call un.remove
  ${If} $8 == 1
    Push "$INSTDIR\font.otf"
    Call un.remove
  ${EndIf}
  RMDir /r "$INSTDIR\licenses"
  ${If} ${FileExists} "$INSTDIR\licenses\*"
    StrCpy $9 0
  ${EndIf}
  ; Leave the folder, or it cannot be removed.
  SetOutPath "$TEMP"
  Push "$INSTDIR\uninstall.exe"
  Call un.remove
  Delete "$SMPROGRAMS\Tallywick.lnk"

  ; What stays is the user's: say so.
  StrCpy $2 ""
  FindFirst $0 $1 "$INSTDIR\*"
  ${DoWhile} $1 != ""
    ${If} $1 != "."
    ${AndIf} $1 != ".."
      StrCpy $2 "$2 $1"
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
  RMDir "$INSTDIR"
  ${If} $2 != ""
    DetailPrint "Kept your own files in $INSTDIR:$2"
    Push "Kept your own files in $INSTDIR:$2"
    Call un.report
  ${EndIf}

  ; The entry goes only with the program; while a file stays, it is left for another try.
  ${If} $9 == 1
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${Else}
    SetErrorLevel 2
    Abort "A file of Tallywick could not be removed."
  ${EndIf}
SectionEnd
