#!/usr/bin/env bash
# Compares our 64-bit setup program with an NSIS installer of the same payload under wine64.
# Usage: bench-installers.sh [RUNS] [-- EXTRA_SETUP...]
#   RUNS (default 5) runs of each installer. EXTRA_SETUP names more setup programs built around the
#   same payload (for example a build of another revision), measured in the same alternation.
# Payload: scripts/make-bench-payload.sh (85 files, 17.7 MB cut from this machine's programs), made
# once into build/bench-installers/payload. NSIS (Debian's nsis, installed when missing; only a peer
# to compare against) packs it with bench/installers/payload.nsi: amd64-unicode stub, solid LZMA.
# Ours: scripts/make-setup.sh --arch x64 around the same payload, run with "-s".
# Floor: bench/floor_unpack.cpp (built for Windows) does the least work the packages ask for on one
# thread, one part after the other: it decodes the four package streams of our setup program, then
# writes every entry, each unscrambled and checked against its SM3 digest. It runs in the alternation
# like an installer, and its own clock is what our record's own work is set against; its decoding
# alone is printed too, beside our setupdir store's decoding time from the record.
# Every run starts from a fresh copy of the booted template prefix with its own Xvfb; the prefix's
# wineserver is started and warmed by a first console program, and its desktop by a first window
# program (on Windows the desktop is always there), before the clock starts, the same way for every
# installer. The time is that of the installer process, from its start to its end. After each run
# every payload file is compared byte for byte with what the installer put in place.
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
echo "== the floor"
[ -f build/windows-x64/CMakeCache.txt ] || cmake --preset windows-x64 >/dev/null
cmake --build build/windows-x64 --target floor_unpack | { grep -vE '^\[[0-9]+/[0-9]+\] ' || true; }
floor_program=$root/build/windows-x64/bench/floor_unpack.exe
template=$root/build/windows-x64/wine/template
scripts/wine-prefix.sh "$template"

# name|program|switch; the floor's "switch" is the setup program whose packages it unpacks.
installers=("nsis|$out/nsis-setup.exe|/S" "ours|$out/ours/x64/VantorSetup.exe|-s"
            "floor|$floor_program|$out/ours/x64/VantorSetup.exe")
for i in "${!extra[@]}"; do installers+=("extra$((i + 1))|${extra[$i]}|-s"); done

trap drop_prefix EXIT
trap 'exit 143' TERM INT

# Whether the files of $1 (a payload part) are in $2 (its destination in the prefix), byte for byte.
check_part() {
  local part=$1 dest=$2 f
  while IFS= read -r -d '' f; do
    cmp -s "$payload/$part/$f" "$dest/$f" || { echo "  $part/$f differs or is missing in $dest" >&2; return 1; }
  done < <(cd "$payload/$part" && find . -type f -printf '%P\0')
}

