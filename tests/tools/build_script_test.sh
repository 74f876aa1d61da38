#!/usr/bin/env bash
# scripts/build.sh drops ninja's progress lines but passes the build's result on: a failed build must
# fail the script, or make-setup.sh and the test command would go on with programs of an older build.
# A stand-in cmake on PATH plays the build, so nothing real is configured or built.
# Usage: build_script_test.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# case name | exit code of the stand-in build | exit code wanted from build.sh
cases=(
  "build fails|1|nonzero"
  "build succeeds|0|0"
)
for c in "${cases[@]}"; do
  IFS='|' read -r what build_rc want <<<"$c"
  mkdir -p "$work/bin"
  cat >"$work/bin/cmake" <<STUB
#!/usr/bin/env bash
# configure: nothing to do; build: a progress line, a result line and the given exit code
[ "\$1" = --build ] || exit 0
echo '[1/2] Building CXX object x.o'
echo 'build result line'
exit $build_rc
STUB
  chmod +x "$work/bin/cmake"
  PATH="$work/bin:$PATH" bash "$root/scripts/build.sh" vantor-test-no-such-preset >"$work/out" 2>&1
  got=$?
  if [ "$want" = nonzero ]; then
    [ "$got" != 0 ] || fail "$what: build.sh exited 0"
  else
    [ "$got" = "$want" ] || fail "$what: build.sh exited $got, wanted $want"
  fi
  grep -q 'build result line' "$work/out" || fail "$what: the build's own output was not shown"
  ! grep -q '^\[1/2\]' "$work/out" || fail "$what: a progress line was shown"
done
if ((failures)); then exit 1; fi
echo "build.sh: all cases pass"
