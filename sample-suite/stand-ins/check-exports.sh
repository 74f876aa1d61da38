#!/usr/bin/env bash
# Fails when a library does not export each of the given names exactly as written (a 32-bit
# stdcall export keeps its "@n" unless the link drops it).
# Usage: check-exports.sh OBJDUMP LIBRARY NAME...
set -euo pipefail
objdump=${1:?}; library=${2:?}; shift 2
# The name table of the exports: "[Ordinal/Name Pointer] Table", then "[   0] DevCopyInf" lines.
exports=$("$objdump" -p "$library" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p')
for name in "$@"; do
  if ! grep -qx -- "$name" <<<"$exports"; then
    echo "check-exports: $(basename "$library") does not export $name; it exports:" $exports >&2
    exit 1
  fi
done
