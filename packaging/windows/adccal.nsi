; The Windows installer of adccal, made by scripts/package-windows, which passes:
;   VERSION    the program's version (1.0.0)
;   STAGE      the folder with adccal.exe and licences\, as the zip holds them
;   FILES      an include that lists the stage's files (macros InstallFiles, UninstallFiles)
;   ICON       the program's .ico
;   WIZARD     the picture beside the welcome and finish pages (164x314 BMP)
;   PUBLISHER  who publishes it ("Programs and Features" shows it)
;   OUTFILE    the installer to write
;
; Per machine, under Program Files: a bench PC is shared by the engineers of a laboratory, and
; the program it calibrates with should be the one copy an administrator put there, which no
; user's account can replace. Each user's work (journal, profiles, dev.dat) lives in that
; user's Documents\adccal and the settings in HKCU\Software\adccal: neither is the installer's,
; and uninstalling leaves both.

Unicode true
Target amd64-unicode        ; adccal.exe is 64-bit: a 32-bit Windows could not run it anyway
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include "${FILES}"

!define PRODUCT "Градуировка модуля АЦП"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\adccal"
!define UNINSTALLER "uninstall.exe"

Name "adccal ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\adccal"
; An upgrade goes where the earlier version is.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "adccal ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1049 "ProductName" "adccal"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка программы adccal ${VERSION}"
VIAddVersionKey /LANG=1049 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD}"

!define MUI_WELCOMEPAGE_TEXT "Эта программа установит adccal ${VERSION} — настройку и градуировку модуля аналоговых входов ЗУРМАКС-7Ф1 — для всех пользователей компьютера.$\r$\n$\r$\nСвой журнал градуировок, профили и настройки связи каждый пользователь хранит в папке adccal своих «Документов». Установка и удаление программы их не трогают.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!define MUI_DIRECTORYPAGE_TEXT_TOP "adccal ${VERSION} будет установлена в указанную папку. Другую папку можно выбрать кнопкой «Обзор...»."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "Программа adccal ${VERSION} установлена.$\r$\n$\r$\nЕё можно запустить из меню «Пуск»: «${PRODUCT}».$\r$\n$\r$\nНажмите кнопку «Готово» для выхода из программы установки."
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "Программа adccal будет удалена из указанной папки.$\r$\nЖурналы градуировок, профили и настройки связи пользователей (папка adccal в «Документах») и настройки программы останутся на месте."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Russian"

Function .onInit
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "adccal" SEC_PROGRAM
  SetOutPath "$INSTDIR"
  ; A running copy holds adccal.exe open: say so instead of a file error halfway.
  ${If} ${FileExists} "$INSTDIR\adccal.exe"
    ClearErrors
    FileOpen $0 "$INSTDIR\adccal.exe" a
    ${If} ${Errors}
      MessageBox MB_OK|MB_ICONSTOP "Программа adccal запущена. Закройте её и запустите установку снова." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    FileClose $0
  ${EndIf}
  !insertmacro InstallFiles
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "${SHORTCUT}" "$INSTDIR\adccal.exe" "" "$INSTDIR\adccal.exe" 0 SW_SHOWNORMAL "" \
                 "Настройка и градуировка модуля аналоговых входов ЗУРМАКС-7Ф1"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} (adccal)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\adccal.exe,0"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; What this section installs, not the whole folder: it may hold other files.
  SectionGetSize ${SEC_PROGRAM} $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Only what was installed, file by file: the folder may have been chosen where other files
; live, and the users' folders and settings are not the installer's.
Section "Uninstall"
  ${If} ${FileExists} "$INSTDIR\adccal.exe"
    ClearErrors
    FileOpen $0 "$INSTDIR\adccal.exe" a
    ${If} ${Errors}
      MessageBox MB_OK|MB_ICONSTOP "Программа adccal запущена. Закройте её и запустите удаление снова." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    FileClose $0
  ${EndIf}
  !insertmacro UninstallFiles
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
