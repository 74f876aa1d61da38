#include "engine/install_worker.h"

#include <windows.h>

#include <direct.h>
#include <shlobj.h>

#include "engine/deployment.h"
#include "engine/install_run.h"
#include "engine/key_drivers.h"
#include "engine/prepare_packages.h"
#include "engine/registration.h"
#include "legacy/legacy_removal.h"
#include "package/ezp_names.h"
#include "system/file_trust.h"
#include "system/log_folder.h"
#include "system/process_scan.h"
#include "system/setup_log.h"
#include "system/tray.h"
#include "win32/start_process.h"
#include "win32/wide_text.h"

const char* DescribeInstallEnd(InstallEnd end) {
  switch (end) {
    case InstallEnd::kFinished: return "finished";
    case InstallEnd::kStopped: return "stopped by a confirmed cancel";
    case InstallEnd::kDirectoryAccess: return "a folder of the installation could not be entered";
    case InstallEnd::kInstallFolderNotPrivate: return "the install folder could not be closed to others";
  }
  return "unknown";
}

InstallRun::InstallRun(WizardOps& w) : wizard(w) {}
InstallRun::~InstallRun() = default;

StepResult DirectoryAccessError(InstallRun& run) {
  run.wizard.ShowMessage(Question::kDirectoryAccess, "目录访问失败!请使用管理员权限运行本程序", "错误", MB_ICONERROR | MB_OK);
  run.outcome.end = InstallEnd::kDirectoryAccess;
  return StepResult::kEnd;
}

StepResult Stop(InstallRun& run) {
  run.outcome.end = InstallEnd::kStopped;
  return StepResult::kEnd;
}

namespace {

// A special folder followed by the given tail, or "" when the folder is unknown, has no form in the
// program's text, or the result would not fit the path buffers of 260 units the rest of the program
// uses.
std::string SpecialFolder(int csidl, const char* tail) {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder))) return std::string();
  const std::wstring path = folder + win32::Wide(tail);
  std::string text;
  return path.size() < MAX_PATH && win32::WideToText(path, &text) ? text : std::string();
}

std::string InstallFolder() { return SpecialFolder(CSIDL_PROGRAM_FILES, "\\Vantor\\"); }

// --- Conditions -------------------------------------------------------------------------------

bool Interactive(const InstallRun& run) { return !run.wizard.Unattended() && !run.wizard.Silent(); }
bool NotSilent(const InstallRun& run) { return !run.wizard.Silent(); }
bool Silent(const InstallRun& run) { return run.wizard.Silent(); }

// --- Steps ------------------------------------------------------------------------------------

StepResult WarnOfRunningBrowser(InstallRun& run) {
  if (IsProcessRunning("iexplore.exe") || IsProcessRunning("360se.exe") || IsProcessRunning("theworld.exe")) {
    run.wizard.ShowMessage(Question::kBrowserWarning, "即将开始安装,此过程会关闭浏览器,请保存好您的工作,点击\"确定\"继续", "提示",
                           MB_OK | MB_ICONINFORMATION);
  }
  return StepResult::kNext;
}

StepResult ShowNotice(InstallRun& run) {
  run.wizard.ShowNotice();
  return StepResult::kNext;
}

StepResult Prepare(InstallRun& run) {
  PreparePackages(run);
  return StepResult::kNext;
}

StepResult CloseNoticeAndHideWizard(InstallRun& run) {
  if (!run.wizard.Silent()) run.wizard.CloseNotice();
  run.wizard.ShowWizard(false);
  return StepResult::kNext;
}

StepResult FindFolders(InstallRun& run) {
  // The install folder is needed for the scan of the update-deferral check, even before it exists.
  run.installFolder = InstallFolder();
  run.systemFolder = SpecialFolder(CSIDL_SYSTEM, "\\");
  return StepResult::kNext;
}

StepResult EndSuitePrograms(InstallRun&) {
  // One pass over the machine's processes for all of them.
  KillProcessesByNames({"vantorgui.exe", "vantorshell.exe", "vantor.exe", "catest.exe", "update.exe", "ostranegui.exe",
                        "devicemonitor.exe", "usertools.exe", "keydeviceser.exe"});
  RefreshTrayIcons();
  return StepResult::kNext;
}

StepResult OfferUpdateDeferral(InstallRun& run) {
  if (!FindProcessesHoldingFiles(run.installFolder, run.setupIndex).empty()) (void)run.wizard.OfferUpdateDeferral();
  return StepResult::kNext;
}

StepResult RemoveEarlierProducts(InstallRun& run) {
  RemoveLegacyProducts(run.wizard.Unattended());
  RefreshTrayIcons();
  TidyClientLogFolder();
  return StepResult::kNext;
}

StepResult ShowWizardAgain(InstallRun& run) {
  run.wizard.ShowWizard(true);
  return StepResult::kNext;
}

