#!/usr/bin/env bash
# The many-files payload with every file changed: the same names, other contents, other sizes; and
# first in the order of deployment a large file that the first version lacks, whose writing lasts
# long enough to be caught.
# Usage: make-second-version.sh MAKE_MANY_FILES_SCRIPT DIR COUNT
set -euo pipefail
script=${1:?script}; dir=${2:?dir}; count=${3:?count}
bash "$script" "$dir" "$count"
find "$dir/setupdir" "$dir/windir" -type f -print0 | while IFS= read -r -d '' f; do
  printf 'second version\r\n' >>"$f"
done
{ yes 'a large file of the second version' || true; } | head -c 33554432 >"$dir/setupdir/0000-large.bin"
