#include "app/vantor_setup_app.h"

#include <windows.h>

#include <commctrl.h>
#include <psapi.h>

#include <cstdio>
#include <optional>

#include "app/exit_codes.h"
#include "engine/prepare_packages.h"
#include "system/own_program.h"
#include "system/record_folder.h"
#include "system/setup_log.h"
#include "system/stall_watch.h"
#include "system/work_folder.h"
#include "win32/dll_search.h"
#include "win32/machine_lock.h"
#include "win32/session.h"
#include "win32/owners.h"
#include "win32/wide_text.h"
#include "text/setup_text.h"
#include "app/nobody_run.h"
#include "app/removal_run.h"
#include "app/program_resources.h"
#include "app/vantor_setup_dlg.h"

namespace {

std::string OwnPath() {
  const std::string self = win32::ModuleFileName(nullptr);
  return self.empty() ? std::string("?") : self;
}

const char* ModeOf(const StartFlags& flags) {
  if (flags.uninstall) return "removal: the installed suite is removed without asking anyone and without a window";
  if (flags.silent) return "silent: unattended and hidden until its notification-area icon is clicked";
  if (flags.unattended) return "unattended: shown, and installs without being asked to";
  return "interactive";
}

// The record's last line: the status, and what the whole run took in time and memory.
int Ended(const SetupResult& result) {
  char memory[64] = "";
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  if (::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) {
    std::snprintf(memory, sizeof memory, ", at most %lu KiB in memory",
                  static_cast<unsigned long>(counters.PeakWorkingSetSize / 1024));
  }
  char line[200];
  std::snprintf(line, sizeof line, "exit %d (%s) after %s s%s", result.code, result.detail,
                SetupLogSeconds(SetupLogElapsedMs()).c_str(), memory);
  CloseSetupLog(line);
  return result.code;
}

// The common controls, version 6 as the manifest asks, are loaded here instead of with the program:
// their library takes a good part of the program's start (about 60 ms under Wine), which a run that
// installs without being asked spends with its stores already being decoded. The name resolves
// through the manifest, else in the system folder only (LoadLibrariesOnlyFromTheSystem), as the
// import did; the library stays for the life of the process, as an imported one would.
void InitCommonControlsOfTheSystem() {
  using InitCall = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  HMODULE library = ::LoadLibraryW(L"comctl32.dll");
  const auto init =
      library ? reinterpret_cast<InitCall>(reinterpret_cast<void*>(::GetProcAddress(library, "InitCommonControlsEx")))
              : nullptr;
  INITCOMMONCONTROLSEX controls = {sizeof controls, 0xFF};
  if (!init || !init(&controls)) SetupLog("the common controls could not be loaded (error %lu)", ::GetLastError());
}

}  // namespace

int CVantorSetupApp::InitInstance(const std::string& commandLine) {
  // Held for the life of the process, for the whole machine; a second copy, in any session, ends at
  // once without a window and only adds its lines to the record of the copy that runs.
  const win32::MachineLock lock = win32::TakeMachineLock("VANTORSETUP");
  const bool another = lock.state == win32::MachineLockState::kAnotherCopy;
  // Kept where only administrators write, whoever runs the program.
  const RecordFolder recordFolder = PrepareRecordFolder();
  (void)OpenSetupLog(recordFolder.path, !another);
  SetupLog("VantorSetup %s started from \"%s\" (pid %lu), command line: %s", kSuiteVersion, OwnPath().c_str(),
           ::GetCurrentProcessId(), commandLine.c_str());
  if (!recordFolder.note.empty()) SetupLog("%s", recordFolder.note.c_str());
  if (!lock.note.empty()) SetupLog("the program's lock: %s", lock.note.c_str());
  if (lock.state == win32::MachineLockState::kFailed) return Ended(kResultUnexpected);
  if (another) return Ended(kResultAlreadyRunning);

  const StartFlags flags = ParseStartFlags(CommandLineTail(commandLine));
  // A run that installs without being asked needs the stores from its first steps on: their decoding
  // starts now, beside everything before the installation. A switch says so before anything of the
  // window libraries is loaded (their start is a good part of the program's), and they load beside it.
  std::unique_ptr<PackageUnpacking> begun;
  if (flags.unattended && !flags.uninstall) begun = PackageUnpacking::Begin(ProgramPackageResource);
  // Without a window station a person sees, whoever started the program meant it to install: the
  // run is taken as "-s", with no window at all.
  const win32::Presence presence = win32::OwnPresence();
  const bool seen = win32::SomeoneCanSee(presence);
  if (seen || flags.uninstall) {
    SetupLog("mode: %s", ModeOf(flags));
  } else {
    SetupLog("mode: no one to ask: %s; installs as \"-s\" without any window",
             !presence.visibleStation  ? "the window station is not one a person sees"
             : *presence.session == 0 ? "the run is in session 0"
                                      : "nobody is connected to the run's session");
  }
  if ((!seen || flags.unattended) && !flags.uninstall) {
    SetupLog("the stores are decoded from the start: the run installs without being asked");
    if (!begun) begun = PackageUnpacking::Begin(ProgramPackageResource);
  }
  InitCommonControlsOfTheSystem();
  // A run nobody watches always ends: one that has made no progress for long ends with 1603.
  std::optional<StallWatch> watch;
  if (!seen || flags.unattended) {
    watch.emplace(SetupLogIdleMs, kStallLimitMs, 10 * 1000, [](std::uint64_t idleMs) {
      SetupLog("no progress for %s s: the run is ended", SetupLogSeconds(idleMs).c_str());
      ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(Ended(kResultStalled)));
    });
  }
  WorkFolder work;
  (void)work.Prepare();
  SetupResult result;
  if (flags.uninstall) {
    result = RemoveInstalledSuiteUnasked();
  } else if (!seen) {
    result = InstallWithNobodyThere(std::move(begun));
  } else {
    CVantorSetupDlg dialog(flags.unattended, flags.silent, std::move(begun));
    dialog.Run();
    result = dialog.Result();
  }
  work.Remove();
  return Ended(result);
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  win32::LoadLibrariesOnlyFromTheSystem();
  HoldOwnProgramFile();
  CVantorSetupApp app;
  return app.InitInstance(win32::Narrow(::GetCommandLineW()));
}
