#!/usr/bin/env bash
# Signs a Windows program with Authenticode (SHA-256, osslsigncode) and verifies the signature.
# Usage: sign.sh [OPTIONS] CERT KEY IN [OUT]        CERT: the signing certificate in PEM, followed by
#                                                   the intermediate certificates of its chain;
#                                                   KEY: its private key in PEM
#        sign.sh [OPTIONS] --pkcs12 FILE IN [OUT]   FILE: a PKCS#12 (.pfx/.p12) with certificate,
#                                                   chain and key
#        sign.sh --verify [--ca FILE] IN            verifies only
# Options: --pass-file FILE  password of KEY or of the PKCS#12 file (first line of FILE)
#          --timestamp URL   adds an RFC 3161 time stamp from URL (none by default: it needs the
#                            network; without one the signature is only valid while the
#                            certificate is)
#          --name TEXT       description shown by Windows (default: the file name of OUT)
#          --url URL         web address shown with the description
#          --ca FILE         certificates trusted when verifying (PEM; default: osslsigncode's,
#                            the system's bundle)
# OUT defaults to IN, which is then signed in place. A signature already on IN is replaced. Signing
# adds the signing time, so signed programs differ from build to build: compare programs before
# signing them.
set -euo pipefail

# usage [STATUS]: the comment above, as help.
usage() {
  if [ "${1:-2}" = 0 ]; then sed -n '3,/^set -/s/^# \{0,1\}//p' "$0"; else sed -n '3,/^set -/s/^# \{0,1\}//p' "$0" >&2; fi
  exit "${1:-2}"
}

verify_only=0 pkcs12= pass_file= timestamp= name= url= ca=
while (($#)); do
  case "$1" in
    --verify) verify_only=1; shift ;;
    --pkcs12) pkcs12=${2:?--pkcs12 FILE}; shift 2 ;;
    --pass-file) pass_file=${2:?--pass-file FILE}; shift 2 ;;
    --timestamp) timestamp=${2:?--timestamp URL}; shift 2 ;;
    --name) name=${2:?--name TEXT}; shift 2 ;;
    --url) url=${2:?--url URL}; shift 2 ;;
    --ca) ca=${2:?--ca FILE}; shift 2 ;;
    -h|--help) usage 0 ;;
    --) shift; break ;;
    -*) echo "sign: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
command -v osslsigncode >/dev/null || { echo "sign: osslsigncode is missing: run scripts/setup-machine.sh" >&2; exit 1; }

# verify FILE: osslsigncode's verdict; its report is shown only when the signature is refused.
verify() {
  local report
  if report=$(osslsigncode verify ${ca:+-CAfile "$ca"} -in "$1" 2>&1) &&
    grep -q '^Message digest algorithm *: SHA256' <<<"$report"; then
    echo "sign: $1: signature verified"
    return 0
  fi
  printf '%s\n' "$report" >&2
  echo "sign: $1: the signature does not verify${ca:+ against $ca}" >&2
  return 1
}

if [ "$verify_only" = 1 ]; then
  (($# == 1)) || usage
  verify "$1"
  exit
fi

if [ -n "$pkcs12" ]; then
  (($# == 1 || $# == 2)) || usage
  credentials=(-pkcs12 "$pkcs12")
  in=$1 out=${2:-$1}
else
  (($# == 3 || $# == 4)) || usage
  credentials=(-certs "$1" -key "$2")
  in=$3 out=${4:-$3}
fi
inputs=("$in")
[ -n "$pkcs12" ] && inputs+=("$pkcs12") || inputs+=("$1" "$2")
[ -n "$pass_file" ] && inputs+=("$pass_file")
for f in "${inputs[@]}"; do
  [ -f "$f" ] || { echo "sign: $f does not exist" >&2; exit 1; }
done
[ -n "$pass_file" ] && credentials+=(-readpass "$pass_file")
options=(-h sha256 -n "${name:-$(basename "$out")}")
[ -n "$url" ] && options+=(-i "$url")
[ -n "$timestamp" ] && options+=(-ts "$timestamp")

# Written beside OUT and moved into place once it verifies: OUT is never a half-signed program.
tmp=$(dirname "$out")/.$(basename "$out").signing
trap 'rm -f "$tmp"' EXIT
rm -f "$tmp"
if ! log=$(osslsigncode sign "${credentials[@]}" "${options[@]}" -in "$in" -out "$tmp" 2>&1); then
  printf '%s\n' "$log" >&2
  echo "sign: osslsigncode could not sign $in" >&2
  exit 1
fi
verify "$tmp" >/dev/null
mv -f "$tmp" "$out"
echo "sign: $out signed (SHA-256${timestamp:+, time stamp from $timestamp}) and verified"
