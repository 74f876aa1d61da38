#!/usr/bin/env bash
# The sample suite installed twice in one Wine prefix, unattended (-s): the first installation and a
# repeat over it, PAIRS times (default 3), each pair in a fresh copy of the booted template prefix
# with its desktop started before the clock. Prints each run's own work and peak working set from its
# record, then medians with ranges. Uses the 64-bit build (build/windows-x64, built when missing).
# OTHER_SETUP is another VantorSetup.exe with the sample suite inside (for example a build of another
# revision): each pair then runs it too, in a prefix of its own, the order flipping pair by pair, and
# its medians are printed beside ours.
# Usage: scripts/bench-sample-suite.sh [PAIRS] [-- OTHER_SETUP]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-env.sh"

pairs=3
if (($#)) && [ "$1" != -- ]; then pairs=$1; shift; fi
usage() { echo "usage: bench-sample-suite.sh [PAIRS] [-- OTHER_SETUP]" >&2; exit 2; }
[[ "$pairs" =~ ^[1-9][0-9]*$ ]] || usage
other=
if (($#)); then
  [ "$1" = -- ] && [ $# = 2 ] || usage
  other=$(realpath -e -- "$2")
fi
cd "$root"
[ -f build/windows-x64/CMakeCache.txt ] || cmake --preset windows-x64 >/dev/null
cmake --build build/windows-x64 --target VantorSetup | { grep -vE '^\[[0-9]+/[0-9]+\] ' || true; }
program=$root/build/windows-x64/setup/VantorSetup.exe
template=$root/build/windows-x64/wine/template
scripts/wine-prefix.sh "$template"

trap drop_prefix EXIT
trap 'exit 143' TERM INT

# One pair with program in a fresh prefix; sets pair to "FIRST_OWN FIRST_PEAK REPEAT_OWN REPEAT_PEAK".
run_pair() {
  local program=$1 run rc record own=() peak=()
  bench_prefix_start "$template" "$program"
  for run in first repeat; do
    rc=0
    wine_env "$prefix" "$WINE64" 'C:\bench\setup.exe' -s >/dev/null 2>&1 || rc=$?
    [ "$rc" = 0 ] || { echo "bench-sample-suite: the $run installation of $program exited with $rc" >&2; exit 1; }
    # Kept in the Windows folder's Logs\Vantor; a build from before that kept it in the temporary folder.
    record=$(find "$prefix/drive_c/windows" "$prefix/drive_c/users" \( -ipath '*/logs/vantor/VantorSetup.log' \
      -o -path '*/Temp/VantorSetup.log' \) 2>/dev/null | head -n 1)
    own+=("$(sed -nE 's/.* s for answers, ([0-9.]+) s of its own work.*/\1/p' "$record" | tail -n 1)")
    peak+=("$(sed -nE 's/.* exit 0 .* at most ([0-9]+) KiB in memory.*/\1/p' "$record" | tail -n 1)")
  done
  drop_prefix
  pair="${own[0]} ${peak[0]} ${own[1]} ${peak[1]}"
}

names=(ours) programs=("$program")
[ -z "$other" ] || { names+=(other); programs+=("$other"); }
declare -A first_own first_peak repeat_own repeat_peak
echo "== $pairs pairs; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
[ -z "$other" ] || echo "   ours: $program; other: $other"
for ((p = 1; p <= pairs; p++)); do
  order=("${!names[@]}")
  ((p % 2)) || order=($(printf '%s\n' "${order[@]}" | tac))
  for i in "${order[@]}"; do
    run_pair "${programs[$i]}"
    read -r fo fp ro rp <<<"$pair"
    n=${names[$i]}
    echo "pair $p, $n:  first $fo s, $fp KiB   repeat $ro s, $rp KiB"
    first_own[$n]+=" $fo" first_peak[$n]+=" $fp" repeat_own[$n]+=" $ro" repeat_peak[$n]+=" $rp"
  done
done

# "median (lowest-highest)" of the arguments.
summary() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%s (%s-%s)", m, v[1], v[NR] }'; }
echo "== medians of $pairs pairs (range in brackets)"
for n in "${names[@]}"; do
  # shellcheck disable=SC2086  # the lists are space-separated figures
  {
    echo "$n, first:   own work $(summary ${first_own[$n]}) s, peak working set $(summary ${first_peak[$n]}) KiB"
    echo "$n, repeat:  own work $(summary ${repeat_own[$n]}) s, peak working set $(summary ${repeat_peak[$n]}) KiB"
  }
done
