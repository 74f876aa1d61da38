#include "engine/deployment.h"

#include <windows.h>

#include <direct.h>

#include <cstdint>
#include <vector>

#include "package/ezp_file.h"
#include "package/ezp_names.h"
#include "system/own_program.h"
#include "system/setup_log.h"

bool CloseHoldingPrograms(InstallRun& run, const EzpIndex& index, const std::string& folder) {
  ProcessList fresh;
  for (const ProcessEntry& holder : FindProcessesHoldingFiles(folder, index)) {
    bool offered = false;
    for (const ProcessEntry& before : run.offeredToClose) offered = offered || SameProcess(holder, before);
    if (!offered) fresh.push_back(holder);
  }
  if (fresh.empty()) return false;
  for (const ProcessEntry& holder : fresh) {
    SetupLog("\"%s\" (pid %lu) holds files of \"%s\"", holder.exePath.c_str(), static_cast<unsigned long>(holder.processId),
             folder.c_str());
  }
  run.wizard.ShowWizard(false);
  (void)run.wizard.CloseRunningPrograms(fresh);
  run.offeredToClose.insert(run.offeredToClose.end(), fresh.begin(), fresh.end());
  if (!run.wizard.Silent()) run.wizard.ShowWizard(true);
  return true;
}

bool MakeEntryDirectories(const std::string& relative) {
  std::vector<std::string> components = SplitEzpPath(relative);
  components.pop_back();  // the file name
  for (const std::string& component : components) {
    if (component.empty()) continue;
    (void)::_mkdir(component.c_str());  // an existing folder is fine
    if (::_chdir(component.c_str()) != 0) return false;
  }
  return true;
}

namespace {

// One attempt at the entry. Bad package content is reported in the extract-error box and counts as a
// damaged package; its bytes never reach the target.
bool Extract(InstallRun& run, const std::string& name, const EzpIndex& index, const std::string& target) {
  bool written = false;
  EzpStatus status = ExtractEzpEntry(name, index, target, &written);
  if (status == EzpStatus::kOk) {
    auto entry = index.find(name);
    const long length = entry != index.end() ? static_cast<long>(entry->second.length) : -1;
    SetupLog(written ? "wrote \"%s\" (%ld bytes)" : "identical \"%s\" (%ld bytes): left as it is", target.c_str(),
             length);
  } else {
    SetupLog("could not write \"%s\": %s", target.c_str(), DescribeEzpStatus(status));
  }
  if (IsEzpContentError(status)) {
    run.outcome.damagedPackage = true;
    run.wizard.ShowMessage(name, "EZP解压错误!", MB_ICONERROR);
  }
  return status == EzpStatus::kOk;
}

// Writes one entry, asking what to do while it cannot be written. False when the run must stop.
bool DeployEntry(InstallRun& run, const EzpIndex& index, const std::string& folder, PackageKind kind,
                 const std::string& name, const std::string& target) {
  if (kind == PackageKind::kWinDir) run.wizard.AppendStatus(target);
  (void)MakeEntryDirectories(name.substr(1));

  bool done = Extract(run, name, index, target);
  while (!done) {
    if (run.Stopped()) return false;
    if (MatchesSharedModuleName(target)) {
      // Shared with other software: left as it is.
      SetupLog("left \"%s\" as it is: a library shared with other software", target.c_str());
      return true;
    }
    if (CloseHoldingPrograms(run, index, folder)) {
      done = Extract(run, name, index, target);
      continue;
    }
    int answer = run.wizard.ShowMessage("无法写入文件，是否忽略？\n" + target, "错误", MB_YESNO | MB_ICONERROR);
    if (answer == IDYES) {
      SetupLog("abandoned \"%s\"", target.c_str());
      run.outcome.abandonedFile = true;
      return true;
    }
    done = Extract(run, name, index, target);
  }
  return true;
}

}  // namespace

StepResult DeployPackage(InstallRun& run, const EzpIndex& index, const std::string& folder, PackageKind kind) {
  for (const auto& [name, entry] : index) {
    if (run.Stopped()) return Stop(run);
    if (::_chdir(folder.c_str()) != 0) return DirectoryAccessError(run);

    std::string target;
    if (JoinEzpEntryPath(folder, name, &target) != EzpStatus::kOk) {
      // A name that Windows cannot hold or that would leave the folder is never written: the
      // package is damaged.
      SetupLog("refused the entry name \"%s\"", name.c_str());
      run.outcome.damagedPackage = true;
      run.wizard.ShowMessage(name, "EZP解压错误!", MB_ICONERROR);
      target = folder + name.substr(name.empty() ? 0 : 1);
    } else if (!DeployEntry(run, index, folder, kind, name, target)) {
      return Stop(run);
    }
    if (kind == PackageKind::kSetupDir) run.wizard.AppendStatus(target);
    ++run.deployed;
    if (run.deployTotal > 0) run.wizard.SetProgress(50 * run.deployed / run.deployTotal);
  }
  return StepResult::kNext;
}

void MarkSystemLibrariesReadOnly(const std::string& systemFolder) {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!::GetVersionExA(&version) || version.dwMajorVersion > 5) return;
#pragma GCC diagnostic pop
  (void)::_chdir(systemFolder.c_str());
  for (const char* name : {"msvcp60.dll", "msvcr70.dll", "mfc70.dll", "Winscard.dll"}) {
    ::SetFileAttributesA(name, FILE_ATTRIBUTE_READONLY);
  }
}

void BackupSetupProgram(const std::string& installFolder) {
  // Read through the handle held since the start, not by the program's name, which another program
  // may have put a file of its own at by now.
  std::vector<std::uint8_t> bytes;
  if (!ReadOwnProgramFile(&bytes)) {
    SetupLog("no copy of this program in the install folder: its own file could not be read");
    return;
  }
  // Written beside the old copy and put in its place in one step, and only when it differs, so that
  // a repeated installation writes nothing here either.
  const std::string target = installFolder + "casetup_bk.exe";
  if (EzpFileHoldsExactly(target, bytes.data(), bytes.size())) {
    SetupLog("identical \"%s\": left as it is", target.c_str());
    return;
  }
  EzpFileReplacer copy;
  if (copy.Begin(target) && copy.Write(bytes.data(), bytes.size()) && copy.Commit()) {
    SetupLog("wrote \"%s\" (a copy of this program)", target.c_str());
  } else {
    SetupLog("could not write \"%s\"", target.c_str());
  }
}
