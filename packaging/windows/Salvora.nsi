; SPDX-License-Identifier: GPL-3.0-or-later
; The Windows installer of Salvora: the wizard, the command line, the shipped
; catalogue and the help into "Program Files\Salvora", shortcuts in the Start
; menu of every user, and an uninstaller registered in Add/Remove Programs.
;
; Made by tools/package-windows, which passes the files and version strings:
;
;   makensis -DVERSION=1.1 -DFILE_VERSION=1.1.0.55 -DBIN_DIR=build/bin \
;            -DOUT_FILE=dist/Salvora-1.1-setup.exe packaging/windows/Salvora.nsi
;
; VERSION is the product version the programs print, FILE_VERSION the four
; numbers of their version block (with the build number), BIN_DIR the folder
; that holds Salvora.exe, salvora-cli.exe, Salvora.ini and Salvora.chm.
;
; The uninstaller removes what the installer put in place and nothing else: the
; settings in HKCU\Software\Varrow\Salvora, the user's catalogue under
; %APPDATA%\Salvora and recovered files are left alone.

!ifndef VERSION | FILE_VERSION | BIN_DIR | OUT_FILE
  !error "Define VERSION, FILE_VERSION, BIN_DIR and OUT_FILE (see tools/package-windows)"
!endif

Unicode true
Target amd64-unicode  ; a 64-bit installer for 64-bit programs
SetCompressor /SOLID lzma
ManifestDPIAware true

!define PRODUCT "Salvora"
!define PUBLISHER "Varrow"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define START_MENU "$SMPROGRAMS\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${FILE_VERSION}"
VIFileVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${FILE_VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) 2026 the Salvora developers. GPL-3.0-or-later"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"

!define MUI_ABORTWARNING
; No "Run Salvora" on the last page: started from here the wizard would run
; with the installer's administrator rights and could write its catalogue into
; the program folder.
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP|MB_OK "${PRODUCT} needs a 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "${PRODUCT}" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${BIN_DIR}\Salvora.exe"
  File "${BIN_DIR}\salvora-cli.exe"
  File "${BIN_DIR}\Salvora.ini"
  File "${BIN_DIR}\Salvora.chm"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateDirectory "${START_MENU}"
  CreateShortcut "${START_MENU}\${PRODUCT}.lnk" "$INSTDIR\Salvora.exe"
  CreateShortcut "${START_MENU}\${PRODUCT} Help.lnk" "$INSTDIR\Salvora.chm"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Salvora.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\Salvora.exe"
  Delete "$INSTDIR\salvora-cli.exe"
  Delete "$INSTDIR\Salvora.ini"
  Delete "$INSTDIR\Salvora.chm"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"  ; only when empty: files the user put there stay

  Delete "${START_MENU}\${PRODUCT}.lnk"
  Delete "${START_MENU}\${PRODUCT} Help.lnk"
  RMDir "${START_MENU}"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
