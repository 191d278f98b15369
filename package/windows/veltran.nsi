; The per-user installer of the Veltran experiment for Windows PCs: no administrator rights asked
; for, installed under the user's own programs folder, with a Start menu folder and an uninstaller
; that takes away everything it put there. Built by tools/package-windows:
;   makensis -DVERSION=0.1.0 -DSTAGE=DIR -DOUTFILE=FILE veltran.nsi
Unicode true
; A 64-bit installer for the 64-bit programs (Wine without its 32-bit part runs it too).
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

Name "Veltran experiment ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Veltran"
InstallDirRegKey HKCU "Software\Veltran" "InstallDir"
ShowInstDetails show
ShowUninstDetails show

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Veltran"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Veltran"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${STAGE}\veltran.exe"
  File "${STAGE}\mplay32.exe"
  File "${STAGE}\veltran-companion.exe"
  File "${STAGE}\README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\Veltran"
  CreateShortcut "$SMPROGRAMS\Veltran\README.lnk" "$INSTDIR\README.txt"
  CreateShortcut "$SMPROGRAMS\Veltran\Uninstall Veltran.lnk" "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "Software\Veltran" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Veltran experiment"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the installer put there: study folders made elsewhere, and anything else the user
; put in the folder, stay.
Section "Uninstall"
  SetShellVarContext current
  Delete "$INSTDIR\veltran.exe"
  Delete "$INSTDIR\mplay32.exe"
  Delete "$INSTDIR\veltran-companion.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The folder of the user's programs, when the installer made it and nothing else lies there.
  RMDir "$LOCALAPPDATA\Programs"
  Delete "$SMPROGRAMS\Veltran\README.lnk"
  Delete "$SMPROGRAMS\Veltran\Uninstall Veltran.lnk"
  RMDir "$SMPROGRAMS\Veltran"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Veltran"
SectionEnd
