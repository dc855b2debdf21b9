; The Windows installer: per-machine, into Program Files, from the same files as the zip.
; Made by scripts/windows-installer.sh:
;   makensis -DVERSION=X.Y.Z -DSTAGE=DIR -DOUTFILE=FILE packaging/viscboard.nsi
; DIR holds viscboard\ (the program's files), LICENSE-AND-NOTICES.txt (the licence page) and
; files.nsh (what the uninstaller deletes).
;
; Silent, for deployment:   viscboard-setup.exe /S [/AUTOSTART=all|none]
;                               [/CONNECTSTRING=TEXT] [/SHAREFOLDER=FOLDER] [/D=FOLDER]
; The last two go into the computer's settings under HKLM\Software\viscboard, where the MSI
; puts them too, read wherever a user's own file (or the computer's file, an IT person's own,
; %PROGRAMDATA%\viscboard\viscboard.ini) does not set them. An upgrade not given one keeps it;
; the removal takes them with the program.
; The board starts with Windows for every user or for nobody: "this user" of an elevated
; installer would be the administrator, not the operator.
; Silent removal:           uninstall.exe /S [/REMOVESETTINGS]
; The settings (%APPDATA%\viscboard) and the log and recent results (%LOCALAPPDATA%\viscboard)
; are the operators'; an upgrade never touches them, and the uninstaller leaves them unless
; asked (/REMOVESETTINGS, or the box on its page).

Target amd64-unicode
Unicode true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"
!include "StrFunc.nsh"
${StrStr}

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\viscboard"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define EVENT_KEY "SYSTEM\CurrentControlSet\Services\EventLog\Application\viscboard"
!define PUBLISHER "The viscboard developers"

Name "viscboard"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\viscboard"
InstallDirRegKey HKLM "Software\viscboard" "InstallDir"
RequestExecutionLevel admin
BrandingText "viscboard ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "viscboard"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "viscboard installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Apache License 2.0; see the licence page"

!define MUI_LICENSEPAGE_TEXT_TOP "The licence of viscboard, and the notices of what ships with it."
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE-AND-NOTICES.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "viscboard (required)" SecProgram
    SectionIn RO
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    ; An upgrade first removes the files of the version it replaces, as that version listed
    ; them (installed-files.txt) and, for versions before the list, the files they shipped that
    ; this one does not: nothing a later version drops stays behind. The operators' own files
    ; live elsewhere.
    Call RemoveListedFiles
    !include "${STAGE}\obsolete.nsh"
    !include "${STAGE}\files.nsh"
    File /r "${STAGE}\viscboard\*.*"
    Call WriteMachineSettings
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\viscboard.lnk" "$INSTDIR\viscboard.exe" "" \
        "$INSTDIR\viscboard.exe" 0 SW_SHOWNORMAL "" "Status board of the viscosity analyser"
    WriteRegStr HKLM "Software\viscboard" "InstallDir" "$INSTDIR"
    ; The board's entries in the Application event log: the source names the .NET message file
    ; that prints each entry's own text (every Windows since 7 has it).
    WriteRegExpandStr HKLM "${EVENT_KEY}" "EventMessageFile" \
        "%SystemRoot%\Microsoft.NET\Framework64\v4.0.30319\EventLogMessages.dll"
    WriteRegDWORD HKLM "${EVENT_KEY}" "TypesSupported" 7
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "viscboard"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\viscboard.exe"
    WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" "$0"
    ; The start with Windows is what the sections below say, also on an upgrade.
    DeleteRegValue HKLM "${RUN_KEY}" "viscboard"
    DeleteRegValue HKCU "${RUN_KEY}" "viscboard"
SectionEnd

Section /o "Start with Windows, for every user" SecRunAll
    WriteRegStr HKLM "${RUN_KEY}" "viscboard" '"$INSTDIR\viscboard.exe"'
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "The board, its tools, and the Qt runtime it needs."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecRunAll} "The board starts when anyone signs in to Windows."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Deletes every file that installed-files.txt in the program's folder names (one relative
; path a line, written at install); a name that climbs out of the folder is passed over.
Function RemoveListedFiles
    ClearErrors
    FileOpen $0 "$INSTDIR\installed-files.txt" r
    IfErrors done
    loop:
        ClearErrors
        FileRead $0 $1
        IfErrors close
        StrCpy $2 $1 1 -1
        StrCmp $2 "$\n" 0 +2
        StrCpy $1 $1 -1
        StrCpy $2 $1 1 -1
        StrCmp $2 "$\r" 0 +2
        StrCpy $1 $1 -1
        StrCmp $1 "" loop
        ${StrStr} $2 $1 ".."
        StrCmp $2 "" 0 loop
        Delete "$INSTDIR\$1"
        Goto loop
    close:
        FileClose $0
    done:
FunctionEnd

Function WriteMachineSettings
    ; The computer's settings go where the MSI puts them: HKLM\Software\viscboard, read for
    ; each key that a user's own settings file (and the computer's file, an IT person's own)
    ; does not set.
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/CONNECTSTRING=" $R1
    ${IfNot} ${Errors}
        WriteRegStr HKLM "Software\viscboard\Database" "ConnectString" "$R1"
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/SHAREFOLDER=" $R1
    ${IfNot} ${Errors}
        WriteRegStr HKLM "Software\viscboard\Share" "Folder" "$R1"
    ${EndIf}
FunctionEnd

Function .onInit
    SetRegView 64
    ; An upgrade keeps the start with Windows as it was; /AUTOSTART= decides otherwise.
    ReadRegStr $0 HKLM "${RUN_KEY}" "viscboard"
    ${If} $0 != ""
        !insertmacro SelectSection ${SecRunAll}
    ${EndIf}
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/AUTOSTART=" $R1
    ${IfNot} ${Errors}
        !insertmacro UnselectSection ${SecRunAll}
        ${If} $R1 == "all"
            !insertmacro SelectSection ${SecRunAll}
        ${EndIf}
    ${EndIf}
FunctionEnd

Section "un.viscboard" SecUnProgram
    SectionIn RO
    SetShellVarContext all
    Delete "$SMPROGRAMS\viscboard.lnk"
    DeleteRegValue HKLM "${RUN_KEY}" "viscboard"
    DeleteRegValue HKCU "${RUN_KEY}" "viscboard"
    DeleteRegKey HKLM "${UNINST_KEY}"
    DeleteRegKey HKLM "${EVENT_KEY}"
    DeleteRegKey HKLM "Software\viscboard"
    ; Only the files the installer put there: the folder may hold others.
    !include "${STAGE}\files.nsh"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
SectionEnd

Section /o "un.Settings, log and recent results of this user" SecUnSettings
    SetShellVarContext current
    RMDir /r "$APPDATA\viscboard"
    RMDir /r "$LOCALAPPDATA\viscboard"
SectionEnd

Function un.onInit
    SetRegView 64
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/REMOVESETTINGS" $R1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecUnSettings}
    ${EndIf}
FunctionEnd
