; The Windows installer: the program, its codec driver, the guide and the licences into
; "Program Files\Vant Recorder", a Start-menu shortcut (a desktop one on request) and an uninstaller
; registered under "Add or remove programs". Built by the installer target (cmake/dist.cmake):
;   makensis -INPUTCHARSET UTF8 -DVERSION=9.0 -DSTAGE=<files> -DICON=<ico> -DOUTFILE=<setup.exe> vant-recorder.nsi
; A Unicode installer, so the Chinese texts show whatever the system's code page is. Silent use:
; setup.exe /S [/DESKTOP] [/RUN] [/D=folder], uninstall.exe /S. Nothing the user recorded is touched: the
; recordings live on the desktop, and only our own files are deleted from the program's folder.
Unicode true
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

!define PRODUCT "Vant Recorder"
!define PUBLISHER "Vant Recorder developers"
!define WEBSITE "http://www.vant-recorder.example/"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\${PRODUCT}"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=0 "LegalCopyright" "GNU General Public License, version 2 or later"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_LICENSEPAGE_TEXT_TOP "$(LicenceTop)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "$(LicenceBottom)"
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "$(RunNow)"
!define MUI_FINISHPAGE_RUN_FUNCTION RunProgram

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\COPYING"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

LangString LicenceTop ${LANG_SIMPCHINESE} "本程序是自由软件，按 GNU 通用公共许可证（第 2 版或更新版本）发布。"
LangString LicenceBottom ${LANG_SIMPCHINESE} "许可证不要求你接受任何条件即可使用本程序。程序的源代码随发行包提供。"
LangString SectionProgram ${LANG_SIMPCHINESE} "Vant Recorder（必需）"
LangString SectionDesktop ${LANG_SIMPCHINESE} "桌面快捷方式"
LangString DescProgram ${LANG_SIMPCHINESE} "录像程序、视频编码驱动 x264vfw.dll、使用说明和许可证，以及开始菜单中的快捷方式。"
LangString DescDesktop ${LANG_SIMPCHINESE} "在桌面上放一个启动 Vant Recorder 的快捷方式。"
LangString RunNow ${LANG_SIMPCHINESE} "现在启动 Vant Recorder"
LangString StillRunning ${LANG_SIMPCHINESE} "Vant Recorder 正在运行。请先关闭它（录像会先保存完毕），然后再继续。"

; Our files in the program's folder, the same list for installing and removing.
!macro OurFiles Do
    !insertmacro ${Do} "vant.exe"
    !insertmacro ${Do} "x264vfw.dll"
    !insertmacro ${Do} "USER_GUIDE.txt"
    !insertmacro ${Do} "COPYING"
    !insertmacro ${Do} "COPYING.x264"
    !insertmacro ${Do} "COPYING.lame"
!macroend
!macro PutFile Name
    File "${STAGE}\${Name}"
!macroend
!macro RemoveFile Name
    Delete "$INSTDIR\${Name}"
!macroend

; A running copy keeps its files open, and a recording in progress must be finished by closing it:
; checked before anything else happens.
!macro WaitWhileRunning
    running_check:
    FindWindow $0 "#32770" "${PRODUCT} v${VERSION}"
    StrCmp $0 0 not_running
    MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION "$(StillRunning)" /SD IDCANCEL IDOK running_check
    SetErrorLevel 2 ; a silent run tells its caller that it did nothing
    Abort
    not_running:
!macroend

Section "$(SectionProgram)" SecProgram
    SectionIn RO
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    !insertmacro OurFiles PutFile
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The program needs its codec driver in the current folder: the shortcut starts it in its own.
    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortCut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\vant.exe" "" "$INSTDIR\vant.exe" 0

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${WEBSITE}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vant.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "$(SectionDesktop)" SecDesktop
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    CreateShortCut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\vant.exe" "" "$INSTDIR\vant.exe" 0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "$(DescProgram)"
    !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "$(DescDesktop)"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
    !insertmacro WaitWhileRunning
    SetShellVarContext all
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/DESKTOP" $1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecDesktop}
    ${EndIf}
FunctionEnd

Function un.onInit
    !insertmacro WaitWhileRunning
FunctionEnd

; The installer runs with administrator rights, often an administrator's other than the user's
; (who typed that password): started from here the program would record to that administrator's
; desktop. The desktop's Explorer runs as the user who is logged on, unelevated: it is handed the
; Start-menu shortcut, which also starts the program in its own folder, where its codec driver is.
Function RunProgram
    SetShellVarContext all
    Exec '"$WINDIR\explorer.exe" "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"'
FunctionEnd

; A silent install starts the program only when asked to (/RUN), the same way as the finish page.
Function .onInstSuccess
    ${If} ${Silent}
        ${GetParameters} $0
        ClearErrors
        ${GetOptions} $0 "/RUN" $1
        ${IfNot} ${Errors}
            Call RunProgram
        ${EndIf}
    ${EndIf}
FunctionEnd

Section "Uninstall"
    SetShellVarContext all
    !insertmacro OurFiles RemoveFile
    Delete "$INSTDIR\uninstall.exe"
    ; Only when empty: whatever else someone put into the folder stays.
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"
    Delete "$DESKTOP\${PRODUCT}.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
