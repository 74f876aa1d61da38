#!/usr/bin/env bash
# Runs one Windows program under Wine in a fresh copy of the template prefix, on a private Xvfb,
# and exits with the program's exit code. CTest uses it as the emulator of the Windows build tree.
# Usage: wine-run.sh TEMPLATE PROGRAM [ARGS...]
# Arguments that are absolute Linux paths of existing files or folders are handed on as Z: paths.
#
# On a busy machine Wine now and then fails to start a program at all: it ends at once, with an
# error code and not one byte of output. Every program run here prints something when it runs (a
# test program names its cases), so a run that printed nothing and failed is started once more, in a
# fresh prefix, and says so.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"

template=${1:?template prefix}; shift
program=${1:?program}; shift
# VANTOR_WINEARCH=win32 runs the program on a 32-bit Windows: a template of its own beside the other.
[ "$VANTOR_WINEARCH" = win32 ] && template=$template-win32
"$here/wine-prefix.sh" "$template" || exit 125

args=()
for a in "$@"; do
  if [[ "$a" == /* ]] && [ -e "$a" -o -e "$(dirname "$a")" ]; then
    args+=("Z:${a//\//\\}")
  else
    args+=("$a")
  fi
done

prefix=
output=$(mktemp "${TMPDIR:-/tmp}/vantor-wine-output.XXXXXX")
trap 'drop_prefix; rm -f "$output"' EXIT
trap 'exit 143' TERM INT

# One run in a fresh copy of the template; the program's exit code, or 125 when Wine could not be
# made ready. Its standard output goes on to ours as it comes, and to $output.
attempt() {
  prefix=$(mktemp -d "${TMPDIR:-/tmp}/vantor-wine.XXXXXX")
  cp -a "$template/." "$prefix/" || return 125
  start_xvfb || return 125
  # The prefix's own path is left for tests that look at what a program did to the machine.
  export VANTOR_WINEPREFIX=$prefix
  # wine64 prints its own and the program's output as the code page gives it; nothing to convert.
  wine_env "$prefix" "$WINE" "$program" "${args[@]}" | tee "$output"
  return "${PIPESTATUS[0]}"
}

attempt
rc=$?
drop_prefix
if [ "$rc" -ne 0 ] && [ "$rc" -ne 125 ] && [ ! -s "$output" ]; then
  echo "wine: $(basename "$program") ended with $rc before printing anything; started once more"
  attempt
  rc=$?
  drop_prefix
fi
[ "$rc" -ne 0 ] && echo "wine: $(basename "$program") exit code $rc" >&2
exit $rc
