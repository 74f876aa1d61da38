#!/usr/bin/env bash
# Every test: native unit and command-line tests, the same under ASan and UBSan, a bounded fuzz run,
# the Windows tests under Wine (64-bit build), the shipped 32-bit build's tests under WoW64 and its
# journeys on a 32-bit Windows, and the checks of the shipped programs. Sets the machine up first.
# VANTOR_FUZZ_SECONDS (default 60) is the fuzzing time shared by all fuzz targets.
#
# What does not depend on each other overlaps. In the background: the 64-bit cross-built libraries
# and then the 64-bit Windows tree; at low priority the 32-bit libraries and then the 32-bit tree;
# 32-bit Wine and then the three Wine templates. In the foreground meanwhile the native trees build
# and their tests, the sanitizer run and the fuzzing go on; then each stage of Windows tests waits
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

# kill_tree PID: ends the process and everything it started.
kill_tree() {
  local child
  for child in $(pgrep -P "$1" || true); do kill_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
# A run that stops early leaves none of its background work running.
trap 'report; for pid in $(jobs -p); do kill_tree "$pid"; done' EXIT

stage "machine set-up: packages and locale" scripts/setup-machine.sh --build-packages

# The background jobs. Each writes its output to build/test-JOB.log and, when it ends, its exit code
# to build/test-JOB.rc; a job that needs another waits for that file.
mkdir -p build
rm -f build/test-*.rc build/test-*.log
jobs_started=()
# job NAME COMMAND...: runs COMMAND in the background as the job NAME.
job() {
  local name=$1
  shift
  { rc=0; "$@" || rc=$?; echo "$rc" >"build/test-$name.rc"; } >"build/test-$name.log" 2>&1 &
  jobs_started+=("$name")
}
# after NAME...: waits for the named jobs (or foreground steps) to end; fails unless each succeeded.
after() {
  local name
  for name in "$@"; do
    while [ ! -f "build/test-$name.rc" ]; do sleep 1; done
    [ "$(cat "build/test-$name.rc")" = 0 ] || return 1
  done
}
# background_log: what the background jobs printed, each under its name.
background_log() {
  local name
  for name in "${jobs_started[@]}"; do
    echo "== (background) $name: exit $(cat "build/test-$name.rc" 2>/dev/null || echo "none yet")"
    cat "build/test-$name.log"
  done
}

# A Windows tree needs its cross-built libraries and the native ezp, which packs its payloads.
build_tree() {
  local tree=$1 deps=$2 niceness=$3
  after "$deps" native || return 1
  nice -n "$niceness" scripts/build.sh "$tree"
}
boot_templates() {
  after wine32 || return 1
  scripts/wine-prefix.sh build/windows-x64/wine/template &&
    scripts/wine-prefix.sh build/windows-x86/wine/template &&
    VANTOR_WINEARCH=win32 scripts/wine-prefix.sh build/windows-x86/wine/template-win32
}
job deps-x64 scripts/build-deps.sh x86_64-w64-mingw32
job deps-x86 nice -n 15 scripts/build-deps.sh i686-w64-mingw32
# 32-bit Wine comes after the 64-bit libraries have fetched their sources: both need apt.
job wine32 sh -c 'while [ ! -f build/test-deps-x64.rc ]; do sleep 1; done; exec scripts/setup-machine.sh --wine32'
job templates boot_templates
job windows-x64 build_tree windows-x64 deps-x64 0
# The 32-bit tree is not needed before the 64-bit tree's tests have run; it gives way to them.
job windows-x86 build_tree windows-x86 deps-x86 15

stage "build native" scripts/build.sh native
echo 0 >build/test-native.rc
stage "native tests" ctest --preset native -j2
stage "build native-san" scripts/build.sh native-san
stage "native tests under AddressSanitizer and UndefinedBehaviorSanitizer" ctest --preset native-san -j2
stage "fuzzing" scripts/fuzz.sh build/native-san "${VANTOR_FUZZ_SECONDS:-60}"

# waited_for JOB...: the rest of the background work a stage needs; when any of it failed, the run
# stops here with everything the background printed.
waited_for() {
  after "$@" && return 0
  background_log
  echo "test: background work failed: see the exit codes above" >&2
  return 1
}
stage "build windows-x64 and the templates (the rest of it, waited for)" waited_for windows-x64 templates
stage "Windows tests under Wine" ctest --preset windows-x64 -j3
stage "build windows-x86 (the rest of it, waited for)" waited_for windows-x86
background_log
stage "the shipped 32-bit build under Wine on 64-bit Windows (WoW64, through qemu-i386)" \
  ctest --preset windows-x86 -j2
stage "the shipped 32-bit build on 32-bit Windows: the journeys" ctest --preset windows-x86-on-win32 -j2
checks() {
  scripts/check-pe.sh --self-test
  scripts/check-pe.sh build/windows-x86/tools/ezp/ezp.exe 'PE32 executable' 'Intel 80386'
  scripts/check-pe.sh build/windows-x86/setup/VantorSetup.exe 'PE32 executable' 'Intel 80386'
  scripts/check-pe.sh build/windows-x86/bootstrap/ZevaUserTools.exe 'PE32 executable' 'Intel 80386'
  scripts/check-pe.sh --host-has msi.dll build/windows-x86/msi/ZevaMsiActions.dll 'PE32 executable (DLL)' 'Intel 80386'
  scripts/check-msi.sh --self-test build/windows-x86/msi/ZevaUserTools.msi
  scripts/check-reproducible.sh --self-test
  scripts/check-reproducible.sh windows-x86
  scripts/check-signing.sh build/windows-x86/bootstrap/ZevaUserTools.exe
  scripts/check-signing.sh build/windows-x86/msi/ZevaUserTools.msi
}
stage "32-bit Windows build, reproducible and signed programs and package" checks
echo "all tests passed; screenshots in build/windows-x64/screenshots"
