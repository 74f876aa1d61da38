#!/usr/bin/env bash
# The main job: sets the machine up, builds every flavour (ZevaUserTools.exe and VantorSetup.exe with
# the sample suite among them), packs a payload into the four package files and their LZMA-alone
# streams (the form the setup program carries), listing and verifying them, then installs the sample
# suite under Wine, unattended, from ZevaUserTools.exe in a fresh prefix and says what it left behind.
# Usage: main.sh [PAYLOAD_DIR]   (default: sample-suite; a payload has setupdir/ and windir/)
# Output: build/payload/{setupdir,windir}.{ezpi,ezps} and the same with .lzma appended;
# build/windows-x86/bootstrap/ZevaUserTools.exe (ships), build/windows-x64/bootstrap/ZevaUserTools.exe
# (the one run here); pictures of the installation in build/main-run/.
set -euo pipefail
cd "$(dirname "$0")/.."
payload=$(cd "${1:-sample-suite}" && pwd)
for part in setupdir windir; do
  [ -d "$payload/$part" ] || { echo "main: $payload has no $part/ folder" >&2; exit 1; }
done

scripts/setup-machine.sh
scripts/build.sh native windows-x64 windows-x86

ezp=build/native/tools/ezp/ezp
out=build/payload
echo "== pack $payload into $out"
scripts/pack-payload.sh "$ezp" "$payload" "$out"
for part in setupdir windir; do
  echo "== $part: list and verify"
  "$ezp" list "$out/$part.ezpi"
  "$ezp" verify "$out/$part.ezpi"
done
scripts/check-pe.sh build/windows-x86/tools/ezp/ezp.exe 'PE32 executable' 'Intel 80386'
scripts/check-pe.sh build/windows-x86/setup/VantorSetup.exe 'PE32 executable' 'Intel 80386'
scripts/check-pe.sh build/windows-x64/setup/VantorSetup.exe 'PE32+ executable' 'x86-64'
scripts/check-pe.sh build/windows-x86/bootstrap/ZevaUserTools.exe 'PE32 executable' 'Intel 80386'
ls -l "$out"

# The installer at work: this machine runs no 32-bit code, so the 64-bit build of the same sources
# installs the sample suite it carries.
x64=$PWD/build/windows-x64
pictures=$PWD/build/main-run
rm -rf "$pictures"
echo "== install the sample suite under Wine: ZevaUserTools.exe -fix in a fresh prefix"
scripts/wine-run.sh "$x64/wine/template" "$x64/tests/demo/show_installation.exe" \
  "$x64/bootstrap/ZevaUserTools.exe" "$x64/sample-suite-payload" "$pictures" 2>"$PWD/build/main-run.log" \
  || { echo "main: the installation under Wine did not go as it should (Wine's messages: build/main-run.log)" >&2; exit 1; }
echo "Pictures: $pictures/ (the wizard installing and finished, the desktop afterwards)."
