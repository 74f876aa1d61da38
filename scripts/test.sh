#!/usr/bin/env bash
# Every test: native unit and command-line tests, the same under ASan and UBSan, a bounded fuzz run,
# the Windows tests under Wine (64-bit build), the shipped 32-bit build's tests under WoW64 and its
# journeys on a 32-bit Windows, and the checks of the shipped programs. Sets the machine up first.
# VANTOR_FUZZ_SECONDS (default 60) is the fuzzing time shared by all fuzz targets.
#
# What does not depend on each other overlaps: the cross-built libraries and the two Windows trees
# build in the background while the native trees build and their tests, the sanitizer run and the
# fuzzing go on; the Windows tests wait for their trees. Each stage's time is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
stage_times=()
# stage NAME COMMAND...: runs the command as the stage NAME and notes how long it took.
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  "$@"
  stage_times+=("$(printf '%5d s  %s' $((SECONDS - start)) "$name")")
}
report() {
  local rc=$?
  echo "== stages (seconds from the start of each; background work overlaps the native stages)"
  printf '%s\n' "${stage_times[@]}"
  printf '%5d s  the whole test command%s\n' $((SECONDS - started)) "$([ "$rc" -eq 0 ] || echo ", failed")"
}
trap report EXIT

stage "machine set-up: packages, locale, 32-bit Wine" scripts/setup-machine.sh --packages

# The Windows trees need the cross-built libraries and the native ezp (it packs their payloads).
mkdir -p build
deps_log=build/test-deps.log windows_log=build/test-windows-build.log
rm -f build/test-deps.rc
{ scripts/setup-machine.sh --deps; echo $? >build/test-deps.rc; } >"$deps_log" 2>&1 &
stage "build native" scripts/build.sh native
{
  start=$SECONDS
  while [ ! -f build/test-deps.rc ]; do sleep 1; done
  rc=0
  if [ "$(cat build/test-deps.rc)" = 0 ]; then scripts/build.sh windows-x64 windows-x86 || rc=$?; else rc=1; fi
  echo "the Windows trees: $((SECONDS - start)) s from the native build's end, exit $rc"
  exit $rc
} >"$windows_log" 2>&1 &
windows=$!

stage "native tests" ctest --preset native -j2
stage "build native-san" scripts/build.sh native-san
stage "native tests under AddressSanitizer and UndefinedBehaviorSanitizer" ctest --preset native-san -j2
stage "fuzzing" scripts/fuzz.sh build/native-san "${VANTOR_FUZZ_SECONDS:-60}"

# The background work: its output, and a failure stops the run here.
windows_built() {
  local rc=0
  wait "$windows" || rc=$?
  cat "$deps_log" "$windows_log"
  [ "$rc" -eq 0 ] || echo "test: the cross-built libraries or the Windows trees failed to build" >&2
  return "$rc"
}
stage "cross-built libraries and Windows trees (the rest of their build, waited for)" windows_built

stage "Windows tests under Wine" ctest --preset windows-x64 -j2
stage "the shipped 32-bit build under Wine on 64-bit Windows (WoW64, through qemu-i386)" \
  ctest --preset windows-x86 -j2
stage "the shipped 32-bit build on 32-bit Windows: the journeys" ctest --preset windows-x86-on-win32 -j2
checks() {
  scripts/check-pe.sh --self-test
  scripts/check-pe.sh build/windows-x86/tools/ezp/ezp.exe 'PE32 executable' 'Intel 80386'
  scripts/check-pe.sh build/windows-x86/setup/VantorSetup.exe 'PE32 executable' 'Intel 80386'
  scripts/check-pe.sh build/windows-x86/bootstrap/ZevaUserTools.exe 'PE32 executable' 'Intel 80386'
  scripts/check-reproducible.sh --self-test
  scripts/check-reproducible.sh windows-x86
  scripts/check-signing.sh build/windows-x86/bootstrap/ZevaUserTools.exe
}
stage "32-bit Windows build, reproducible and signed programs" checks
echo "all tests passed; screenshots in build/windows-x64/screenshots"
