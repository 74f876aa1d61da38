#!/usr/bin/env bash
# Brings a Debian 12 machine (as root) to the point where every build and test of this tree runs:
# Debian packages, the zh_CN.UTF-8 locale that Wine needs for code page 936, and the cross-built
# liblzma and libcrypto of both Windows flavours. Each step checks first and does nothing when its
# result is already there, so a second run costs a few seconds.
# Usage: setup-machine.sh [--packages | --build-packages | --wine32 | --deps]
#   --build-packages  the Debian packages of the builds and of 64-bit Wine, and the locale
#   --wine32          32-bit Wine beside it: qemu-user, its binfmt_misc registration, wine32:i386
#   --packages        both of those
#   --deps            the cross-built libraries (which need the build packages)
# Everything by default.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"

mode=${1:-}
case "$mode" in
  --deps)
    # The two flavours build side by side: much of either build is a configure script, which uses
    # one core.
    "$here/build-deps.sh" x86_64-w64-mingw32 & x64=$!
    "$here/build-deps.sh" i686-w64-mingw32 & x86=$!
    wait "$x64" && wait "$x86"
    exit
    ;;
  --packages | --build-packages | --wine32 | "") ;;
  *) echo "usage: setup-machine.sh [--packages | --build-packages | --wine32 | --deps]" >&2; exit 2 ;;
esac

# What asks apt for something, here and in build-deps.sh, does so one at a time (the test command
# installs 32-bit Wine while the libraries are built).
mkdir -p "$VANTOR_CACHE"
exec 7>"$VANTOR_CACHE/apt.lock"
flock 7

packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev file
  liblzma-dev libssl-dev googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools
  wine64 fonts-wine xvfb xauth x11-utils imagemagick fonts-wqy-microhei locales
  xz-utils openssl time
  osslsigncode attr ccache procps
  msitools wixl faketime
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
export DEBIAN_FRONTEND=noninteractive

build_packages() {
  missing=()
  for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
  fi

  # Wine reads the ANSI code page from the glibc locale; without a real zh_CN.UTF-8 locale every
  # non-ASCII file name fails. The locales live in our cache and are only set for Wine processes:
  # zh_CN (code page 936) for every Windows test, and the languages the installation is also tried
  # on (tests/journeys/language_test.cpp): zh_TW (950), en_US (1252), ja_JP (932) and hi_IN, which
  # has no ANSI code page of its own and gets UTF-8 (65001).
  local locale
  for locale in zh_CN zh_TW en_US ja_JP hi_IN; do
    if [ ! -f "$VANTOR_LOCPATH/$locale.UTF-8/LC_CTYPE" ]; then
      echo "setup: generating $locale.UTF-8 into $VANTOR_LOCPATH"
      mkdir -p "$VANTOR_LOCPATH"
      localedef -i "$locale" -f UTF-8 "$VANTOR_LOCPATH/$locale.UTF-8" 2>/dev/null ||
        test -f "$VANTOR_LOCPATH/$locale.UTF-8/LC_CTYPE"
    fi
  done
}

wine32() {
  # 32-bit Windows programs (the build that ships) run under Debian's 32-bit Wine, whose i386 Linux
  # code the kernel cannot run here: QEMU's user-mode emulator runs it, started by the kernel through
  # binfmt_misc. Bookworm's qemu 7.2 needs about a minute of CPU per process start; the backports
  # build (10.0) under a second.
  if ! installed qemu-user || ! dpkg --compare-versions "$(dpkg-query -W -f='${Version}' qemu-user)" ge 1:10; then
    echo "setup: installing qemu-user from bookworm-backports"
    if ! apt-cache policy 2>/dev/null | grep -q 'bookworm-backports/main amd64'; then
      # The archive the machine already uses for bookworm.
      uri=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null \
              | grep -v -e security -e '^$' | head -1 || true)
      cat >/etc/apt/sources.list.d/vantor-backports.sources <<EOF2
Types: deb
URIs: ${uri:-http://deb.debian.org/debian}
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF2
    fi
    apt-get update -qq
    apt-get install -y -qq -t bookworm-backports qemu-user >/dev/null
  fi
  # The registration is the kernel's and is lost at every reboot, so it is checked on each run. It
  # must exist before i386 packages are installed: their maintainer scripts may run. P keeps argv[0],
  # F opens the emulator now, so it also runs inside prefixes and chroots.
  binfmt=/proc/sys/fs/binfmt_misc
  [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
  if [ ! -e "$binfmt/qemu-i386" ]; then
    echo "setup: registering qemu-i386 for 32-bit Linux programs"
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:PF' \
      >"$binfmt/register"
  fi
  if ! installed wine32:i386; then
    echo "setup: installing wine32 (i386) beside wine64"
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    apt-get update -qq
    apt-get install -y -qq "wine32:i386=$(dpkg-query -W -f='${Version}' wine64)" >/dev/null
  fi
  # qemu leaves a fault's trap number unset; the preloaded library gives Wine the processor's.
  trapno=$VANTOR_CACHE/qemu-trapno.so
  if [ ! -f "$trapno" ] || [ "$here/qemu-trapno.c" -nt "$trapno" ]; then
    mkdir -p "$VANTOR_CACHE"
    gcc -m32 -O2 -Wall -Wextra -nostdlib -shared -fPIC -o "$trapno.new" "$here/qemu-trapno.c"
    mv "$trapno.new" "$trapno"
  fi
}

case "$mode" in
  --build-packages) build_packages ;;
  --wine32) wine32 ;;
  *)
    build_packages
    wine32
    ;;
esac
flock -u 7
[ "$mode" != "" ] || "$here/setup-machine.sh" --deps
