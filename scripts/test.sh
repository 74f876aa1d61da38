#!/usr/bin/env bash
# Every test: native unit and command-line tests, the same under ASan and UBSan, a bounded fuzz run,
# the Windows tests under Wine (64-bit build), the shipped 32-bit build's tests under WoW64 and its
# journeys on a 32-bit Windows, and the checks of the shipped programs. Sets the machine up first.
# VANTOR_FUZZ_SECONDS (default 60) is the fuzzing time shared by all fuzz targets.
#
# What does not depend on each other overlaps: the cross-built libraries and the two Windows trees
# build in the background while the native trees build and their tests, the sanitizer run and the
# fuzzing go on, and the 32-bit tree while the 64-bit tree's tests run; each stage of tests waits
# for its tree. Each stage's time is printed at the end.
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

# The Windows trees need the cross-built libraries and the native ezp (it packs their payloads). They
# build in the background, the 64-bit tree first, whose tests begin as soon as it is there and the
# native stages are done, while the 32-bit tree builds. The Wine templates of the three Windows
# boot meanwhile too.
mkdir -p build
deps_log=build/test-deps.log windows_log=build/test-windows-build.log templates_log=build/test-templates.log
rm -f build/test-deps.rc build/test-windows-x64.rc build/test-windows-x86.rc
{ rc=0; scripts/setup-machine.sh --deps || rc=$?; echo "$rc" >build/test-deps.rc; } >"$deps_log" 2>&1 &
{
  scripts/wine-prefix.sh build/windows-x64/wine/template &&
    scripts/wine-prefix.sh build/windows-x86/wine/template &&
    VANTOR_WINEARCH=win32 scripts/wine-prefix.sh build/windows-x86/wine/template-win32
} >"$templates_log" 2>&1 &
templates=$!
stage "build native" scripts/build.sh native
{
  start=$SECONDS
  while [ ! -f build/test-deps.rc ]; do sleep 1; done
  for tree in windows-x64 windows-x86; do
    rc=1
    if [ "$(cat build/test-deps.rc)" = 0 ]; then
      rc=0
      # The 32-bit tree builds while the 64-bit tree's tests run, and gives way to them.
      niceness=0
      [ "$tree" = windows-x86 ] && niceness=15
      nice -n "$niceness" scripts/build.sh "$tree" || rc=$?
    fi
    echo "$tree: built $((SECONDS - start)) s after the native build, exit $rc"
    echo "$rc" >"build/test-$tree.rc"
  done
} >"$windows_log" 2>&1 &
windows=$!

stage "native tests" ctest --preset native -j2
stage "build native-san" scripts/build.sh native-san
stage "native tests under AddressSanitizer and UndefinedBehaviorSanitizer" ctest --preset native-san -j2
stage "fuzzing" scripts/fuzz.sh build/native-san "${VANTOR_FUZZ_SECONDS:-60}"

# The background work: a tree's build (with the libraries before it) is waited for where its tests
# need it, and its failure stops the run there, with the build's output.
tree_built() {
  local tree=$1
  while [ ! -f "build/test-$tree.rc" ] && kill -0 "$windows" 2>/dev/null; do sleep 1; done
  if [ "$(cat "build/test-$tree.rc" 2>/dev/null)" != 0 ]; then
    cat "$deps_log" "$windows_log"
    echo "test: the cross-built libraries or the $tree tree failed to build" >&2
    return 1
  fi
  if [ -z "${templates_rc:-}" ]; then
    templates_rc=0
    wait "$templates" || templates_rc=$?
  fi
  if [ "$templates_rc" != 0 ]; then
    cat "$templates_log"
    echo "test: a Wine template could not be booted" >&2
    return 1
  fi
}
stage "build windows-x64 (the rest of it, waited for)" tree_built windows-x64
stage "Windows tests under Wine" ctest --preset windows-x64 -j3
stage "build windows-x86 (the rest of it, waited for)" tree_built windows-x86
cat "$deps_log" "$windows_log"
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
