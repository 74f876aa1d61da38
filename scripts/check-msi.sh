#!/usr/bin/env bash
# Fails unless a built ZevaUserTools.msi holds what the Windows Installer and the management tools
# need, read back from its tables with msiinfo (wixl, which builds it, drops or misplaces some things
# without a word):
#   - every action of a sequence is a standard action or has its CustomAction row, and every custom
#     action's library is in the Binary table;
#   - deferred actions lie between InstallInitialize and InstallFinalize, and no immediate action
#     asks to run without impersonation (the flag means nothing there: a sign the row is not what it
#     was meant to be);
#   - RemoveExistingProducts is in one of the places the Windows Installer allows;
#   - the package is per machine, hidden from Programs and Features, never restarts by itself, has
#     the fixed upgrade code and both upgrade rows, code page 936 and the product name in full.
# Usage: check-msi.sh PACKAGE [SUITE_VERSION]
#        check-msi.sh --self-test PACKAGE [SUITE_VERSION]   (crafted faults in copies are refused)
# SUITE_VERSION defaults to the one the setup program installs (kSuiteVersion).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
default_version=$(sed -n 's/.*kSuiteVersion\[\] = "\([0-9.]*\)".*/\1/p' "$root/setup/text/setup_text.h")

upgrade_code='{903BEC25-B7B8-4EA3-9A50-62E677BB7048}'
product_name='Zeva数字证书客户端软件'