// An install folder that was there before this run is used only when nobody but administrators can
// change anything in it: its programs and libraries are run and loaded elevated. What others own or
// may change is closed to them; when that cannot be done the run ends before anything is deployed,
// started or registered.
StepResult CreateInstallFolder(InstallRun& run) {
  std::string programFiles = SpecialFolder(CSIDL_PROGRAM_FILES, "");
  if (programFiles.empty() || ::_wchdir(win32::Wide(programFiles).c_str()) != 0) return DirectoryAccessError(run);
  const bool existed = ::_wmkdir(L"Vantor") != 0;
  run.installFolder = InstallFolder();
  if (run.installFolder.empty() || run.systemFolder.empty()) return DirectoryAccessError(run);
  // Its programs find its libraries along their Path once nobody else can add to it.
  if (!existed) {
    win32::SetOwnProgramsFolder(win32::Wide(run.installFolder));
    return StepResult::kNext;
  }
  const TreeClosing closing = CloseTreeToOthers(run.installFolder);
  if (closing.reset > 0 || closing.linksRemoved > 0) {
    SetupLog("the install folder was open to others: %d files and folders given the Administrators as owner and the "
             "access they inherit from Program Files, %d links removed",
             closing.reset, closing.linksRemoved);
  }
  if (closing.closed) {
    win32::SetOwnProgramsFolder(win32::Wide(run.installFolder));
    return StepResult::kNext;
  }
  SetupLog("the install folder cannot be closed to others: %s; nothing is deployed", closing.reason.c_str());
  run.wizard.ShowMessage(Question::kDirectoryAccess, "目录访问失败!请使用管理员权限运行本程序", "错误", MB_ICONERROR | MB_OK);
  run.outcome.end = InstallEnd::kInstallFolderNotPrivate;
  return StepResult::kEnd;
}

StepResult CloseInstallFolderHolders(InstallRun& run) {
  (void)CloseHoldingPrograms(run, run.setupIndex, run.installFolder);
  return StepResult::kNext;
}

StepResult CloseSystemFolderHolders(InstallRun& run) {
  (void)CloseHoldingPrograms(run, run.winIndex, run.systemFolder);
  return StepResult::kNext;
}

StepResult DeploySetupDir(InstallRun& run) {
  // Its own step puts it in place; it is read and written meanwhile, while the files wait for bytes.
  run.programCopy = std::make_unique<SetupProgramCopy>(run.installFolder);
  run.programCopy->Start();
  run.deployTotal = static_cast<int>(run.setupIndex.size() + run.winIndex.size());
  return DeployPackage(run, run.setupIndex, run.installFolder, PackageKind::kSetupDir);
}

StepResult DeployWinDir(InstallRun& run) {
  if (::_wchdir(win32::Wide(run.systemFolder).c_str()) != 0) return DirectoryAccessError(run);
  const StepResult result = DeployPackage(run, run.winIndex, run.systemFolder, PackageKind::kWinDir);
  // A store whose damage shows only at its end is reported with the deployment it belongs to.
  if (result == StepResult::kNext) AwaitStores(run);
  return result;
}

StepResult MarkReadOnly(InstallRun& run) {
  MarkSystemLibrariesReadOnly(run.systemFolder);
  return StepResult::kNext;
}

StepResult Backup(InstallRun& run) {
  if (!run.programCopy) run.programCopy = std::make_unique<SetupProgramCopy>(run.installFolder);
  run.programCopy->Finish();
  run.programCopy.reset();
  return StepResult::kNext;
}

StepResult ExtendPath(InstallRun& run) {
  SetupLog("Path: %s", DescribePathChange(AddInstallFolderToPath(run.installFolder)));
  return StepResult::kNext;
}

