#!/usr/bin/env bash
# Fails unless FILE is a Windows program of the expected kind and needs no runtime DLL of the
# toolchain. A 32-bit program is the build that ships, so it must also start on Windows 7 SP1: it
# asks for no newer Windows in its header and imports only what scripts/win7-imports.txt lists.
# Every program, of either width, calls Windows through its wide ("W") functions: an ANSI ("A")
# function of the system's main DLLs reads and writes text in the machine's ANSI code page, which
# differs by display language. It may import one only where scripts/ansi-imports.txt allows it.
# Usage: check-pe.sh [--host-has DLL] FILE TEXT...   (each TEXT must appear in file(1)'s description)
#   --host-has DLL: FILE is a library loaded only into a process that has DLL loaded already (the
#   Windows Installer's custom action server has msi.dll), so its imports from DLL are found there.
#        check-pe.sh --self-test    (the Windows 7 and ANSI checks reject crafted faults)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
win7_list=$here/win7-imports.txt
ansi_list=$here/ansi-imports.txt

# The DLLs a 32-bit program may import: those Windows 7 always loads from the system folder (its
# KnownDLLs), and comctl32.dll, which the programs' manifests bind to the system's side-by-side
# Common Controls 6. Any other DLL an elevated program imports from the temporary folder would be
# looked for beside it first (version.dll, bcrypt.dll, crypt32.dll and their like).
system_dlls="advapi32.dll comctl32.dll comdlg32.dll gdi32.dll imagehlp.dll imm32.dll kernel32.dll msvcrt.dll
normaliz.dll nsi.dll ntdll.dll ole32.dll oleaut32.dll psapi.dll rpcrt4.dll setupapi.dll shell32.dll
shlwapi.dll urlmon.dll user32.dll usp10.dll wininet.dll wldap32.dll ws2_32.dll"
system_dlls=${system_dlls//$'\n'/ }

# Reads the `objdump -p` text of the program NAME on stdin and fails, naming each fault, unless
# Windows 7 SP1 can load it.
win7_check() {
  awk -v name="$1" -v list="$win7_list" -v shown=scripts/win7-imports.txt -v system_dlls="$system_dlls" '
    BEGIN {
      while ((getline line < list) > 0) {
        sub(/#.*/, "", line); gsub(/[ \t\r]/, "", line)
        if (line == "") continue
        known[line] = 1; listed++; split(line, part, "!"); known_dll[part[1]] = 1
      }
      close(list)
      n = split(system_dlls, part, " ")
      for (i = 1; i <= n; i++) system_only[part[i]] = 1
      if (!listed) { printf "check-pe: %s lists no imports\n", list > "/dev/stderr"; exit 2 }
    }
    /^M(aj|in)or(OSystem|Subsystem)Version\t/ { version[$1] = $2; next }
    # objdump does not list delay-loaded imports, so none may slip past the list that way.
    /^Entry d / && $4 != "00000000" { delayed = 1; next }
    /^\tDLL Name: / {
      dll = tolower($3)
      if (!(dll in system_only) && !(dll in unsafe)) { unsafe[dll] = 1; unsafe_list[++nunsafe] = dll }
      next
    }
    dll != "" && /^\tvma:/ { next }
    dll != "" && NF == 0 { dll = ""; next }
    dll != "" {
      imports++
      imp = dll "!" (($3 == "<none>") ? "#" $2 : $3)
      if (imp in known) next
      bad[++nbad] = imp
      if (!(dll in known_dll)) note[nbad] = "; " dll " is not on it at all"
    }
    function too_new(kind, shown_kind, option,   major, minor) {
      major = "Major" kind "Version"; minor = "Minor" kind "Version"
      if (!(major in version) || !(minor in version)) {
        printf "check-pe: %s: objdump shows no %s version\n", name, shown_kind > "/dev/stderr"
        failed = 1
      } else if (version[major] * 100 + version[minor] > 601) {
        printf "check-pe: %s asks for Windows %s.%s in its %s version; Windows 7 SP1 is 6.1: link it for 6.1 or lower (ld --major-%s-version, --minor-%s-version)\n", \
          name, version[major], version[minor], shown_kind, option, option > "/dev/stderr"
        failed = 1
      }
    }
    END {
      if (!listed) exit 2
      too_new("Subsystem", "subsystem", "subsystem")
      too_new("OSystem", "OS", "os")
      if (delayed) { printf "check-pe: %s has delay-loaded imports, which this check cannot see\n", name > "/dev/stderr"; failed = 1 }
      if (!imports) { printf "check-pe: %s: no imports found in the objdump output\n", name > "/dev/stderr"; failed = 1 }
      for (i = 1; i <= nbad; i++)
        printf "check-pe: %s imports %s, which is not on the list of what Windows 7 SP1 has (%s%s)\n", name, bad[i], shown, note[i] > "/dev/stderr"
      for (i = 1; i <= nunsafe; i++)
        printf "check-pe: %s imports from %s, which Windows does not always load from its own folder: a DLL of that name beside the program (the temporary folder, for these programs) would be loaded in its place; load it at run time by its full path in the system folder\n", name, unsafe_list[i] > "/dev/stderr"
      if (nunsafe) failed = 1
      if (nbad) {
        printf "check-pe: look up the minimum supported Windows of each (for msvcrt.dll: whether the msvcrt.dll of Windows 7 exports it); if it is Windows 7 or earlier, add the line to %s, otherwise stop using it: Windows 7 would refuse to start %s\n", shown, name > "/dev/stderr"
        failed = 1
      }
      exit failed
    }'
}

# The DLLs whose ANSI functions are checked, and the functions of each that have a wide twin
# (FooA where the import library also has FooW; a name that merely ends in "A" has none).
ansi_dlls="kernel32 user32 advapi32 shell32 ole32 gdi32 comctl32 shlwapi"
# ansi_functions TRIPLET: "dll.dll!FooA" for every such function, from the toolchain's import libraries.
ansi_functions() {
  local dll
  for dll in $ansi_dlls; do
    "$1-nm" -g "/usr/$1/lib/lib$dll.a" 2>/dev/null |
      awk -v dll="$dll.dll" '$2 == "T" { n = $3; sub(/^_/, "", n); sub(/@[0-9]+$/, "", n); have[n] = 1 }
        END { for (n in have) if (n ~ /A$/ && (substr(n, 1, length(n) - 1) "W") in have) print dll "!" n }'
  done
}
# Reads the `objdump -p` text of the program NAME on stdin, and the list of ANSI functions from the
# file FUNCTIONS; fails, naming each, unless every ANSI function it imports is allowed.
ansi_check() {
  awk -v name="$1" -v functions="$2" -v list="$ansi_list" -v shown=scripts/ansi-imports.txt '
    BEGIN {
      while ((getline line < functions) > 0) ansi[line] = 1
      close(functions)
      while ((getline line < list) > 0) {
        sub(/#.*/, "", line); gsub(/[ \t\r]/, "", line)
        if (line != "") allowed[line] = 1
      }
      close(list)
    }
    /^\tDLL Name: / { dll = tolower($3); next }
    dll != "" && /^\tvma:/ { next }
    dll != "" && NF == 0 { dll = ""; next }
    dll != "" {
      imp = dll "!" $3
      if ((imp in ansi) && !(imp in allowed)) bad[++nbad] = imp
    }
    END {
      for (i = 1; i <= nbad; i++)
        printf "check-pe: %s imports the ANSI function %s: call its wide twin with the text converted by win32/wide_text.h (an interface that is ANSI by nature goes on %s, with the reason)\n", name, bad[i], shown > "/dev/stderr"
      exit nbad > 0
    }'
}

# run_cases CHECK ARG... -- EDIT WANT...: each EDIT (a sed script) applied to $fixture, the result
# given to CHECK ARG... on stdin; an empty WANT means it must pass, any other that it must fail
# saying WANT. Counts the cases in n.
run_cases() {
  local check=() edit want out status
  while [ "$1" != -- ]; do check+=("$1"); shift; done
  shift
  while [ $# -gt 0 ]; do
    edit=$1 want=$2
    shift 2
    status=0
    out=$(sed -e "$edit" <<<"$fixture" | "${check[@]}" 2>&1) || status=$?
    if [ -z "$want" ]; then
      [ "$status" -eq 0 ] || { echo "check-pe self-test: after '$edit' the fixture was refused: $out" >&2; return 1; }
    elif [ "$status" -eq 0 ] || [[ "$out" != *"$want"* ]]; then
      echo "check-pe self-test: after '$edit' expected a refusal saying '$want', got status $status: $out" >&2
      return 1
    fi
    n=$((n + 1))
  done
}

# Each case edits a sound fixture with sed; the check must pass the sound one and name each fault.
self_test() {
  local t=$'\t' n=0
  local fixture="MajorOSystemVersion${t}4
MinorOSystemVersion${t}0
MajorSubsystemVersion${t}6
MinorSubsystemVersion${t}1
Entry d 00000000 00000000 Delay Import Directory

${t}DLL Name: KERNEL32.dll
${t}vma:  Hint/Ord Member-Name Bound-To
${t}4409ec${t}  803  GetTickCount64
${t}440a06${t} 1402  Sleep

 00440014${t}004400a8 00000000 00000000 00441b44 00440518

${t}DLL Name: msvcrt.dll
${t}vma:  Hint/Ord Member-Name Bound-To
${t}440e62${t}   12  _wstat64
"
  local cases=(
    ''                                                       ''
    's/GetTickCount64/GetSystemTimePreciseAsFileTime/'       'imports kernel32.dll!GetSystemTimePreciseAsFileTime, which'
    's/msvcrt\.dll/api-ms-win-crt-runtime-l1-1-0.dll/'      'api-ms-win-crt-runtime-l1-1-0.dll is not on it at all'
    's/KERNEL32\.dll/USER32.dll/'                            'imports user32.dll!GetTickCount64,'
    's/^\t440a06\t 1402  Sleep$/\t80000012\t   18  <none>/' 'imports kernel32.dll!#18,'
    's/^MinorSubsystemVersion\t1/MinorSubsystemVersion\t2/'  'asks for Windows 6.2 in its subsystem version'
    's/^MajorOSystemVersion\t4/MajorOSystemVersion\t10/'     'asks for Windows 10.0 in its OS version'
    '/^MinorSubsystemVersion/d'                              'shows no subsystem version'
    's/^Entry d 00000000 00000000/Entry d 0004a000 00000040/' 'has delay-loaded imports'
    '/DLL Name/d'                                            'no imports found'
    's/msvcrt\.dll/version.dll/'                             'imports from version.dll, which Windows does not always load'
  )
  run_cases win7_check fixture.exe -- "${cases[@]}" || return 1
  # The ANSI check, with the 32-bit import libraries: an allowed, a refused and a twinless name.
  local functions status=0
  functions=$(mktemp)
  ansi_functions i686-w64-mingw32 >"$functions"
  local ansi_cases=(
    ''                                    ''
    's/  Sleep$/  GetStartupInfoA/'       ''
    's/  Sleep$/  GetVolumeInformationA/' 'imports the ANSI function kernel32.dll!GetVolumeInformationA'
    's/  Sleep$/  GetVolumeInformationW/' ''
    's/  Sleep$/  lstrcmpA/'              'imports the ANSI function kernel32.dll!lstrcmpA'
    's/  Sleep$/  IsDBCSLeadByte/'        ''
  )
  run_cases ansi_check fixture.exe "$functions" -- "${ansi_cases[@]}" || status=1
  rm -f "$functions"
  [ "$status" -eq 0 ] || return 1
  echo "check-pe self-test: $n cases as expected"
}

if [ "${1:-}" = --self-test ]; then
  self_test
  exit
fi

if [ "${1:-}" = --host-has ]; then
  system_dlls+=" $(tr '[:upper:]' '[:lower:]' <<<"${2:?dll}")"
  shift 2
fi
f=${1:?file}; shift
desc=$(file -b "$f")
for want in "$@"; do
  case "$desc" in
    *"$want"*) ;;
    *) echo "check-pe: $f is '$desc', not '$want'" >&2; exit 1 ;;
  esac
done
triplet=x86_64-w64-mingw32
case "$desc" in *"Intel 80386"*) triplet=i686-w64-mingw32 ;; esac
dump=$("$triplet-objdump" -p "$f")
# A statically linked program imports only system DLLs.
if grep -iE 'DLL Name: (libgcc|libstdc|libwinpthread|liblzma|libcrypto)' >&2 <<<"$dump"; then
  echo "check-pe: $f needs toolchain DLLs" >&2
  exit 1
fi
if [ "$triplet" = i686-w64-mingw32 ]; then
  win7_check "$f" <<<"$dump"
fi
functions=$(mktemp)
trap 'rm -f "$functions"' EXIT
ansi_functions "$triplet" >"$functions"
[ -s "$functions" ] || { echo "check-pe: no ANSI functions found in the $triplet import libraries" >&2; exit 1; }
ansi_check "$f" "$functions" <<<"$dump"
echo "$f: $desc"
