#include "system/work_folder.h"

#include <windows.h>

#include <mutex>

#include "system/file_trust.h"
#include "system/setup_log.h"
#include "win32/wide_text.h"

namespace {

std::mutex g_lock;
std::string g_folder;

void SetRunWorkFolder(const std::string& folder) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_folder = folder;
}

std::string FolderOf(const std::string& path) {
  const std::string::size_type slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::string::size_type slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithoutSeparator(std::string path) {
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

// Whether two paths name the same folder, asked of the file system: the temporary folder may be
// given in short names ("C:\Users\ADMINI~1\...") and the program's own path in long ones.
bool SameFolder(const std::string& a, const std::string& b) {
  auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    win32::UniqueFile folder(::CreateFileW(win32::Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return folder && ::GetFileInformationByHandle(folder.get(), info);
  };
  BY_HANDLE_FILE_INFORMATION x = {}, y = {};
  return identity(a, &x) && identity(b, &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
         x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

// The folder ZevaUserTools made for this run, when the program runs from one.
std::optional<win32::PrivateFolder> StartedFromPrivateFolder(const std::string& temporaryFolder) {
  const std::string self = win32::ModuleFileName(nullptr);
  if (self.empty()) return std::nullopt;
  const std::string folder = FolderOf(self);
  if (!win32::IsPrivateFolderName(NameOf(folder))) return std::nullopt;
  if (!SameFolder(FolderOf(folder), WithoutSeparator(temporaryFolder))) return std::nullopt;
  // Held before it is looked at, so that what is looked at is what is used.
  win32::UniqueFile held = win32::HoldFolder(folder);
  if (!held) {
    SetupLog("the folder it was started from, \"%s\", cannot be held: it works in a new one", folder.c_str());
    return std::nullopt;
  }
  const TrustVerdict verdict = CheckTrustedFolderOnMachine(folder);
  if (!verdict.trusted) {
    SetupLog("the folder it was started from is not private: %s; it works in a new one", verdict.reason.c_str());
    return std::nullopt;
  }
  return win32::PrivateFolder{folder + "\\", std::move(held)};
}

}  // namespace

SystemResult WorkFolder::Prepare() {
  const std::string temporaryFolder = win32::AdministratorsTemporaryFolder();
  std::optional<win32::PrivateFolder> folder;
  if (!temporaryFolder.empty()) folder = StartedFromPrivateFolder(temporaryFolder);
  adopted_ = folder.has_value();
  if (!folder && !temporaryFolder.empty()) folder = win32::MakePrivateFolder(temporaryFolder);
  if (!folder) {
    const SystemResult failed = SystemResult::Failed(
        temporaryFolder.empty() ? "the Windows folder's Temp is not known" : "MakePrivateFolder", 0);
    SetupLog("no private working folder could be made in \"%s\" (%s): no package file is written and no uninstaller "
             "of an earlier product is run",
             temporaryFolder.c_str(), failed.Describe().c_str());
    return failed;
  }
  folder_ = std::move(*folder);
  const std::string bare = WithoutSeparator(folder_.path);
  ::SetEnvironmentVariableW(L"TEMP", win32::Wide(bare).c_str());
  ::SetEnvironmentVariableW(L"TMP", win32::Wide(bare).c_str());
  SetRunWorkFolder(folder_.path);
  SetupLog("working folder: \"%s\" (%s; only SYSTEM and Administrators may change it), the TEMP and TMP of every "
           "program it starts",
           folder_.path.c_str(), adopted_ ? "made for this run by the program that started it" : "made for this run");
  return SystemResult::Done();
}

void WorkFolder::Remove() {
  if (folder_.path.empty()) return;
  SetRunWorkFolder(std::string());
  if (adopted_) {
    // The program that made the folder holds it and removes it once this one has ended: its own
    // file cannot go while it runs, and nothing is left for the next start.
    const win32::FolderRemoval removal = win32::EmptyHeldFolder(folder_.hold.get(), folder_.path);
    folder_.hold.reset();
    SetupLog("emptied the working folder: %d removed, %d left to the program that made it (this program's own file "
             "among them)",
             removal.removed, removal.failed);
  } else {
    const win32::FolderRemoval removal = win32::RemovePrivateFolder(folder_);
    if (removal.scheduled == 0 && removal.failed == 0) {
      SetupLog("removed the working folder");
    } else {
      SetupLog("the working folder: %d removed, %d left to be removed when Windows next starts (still in use), %d "
               "that could not be removed",
               removal.removed, removal.scheduled, removal.failed);
    }
  }
  folder_.path.clear();
}

std::string RunWorkFolder() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_folder;
}
