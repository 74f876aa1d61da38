#include "engine/key_drivers.h"

#include <windows.h>

#include <shlwapi.h>

#include "legacy/key_driver_repair.h"
#include "system/run_program.h"
#include "system/setup_log.h"
#include "win32/wide_text.h"

bool IsSystem64Bit() {
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return false;
  using GetWow64Dir = UINT(WINAPI*)(LPWSTR, UINT);
  auto get = reinterpret_cast<GetWow64Dir>(reinterpret_cast<void*>(::GetProcAddress(kernel, "GetSystemWow64DirectoryW")));
  if (!get) return false;
  wchar_t buffer[MAX_PATH];
  if (get(buffer, MAX_PATH) != 0) return true;
  return ::GetLastError() != ERROR_CALL_NOT_IMPLEMENTED;
}

namespace {

bool Present(const std::string& folder, const char* name) {
  std::wstring path;
  return win32::TextToWide(folder + name, &path) && ::PathFileExistsW(path.c_str()) != 0;
}

}  // namespace

bool WatchdataPresent(const InstallRun& run) { return Present(run.systemFolder, "\\KeyDeviceSer.exe"); }
bool HengbaoPresent(const InstallRun& run) { return Present(run.installFolder, "\\Vista98setup.exe"); }
bool MinghuaPresent(const InstallRun& run) { return Present(run.installFolder, "\\mhDrv35.EXE"); }
bool ZhongchaoPresent(const InstallRun& run) { return Present(run.installFolder, "\\InstDrvZc.exe"); }

StepResult InstallWatchdataDrivers(InstallRun& run) {
  // Whatever the maintenance says, the maker's programs still run.
  const char* message = KeyDriverRepairMessage(RepairKeyDrivers(run.systemFolder, run.installFolder));
  if (*message) run.wizard.ShowMessage(Question::kKeyDriverRepair, message, kKeyDriverRepairCaption, MB_ICONERROR | MB_OK);
  RunProgram("KeyDeviceSer.exe", "-i", run.systemFolder);
  RunProgram("WDMonitor34_zeva.exe", "-i", run.systemFolder);
  RunProgram("WDMonitor34_zeva.exe", "-s", run.systemFolder);
  if (IsSystem64Bit()) {
    unsigned long result = 0;
    if (RunProgram("DPInst64.exe", "/s", run.installFolder + "\\woqiDriver\\x64\\", kRunProgramWaitMs, &result) ==
            RunResult::kEnded &&
        DriverInstallerAsksForRestart(result)) {
      SetupLog("the driver installer asks for a restart to complete its work");
      run.outcome.restartNeeded = true;
    }
  }
  return StepResult::kNext;
}

StepResult InstallFeitianDriver(InstallRun& run) {
  RunProgram("MoAcess.exe", "", run.systemFolder);
  return StepResult::kNext;
}

StepResult InstallHengbaoDrivers(InstallRun& run) {
  RunProgram("Vista98setup.exe", "/verysilent /norestart", run.installFolder);
  RunProgram("loginsetup0227.exe", "/verysilent /norestart", run.installFolder);
  return StepResult::kNext;
}

StepResult InstallMinghuaDriver(InstallRun& run) {
  RunProgram("mhDrv35.EXE", "", run.installFolder);
  RunProgram("ImportRootCert.exe", "", run.installFolder);
  return StepResult::kNext;
}

StepResult InstallZhongchaoDriver(InstallRun& run) {
  RunProgram("InstDrvZc.exe", "", run.systemFolder);
  return StepResult::kNext;
}