# The standard actions a sequence of this package may name.
standard_actions=" AllocateRegistrySpace AppSearch BindImage CCPSearch CostFinalize CostInitialize CreateFolders
CreateShortcuts DeleteServices DisableRollback DuplicateFiles ExecuteAction FileCost FindRelatedProducts ForceReboot
InstallAdminPackage InstallExecute InstallExecuteAgain InstallFiles InstallFinalize InstallInitialize InstallODBC
InstallServices InstallValidate IsolateComponents LaunchConditions MigrateFeatureStates MoveFiles MsiPublishAssemblies
MsiUnpublishAssemblies PatchFiles ProcessComponents PublishComponents PublishFeatures PublishProduct RegisterClassInfo
RegisterComPlus RegisterExtensionInfo RegisterFonts RegisterMIMEInfo RegisterProduct RegisterProgIdInfo
RegisterTypeLibraries RegisterUser RemoveDuplicateFiles RemoveEnvironmentStrings RemoveExistingProducts RemoveFiles
RemoveFolders RemoveIniValues RemoveODBC RemoveRegistryValues RemoveShortcuts ResolveSource RMCCPSearch
ScheduleReboot SelfRegModules SelfUnregModules SetODBCFolders StartServices StopServices UnpublishComponents
UnpublishFeatures UnregisterClassInfo UnregisterComPlus UnregisterExtensionInfo UnregisterFonts UnregisterMIMEInfo
UnregisterProgIdInfo UnregisterTypeLibraries ValidateProductID WriteEnvironmentStrings WriteIniValues
WriteRegistryValues "
standard_actions=${standard_actions//$'\n'/ }

# table PACKAGE NAME: the table's rows as tab-separated lines, without the three header lines. (A
# table with streams, Binary, is written out beside them into the working folder: a folder of its own.)
table() {
  local package here
  package=$(realpath "$1")
  here=$(mktemp -d)
  (cd "$here" && msiinfo export "$package" "$2") | tail -n +4 | tr -d '\r'
  rm -rf "$here"
}

check() {
  local package=$1 version=$2 failed=0
  local fail
  fail() { echo "check-msi: $(basename "$package"): $*" >&2; failed=1; }
  [ -f "$package" ] || { echo "check-msi: $package does not exist" >&2; return 1; }

  local actions binaries
  actions=$(table "$package" CustomAction)
  binaries=$(table "$package" Binary | cut -f1)

  # The sequences: each action known, deferred ones inside the script, RemoveExistingProducts placed.
  local sequence
  for sequence in InstallExecuteSequence InstallUISequence AdminExecuteSequence AdminUISequence AdvtExecuteSequence; do
    local rows
    rows=$(table "$package" "$sequence")
    [ "$sequence" != InstallExecuteSequence ] || [ -n "$rows" ] || fail "InstallExecuteSequence is empty"
    local action condition number
    while IFS=$'\t' read -r action condition number; do
      [ -n "$action" ] || continue
      [[ "$standard_actions" == *" $action "* ]] && continue
      grep -q "^$action"$'\t' <<<"$actions" || fail "$sequence runs $action, which has no CustomAction row"
    done <<<"$rows"
  done

  local execute initialize finalize validate
  execute=$(table "$package" InstallExecuteSequence)
  seq_of() { awk -F'\t' -v a="$1" '$1 == a { print $3 }' <<<"$execute"; }
  initialize=$(seq_of InstallInitialize) finalize=$(seq_of InstallFinalize) validate=$(seq_of InstallValidate)
  if [ -z "$initialize" ] || [ -z "$finalize" ] || [ -z "$validate" ]; then
    fail "InstallExecuteSequence lacks InstallValidate, InstallInitialize or InstallFinalize"
  else
    local name type source target
    while IFS=$'\t' read -r name type source target; do
      [ -n "$name" ] || continue
      local in_script=$(( (type & 0x400) != 0 )) no_impersonate=$(( (type & 0x800) != 0 ))
      if ((no_impersonate && !in_script)); then
        fail "the immediate action $name (type $type) asks to run without impersonation"
      fi
      if (( (type & 0x7) == 1 || (type & 0x7) == 2 )) && (( (type & 0x30) == 0 )) &&
        ! grep -qx -- "$source" <<<"$binaries"; then
        fail "$name takes its code from the Binary row $source, which is not there"
      fi
      local at
      at=$(seq_of "$name")
      [ -n "$at" ] || continue
      if ((in_script)) && ! ((at > initialize && at < finalize)); then
        fail "the deferred action $name is at $at, outside InstallInitialize ($initialize) .. InstallFinalize ($finalize)"
      fi
    done <<<"$actions"
    local remove
    remove=$(seq_of RemoveExistingProducts)
    if [ -z "$remove" ]; then
      fail "there is no RemoveExistingProducts: an upgrade would leave the earlier package"
    else
      # Allowed: between InstallValidate and InstallInitialize, right after InstallInitialize, right
      # before InstallFinalize after InstallExecute, or after InstallFinalize.
      local next_after_initialize executes
      next_after_initialize=$(awk -F'\t' -v i="$initialize" -v r="$remove" '$3 > i && $1 != "RemoveExistingProducts" && $3 != "" { print $3 }' <<<"$execute" | sort -n | head -1)
      executes=$(awk -F'\t' '$1 == "InstallExecute" || $1 == "InstallExecuteAgain" { print $3 }' <<<"$execute" | sort -n | tail -1)
      if ! { ((remove > validate && remove < initialize)) || ((remove > finalize)) ||
        ((remove > initialize && remove < ${next_after_initialize:-0})) ||
        { [ -n "$executes" ] && ((remove > executes && remove < finalize)); }; }; then
        fail "RemoveExistingProducts is at $remove, where the Windows Installer does not allow it"
      fi
    fi
  fi

  # The properties a management tool relies on.
  local properties
  properties=$(table "$package" Property)
  want_property() {
    local got
    got=$(awk -F'\t' -v p="$1" '$1 == p { print $2 }' <<<"$properties")
    [ "$got" = "$2" ] || fail "the property $1 is '${got}', not '$2'"
  }
  want_property ALLUSERS 1
  want_property ARPSYSTEMCOMPONENT 1
  want_property REBOOT ReallySuppress
  want_property UpgradeCode "$upgrade_code"
  want_property Manufacturer Zeva
  want_property ProductName "$product_name"
  want_property SUITEVERSION "$version"
  local v=(${version//./ })
  want_property ProductVersion "${v[0]}.${v[1]}.$((v[2] * 100 + v[3]))"

  local upgrades
  upgrades=$(table "$package" Upgrade)
  awk -F'\t' -v c="$upgrade_code" '$1 == c && $5 == 256 && $7 == "EARLIERPACKAGEFOUND" { found = 1 } END { exit !found }' \
    <<<"$upgrades" || fail "no Upgrade row removes an earlier version"
  awk -F'\t' -v c="$upgrade_code" '$1 == c && $5 == 2 && $7 == "LATERPACKAGEFOUND" { found = 1 } END { exit !found }' \
    <<<"$upgrades" || fail "no Upgrade row detects a later version"

  local codepage
  codepage=$(msiinfo export "$package" _ForceCodepage | tr -d '\r\0' | awk -F'\t' '$2 == "_ForceCodepage" { print $1 }')
  [ "$codepage" = 936 ] || fail "its code page is '${codepage}', not 936"
  msiinfo suminfo "$package" | grep -q '^Template: Intel;2052$' || fail "its summary does not say Intel;2052"
  return "$failed"
}

self_test() {
  local package=$1 version=$2 work n=0
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  check "$package" "$version" || { echo "check-msi self-test: the built package is refused" >&2; return 1; }
  # Each case: an SQL change to a copy, and what the refusal must say.
  local cases=(
    "UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 1400 WHERE \`Action\` = 'InstallSuite'"
    'the deferred action InstallSuite is at 1400'
    "UPDATE \`CustomAction\` SET \`Type\` = 2049 WHERE \`Action\` = 'RestartIfNeeded'"
    'the immediate action RestartIfNeeded (type 2049) asks to run without impersonation'
    "DELETE FROM \`CustomAction\` WHERE \`Action\` = 'RemoveSuite'"
    'InstallExecuteSequence runs RemoveSuite, which has no CustomAction row'
    "DELETE FROM \`Binary\` WHERE \`Name\` = 'ZevaMsiActions'"
    'from the Binary row ZevaMsiActions, which is not there'
    "UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 4500 WHERE \`Action\` = 'RemoveExistingProducts'"
    'RemoveExistingProducts is at 4500'
    "UPDATE \`Property\` SET \`Value\` = 'Zeva??????????' WHERE \`Property\` = 'ProductName'"
    "the property ProductName is 'Zeva??????????'"
    "DELETE FROM \`Property\` WHERE \`Property\` = 'REBOOT'"
    "the property REBOOT is ''"
    "DELETE FROM \`Upgrade\` WHERE \`Attributes\` = 256"
    'no Upgrade row removes an earlier version'
  )
  local i copy out
  for ((i = 0; i < ${#cases[@]}; i += 2)); do
    copy="$work/case$i.msi"
    cp "$package" "$copy"
    msibuild "$copy" -q "${cases[i]}"
    if out=$(check "$copy" "$version" 2>&1); then
      echo "check-msi self-test: after ${cases[i]} the package was accepted" >&2
      return 1
    fi
    [[ "$out" == *"${cases[i + 1]}"* ]] || {
      echo "check-msi self-test: after ${cases[i]} expected '${cases[i + 1]}', got: $out" >&2
      return 1
    }
    n=$((n + 1))
  done
  echo "check-msi self-test: the built package passes, $n crafted faults are refused"
}

if [ "${1:-}" = --self-test ]; then
  self_test "${2:?package}" "${3:-$default_version}"
else
  check "${1:?package}" "${2:-$default_version}" && echo "$1: the package's tables are as they should be"
fi