// The size of a package's files in its folder as they stand after deployment; one that is not there
// counts nothing.
unsigned long long InstalledBytes(const EzpIndex& index, const std::string& folder) {
  unsigned long long total = 0;
  for (const auto& [name, entry] : index) {
    std::string target;
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (JoinEzpEntryPath(folder, name, &target) != EzpStatus::kOk ||
        !::GetFileAttributesExW(win32::Wide(target).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      continue;
    }
    total += (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  return total;
}

StepResult Register(InstallRun& run) {
  RegisterComponents(run.installFolder, run.systemFolder,
                     InstalledBytes(run.setupIndex, run.installFolder) + InstalledBytes(run.winIndex, run.systemFolder));
  return StepResult::kNext;
}

StepResult StartCertExtension(InstallRun& run) {
  switch (StartCertExtensionControl(run.installFolder)) {
    case CertExtension::kNotStarted: break;
    case CertExtension::kClicked: SetupLog("answered the certificate extension control's prompt"); break;
    case CertExtension::kNoButton: SetupLog("the certificate extension control showed no prompt to answer"); break;
  }
  return StepResult::kNext;
}

StepResult Finish(InstallRun& run) {
  // The stores' files for the record are written by now: the pause is not a time to do work in.
  FinishUnpacking(run);
  {
    SetupLogWait pause(SetupWait::kPause);
    ::Sleep(500);
  }
  run.outcome.installFolder = run.installFolder;
  return StepResult::kNext;
}

// --- The sequence -----------------------------------------------------------------------------

constexpr int kNoProgress = -1;

struct InstallStep {
  const char* name;                        // for the run's record
  const char* status;                      // shown before the action, when it runs
  bool (*applies)(const InstallRun& run);  // nullptr: always
  StepResult (*action)(InstallRun& run);
  int progress;  // set after the step whether or not it ran (kNoProgress: none)
};

// The whole installation, in order; deployment (steps 13 and 14) moves the bar from 0 to 50 itself.
const InstallStep kInstallSteps[] = {
    /*  1 */ {"warn of a running browser", nullptr, Interactive, WarnOfRunningBrowser, kNoProgress},
    /*  2 */ {"show the initialising notice", nullptr, NotSilent, ShowNotice, kNoProgress},
    /*  3 */ {"unpack the packages", nullptr, nullptr, Prepare, kNoProgress},
    /*  4 */ {"close the notice, hide the wizard", nullptr, nullptr, CloseNoticeAndHideWizard, kNoProgress},
    /*  5 */ {"find the folders", nullptr, nullptr, FindFolders, kNoProgress},
    /*  6 */ {"end the suite's programs", nullptr, nullptr, EndSuitePrograms, kNoProgress},
    /*  7 */ {"offer to put the update off", nullptr, Silent, OfferUpdateDeferral, kNoProgress},
    /*  8 */ {"remove earlier products", nullptr, nullptr, RemoveEarlierProducts, kNoProgress},
    /*  9 */ {"show the wizard again", nullptr, NotSilent, ShowWizardAgain, kNoProgress},
    /* 10 */ {"create the install folder", nullptr, nullptr, CreateInstallFolder, kNoProgress},
    /* 11 */ {"check the install folder", "检查安装目录...", nullptr, CloseInstallFolderHolders, kNoProgress},
    /* 12 */ {"check the system folder", "检查系统目录...", nullptr, CloseSystemFolderHolders, kNoProgress},
    /* 13 */ {"deploy the install folder's files", nullptr, nullptr, DeploySetupDir, kNoProgress},
    /* 14 */ {"deploy the system folder's files", nullptr, nullptr, DeployWinDir, kNoProgress},
    // Windows 5.x only; it checks itself.
    /* 15 */ {"mark system libraries read-only", nullptr, nullptr, MarkReadOnly, kNoProgress},
    /* 16 */ {"keep a copy of the setup program", nullptr, nullptr, Backup, kNoProgress},
    /* 17 */ {"extend the Path", "设置环境变量...", nullptr, ExtendPath, 51},
    /* 18 */ {"Watchdata drivers", "安装握奇驱动...", WatchdataPresent, InstallWatchdataDrivers, 70},
    /* 19 */ {"Feitian driver", "安装飞天驱动...", nullptr, InstallFeitianDriver, 80},
    /* 20 */ {"Hengbao drivers", "安装恒宝驱动...", HengbaoPresent, InstallHengbaoDrivers, 85},
    /* 21 */ {"Minghua driver", "安装明华驱动...", MinghuaPresent, InstallMinghuaDriver, 90},
    /* 22 */ {"Zhongchao driver", "安装中钞驱动...", ZhongchaoPresent, InstallZhongchaoDriver, 97},
    /* 23 */ {"register components", "注册组件...", nullptr, Register, 99},
    /* 24 */ {"certificate extension control", "安装证书延期控件...", nullptr, StartCertExtension, 100},
    /* 25 */ {"finish", nullptr, nullptr, Finish, kNoProgress},
};

}  // namespace

InstallOutcome RunInstallSequence(WizardOps& wizard) {
  InstallRun run(wizard);
  for (const InstallStep& step : kInstallSteps) {
    // The one place where a confirmed cancel stops the sequence (deployment also stops between
    // files): no step starts after it.
    if (run.Stopped()) {
      Stop(run);
      break;
    }
    if (!step.applies || step.applies(run)) {
      SetupLog("step %d: %s", static_cast<int>(&step - kInstallSteps) + 1, step.name);
      if (step.status) wizard.AppendStatus(step.status);
      if (step.action(run) == StepResult::kEnd) break;
    }
    if (step.progress != kNoProgress) wizard.SetProgress(step.progress);
  }
  if (run.outcome.end != InstallEnd::kFinished) run.outcome.installFolder.clear();
  return run.outcome;
}
