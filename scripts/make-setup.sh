#!/usr/bin/env bash
# Builds VantorSetup.exe (the setup program) carrying a payload, ZevaUserTools.exe, the bootstrap
# that ships, carrying it, and (32-bit flavour) ZevaUserTools.msi, the Windows Installer package
# carrying that bootstrap, for the management tools that deploy only packages; optionally signs them.
# Usage: make-setup.sh [OPTIONS] [PAYLOAD_DIR [OUT_DIR]]
#   PAYLOAD_DIR holds setupdir/ (files for the install folder) and windir/ (files for the system
#   folder); without it, the sample suite with its stand-ins. OUT_DIR (default build/out) receives
#   VantorSetup.exe, ZevaUserTools.exe and ZevaUserTools.msi of the 32-bit flavour, and x64/ the
#   programs of the 64-bit one.
# Options:
#   --arch x86|x64|both    the Windows flavours to build (default x86, the one that ships)
#   --sign CERT KEY        signs the programs in OUT_DIR with Authenticode (see scripts/sign.sh:
#                          CERT the certificate and its chain in PEM, KEY its private key in PEM)
#   --sign-pkcs12 FILE     the same with certificate, chain and key in a PKCS#12 file
#   --pass-file FILE       password of the key or of the PKCS#12 file
#   --timestamp URL        adds a time stamp from this RFC 3161 server to the signatures
#   --ca FILE              the certificates trusted when the signatures are verified (PEM; default
#                          the system's)
# The programs and the package are the same bytes for the same sources and payload, wherever they are
# built; a signature adds the signing time, so signed ones are not. The VantorSetup.exe inside
# ZevaUserTools.exe is the unsigned one; the package carries the bootstrap and its actions' library
# signed when they are signed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() { sed -n '4,/^set -/s/^# \{0,1\}//p' "$0" >&2; exit 2; }
# A file named on the command line, as an absolute path: the build runs from the tree's root.
file_arg() { realpath -e -- "$1" 2>/dev/null || { echo "make-setup: $1 does not exist" >&2; exit 2; }; }
arch=x86 sign_key=() sign_options=()
while (($#)); do
  case "$1" in
    --arch) (($# >= 2)) || usage; arch=$2; shift 2 ;;
    --sign) (($# >= 3)) || usage; sign_key=("$(file_arg "$2")" "$(file_arg "$3")"); shift 3 ;;
    --sign-pkcs12) (($# >= 2)) || usage; sign_key=(--pkcs12 "$(file_arg "$2")"); shift 2 ;;
    --pass-file) (($# >= 2)) || usage; sign_options+=(--pass-file "$(file_arg "$2")"); shift 2 ;;
    --timestamp) (($# >= 2)) || usage; sign_options+=(--timestamp "$2"); shift 2 ;;
    --ca) (($# >= 2)) || usage; sign_options+=(--ca "$(file_arg "$2")"); shift 2 ;;
    -h|--help) usage ;;
    --) shift; break ;;
    -*) echo "make-setup: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
case "$arch" in
  x86) flavours=(x86) ;;
  x64) flavours=(x64) ;;
  both) flavours=(x86 x64) ;;
  *) echo "make-setup: --arch takes x86, x64 or both, not '$arch'" >&2; exit 2 ;;
esac
(($# <= 2)) || usage
if ((${#sign_options[@]})) && ! ((${#sign_key[@]})); then
  echo "make-setup: --pass-file, --timestamp and --ca go with --sign or --sign-pkcs12" >&2
  exit 2
fi
payload=
if (($# >= 1)); then
  payload=$(cd "$1" && pwd)
  for part in setupdir windir; do
    [ -d "$payload/$part" ] || echo "make-setup: $payload has no $part/ folder: that package will be empty" >&2
  done
fi
out=$(mkdir -p "${2:-$root/build/out}" && cd "${2:-$root/build/out}" && pwd)

cd "$root"
scripts/setup-machine.sh
scripts/build.sh native
for flavour in "${flavours[@]}"; do
  if [ -z "$payload" ]; then
    # The preset's own tree: its payload is the sample suite.
    tree=build/windows-$flavour
    configure=(cmake --preset "windows-$flavour")
  else
    # One tree per payload folder (the 32-bit one keeps the name it always had).
    tree=build/setup-$([ "$flavour" = x86 ] || echo x64-)$(printf '%s' "$payload" | sha1sum | cut -c1-12)
    configure=(cmake --preset "windows-$flavour" -B "$tree" -DVANTOR_PAYLOAD_DIR="$payload")
  fi
  if [ ! -f "$tree/CMakeCache.txt" ]; then
    "${configure[@]}" >/dev/null
  fi
  # A failing build stops here (pipefail), before an older program could be copied out.
  targets=(VantorSetup ZevaUserTools)
  [ "$flavour" != x86 ] || targets+=(ZevaMsiActions)
  cmake --build "$tree" --target "${targets[@]}" | { grep -vE '^\[[0-9]+/[0-9]+\] ' || true; }
  dest=$out
  [ "$flavour" = x86 ] || dest=$out/$flavour
  mkdir -p "$dest"
  if [ "$flavour" = x86 ]; then kind=('PE32 executable' 'Intel 80386'); else kind=('PE32+ executable' 'x86-64'); fi
  for program in setup/VantorSetup.exe bootstrap/ZevaUserTools.exe; do
    cp "$tree/$program" "$dest/"
    scripts/check-pe.sh "$dest/$(basename "$program")" "${kind[@]}"
    if ((${#sign_key[@]})); then
      scripts/sign.sh "${sign_options[@]}" "${sign_key[@]}" "$dest/$(basename "$program")"
    fi
  done
  if [ "$flavour" = x86 ]; then
    # The package, made from the bootstrap just put out (signed, when it was) and the actions.
    work=$(mktemp -d)
    cp "$tree/msi/ZevaMsiActions.dll" "$work/"
    scripts/check-pe.sh --host-has msi.dll "$work/ZevaMsiActions.dll" 'PE32 executable (DLL)' 'Intel 80386'
    if ((${#sign_key[@]})); then
      scripts/sign.sh "${sign_options[@]}" "${sign_key[@]}" "$work/ZevaMsiActions.dll"
    fi
    cmake -DOUTPUT="$dest/ZevaUserTools.msi" -DBOOTSTRAP="$dest/ZevaUserTools.exe" \
      -DACTIONS="$work/ZevaMsiActions.dll" -P msi/make-msi.cmake
    rm -rf "$work"
    scripts/check-msi.sh "$dest/ZevaUserTools.msi"
    if ((${#sign_key[@]})); then
      scripts/sign.sh "${sign_options[@]}" "${sign_key[@]}" "$dest/ZevaUserTools.msi"
    fi
  fi
done
