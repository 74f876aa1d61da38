#!/usr/bin/env bash
# Compares our 64-bit setup program with an NSIS installer of the same payload under wine64.
# Usage: bench-installers.sh [RUNS] [-- EXTRA_SETUP...]
#   RUNS (default 5) runs of each installer. EXTRA_SETUP names more setup programs built around the
#   same payload (for example a build of another revision), measured in the same alternation.
# Payload: scripts/make-bench-payload.sh (85 files, 17.7 MB cut from this machine's programs), made
# once into build/bench-installers/payload. NSIS (Debian's nsis, installed when missing; only a peer
# to compare against) packs it with bench/installers/payload.nsi: amd64-unicode stub, solid LZMA.
# Ours: scripts/make-setup.sh --arch x64 around the same payload, run with "-s".
# Every run starts from a fresh copy of the booted template prefix with its own Xvfb; the prefix's
# wineserver is started and warmed by a first console program before the clock starts, the same way
# for every installer. The time is that of the installer process, from its start to its end. After
# each run every payload file is compared byte for byte with what the installer put in place.
# Installers alternate run by run, and the order flips every run, so that a drift of the machine's
# load falls on all of them alike; the figures to quote are the medians.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-env.sh"

runs=5
if (($#)) && [ "$1" != -- ]; then runs=$1; shift; fi
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "bench-installers: RUNS must be a positive number" >&2; exit 2; }
extra=()
if (($#)); then
  [ "$1" = -- ] || { echo "usage: bench-installers.sh [RUNS] [-- EXTRA_SETUP...]" >&2; exit 2; }
  shift
  for f in "$@"; do extra+=("$(realpath -e -- "$f")"); done
fi

out=$root/build/bench-installers
mkdir -p "$out"
cd "$root"

if ! command -v makensis >/dev/null; then
  echo "== installing Debian's nsis (a peer to compare against; nothing of it goes into our programs)"
  # A fresh machine may not have package lists yet.
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends nsis >/dev/null 2>&1 ||
    { apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends nsis >/dev/null; }
fi
if [ ! -f "$out/payload/sources.txt" ]; then
  echo "== making the payload"
  scripts/make-bench-payload.sh "$out/payload"
fi
payload=$out/payload

echo "== NSIS installer"
makensis -V1 -DPAYLOAD="$payload" -DOUTFILE="$out/nsis-setup.exe" bench/installers/payload.nsi
echo "== our setup program"
scripts/make-setup.sh --arch x64 "$payload" "$out/ours" >/dev/null
template=$root/build/windows-x64/wine/template
scripts/wine-prefix.sh "$template"

# name|program|switch
installers=("nsis|$out/nsis-setup.exe|/S" "ours|$out/ours/x64/VantorSetup.exe|-s")
for i in "${!extra[@]}"; do installers+=("extra$((i + 1))|${extra[$i]}|-s"); done

prefix=
cleanup() {
  if [ -n "$prefix" ]; then
    wine_env "$prefix" "$WINESERVER" -k 2>/dev/null || true
    rm -rf "$prefix"
  fi
  stop_xvfb
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# Whether the files of $1 (a payload part) are in $2 (its destination in the prefix), byte for byte.
check_part() {
  local part=$1 dest=$2 f
  while IFS= read -r -d '' f; do
    cmp -s "$payload/$part/$f" "$dest/$f" || { echo "  $part/$f differs or is missing in $dest" >&2; return 1; }
  done < <(cd "$payload/$part" && find . -type f -printf '%P\0')
}

# One run of one installer in a fresh prefix; sets run_secs and run_rc. Runs in this shell, so that
# the exit trap removes the prefix of a run that is cut short.
run_one() {
  local program=$1 switch=$2
  prefix=$(mktemp -d "${TMPDIR:-/tmp}/bench-installers.XXXXXX")
  cp -a "$template/." "$prefix/"
  mkdir -p "$prefix/drive_c/bench"
  cp "$program" "$prefix/drive_c/bench/setup.exe"
  start_xvfb
  wine_env "$prefix" "$WINESERVER" -p
  wine_env "$prefix" "$WINE64" cmd.exe /c exit >/dev/null 2>&1
  local start end rc=0
  start=$EPOCHREALTIME
  wine_env "$prefix" "$WINE64" 'C:\bench\setup.exe' "$switch" >/dev/null 2>&1 || rc=$?
  end=$EPOCHREALTIME
  # Our setup program's record says where its time went: its own work, the waits for outside programs
  # and the set pauses of the installation, and the whole run.
  run_record=
  local record
  record=$(find "$prefix/drive_c/users" -path '*/Temp/VantorSetup.log' 2>/dev/null | head -n 1)
  if [ -n "$record" ]; then
    run_record=$(sed -nE \
      -e 's/.* the installation finished after ([0-9.]+) s: ([0-9.]+) s waiting for outside programs, ([0-9.]+) s in set pauses, [0-9.]+ s for answers, ([0-9.]+) s of its own work.*/installation=\1 outside=\2 pauses=\3 own=\4/p' \
      -e 's/.* exit [0-9]+ .* after ([0-9.]+) s, at most ([0-9]+) KiB in memory.*/whole=\1 peak_kib=\2/p' "$record" | tr '\n' ' ')
  fi
  local ok=1
  check_part setupdir "$prefix/drive_c/Program Files/Vantor" || ok=0
  check_part windir "$prefix/drive_c/windows/system32" || ok=0
  wine_env "$prefix" "$WINESERVER" -k 2>/dev/null || true
  stop_xvfb
  rm -rf "$prefix"
  prefix=
  ((ok)) || { echo "bench-installers: $program did not put the payload in place" >&2; exit 1; }
  run_secs=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
  run_rc=$rc
}

declare -A times=() records=()
records_of=()
echo "== $runs runs each (s; exit code in brackets); load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 1; r <= runs; r++)); do
  order=("${installers[@]}")
  if ((r % 2 == 0)); then
    order=()
    for ((k = ${#installers[@]} - 1; k >= 0; k--)); do order+=("${installers[$k]}"); done
  fi
  line="run $r:"
  for entry in "${order[@]}"; do
    IFS='|' read -r name program switch <<<"$entry"
    run_one "$program" "$switch"
    times[$name]+="$run_secs "
    line+="  $name $run_secs [$run_rc]"
    if [ -n "$run_record" ]; then
      records[$name]+="$run_record;"
      records_of+=("$name")
    fi
  done
  echo "$line"
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "== medians of $runs runs; sizes"
nsis_median=$(median <<<"${times[nsis]}")
for entry in "${installers[@]}"; do
  IFS='|' read -r name program switch <<<"$entry"
  m=$(median <<<"${times[$name]}")
  printf '%-7s %7.3f s  %5.2f x nsis  %10d bytes  %s\n' "$name" "$m" \
    "$(awk -v a="$m" -v b="$nsis_median" 'BEGIN { print a / b }')" "$(stat -c %s "$program")" "$program"
done
# Where the bytes are: NSIS's stub against its compressed data, our code against our resources (the
# four package streams and the wizard's own dialogs and pictures).
stub=/usr/share/nsis/Stubs/lzma_solid-amd64-unicode
if [ -f "$stub" ]; then
  echo "nsis: stub $(stat -c %s "$stub"), compressed data and headers $(($(stat -c %s "$out/nsis-setup.exe") - $(stat -c %s "$stub"))) bytes"
fi
for entry in "${installers[@]:1}"; do
  IFS='|' read -r name program switch <<<"$entry"
  rsrc=$(x86_64-w64-mingw32-objdump -h "$program" 2>/dev/null | awk '$2 == ".rsrc" { print $3 }')
  if [ -n "$rsrc" ]; then
    echo "$name: resource section $((16#$rsrc)), the rest $(($(stat -c %s "$program") - 16#$rsrc)) bytes"
  fi
done
# From the records of our runs: the medians of each part.
for name in $(printf '%s\n' "${records_of[@]}" | sort -u); do
  echo "$name, from its record (medians of $runs runs):"
  for field in installation own outside pauses whole peak_kib; do
    m=$(tr ';' '\n' <<<"${records[$name]}" | sed -nE "s/.*\b$field=([0-9.]+).*/\1/p" | median)
    case $field in
      installation) echo "  the installation (worker)    $m s" ;;
      own) echo "    of which its own work       $m s" ;;
      outside) echo "    waiting for outside programs $m s" ;;
      pauses) echo "    set pauses                  $m s" ;;
      whole) echo "  the whole run (with the finished balloon) $m s" ;;
      peak_kib) echo "  peak working set             $m KiB" ;;
    esac
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
