#!/usr/bin/env bash
# Makes a payload for comparing installers: 17,700,000 bytes in 85 files, four of 3 MiB and 81 small
# ones, cut from this machine's own programs and libraries (ELF files under /usr/bin and /usr/lib) so
# that it compresses as program files do. Laid out like sample-suite/: setupdir/ (81 files, some in
# sub-folders) for the install folder and windir/ (4 files) for the system folder.
# Usage: make-bench-payload.sh OUT_DIR
# The same machine always gives the same bytes: the sources are sorted lists picked at fixed strides,
# and every file is a fixed slice of its source (the large ones from the start, the small ones from
# the middle). Sources whose slice repeats one already taken are skipped, so no two files share
# content. OUT_DIR/sources.txt names the source and slice of every file. OUT_DIR is replaced.
set -euo pipefail
out=${1:?usage: make-bench-payload.sh OUT_DIR}
export LC_ALL=C

readonly kTotal=17700000
readonly kLarge=$((3 * 1024 * 1024))
readonly kLargeCount=4
readonly kSmallCount=81

is_elf() { [ "$(head -c4 "$1" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ]; }

# ELF files at least $1 KiB large under the given folders, sorted, one per inode, no debug files.
elf_files() {
  local min_kib=$1; shift
  find "$@" -type f -size "+${min_kib}k" -not -path '/usr/lib/debug/*' -printf '%i %p\n' 2>/dev/null |
    sort -k2 | awk '!seen[$1]++ { sub(/^[0-9]+ /, ""); print }' |
    while IFS= read -r f; do is_elf "$f" && printf '%s\n' "$f"; done
}

# Writes LENGTH bytes of SRC from OFFSET to DST.
cut_slice() {
  local src=$1 offset=$2 length=$3 dst=$4
  dd if="$src" of="$dst" bs=1M iflag=skip_bytes,count_bytes skip="$offset" count="$length" status=none
  [ "$(stat -c %s "$dst")" -eq "$length" ] || { echo "make-bench-payload: short slice of $src" >&2; exit 1; }
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/payload/setupdir/bin" "$work/payload/setupdir/plugins/crypto" "$work/payload/setupdir/lang" \
         "$work/payload/windir"
declare -A taken_source=() taken_digest=()
manifest=$work/payload/sources.txt
: >"$manifest"

# Takes the first usable candidate from index $1 on (wrapping) and cuts the slice into $4.
# $2: large (slice from the start) or small (slice from the middle); $3: slice length.
pick() {
  local start=$1 kind=$2 length=$3 dst=$4
  local -n list=$5
  local n=${#list[@]} k src size offset digest
  for ((k = 0; k < n; k++)); do
    src=${list[$(((start + k) % n))]}
    [ -z "${taken_source[$src]:-}" ] || continue
    size=$(stat -c %s "$src")
    ((size >= length)) || continue
    if [ "$kind" = large ]; then offset=0; else offset=$(((size - length) / 2 / 4096 * 4096)); fi
    cut_slice "$src" "$offset" "$length" "$dst"
    digest=$(sha256sum <"$dst" | cut -c1-64)
    if [ -n "${taken_digest[$digest]:-}" ]; then
      rm -f "$dst"
      continue
    fi
    taken_source[$src]=1
    taken_digest[$digest]=1
    printf '%s\t%s\t%d\t%d\n' "${dst#"$work/payload/"}" "$src" "$offset" "$length" >>"$manifest"
    return 0
  done
  echo "make-bench-payload: no source left for $dst ($length bytes)" >&2
  exit 1
}

mapfile -t large_sources < <(elf_files $((kLarge / 1024)) /usr/bin /usr/lib)
mapfile -t small_sources < <(elf_files 256 /usr/lib)
((${#large_sources[@]} >= kLargeCount)) || { echo "make-bench-payload: fewer than $kLargeCount ELF files of 3 MiB" >&2; exit 1; }
((${#small_sources[@]} >= kSmallCount)) || { echo "make-bench-payload: fewer than $kSmallCount ELF libraries" >&2; exit 1; }

# The four large files: the main program and libraries of the install folder.
large_names=(ZevaClient.exe bin/zvcore.dll bin/zvui.dll plugins/crypto/zvcrypt.dll)
for ((i = 0; i < kLargeCount; i++)); do
  pick $((i * ${#large_sources[@]} / kLargeCount)) large "$kLarge" "$work/payload/setupdir/${large_names[$i]}" large_sources
done

# The small files share what is left; weights from 1 to 23 give sizes from about 5 KB to 120 KB,
# the last file takes the rounding remainder.
left=$((kTotal - kLargeCount * kLarge))
weights=() weight_sum=0
for ((i = 0; i < kSmallCount; i++)); do
  weights[i]=$((1 + (i * 37) % 23))
  weight_sum=$((weight_sum + weights[i]))
done
for ((i = 0; i < kSmallCount; i++)); do
  if ((i == kSmallCount - 1)); then size=$left; else size=$(((kTotal - kLargeCount * kLarge) * weights[i] / weight_sum)); fi
  left=$((left - size))
  # The first four go to the system folder; the rest spread over the install folder's sub-folders.
  if ((i < 4)); then
    name=windir/zvsys$i.dll
  else
    case $((i % 6)) in
      0) name=setupdir/zvtool$i.exe ;;
      1|2) name=setupdir/bin/zvmod$i.dll ;;
      3) name=setupdir/plugins/zvplug$i.dll ;;
      4) name=setupdir/plugins/crypto/zvalg$i.dll ;;
      5) name=setupdir/lang/zvres$i.dat ;;
    esac
  fi
  pick $((i * ${#small_sources[@]} / kSmallCount)) small "$size" "$work/payload/$name" small_sources
done

count=$(find "$work/payload/setupdir" "$work/payload/windir" -type f | wc -l)
bytes=$(find "$work/payload/setupdir" "$work/payload/windir" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
[ "$count" -eq $((kLargeCount + kSmallCount)) ] && [ "$bytes" -eq "$kTotal" ] ||
  { echo "make-bench-payload: made $count files of $bytes bytes" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$(dirname "$out")"
mv "$work/payload" "$out"
echo "make-bench-payload: $count files, $bytes bytes in $out"
