#!/usr/bin/env bash
# Runs one Windows program under Wine in a fresh prefix made from a template (wine-env.sh:
# make_prefix), on a private Xvfb, and exits with the program's exit code. CTest uses it as the
# emulator of the Windows build tree.
# Usage: wine-run.sh TEMPLATE PROGRAM [ARGS...]
# Arguments that are absolute Linux paths of existing files or folders, or of new ones in existing
# folders, are handed on as Z: paths.
# VANTOR_WINE_TEMPLATE, when set, names the template in place of TEMPLATE (a case that starts from
# another template than its program's other cases). VANTOR_WINE_KEEP=DIR keeps the prefix that a
# run ending with 0 leaves as the template DIR, a layer over the template it started from (the
# fixture that makes the installed suite once).
#
# On a busy machine Wine now and then fails to start a program at all: it ends at once, with an
# error code and not one byte of output. Every program run here prints something when it runs (a
# test program names its cases), so a run that printed nothing and failed is started once more, in a
# fresh prefix, and says so.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"

run_args=("$@")
template=${1:?template prefix}; shift
program=${1:?program}; shift
[ -n "${VANTOR_WINE_TEMPLATE:-}" ] && template=$VANTOR_WINE_TEMPLATE
keep=${VANTOR_WINE_KEEP:-}
# VANTOR_WINEARCH=win32 runs the program on a 32-bit Windows: templates of its own beside the others.
if [ "$VANTOR_WINEARCH" = win32 ]; then
  template=$template-win32
  [ -n "$keep" ] && keep=$keep-win32
fi
if [ -f "$template/.vantor-base" ]; then
  IFS=: read -r -a layers <<<"$(template_layers "$template")"
  for layer in "${layers[@]}"; do
    [ -d "$layer" ] || { echo "wine: the template $template lacks its layer $layer" >&2; exit 125; }
  done
else
  "$here/wine-prefix.sh" "$template" || exit 125
fi

# Listing a test program's cases (CTest's discovery of them) changes nothing and needs no prefix of
# its own: every listing of a tree runs in one prefix kept for that, a copy of the template made at
# the first listing, whose wineserver stays up between listings (a listing then costs a program
# start, not a Wine session), without a display.
list_cases() {
  local listing=$template.listing
  if [ ! -f "$listing/.vantor-listing" ] || [ "$template/.vantor-template" -nt "$listing/.vantor-listing" ]; then
    exec 8>"$listing.lock"
    flock 8
    if [ ! -f "$listing/.vantor-listing" ] || [ "$template/.vantor-template" -nt "$listing/.vantor-listing" ]; then
      rm -rf "$listing" "$listing.new"
      cp -a "$template" "$listing.new" || exit 125
      touch "$listing.new/.vantor-listing"
      mv "$listing.new" "$listing"
    fi
    exec 8>&-
  fi
  wine_env "$listing" "$WINESERVER" -p30 >/dev/null 2>&1 </dev/null
  unset DISPLAY
  # The output goes through files: the processes of the Wine session that the program may start
  # inherit them and outlive the program, and CTest would wait for a pipe until they end.
  local cases messages rc
  cases=$(mktemp "${TMPDIR:-/tmp}/vantor-wine-cases.XXXXXX")
  messages=$(mktemp "${TMPDIR:-/tmp}/vantor-wine-cases.XXXXXX")
  wine_env "$listing" "$WINE" "$program" "$@" >"$cases" 2>"$messages" </dev/null
  rc=$?
  if [ "$rc" -ne 0 ] && [ ! -s "$cases" ]; then  # Wine did not start it (see above): once more
    wine_env "$listing" "$WINE" "$program" "$@" >"$cases" 2>"$messages" </dev/null
    rc=$?
  fi
  cat "$cases"
  cat "$messages" >&2
  rm -f "$cases" "$messages"
  exit "$rc"
}
if [ -z "$keep" ] && [ ! -f "$template/.vantor-base" ]; then
  for a in "$@"; do
    [ "$a" = --gtest_list_tests ] && list_cases "$@"
  done
fi

# A run has namespaces of its own: a mount namespace, where its overlay is mounted and nobody else
# sees it, and a process namespace, whose first process this script then is. When the run ends,
# everything it started ends with it at once (drop_prefix), and when it is killed (a CTest timeout)
# the kernel ends all of it and takes the overlay down.
# Where they cannot be made, the overlay is not used either: the prefix is a copy, as without root.
unshared=(unshare --mount --propagation private --pid --fork --kill-child --mount-proc --)
if [ -z "${VANTOR_WINE_RUN_UNSHARED:-}" ] && overlay_usable; then
  if "${unshared[@]}" true 2>/dev/null; then
    export VANTOR_WINE_RUN_UNSHARED=1 VANTOR_OVERLAY
    exec "${unshared[@]}" "$0" "${run_args[@]}"
  fi
  VANTOR_OVERLAY=no
fi

# A switch such as "/c" is no path, though its folder "/" exists.
args=()
for a in "$@"; do
  if [[ "$a" == /* ]] && { [ -e "$a" ] || { [[ "$a" == /*/* ]] && [ -e "$(dirname "$a")" ]; }; }; then
    args+=("Z:${a//\//\\}")
  else
    args+=("$a")
  fi
done

prefix=
output=$(mktemp "${TMPDIR:-/tmp}/vantor-wine-output.XXXXXX")
trap 'drop_prefix; rm -f "$output"' EXIT
trap 'exit 143' TERM INT

# One run in a fresh prefix; the program's exit code, or 125 when Wine could not be made ready. Its
# standard output goes on to ours as it comes, and to $output.
attempt() {
  make_prefix "$template" || return 125
  start_xvfb || return 125
  # The prefix's own path is left for tests that look at what a program did to the machine.
  export VANTOR_WINEPREFIX=$prefix
  # wine64 prints its own and the program's output as the code page gives it; nothing to convert.
  wine_env "$prefix" "$WINE" "$program" "${args[@]}" | tee "$output"
  return "${PIPESTATUS[0]}"
}

attempt
rc=$?
if [ "$rc" -ne 0 ] && [ "$rc" -ne 125 ] && [ ! -s "$output" ]; then
  drop_prefix
  echo "wine: $(basename "$program") ended with $rc before printing anything; started once more"
  attempt
  rc=$?
fi
if [ "$rc" -eq 0 ] && [ -n "$keep" ]; then
  keep_prefix "$keep" "$template" || { echo "wine: the prefix could not be kept as $keep" >&2; rc=125; }
fi
drop_prefix
[ "$rc" -ne 0 ] && echo "wine: $(basename "$program") exit code $rc" >&2
exit $rc
