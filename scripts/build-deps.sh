#!/usr/bin/env bash
# Cross-builds static liblzma and libcrypto for one MinGW-w64 target from Debian's source packages.
# Usage: build-deps.sh x86_64-w64-mingw32 | i686-w64-mingw32
# Result: $VANTOR_CACHE/deps/<target>/{include,lib}; a library is rebuilt only when its source version
# or its options changed since it was built there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"

target=${1:?target triplet}
# Each function gets its own sections, so that the programs' link leaves out what they do not call.
# On 32-bit Windows, C code needs no DWARF unwind tables: no C++ exception passes through these
# libraries (they call none of our code back), and the tables would be a tenth of the program.
# 64-bit Windows keeps its unwind data, which the system itself relies on to walk the stack.
dep_flags="-ffunction-sections -fdata-sections"
case "$target" in
  x86_64-w64-mingw32) ossl_target=mingw64 ;;
  i686-w64-mingw32) ossl_target=mingw; dep_flags+=" -fno-asynchronous-unwind-tables -fno-unwind-tables" ;;
  *) echo "build-deps: unknown target $target" >&2; exit 2 ;;
esac
prefix=$VANTOR_CACHE/deps/$target

# liblzma's suite is reached through an apt state of its own in the cache: its signed source index
# only, checked with Debian's archive keyring, and nothing of it in the machine's sources.
xz_apt_dir=$VANTOR_CACHE/apt-$XZ_DEB_SUITE
xz_apt_opts=(-o "Dir::Etc::SourceList=$xz_apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$xz_apt_dir/lists" -o "Dir::Cache=$xz_apt_dir/cache" -o APT::Sandbox::User=root)
ensure_xz_suite() {
  local mirror
  mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | grep -v security | head -n 1)
  mirror=${mirror:-http://deb.debian.org/debian}
  mkdir -p "$xz_apt_dir/lists/partial" "$xz_apt_dir/cache/archives/partial"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $XZ_DEB_SUITE main" \
    > "$xz_apt_dir/sources.list"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $XZ_DEB_SUITE-updates main" \
    >> "$xz_apt_dir/sources.list"
  apt-get "${xz_apt_opts[@]}" update -qq
}

ensure_deb_src() {
  if [ -z "$(apt-cache showsrc xz-utils 2>/dev/null | head -1)" ]; then
    echo "build-deps: enabling Debian source packages"
    local f=/etc/apt/sources.list.d/debian.sources
    if [ -f "$f" ]; then
      sed 's/^Types: deb$/Types: deb-src/' "$f" > /etc/apt/sources.list.d/vantor-deb-src.sources
    else
      grep -h '^deb ' /etc/apt/sources.list 2>/dev/null | sed 's/^deb /deb-src /' > /etc/apt/sources.list.d/vantor-deb-src.list
    fi
    apt-get update -qq
  fi
}

# Prints the pinned version when the archive still has it, else the newest of the same series.
# Further arguments go to apt-cache.
pick_version() {
  local pkg=$1 pinned=$2 series=$3 versions
  shift 3
  versions=$(apt-cache "$@" showsrc "$pkg" | sed -n 's/^Version: //p')
  if grep -qxF "$pinned" <<<"$versions"; then
    echo "$pinned"
    return
  fi
  local newest
  newest=$(grep "^$series" <<<"$versions" | sort -V | tail -1)
  [ -n "$newest" ] || { echo "build-deps: no source of $pkg $series in the archive" >&2; exit 1; }
  echo "build-deps: $pkg $pinned is no longer in the archive; using $newest" >&2
  echo "$newest"
}

# liblzma: the programs read and write raw LZMA1 (and MicroLZMA) data, nothing else.
xz_options=(
  --disable-shared --enable-static --disable-xz --disable-xzdec --disable-lzmadec
  --disable-lzmainfo --disable-lzma-links --disable-scripts --disable-doc --disable-nls
  --enable-threads=win95
  --enable-encoders=lzma1 --enable-decoders=lzma1 --disable-lzip-decoder --enable-checks=crc32
  CFLAGS="-O2 $dep_flags"
)

# libcrypto: the programs only compute SM3 through EVP. OpenSSL reaches it through its default
# provider, whose tables name every algorithm the build has, so everything else that can be
# configured away is: protocols, sockets, engines, loadable modules, other algorithms, error texts
# and the configuration file. What stays has no switch (RSA, AES, SHA-1/2/3, MD5, HMAC, the KDFs
# and the random generator). Threads stay: the setup program hashes on its worker thread, and
# OpenSSL's lazy initialisation and algorithm caches are shared by all threads. It is compiled
# for size: what the programs use of it is one digest, and SM3 stays far faster than the disk.
ossl_options=(
  no-shared no-tests no-asm no-makedepend no-pic no-pinshared no-uplink
  no-module no-dso no-legacy no-engine no-dynamic-engine no-afalgeng no-capieng no-devcryptoeng
  no-loadereng no-padlockeng
  no-sock no-dgram no-ssl no-tls no-dtls no-ssl-trace no-ktls no-srtp no-sctp no-nextprotoneg
  no-psk no-srp no-weak-ssl-ciphers no-multiblock no-async
  no-cms no-cmp no-ct no-ocsp no-ts no-rfc3779 no-comp no-zlib
  no-ec no-ec2m no-ecdh no-ecdsa no-sm2 no-gost no-dh no-dsa
  no-aria no-bf no-camellia no-cast no-chacha no-des no-idea no-rc2 no-rc4 no-rc5 no-seed no-sm4
  no-poly1305 no-ocb no-siv no-cmac no-siphash no-scrypt
  no-blake2 no-md2 no-md4 no-mdc2 no-rmd160 no-whirlpool
  no-deprecated no-err no-autoerrinit no-filenames no-autoload-config no-autoalginit
  no-ui-console no-stdio no-posix-io no-secure-memory no-rdrand
  -Os $dep_flags
)

