#!/usr/bin/env bash
# Signs copies of a Windows program with a throwaway code-signing certificate (from a throwaway CA,
# made here with openssl), once from PEM files and once from a password-protected PKCS#12 file, and
# checks that each copy verifies with that CA trusted, while the unsigned program, a signed copy with
# one byte changed (in the code, in the resources, in the signature) and a signed copy checked
# against another CA do not. A Windows Installer package (.msi) the same way, a signed copy whose
# tables were changed standing for the changed byte. The program itself is left as it is.
# Usage: check-signing.sh PROGRAM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=${1:?program}
[ -f "$program" ] || { echo "check-signing: $program does not exist" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sum_before=$(sha256sum <"$program")

# A CA, a code-signing certificate it issued, and a stranger CA that issued nothing here.
ca() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$2" -keyout "$work/$1.key" -out "$work/$1.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
ca test-ca "Vantor Test CA"
ca stranger-ca "Vantor Stranger CA"
openssl req -newkey rsa:2048 -nodes -subj "/CN=Vantor Test Signing" -keyout "$work/signing.key" \
  -out "$work/signing.csr" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$work/ext"
openssl x509 -req -in "$work/signing.csr" -CA "$work/test-ca.pem" -CAkey "$work/test-ca.key" -set_serial 1 \
  -days 2 -extfile "$work/ext" -out "$work/signing.pem" 2>/dev/null
printf 'throwaway\n' >"$work/pass"
openssl pkcs12 -export -in "$work/signing.pem" -inkey "$work/signing.key" -certfile "$work/test-ca.pem" \
  -passout file:"$work/pass" -out "$work/signing.p12"

failures=0
fail() { echo "check-signing: FAIL: $*" >&2; failures=$((failures + 1)); }

# Both forms of the key sign a copy that verifies with the test CA trusted.
ext=${program##*.}
cp "$program" "$work/unsigned.exe"
"$here/sign.sh" --ca "$work/test-ca.pem" "$work/signing.pem" "$work/signing.key" "$work/unsigned.exe" \
  "$work/pem.exe" >/dev/null || fail "signing with PEM certificate and key"
"$here/sign.sh" --ca "$work/test-ca.pem" --pkcs12 "$work/signing.p12" --pass-file "$work/pass" \
  "$work/unsigned.exe" "$work/p12.exe" >/dev/null || fail "signing with a PKCS#12 file"
for f in pem p12; do
  [ -f "$work/$f.exe" ] && "$here/sign.sh" --verify --ca "$work/test-ca.pem" "$work/$f.exe" >/dev/null \
    || fail "the copy signed from $f does not verify"
done
cmp -s "$program" "$work/unsigned.exe" || fail "signing changed its input"
((failures == 0)) || exit 1

if [ "$ext" = msi ]; then
  cp "$work/pem.exe" "$work/changed.exe"
  msibuild "$work/changed.exe" -q "UPDATE \`Property\` SET \`Value\` = '0' WHERE \`Property\` = 'ARPSYSTEMCOMPONENT'"
  cases=(
    "the unsigned package"                      unsigned.exe test-ca
    "a signed package with a table changed"     changed.exe  test-ca
    "a signed package checked against another CA" pem.exe    stranger-ca
  )
  for ((i = 0; i < ${#cases[@]}; i += 3)); do
    if "$here/sign.sh" --verify --ca "$work/${cases[i + 2]}.pem" "$work/${cases[i + 1]}" >/dev/null 2>&1; then
      fail "${cases[i]} verifies"
    fi
  done
  [ "$(sha256sum <"$program")" = "$sum_before" ] || fail "$program was changed"
  ((failures == 0)) || exit 1
  echo "check-signing: copies of $program signed from PEM and from PKCS#12 verify; $((${#cases[@]} / 3)) faults refused"
  exit 0
fi

# flip_byte FILE OFFSET: inverts the bits of one byte in place.
flip_byte() {
  local v
  v=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "\\$(printf %03o $((v ^ 255)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
# File offsets: of a section's contents, and of the signature (the security directory entry of a PE
# file holds a file offset and a size).
section_offset() { x86_64-w64-mingw32-objdump -h "$1" | awk -v s="$2" '$2 == s { print $6, $3 }'; }
read -r text_off _ <<<"$(section_offset "$work/pem.exe" .text)"
read -r rsrc_off rsrc_size <<<"$(section_offset "$work/pem.exe" .rsrc)"
read -r sig_off sig_size <<<"$(x86_64-w64-mingw32-objdump -p "$work/pem.exe" | awk '/Security Directory/ { print $3, $4 }')"
[ -n "$text_off" ] && [ -n "$rsrc_off" ] && [ -n "$sig_off" ] && [ "$sig_size" != 00000000 ] \
  || fail "objdump shows no .text, .rsrc or signature in the signed copy"

# what, file, offset of the changed byte (empty: unchanged), trusted CA; each must be refused.
cases=(
  "the unsigned program"                                 unsigned.exe ""                                       test-ca
  "a signed copy with a byte of code changed"            pem.exe      $((16#$text_off + 64))                   test-ca
  "a signed copy with a byte of the carried setup changed" pem.exe    $((16#$rsrc_off + 16#$rsrc_size / 2))    test-ca
  "a signed copy with a byte of the signature changed"   pem.exe      $((16#$sig_off + 16#$sig_size / 2))      test-ca
  "a signed copy checked against another CA"             pem.exe      ""                                       stranger-ca
)
for ((i = 0; i < ${#cases[@]}; i += 4)); do
  what=${cases[i]} file=${cases[i + 1]} offset=${cases[i + 2]} trusted=${cases[i + 3]}
  cp "$work/$file" "$work/case.exe"
  [ -z "$offset" ] || flip_byte "$work/case.exe" "$offset"
  if "$here/sign.sh" --verify --ca "$work/$trusted.pem" "$work/case.exe" >/dev/null 2>&1; then
    fail "$what verifies"
  fi
done

[ "$(sha256sum <"$program")" = "$sum_before" ] || fail "$program was changed"
if ((failures)); then
  exit 1
fi
echo "check-signing: copies of $program signed from PEM and from PKCS#12 verify; $((${#cases[@]} / 4)) faults refused"
