; The Windows installer: per-machine, into Program Files, from the same files as the zip.
; Made by scripts/windows-installer.sh:
;   makensis -DVERSION=X.Y.Z -DSTAGE=DIR -DOUTFILE=FILE packaging/viscboard.nsi
; DIR holds viscboard\ (the program's files), LICENSE-AND-NOTICES.txt (the licence page) and
; files.nsh (what the uninstaller deletes).
;
; Silent, for deployment:   viscboard-setup.exe /S [/AUTOSTART=all|user|none] [/D=FOLDER]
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

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\viscboard"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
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
    ; An upgrade replaces the program's files; the operators' own files live elsewhere.
    !include "${STAGE}\files.nsh"
    File /r "${STAGE}\viscboard\*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\viscboard.lnk" "$INSTDIR\viscboard.exe" "" \
        "$INSTDIR\viscboard.exe" 0 SW_SHOWNORMAL "" "Status board of the viscosity analyser"
    WriteRegStr HKLM "Software\viscboard" "InstallDir" "$INSTDIR"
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

Section /o "Start with Windows, for this user only" SecRunUser
    WriteRegStr HKCU "${RUN_KEY}" "viscboard" '"$INSTDIR\viscboard.exe"'
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "The board, its tools, and the Qt runtime it needs."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecRunAll} "The board starts when anyone signs in to Windows."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecRunUser} "The board starts when you sign in to Windows."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
    SetRegView 64
    ; An upgrade keeps the start with Windows as it was; /AUTOSTART= decides otherwise.
    ReadRegStr $0 HKLM "${RUN_KEY}" "viscboard"
    ${If} $0 != ""
        !insertmacro SelectSection ${SecRunAll}
    ${EndIf}
    ReadRegStr $0 HKCU "${RUN_KEY}" "viscboard"
    ${If} $0 != ""
        !insertmacro SelectSection ${SecRunUser}
    ${EndIf}
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/AUTOSTART=" $R1
    ${IfNot} ${Errors}
        !insertmacro UnselectSection ${SecRunAll}
        !insertmacro UnselectSection ${SecRunUser}
        ${If} $R1 == "all"
            !insertmacro SelectSection ${SecRunAll}
        ${ElseIf} $R1 == "user"
            !insertmacro SelectSection ${SecRunUser}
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