xz_stamp=$prefix/.built-xz
ossl_stamp=$prefix/.built-openssl
xz_want() { printf 'xz-utils %s\noptions %s\n' "$1" "${xz_options[*]}"; }
ossl_want() {
  printf 'openssl %s\noptions %s\n' "$1" "${ossl_options[*]}"
  printf 'installed from a staging folder for a fixed prefix\n'
}
stamped() { [ -f "$1" ] && [ "$(cat "$1")" = "$2" ]; }

# Fast path without touching apt: both were built from the pinned versions with the options above (a
# changed option list rebuilds that library).
if stamped "$xz_stamp" "$(xz_want "$XZ_DEB_VERSION")" && stamped "$ossl_stamp" "$(ossl_want "$OPENSSL_DEB_VERSION")"; then
  exit 0
fi

jobs=$(nproc)
# The two flavours may build at once (setup-machine.sh --deps): what they ask of apt, one at a time.
mkdir -p "$VANTOR_CACHE"
exec 7>"$VANTOR_CACHE/apt.lock"
apt_locked() { flock 7; "$@"; local rc=$?; flock -u 7; return $rc; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$prefix"
# A prefix of the earlier layout had one stamp for both: its libcrypto is kept when it was built the
# same way; liblzma is built again.
if [ -f "$prefix/.built" ]; then
  if grep -qxF "openssl $OPENSSL_DEB_VERSION" "$prefix/.built" &&
    grep -qxF "openssl options ${ossl_options[*]}" "$prefix/.built"; then
    ossl_want "$OPENSSL_DEB_VERSION" > "$ossl_stamp"
  fi
  rm -f "$prefix/.built"
fi

# Runs a build command with its output in a log, shown only when the command fails.
logged() {
  local log=$1; shift
  "$@" >>"$log" 2>&1 || { echo "build-deps: failed: $*" >&2; tail -40 "$log" >&2; exit 1; }
}

if ! stamped "$xz_stamp" "$(xz_want "$XZ_DEB_VERSION")"; then
  apt_locked ensure_xz_suite
  xz_ver=$(apt_locked pick_version xz-utils "$XZ_DEB_VERSION" 5.8. "${xz_apt_opts[@]}")
  if ! stamped "$xz_stamp" "$(xz_want "$xz_ver")"; then
    rm -f "$xz_stamp"
    mkdir -p "$work/xz" && cd "$work/xz"
    echo "build-deps: fetching xz-utils $xz_ver ($XZ_DEB_SUITE)"
    apt_locked apt-get "${xz_apt_opts[@]}" source -qq "xz-utils=$xz_ver" >/dev/null 2>&1 \
      || apt_locked apt-get "${xz_apt_opts[@]}" source "xz-utils=$xz_ver"
    echo "build-deps: liblzma for $target"
    rm -rf "$prefix/include/lzma" "$prefix/include/lzma.h" "$prefix"/lib/liblzma.*
    cd "$work"/xz/xz-utils-*/
    logged "$work/xz.log" ./configure -q --host="$target" --prefix="$prefix" --libdir="$prefix/lib" \
      "${xz_options[@]}"
    logged "$work/xz.log" make -j"$jobs" -C src/liblzma
    logged "$work/xz.log" make -C src/liblzma install
    xz_want "$xz_ver" > "$xz_stamp"
  fi
fi

if ! stamped "$ossl_stamp" "$(ossl_want "$OPENSSL_DEB_VERSION")"; then
  apt_locked ensure_deb_src
  ossl_ver=$(apt_locked pick_version openssl "$OPENSSL_DEB_VERSION" 3.0.)
  if ! stamped "$ossl_stamp" "$(ossl_want "$ossl_ver")"; then
    rm -f "$ossl_stamp"
    mkdir -p "$work/openssl" && cd "$work/openssl"
    echo "build-deps: fetching openssl $ossl_ver"
    apt_locked apt-get source -qq "openssl=$ossl_ver" >/dev/null 2>&1 || apt_locked apt-get source "openssl=$ossl_ver"
    echo "build-deps: libcrypto for $target"
    rm -rf "$prefix/include/openssl" "$prefix"/lib/libcrypto.* "$prefix"/lib/libssl.* "$prefix/lib/pkgconfig"/libcrypto.pc
    cd "$work"/openssl/openssl-*/
    # libcrypto keeps the names of its folders (OPENSSLDIR, ENGINESDIR, MODULESDIR) as texts, which end
    # up in the programs: it is configured for a fixed prefix, the same on every machine, and installed
    # into the cache through a staging folder. None of those folders is ever read (no-autoload-config,
    # no-module, no-engine).
    ossl_fixed_prefix=/vantor-deps
    logged "$work/openssl.log" ./Configure "$ossl_target" --cross-compile-prefix="$target-" \
      --prefix="$ossl_fixed_prefix" --openssldir="$ossl_fixed_prefix/ssl" --libdir=lib "${ossl_options[@]}"
    logged "$work/openssl.log" make -j"$jobs" build_libs
    logged "$work/openssl.log" make DESTDIR="$work/stage" install_dev
    cp -a "$work/stage$ossl_fixed_prefix/." "$prefix/"
    ossl_want "$ossl_ver" > "$ossl_stamp"
  fi
fi
echo "build-deps: $target ready in $prefix"