# One run of one installer in a fresh prefix; sets run_secs, run_rc and run_record. Runs in this shell,
# so that the exit trap removes the prefix of a run that is cut short.
run_one() {
  local name=$1 program=$2 switch=$3
  bench_prefix_start "$template" "$program"
  local command=('C:\bench\setup.exe' "$switch")
  if [ "$name" = floor ]; then
    cp "$switch" "$prefix/drive_c/bench/packages.exe"
    command=('C:\bench\setup.exe' 'C:\bench\packages.exe' 'C:\floor')
  fi
  local start end rc=0 printed
  start=$EPOCHREALTIME
  printed=$(wine_env "$prefix" "$WINE64" "${command[@]}" 2>/dev/null) || rc=$?
  end=$EPOCHREALTIME
  run_record=
  local ok=1
  if [ "$name" = floor ]; then
    run_record=$(sed -nE 's/^floor ([0-9.]+) s: decoding ([0-9.]+) s.*/own=\1 decode=\2/p' <<<"$printed")
    check_part setupdir "$prefix/drive_c/floor/setupdir" || ok=0
    check_part windir "$prefix/drive_c/floor/windir" || ok=0
  else
    # Our setup program's record says where its time went: its own work, the waits for outside
    # programs, the set pauses of the installation, the finished balloon's time, and the whole run.
    local record
    # Kept in the Windows folder's Logs\Vantor; a build from before that kept it in the temporary folder.
    record=$(find "$prefix/drive_c/windows" "$prefix/drive_c/users" \( -ipath '*/logs/vantor/VantorSetup.log' \
      -o -path '*/Temp/VantorSetup.log' \) 2>/dev/null | head -n 1)
    if [ -n "$record" ]; then
      run_record=$(sed -nE \
        -e 's/.* the installation finished after ([0-9.]+) s: ([0-9.]+) s waiting for outside programs, ([0-9.]+) s in set pauses, [0-9.]+ s for answers, ([0-9.]+) s of its own work.*/installation=\1 outside=\2 pauses=\3 own=\4/p' \
        -e 's/.* the finished balloon was shown for ([0-9.]+) s.*/balloon=\1/p' \
        -e 's/.* setupdir store: [0-9]+ bytes unpacked to [0-9]+ bytes in ([0-9.]+) s.*/decode=\1/p' \
        -e 's/.* exit [0-9]+ .* after ([0-9.]+) s, at most ([0-9]+) KiB in memory.*/whole=\1 peak_kib=\2/p' "$record" | tr '\n' ' ')
    fi
    check_part setupdir "$prefix/drive_c/Program Files/Vantor" || ok=0
    check_part windir "$prefix/drive_c/windows/system32" || ok=0
  fi
  drop_prefix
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
    run_one "$name" "$program" "$switch"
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
range() { tr ' ' '\n' | grep . | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }'; }
# The values of one field of a program's records, one run each.
field_of() { tr ';' '\n' <<<"${records[$1]}" | sed -nE "s/.*\b$2=([0-9.]+).*/\1/p" | tr '\n' ' '; }
echo "== medians of $runs runs; sizes"
nsis_median=$(median <<<"${times[nsis]}")
for entry in "${installers[@]}"; do
  IFS='|' read -r name program switch <<<"$entry"
  m=$(median <<<"${times[$name]}")
  printf '%-7s %7.3f s (%s)  %5.2f x nsis  %10d bytes  %s\n' "$name" "$m" "$(range <<<"${times[$name]}")" \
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
# From the records of our runs: the medians (and ranges) of each part, against the floor and NSIS.
floor_own=$(field_of floor own | median)
echo "floor, from its own clock: $floor_own s ($(field_of floor own | range)) to decode the packages, then write and check their files on one thread"
floor_decode=$(field_of floor decode | median)
echo "  of which decoding           $floor_decode s ($(field_of floor decode | range)): $(awk -v d="$floor_decode" -v n="$nsis_median" 'BEGIN { printf "%.2f x nsis", d / n }')"
for name in $(printf '%s\n' "${records_of[@]}" | sort -u); do
  [ "$name" != floor ] || continue
  echo "$name, from its record (medians of $runs runs, range in brackets):"
  for field in installation own decode outside pauses balloon whole peak_kib; do
    values=$(field_of "$name" $field)
    [ -n "$values" ] || continue
    m=$(median <<<"$values") r=$(range <<<"$values")
    case $field in
      installation) echo "  the installation (worker)    $m s ($r)" ;;
      own) echo "    of which its own work       $m s ($r): $(awk -v a="$m" -v f="$floor_own" -v n="$nsis_median" 'BEGIN { printf "%.2f x the floor, %.2f x nsis", a / f, a / n }')" ;;
      decode) echo "    (decoding the setupdir store beside it $m s ($r))" ;;
      outside) echo "    waiting for outside programs $m s" ;;
      pauses) echo "    set pauses                  $m s" ;;
      balloon) echo "  the finished balloon shown   $m s" ;;
      whole) echo "  the whole run (with the finished balloon) $m s ($r)" ;;
      peak_kib) echo "  peak working set             $m KiB ($r)" ;;
    esac
  done
  # The whole process less what the sequence prescribes to wait: the set pauses and the balloon.
  if [ "$(field_of "$name" balloon | wc -w)" != "$(field_of "$name" pauses | wc -w)" ]; then
    echo "  (its record does not say how long the finished balloon was shown in every run)"
    continue
  fi
  less=$(paste -d' ' <(tr ' ' '\n' <<<"${times[$name]}" | grep .) <(field_of "$name" pauses | tr ' ' '\n' | grep .) \
           <(field_of "$name" balloon | tr ' ' '\n' | grep .) | awk '{ printf "%.3f ", $1 - $2 - $3 }')
  m=$(median <<<"$less")
  echo "  the whole process less set pauses and balloon $m s ($(range <<<"$less")): $(awk -v a="$m" -v n="$nsis_median" 'BEGIN { printf "%.2f x nsis", a / n }')"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
