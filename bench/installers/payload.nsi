; The payload of the installer comparison as an NSIS installer: the same files in the same places as
; our setup program puts them (setupdir/ into "Vantor" under Program Files, windir/ into the system
; folder), in one solid LZMA block, for the 64-bit Unicode stub. Run it with /S.
; makensis -DPAYLOAD=DIR -DOUTFILE=FILE payload.nsi
!ifndef PAYLOAD | OUTFILE
  !error "define PAYLOAD (a folder with setupdir/ and windir/) and OUTFILE"
!endif

Target amd64-unicode
SetCompressor /SOLID lzma
SetDatablockOptimize on
Name "Vantor"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
InstallDir "$PROGRAMFILES64\Vantor"
Page instfiles

Section
  SetOutPath "$INSTDIR"
  File /r "${PAYLOAD}/setupdir/*"
  SetOutPath "$SYSDIR"
  File /r "${PAYLOAD}/windir/*"
SectionEnd
