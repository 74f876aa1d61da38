#!/usr/bin/env bash
# Packs a payload folder into the four package files and their LZMA-alone streams (the form the setup
# program carries) and checks that each stream decompresses to its package file.
# Usage: pack-payload.sh EZP PAYLOAD_DIR OUT_DIR
# Output: OUT_DIR/{setupdir,windir}.{ezpi,ezps} and the same with .lzma appended.
# A payload without setupdir/ or windir/ gets an empty package for it. A package file whose bytes did
# not change keeps its file and stream untouched: a second run compresses nothing, and what is built
# from the streams stays up to date.
set -euo pipefail
ezp=${1:?ezp}; payload=${2:?payload}; out=${3:?out}
[ -x "$ezp" ] || { echo "pack-payload: the native ezp is missing at $ezp: build the native preset first" >&2; exit 1; }
mkdir -p "$out"
empty=$(mktemp -d)
trap 'rm -rf "$empty"; rm -f "$out"/*.new.ezp[is] "$out"/*.ezp[is].check' EXIT

# Whether FILE.lzma holds exactly FILE.
stream_holds() {
  "$ezp" decompress "$1.lzma" "$1.check" && cmp -s "$1.check" "$1"
}

for part in setupdir windir; do
  src=$payload/$part
  [ -d "$src" ] || src=$empty
  "$ezp" pack "$src" "$out/$part.new"
  for ext in ezpi ezps; do
    file=$out/$part.$ext
    if cmp -s "$out/$part.new.$ext" "$file"; then
      rm "$out/$part.new.$ext"
    else
      mv "$out/$part.new.$ext" "$file"
      rm -f "$file.lzma"
    fi
    # A kept stream is checked too: an interrupted earlier run may have left it short.
    if [ ! -f "$file.lzma" ] || ! stream_holds "$file" 2>/dev/null; then
      "$ezp" compress "$file" "$file.lzma"
      stream_holds "$file" || { echo "pack-payload: $file.lzma does not decompress to $file" >&2; exit 1; }
    fi
    rm -f "$file.check"
  done
done
