#!/usr/bin/env bash
# Every Windows case starts from its template as if it were the only one: what a case changes in its
# prefix (a new file in the system folder, a system file's attributes, a deleted file, the registry)
# reaches neither the template nor the next case, also for the layered template of the installed
# suite. Usage: wine_prefix_isolation.sh TEMPLATE INSTALLED_TEMPLATE
set -euo pipefail
template=${1:?template}; installed=${2:?installed template}
run=$(cd "$(dirname "$0")/../../scripts" && pwd)/wine-run.sh
. "$(dirname "$run")/wine-env.sh"
# The runner takes the templates by their names; a 32-bit Windows has templates of its own beside them.
suffix=
[ "$VANTOR_WINEARCH" = win32 ] && suffix=-win32

fail() { echo "wine_prefix_isolation: $*" >&2; exit 1; }
# What a case could change of a template, as the Linux side sees it: names, sizes, times, modes and
# Wine's attribute records of the system folder's files, and the registry files.
fingerprint() {
  (cd "$1" && find . -maxdepth 4 -path './drive_c/windows/system32/*' -printf '%p %s %T@ %m\n' | sort
   getfattr -h -d -m - drive_c/windows/system32/cmd.exe 2>/dev/null
   cat system.reg user.reg 2>/dev/null) | sha256sum
}

# A case changes its prefix in every way the tests do.
mutate='echo changed> C:\windows\system32\vantor-isolation.txt & attrib +r +h C:\windows\system32\cmd.exe'
mutate+=' & del C:\windows\win.ini & reg add HKLM\Software\VantorIsolation /v Changed /d yes /f'
before=$(fingerprint "$template$suffix")
VANTOR_WINE_TEMPLATE= "$run" "$template" cmd /c "$mutate" >/dev/null 2>&1 || true
[ "$(fingerprint "$template$suffix")" = "$before" ] || fail "a case changed the template $template$suffix"
[ -f "$template$suffix/drive_c/windows/win.ini" ] || fail "a case deleted a file of the template"

# The next case sees none of it.
VANTOR_WINE_TEMPLATE= "$run" "$template" cmd /c 'reg query HKLM\Software\VantorIsolation' >/dev/null 2>&1 &&
  fail "the next case sees the registry key another case added"
VANTOR_WINE_TEMPLATE= "$run" "$template" cmd /c 'if exist C:\windows\system32\vantor-isolation.txt exit 1' \
  >/dev/null 2>&1 || fail "the next case sees the file another case added"
VANTOR_WINE_TEMPLATE= "$run" "$template" cmd /c 'if not exist C:\windows\win.ini exit 1' >/dev/null 2>&1 ||
  fail "the next case lacks the file another case deleted"

# The layer of the installed suite: a case that removes the suite's client leaves it to the next.
# (cmd takes a folder with spaces unquoted only after cd: quotes inside its line do not come through.)
in_install_folder='cd /d %ProgramFiles%\Vantor&'
[ -d "$installed$suffix" ] || fail "no installed-suite template at $installed$suffix"
before=$(cd "$installed$suffix" && find . -printf '%p %s %T@ %m\n' | sort | sha256sum)
VANTOR_WINE_TEMPLATE=$installed "$run" "$template" cmd /c "${in_install_folder}del VantorShell.exe" >/dev/null 2>&1 ||
  fail "the client could not be deleted"
[ "$(cd "$installed$suffix" && find . -printf '%p %s %T@ %m\n' | sort | sha256sum)" = "$before" ] ||
  fail "a case changed the installed-suite template"
VANTOR_WINE_TEMPLATE=$installed "$run" "$template" cmd /c "${in_install_folder}if not exist VantorShell.exe exit 1" \
  >/dev/null 2>&1 || fail "the next case from the installed suite lacks the client another case deleted"
echo "cases changed neither their templates nor each other's prefixes"
