#!/usr/bin/env bash
# Every test: native unit and command-line tests, the same under ASan and UBSan, a bounded fuzz run,
# the Windows tests under Wine (64-bit build), the shipped 32-bit build's tests under WoW64 and its
# journeys on a 32-bit Windows, and the checks of the shipped programs. Sets the machine up first.
# VANTOR_FUZZ_SECONDS (default 60) is the fuzzing time shared by all fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-machine.sh
scripts/build.sh native native-san windows-x64 windows-x86

echo "== native tests"
ctest --preset native -j2
echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --preset native-san -j2
echo "== fuzzing"
scripts/fuzz.sh build/native-san "${VANTOR_FUZZ_SECONDS:-60}"
echo "== Windows tests under Wine"
ctest --preset windows-x64 -j2
echo "== the shipped 32-bit build under Wine on 64-bit Windows (WoW64, through qemu-i386)"
ctest --preset windows-x86 -j2
echo "== the shipped 32-bit build on 32-bit Windows: the journeys"
ctest --preset windows-x86-on-win32 -j2
echo "== 32-bit Windows build"
scripts/check-pe.sh --self-test
scripts/check-pe.sh build/windows-x86/tools/ezp/ezp.exe 'PE32 executable' 'Intel 80386'
scripts/check-pe.sh build/windows-x86/setup/VantorSetup.exe 'PE32 executable' 'Intel 80386'
scripts/check-pe.sh build/windows-x86/bootstrap/ZevaUserTools.exe 'PE32 executable' 'Intel 80386'
echo "== reproducible and signed programs"
scripts/check-reproducible.sh --self-test
scripts/check-reproducible.sh windows-x86
scripts/check-signing.sh build/windows-x86/bootstrap/ZevaUserTools.exe
echo "all tests passed; screenshots in build/windows-x64/screenshots"
