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

# The language of the Windows the programs run on, from which Wine takes the ANSI code page:
# Simplified Chinese (936) unless a case asks for another of the locales setup-machine.sh makes.
VANTOR_WINE_LANG=${VANTOR_WINE_LANG:-zh_CN.UTF-8}

# Runs a command with the Wine environment of prefix $1. 32-bit Wine runs under qemu-i386, which
# preloads the library that gives Wine a fault's trap number into each 32-bit process (and only
# there: the library removes itself from the environment of the process's children).
wine_env() {
  local prefix=$1; shift
  env WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH="$VANTOR_WINEARCH" \
      WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml=" \
      LANG="$VANTOR_WINE_LANG" LC_ALL="$VANTOR_WINE_LANG" LOCPATH="$VANTOR_LOCPATH" \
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

# A case's prefix. A template is a booted prefix, or a layer over one: a folder with only what a
# run changed in its base template (as overlayfs keeps an upper layer, deletions as whiteouts) and
# the file .vantor-base naming that base. A case's prefix is the kernel's overlay of its template's
# layers, read-only, under an empty layer of its own: it starts as the template, costs no copy, and
# nothing it writes reaches the template or another case. Where no overlay can be mounted (not
# root, or a kernel without it) the prefix is a whole copy of the template, and layered templates
# are kept as whole prefixes. wine-run.sh mounts the overlay in a mount namespace of its own.

# The layers of template $1, top first, as overlayfs's lowerdir takes them.
template_layers() {
  local t=$1 layers=$1
  while [ -f "$t/.vantor-base" ]; do
    t=$(cat "$t/.vantor-base")
    layers+=":$t"
  done
  printf '%s' "$layers"
}

# Whether this process may mount an overlay (checked once, with a throwaway one).
overlay_usable() {
  if [ -z "${VANTOR_OVERLAY:-}" ]; then
    VANTOR_OVERLAY=no
    if [ "$(id -u)" = 0 ]; then
      local d
      d=$(mktemp -d "${TMPDIR:-/tmp}/vantor-overlay-check.XXXXXX")
      mkdir "$d/l" "$d/u" "$d/w" "$d/m"
      if mount -t overlay vantor-check -o "lowerdir=$d/l,upperdir=$d/u,workdir=$d/w" "$d/m" 2>/dev/null; then
        umount "$d/m"
        VANTOR_OVERLAY=yes
      fi
      rm -rf "$d"
    fi
  fi
  [ "$VANTOR_OVERLAY" = yes ]
}

# Makes a fresh prefix from template $1: sets prefix (its path, as Wine takes it) and prefix_home
# (the folder that holds it and, for an overlay, its own layer). Fails, saying why, when it cannot.
make_prefix() {
  local template=$1
  prefix_home=$(mktemp -d "${TMPDIR:-/tmp}/vantor-wine.XXXXXX") || return 1
  prefix=$prefix_home/prefix
  mkdir "$prefix"
  if overlay_usable; then
    mkdir "$prefix_home/upper" "$prefix_home/work"
    # redirect_dir lets a folder of the template be renamed, as on a disk of its own; a kernel
    # without it renames only folders the case made.
    local options="lowerdir=$(template_layers "$template"),upperdir=$prefix_home/upper,workdir=$prefix_home/work"
    mount -t overlay vantor-wine -o "$options,redirect_dir=on" "$prefix" 2>/dev/null ||
      mount -t overlay vantor-wine -o "$options" "$prefix" || {
        echo "wine: cannot mount an overlay of $template" >&2
        return 1
      }
    prefix_mounted=1
  elif [ -f "$template/.vantor-base" ]; then
    echo "wine: $template is a layer over another template, and no overlay can be mounted here" >&2
    return 1
  else
    prefix_mounted=
    cp -a "$template/." "$prefix/" || return 1
  fi
}

# Ends the prefix's programs and removes the prefix (when there is one), then stops our Xvfb.
# Scripts that make a prefix per run call it after each run and as their exit trap, so that a run
# cut short leaves nothing behind. A runner that is the first process of a process namespace of its
# own (wine-run.sh) ends every other process in it at once; elsewhere the prefix's wineserver is
# asked to end them, which waits for the session to wind down.
drop_prefix() {
  if [ -n "${prefix:-}" ]; then
    if [ "$$" = 1 ]; then
      stop_xvfb
      kill -KILL -1 2>/dev/null
    else
      wine_env "$prefix" "$WINESERVER" -k 2>/dev/null || true
    fi
    if [ -n "${prefix_mounted:-}" ]; then
      # A process may still be on its way out with a file open: detach the overlay anyway.
      umount "$prefix" 2>/dev/null || umount -l "$prefix" 2>/dev/null || true
      prefix_mounted=
    fi
    rm -rf --one-file-system "${prefix_home:-$prefix}" 2>/dev/null ||
      { sleep 0.2; rm -rf --one-file-system "${prefix_home:-$prefix}"; }
    prefix=
    prefix_home=
  fi
  stop_xvfb
}

# Keeps the prefix a run left as template $1, a layer over template $2 (or, without an overlay, as
# a whole prefix), in place of what was there. The prefix's programs must have ended: its
# wineserver is waited for, which writes the registry out as it ends, before anything is moved.
keep_prefix() {
  local dest=$1 base=$2 new
  wine_env "$prefix" timeout 120 "$WINESERVER" -w || {
    echo "wine: the prefix's programs did not end within two minutes; it is not kept" >&2
    return 1
  }
  new=$dest.new.$$
  rm -rf "$new"
  if [ -n "${prefix_mounted:-}" ]; then
    umount "$prefix" || return 1
    prefix_mounted=
    mv "$prefix_home/upper" "$new" || return 1
    printf '%s\n' "$base" >"$new/.vantor-base"
  else
    mv "$prefix" "$new" || return 1
  fi
  rm -f "$new/.vantor-template"
  rm -rf "$dest.old"
  [ -e "$dest" ] && mv "$dest" "$dest.old"
  mv "$new" "$dest"
  rm -rf "$dest.old"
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
