#!/usr/bin/env bash
# Cross-builds static liblzma and libcrypto for one MinGW-w64 target from Debian's source packages.
# Usage: build-deps.sh x86_64-w64-mingw32 | i686-w64-mingw32
# Result: $VANTOR_CACHE/deps/<target>/{include,lib}; nothing is done when that prefix was already
# built from the same source versions with the same options.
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
stamp=$prefix/.built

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
pick_version() {
  local pkg=$1 pinned=$2 series=$3 versions
  versions=$(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p')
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

want_stamp() {
  printf 'xz-utils %s\nopenssl %s\n' "$1" "$2"
  printf 'xz-utils options %s\nopenssl options %s\n' "${xz_options[*]}" "${ossl_options[*]}"
  printf 'openssl installed from a staging folder for a fixed prefix\n'
}

# Fast path without touching apt: the prefix exists and was built from the pinned versions with the
# options above (a changed option list rebuilds it).
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(want_stamp "$XZ_DEB_VERSION" "$OPENSSL_DEB_VERSION")" ]; then
  exit 0
fi

ensure_deb_src
xz_ver=$(pick_version xz-utils "$XZ_DEB_VERSION" 5.4.)
ossl_ver=$(pick_version openssl "$OPENSSL_DEB_VERSION" 3.0.)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(want_stamp "$xz_ver" "$ossl_ver")" ]; then
  exit 0
fi

jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "build-deps: fetching xz-utils $xz_ver and openssl $ossl_ver"
apt-get source -qq "xz-utils=$xz_ver" "openssl=$ossl_ver" >/dev/null 2>&1 \
  || apt-get source "xz-utils=$xz_ver" "openssl=$ossl_ver"

rm -rf "$prefix"
mkdir -p "$prefix"

# Runs a build command with its output in a log, shown only when the command fails.
logged() {
  local log=$1; shift
  "$@" >>"$log" 2>&1 || { echo "build-deps: failed: $*" >&2; tail -40 "$log" >&2; exit 1; }
}

echo "build-deps: liblzma for $target"
cd "$work"/xz-utils-*/
logged "$work/xz.log" ./configure -q --host="$target" --prefix="$prefix" --libdir="$prefix/lib" \
  "${xz_options[@]}"
logged "$work/xz.log" make -j"$jobs" -C src/liblzma
logged "$work/xz.log" make -C src/liblzma install

echo "build-deps: libcrypto for $target"
cd "$work"/openssl-*/
# libcrypto keeps the names of its folders (OPENSSLDIR, ENGINESDIR, MODULESDIR) as texts, which end up
# in the programs: it is configured for a fixed prefix, the same on every machine, and installed into
# the cache through a staging folder. None of those folders is ever read (no-autoload-config,
# no-module, no-engine).
ossl_fixed_prefix=/vantor-deps
logged "$work/openssl.log" ./Configure "$ossl_target" --cross-compile-prefix="$target-" \
  --prefix="$ossl_fixed_prefix" --openssldir="$ossl_fixed_prefix/ssl" --libdir=lib "${ossl_options[@]}"
logged "$work/openssl.log" make -j"$jobs" build_libs
logged "$work/openssl.log" make DESTDIR="$work/stage" install_dev
cp -a "$work/stage$ossl_fixed_prefix/." "$prefix/"

want_stamp "$xz_ver" "$ossl_ver" > "$stamp"
echo "build-deps: $target ready in $prefix"
