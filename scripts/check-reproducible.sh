#!/usr/bin/env bash
# Builds the shipped programs (VantorSetup.exe, and ZevaUserTools.exe that carries it; in the 32-bit
# tree also ZevaUserTools.msi, which carries that, and the library of its actions) a second time,
# in a fresh tree outside the source folder and from the source folder seen under another path, and
# fails unless each is byte for byte the one of the main tree: no time, build folder or source
# folder may reach the programs, the packages in them or their resources.
# Usage: check-reproducible.sh [PRESET]   (default windows-x86; build/PRESET must be built already,
#                                           and the native ezp that packs the payload)
#        check-reproducible.sh --self-test (the comparison names the file and first differing offset)
# A failed check keeps the second tree and names it, with the intermediate files that differ.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
programs=(setup/VantorSetup.exe bootstrap/ZevaUserTools.exe)

# same_bytes NAME A B: fails with a message naming NAME and the first differing offset, and the PE
# section holding it when objdump can tell, unless files A and B are identical.
same_bytes() {
  local name=$1 a=$2 b=$3 first size_a size_b
  cmp -s "$a" "$b" && return 0
  size_a=$(stat -c %s "$a") size_b=$(stat -c %s "$b")
  # cmp -l counts bytes from 1 and prints the differing bytes in octal.
  first=$(cmp -l "$a" "$b" 2>/dev/null | head -1 || true)
  if [ -n "$first" ]; then
    local n oa ob off
    read -r n oa ob <<<"$first"
    off=$((n - 1))
    printf 'check-reproducible: %s differs at offset %d (0x%x)%s: 0x%02x in %s, 0x%02x in %s\n' \
      "$name" "$off" "$off" "$(section_of "$a" "$off")" "$((8#$oa))" "$a" "$((8#$ob))" "$b" >&2
  else
    printf 'check-reproducible: %s differs in length: %d bytes in %s, %d in %s; the shorter one ends at offset %d (0x%x)\n' \
      "$name" "$size_a" "$a" "$size_b" "$b" "$((size_a < size_b ? size_a : size_b))" \
      "$((size_a < size_b ? size_a : size_b))" >&2
  fi
  return 1
}

# section_of FILE OFFSET: " (in section NAME)" or " (in the headers)" for a PE file, else nothing.
section_of() {
  local dump idx name size vma lma off rest first=
  dump=$(x86_64-w64-mingw32-objdump -h "$1" 2>/dev/null) || return 0
  while read -r idx name size vma lma off rest; do
    # A section without contents in the file (.bss) has offset 0.
    [[ "$idx" =~ ^[0-9]+$ && "$off" =~ ^[0-9a-f]+$ ]] && ((16#$off)) || continue
    if [ -z "$first" ] || ((16#$off < first)); then first=$((16#$off)); fi
    if (($2 >= 16#$off && $2 < 16#$off + 16#$size)); then
      printf ' (in section %s)' "$name"
      return 0
    fi
  done <<<"$dump"
  if [ -n "$first" ] && (($2 < first)); then printf ' (in the headers)'; fi
}

# flip_byte FILE OFFSET: inverts the bits of one byte in place.
flip_byte() {
  local v
  v=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "\\$(printf %03o $((v ^ 255)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

self_test() {
  local work n=0 out status
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  head -c 5000 /dev/urandom >"$work/a"
  cp "$work/a" "$work/same"
  cp "$work/a" "$work/flipped"
  flip_byte "$work/flipped" 4096
  head -c 3000 "$work/a" >"$work/short"
  # other file, expected message (empty: the files must compare equal)
  local cases=(
    same    ''
    flipped "x.exe differs at offset 4096 (0x1000)"
    short   "x.exe differs in length: 5000 bytes in $work/a, 3000 in $work/short; the shorter one ends at offset 3000 (0xbb8)"
  )
  for ((i = 0; i < ${#cases[@]}; i += 2)); do
    status=0
    out=$(same_bytes x.exe "$work/a" "$work/${cases[i]}" 2>&1) || status=$?
    if [ -z "${cases[i + 1]}" ]; then
      [ "$status" -eq 0 ] || { echo "check-reproducible self-test: identical files were refused: $out" >&2; return 1; }
    elif [ "$status" -eq 0 ] || [[ "$out" != *"${cases[i + 1]}"* ]]; then
      echo "check-reproducible self-test: with '${cases[i]}' expected a failure saying '${cases[i + 1]}', got status $status: $out" >&2
      return 1
    fi
    n=$((n + 1))
  done
  # In a PE file the message names the section: the first byte of .text of a program of ours.
  local pe=$root/build/windows-x86/setup/VantorSetup.exe
  if [ -f "$pe" ]; then
    local text_off
    text_off=$((16#$(x86_64-w64-mingw32-objdump -h "$pe" | awk '$2 == ".text" { print $6 }')))
    cp "$pe" "$work/pe"
    flip_byte "$work/pe" "$text_off"
    status=0
    out=$(same_bytes VantorSetup.exe "$pe" "$work/pe" 2>&1) || status=$?
    [ "$status" -ne 0 ] && [[ "$out" == *"at offset $text_off "*"(in section .text)"* ]] || {
      echo "check-reproducible self-test: a changed byte in .text was reported as: $out" >&2
      return 1
    }
    n=$((n + 1))
  fi
  echo "check-reproducible self-test: $n cases as expected"
}

if [ "${1:-}" = --self-test ]; then
  self_test
  exit
fi

preset=${1:-windows-x86}
main=$root/build/$preset
targets=(VantorSetup ZevaUserTools)
if [ "$preset" = windows-x86 ]; then
  programs+=(msi/ZevaMsiActions.dll msi/ZevaUserTools.msi)
  targets+=(ZevaUserTools_msi)
fi
for p in "${programs[@]}"; do
  [ -f "$main/$p" ] || { echo "check-reproducible: $main/$p is missing: build the $preset preset first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vantor-repro.XXXXXX")
keep=0
trap '[ "$keep" = 1 ] || rm -rf "$work"' EXIT
# The same sources under another path: a source path that reaches a program shows as a difference.
ln -s "$root" "$work/src"
tree=$work/tree
cmake -S "$work/src" --preset "$preset" -B "$tree" >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$tree" --target "${targets[@]}" >"$work/build.log" 2>&1 \
  || { grep -vE '^\[[0-9]+/[0-9]+\] ' "$work/build.log" >&2; exit 1; }

failed=0
for p in "${programs[@]}"; do
  same_bytes "$p" "$main/$p" "$tree/$p" || failed=1
done
if [ "$failed" = 1 ]; then
  # What the programs are made of, to point at the step that differs. Resource scripts name files
  # of their tree and always differ.
  echo "check-reproducible: intermediate files that differ:" >&2
  (cd "$main" && find payload sample-suite-payload bootstrap/ZevaUserTools-payload -type f \
    ! -name '*.rc' ! -name '*.rc.in' 2>/dev/null) | sort |
    while read -r f; do
      if [ -f "$tree/$f" ] && ! cmp -s "$main/$f" "$tree/$f"; then echo "  $f" >&2; fi
    done
  keep=1
  echo "check-reproducible: the second build is kept in $tree" >&2
  exit 1
fi
echo "check-reproducible: ${programs[*]} of $preset are the same bytes when built again in another folder"
