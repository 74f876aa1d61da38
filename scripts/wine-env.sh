# Environment and helpers for running our Windows programs under wine64; sourced, never run.
# The locale, code page and display settings apply to Wine processes only: exported globally they
# would make gcc and make print Chinese.
here_wine_env=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here_wine_env/env.sh"

# The Windows a prefix is: win64 (the default; 32-bit programs run in it under WoW64) or win32, a
# 32-bit Windows. A win32 prefix is started by the 32-bit loader.
VANTOR_WINEARCH=${VANTOR_WINEARCH:-win64}
WINE64=${WINE64:-/usr/lib/wine/wine64}
if [ "$VANTOR_WINEARCH" = win32 ]; then
  WINE=${WINE:-/usr/lib/wine/wine}
else
  WINE=${WINE:-$WINE64}
fi
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
[ -x "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver

# Runs a command with the Wine environment of prefix $1. 32-bit Wine runs under qemu-i386, which
# preloads the library that gives Wine a fault's trap number into each 32-bit process (and only
# there: the library removes itself from the environment of the process's children).
wine_env() {
  local prefix=$1; shift
  env WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH="$VANTOR_WINEARCH" \
      WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml=" \
      LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 LOCPATH="$VANTOR_LOCPATH" \
      QEMU_SET_ENV="LD_PRELOAD=$VANTOR_CACHE/qemu-trapno.so" \
      "$@"
}

# Starts a private Xvfb on a free display (the server picks it) and sets DISPLAY and XVFB_PID.
start_xvfb() {
  local dir; dir=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
  XVFB_PID=$!
  local i
  for i in $(seq 1 100); do
    [ -s "$dir/display" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -s "$dir/display" ]; then
    rm -rf "$dir"
    echo "wine: Xvfb did not start" >&2
    return 1
  fi
  DISPLAY=:$(head -1 "$dir/display")
  export DISPLAY
  rm -rf "$dir"
}

stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
}

# Ends the wineserver of the prefix named by prefix and removes the prefix (when there is one), then
# stops our Xvfb. Scripts that make a prefix per run call it after each run and as their exit trap, so
# that a run cut short leaves nothing behind.
drop_prefix() {
  if [ -n "${prefix:-}" ]; then
    wine_env "$prefix" "$WINESERVER" -k 2>/dev/null || true
    rm -rf "$prefix"
    prefix=
  fi
  stop_xvfb
}

# A fresh prefix for one benchmark run, in prefix: a copy of the booted template prefix $1 with the
# program $2 as C:\bench\setup.exe, its own Xvfb, its wineserver started and warmed by a console
# program, and its desktop by a first window program, all before any clock starts (on Windows the
# desktop is always there).
bench_prefix_start() {
  local template=$1 program=$2
  prefix=$(mktemp -d "${TMPDIR:-/tmp}/bench-prefix.XXXXXX")
  cp -a "$template/." "$prefix/"
  mkdir -p "$prefix/drive_c/bench"
  cp "$program" "$prefix/drive_c/bench/setup.exe"
  start_xvfb
  wine_env "$prefix" "$WINESERVER" -p
  wine_env "$prefix" "$WINE64" cmd.exe /c exit >/dev/null 2>&1
  wine_env "$prefix" "$WINE64" rundll32.exe user32.dll,GetDesktopWindow >/dev/null 2>&1
}
