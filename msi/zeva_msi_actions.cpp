// ZevaMsiActions.dll: the custom actions of ZevaUserTools.msi. The package carries the bootstrap as
// an installed file and runs it; these actions start it, wait for it and turn its exit code into what
// the Windows Installer understands (msi_outcome.h).
//
//   InstallSuite     deferred, in the system context: "ZevaUserTools.exe -s". CustomActionData is the
//                    bootstrap's full path.
//   RemoveSuite      deferred, in the system context, on the package's removal (never on an upgrade):
//                    "ZevaUserTools.exe -uninstall -s", only while the installed suite is the version the
//                    package carries. CustomActionData is "<suite version>|<bootstrap's full path>".
//   RestartIfNeeded  immediate, after InstallFinalize: a deferred action cannot ask for the restart at
//                    the end itself, so one that got 3010 leaves a mark in the registry and this action
//                    turns the mark into MsiSetMode(MSIRUNMODE_REBOOTATEND). With REBOOT=ReallySuppress
//                    msiexec then ends with 3010 and the management tool decides when to restart.
//
// The bootstrap is started by its full path, and only when nobody but the administrators can have
// changed it (the trust rule of system/file_trust.h). It bounds its own waits (no question waits for
// anyone where nobody sees a window; a run with no progress for 30 minutes ends with 1603), so the
// actions wait for it to end.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <string>

#include "engine/registration.h"
#include "msi_outcome.h"
#include "system/file_trust.h"
#include "system/registry.h"
#include "win32/owners.h"
#include "win32/start_process.h"
#include "win32/wide_text.h"

namespace {

struct MsiHandleTraits {
  using Type = MSIHANDLE;
  static Type Empty() { return 0; }
  static void Close(Type v) { ::MsiCloseHandle(v); }
};
using UniqueMsiHandle = win32::UniqueValue<MsiHandleTraits>;

// Where a deferred action leaves word of a restart for RestartIfNeeded: the value "3010". The library
// is 32-bit, so this is the 32-bit view of the registry on 64-bit Windows, as for the setup program.
constexpr char kMarkKey[] = "SOFTWARE\\Zeva\\ZevaUserTools.msi";
constexpr char kMarkValue[] = "RestartNeeded";
constexpr char kMarkText[] = "3010";

// A line in the Windows Installer's log (msiexec /l*v).
void Log(MSIHANDLE install, const std::wstring& line) {
  UniqueMsiHandle record(::MsiCreateRecord(1));
  if (!record) return;
  std::wstring text = L"ZevaMsiActions: " + line;
  ::MsiRecordSetStringW(record.get(), 0, text.c_str());
  ::MsiProcessMessage(install, INSTALLMESSAGE_INFO, record.get());
}

// A property of the running installation (for a deferred action, only "CustomActionData" has one).
std::wstring Property(MSIHANDLE install, const wchar_t* name) {
  std::wstring value(64, L'\0');
  for (;;) {
    DWORD size = static_cast<DWORD>(value.size());
    UINT result = ::MsiGetPropertyW(install, name, &value[0], &size);
    if (result == ERROR_MORE_DATA) {
      value.assign(size + 1, L'\0');
      continue;
    }
    if (result != ERROR_SUCCESS) return {};
    value.resize(size);
    return value;
  }
}

void SetRestartMark(bool needed) {
  if (needed) {
    (void)WriteRegString(HKEY_LOCAL_MACHINE, kMarkKey, kMarkValue, kMarkText);
  } else {
    (void)DeleteRegKeyTree(HKEY_LOCAL_MACHINE, kMarkKey);
  }
}

bool RestartMarked() { return ReadRegString(HKEY_LOCAL_MACHINE, kMarkKey, kMarkValue) == kMarkText; }

// Runs the bootstrap with parameters until it ends with something other than "another installation
// is running" or the bound of those waits is reached, and returns the action's result.
UINT RunBootstrap(MSIHANDLE install, const std::wstring& bootstrap, const std::wstring& parameters) {
  // A mark an earlier run could not clear must not turn this run into a restart.
  SetRestartMark(false);
  if (bootstrap.empty() || bootstrap.find(L'\\') == std::wstring::npos) {
    Log(install, L"no bootstrap path was handed over");
    return msi::ActionResult(msi::Outcome::kFailed);
  }
  // It runs as SYSTEM: only a program nobody but the administrators could have put there.
  const TrustVerdict verdict = CheckTrustedFileOnMachine(win32::Narrow(bootstrap));
  if (!verdict.trusted) {
    Log(install, L"the bootstrap is not started: " + win32::Wide(verdict.reason));
    return msi::ActionResult(msi::Outcome::kFailed);
  }
  const std::wstring folder = bootstrap.substr(0, bootstrap.rfind(L'\\'));
  const ULONGLONG started = ::GetTickCount64();
  for (;;) {
    Log(install, L"starting \"" + bootstrap + L"\" " + parameters);
    win32::StartedProcess run = win32::StartProgram(bootstrap, parameters, folder, SW_HIDE);
    if (!run.process) {
      Log(install, L"the bootstrap could not be started (error " + std::to_wstring(run.error) + L")");
      return msi::ActionResult(msi::Outcome::kFailed);
    }
    DWORD code = ERROR_INSTALL_FAILURE;
    if (::WaitForSingleObject(run.process.get(), INFINITE) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(run.process.get(), &code)) {
      Log(install, L"the bootstrap could not be waited for (error " + std::to_wstring(::GetLastError()) + L")");
      return msi::ActionResult(msi::Outcome::kFailed);
    }
    const ULONGLONG waited = ::GetTickCount64() - started;
    const msi::Outcome outcome = msi::OutcomeOf(code, waited > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(waited));
    Log(install, L"the bootstrap ended with " + std::to_wstring(code) + L" (" +
                     win32::Wide(msi::DescribeBootstrapCode(code)) + L")");
    if (outcome == msi::Outcome::kTryAgain) {
      Log(install, L"another installation is running: trying again in " + std::to_wstring(msi::kBusyPauseMs / 1000) +
                       L" s");
      ::Sleep(msi::kBusyPauseMs);
      continue;
    }
    if (outcome == msi::Outcome::kSucceededAfterRestart) SetRestartMark(true);
    return msi::ActionResult(outcome);
  }
}

// An action's body, whose failure to allocate ends the action as a failure rather than the server that
// runs it.
template <typename Body>
UINT Guarded(MSIHANDLE install, Body body) {
  try {
    return body();
  } catch (...) {
    try {
      Log(install, L"the action failed: out of memory");
    } catch (...) {
    }
    return msi::ActionResult(msi::Outcome::kFailed);
  }
}

UINT RemoveSuiteIfOurs(MSIHANDLE install) {
  const std::wstring data = Property(install, L"CustomActionData");
  const size_t bar = data.find(L'|');
  const std::string packageVersion = win32::Narrow(data.substr(0, bar));
  const std::string installed = ReadRegString(HKEY_LOCAL_MACHINE, kSuiteUninstallKey, "DisplayVersion");
  if (!msi::RemovalIsOurs(installed.c_str(), packageVersion.c_str())) {
    SetRestartMark(false);
    Log(install, L"the suite's removal is left out: the installed version is \"" + win32::Wide(installed) +
                     L"\", this package carries \"" + win32::Wide(packageVersion) + L"\"");
    return ERROR_SUCCESS;
  }
  return RunBootstrap(install, bar == std::wstring::npos ? std::wstring() : data.substr(bar + 1), L"-uninstall -s");
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall InstallSuite(MSIHANDLE install) {
  return Guarded(install, [&] { return RunBootstrap(install, Property(install, L"CustomActionData"), L"-s"); });
}

extern "C" __declspec(dllexport) UINT __stdcall RemoveSuite(MSIHANDLE install) {
  return Guarded(install, [&] { return RemoveSuiteIfOurs(install); });
}

extern "C" __declspec(dllexport) UINT __stdcall RestartIfNeeded(MSIHANDLE install) {
  if (!RestartMarked()) return ERROR_SUCCESS;
  SetRestartMark(false);
  Log(install, L"the suite asked for a restart: msiexec ends with 3010");
  ::MsiSetMode(install, MSIRUNMODE_REBOOTATEND, TRUE);
  return ERROR_SUCCESS;
}
