#include "engine/deployment.h"

#include <windows.h>

#include <direct.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "package/ezp_file.h"
#include "engine/prepare_packages.h"
#include "package/ezp_names.h"
#include "system/own_program.h"
#include "system/restart_replace.h"
#include "system/setup_log.h"
#include "win32/owners.h"
#include "win32/wide_text.h"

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
    // Entry names are code page 936 whatever the machine's code page; the name was checked whole
    // by JoinEzpEntryPath, so every component converts.
    std::wstring wide;
    if (!win32::CodePageToWide(win32::kCodePage936, component, &wide)) return false;
    (void)::_wmkdir(wide.c_str());  // an existing folder is fine
    if (::_wchdir(wide.c_str()) != 0) return false;
  }
  return true;
}

namespace {

// The process's current folder; "" when it cannot be had.
std::string CurrentFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, path);
  return length > 0 && length < MAX_PATH ? win32::Narrow(std::wstring_view(path, length)) : std::string();
}

bool PackageFailed(const InstallRun& run, PackageKind kind) {
  return kind == PackageKind::kSetupDir ? run.setupFailed : run.winFailed;
}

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
    // Content its store could not be decoded to: the store's damage, reported once for the package.
    auto entry = index.find(name);
    if (entry != index.end() && StoreFailed(run, entry->second)) return false;
    run.outcome.damagedPackage = true;
    run.wizard.ShowMessage(Question::kExtractError, EzpNameForDisplay(name), "EZP解压错误!", MB_ICONERROR);
  }
  return status == EzpStatus::kOk;
}

// Whether another program holds target so that it cannot be replaced now: opening it for writing,
// whatever others may do with it, is refused as a sharing violation (a file open without write
// sharing, a running program or a loaded library).
bool HeldByAnotherProgram(const std::string& target) {
  win32::UniqueFile file(::CreateFileW(win32::Wide(target).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file) return false;
  const DWORD error = ::GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE;
}

// Attempts after the first when nobody answers, and the pause before each.
constexpr int kRetriesWithoutPerson = 3;
constexpr DWORD kRetryPauseMs = 2000;

// Nobody answered the retry-or-ignore question. A file in the install or system folder that another
// program still holds gets the verified new bytes beside it, and replaces it when Windows next starts;
// any other failure is tried a few times more over some seconds, then the file is given up.
void WriteWithoutPerson(InstallRun& run, const EzpIndex& index, const std::string& folder, const std::string& name,
                        const std::string& target) {
  const bool own_folder = folder == run.installFolder || folder == run.systemFolder;
  for (int retry = 0;; ++retry) {
    if (own_folder && HeldByAnotherProgram(target)) {
      std::string copy;
      const EzpStatus staged = StageEzpEntry(name, index, target, &copy);
      std::string why;
      if (staged == EzpStatus::kOk) {
        const SystemResult scheduled = ReplaceAtNextStart(copy, target);
        if (scheduled) {
          SetupLog("\"%s\" is held by another program: replaced when Windows next starts, from \"%s\"", target.c_str(),
                   copy.c_str());
          run.outcome.restartNeeded = true;
          return;
        }
        why = scheduled.Describe();
      } else {
        why = std::string("its new bytes could not be put beside it: ") + DescribeEzpStatus(staged);
      }
      if (!copy.empty()) ::DeleteFileW(win32::Wide(copy).c_str());
      SetupLog("\"%s\" is held by another program and could not be scheduled for the next start: %s", target.c_str(),
               why.c_str());
    }
    if (retry == kRetriesWithoutPerson) break;
    {
      SetupLogWait pause(SetupWait::kPause);
      ::Sleep(kRetryPauseMs);
    }
    if (Extract(run, name, index, target)) return;
  }
  SetupLog("abandoned \"%s\": nobody answered, and it could not be written", target.c_str());
  run.outcome.abandonedFile = true;
}

// Writes one entry, asking what to do while it cannot be written. False when the run must stop.
bool DeployEntry(InstallRun& run, const EzpIndex& index, const std::string& folder, PackageKind kind,
                 const std::string& name, const std::string& target, const EarlierReplacements& earlier) {
  if (kind == PackageKind::kWinDir) run.wizard.AppendStatus(target);
  // An earlier run that could not replace this file scheduled its bytes for the next start: this run
  // deals with the file now, and those older bytes must not come over it at a restart. (The list is
  // read again only when it may name the file, or once this run has scheduled a file itself.)
  if (earlier.MayName(target) || run.outcome.restartNeeded) {
    const SystemResult forgotten = ForgetEarlierReplacements(target);
    if (!forgotten) {
      SetupLog("earlier runs' replacements of \"%s\" at the next start could not be taken back: %s", target.c_str(),
               forgotten.Describe().c_str());
    }
  }

  bool done = Extract(run, name, index, target);
  while (!done) {
    if (PackageFailed(run, kind)) return true;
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
    const Reply reply =
        run.wizard.ShowMessage(Question::kRetryOrIgnore, "无法写入文件，是否忽略？\n" + target, "错误", MB_YESNO | MB_ICONERROR);
    const int answer = reply.button;
    if (!reply.byPerson) {
      WriteWithoutPerson(run, index, folder, name, target);
      return true;
    }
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
  // Where the store is still needed after each entry: from the lowest offset of the entries still to
  // come. Everything before it goes back as the files go out (the packer stores contents in name
  // order, the order of this loop, so the store holds little more than what is still to be written).
  std::vector<std::size_t> keepFrom(index.size() + 1, SIZE_MAX);
  {
    std::size_t i = index.size();
    for (auto it = index.rbegin(); it != index.rend(); ++it, --i) {
      const std::size_t offset = it->second.offset < 0 ? 0 : static_cast<std::size_t>(it->second.offset);
      keepFrom[i - 1] = offset < keepFrom[i] ? offset : keepFrom[i];
    }
  }
  const EarlierReplacements earlier;
  // Entries in name order mostly share their folder with the one before: while the current folder is
  // still the one made for that folder, it is not made and entered again.
  bool entered = false;
  std::string enteredFolder, enteredPath;
  std::size_t position = 0;
  for (const auto& [name, entry] : index) {
    ++position;
    if (run.Stopped()) return Stop(run);
    // The store is decoded as the files go out: this entry's bytes may still be on their way.
    if (PackageFailed(run, kind) || !AwaitEntry(run, entry)) break;
    const std::size_t cut = FindLastEzpPathSeparator(name);
    const std::string entryFolder = cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
    const bool inFolder = entered && entryFolder == enteredFolder && CurrentFolder() == enteredPath;
    entered = false;
    if (!inFolder && ::_wchdir(win32::Wide(folder).c_str()) != 0) return DirectoryAccessError(run);

    std::string target;
    if (JoinEzpEntryPath(folder, name, &target) != EzpStatus::kOk) {
      // A name that Windows cannot hold or that would leave the folder is never written: the
      // package is damaged.
      const std::string shown = EzpNameForDisplay(name);
      SetupLog("refused the entry name \"%s\"", shown.c_str());
      run.outcome.damagedPackage = true;
      run.wizard.ShowMessage(Question::kExtractError, shown, "EZP解压错误!", MB_ICONERROR);
      target = folder + shown.substr(shown.empty() ? 0 : 1);
    } else {
      if (inFolder || MakeEntryDirectories(name.substr(1))) {
        entered = true;
        enteredFolder = entryFolder;
        enteredPath = inFolder ? enteredPath : CurrentFolder();
      }
      if (!DeployEntry(run, index, folder, kind, name, target, earlier)) return Stop(run);
    }
    if (entry.store) entry.store->Release(keepFrom[position]);
    if (PackageFailed(run, kind)) break;
    if (kind == PackageKind::kSetupDir) run.wizard.AppendStatus(target);
    ++run.deployed;
    if (run.deployTotal > 0) run.wizard.SetProgress(50 * run.deployed / run.deployTotal);
  }
  return StepResult::kNext;
}

void MarkSystemLibrariesReadOnly(const std::string& systemFolder) {
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!::GetVersionExW(&version) || version.dwMajorVersion > 5) return;
#pragma GCC diagnostic pop
  (void)::_wchdir(win32::Wide(systemFolder).c_str());
  for (const wchar_t* name : {L"msvcp60.dll", L"msvcr70.dll", L"mfc70.dll", L"Winscard.dll"}) {
    ::SetFileAttributesW(name, FILE_ATTRIBUTE_READONLY);
  }
}

SetupProgramCopy::SetupProgramCopy(const std::string& installFolder) : target_(installFolder + "casetup_bk.exe") {}

SetupProgramCopy::~SetupProgramCopy() {
  if (thread_) ::WaitForSingleObject(thread_.get(), INFINITE);
}

void SetupProgramCopy::Start() {
  if (!thread_ && state_ == State::kNotPrepared) thread_.reset(::CreateThread(nullptr, 0, Main, this, 0, nullptr));
}

DWORD WINAPI SetupProgramCopy::Main(LPVOID self) {
  static_cast<SetupProgramCopy*>(self)->Prepare();
  return 0;
}

void SetupProgramCopy::Prepare() {
  // A copy already there is compared first, so that a repeated installation writes nothing here.
  EzpInputFile existing;
  std::uint64_t existingSize = 0;
  if (existing.Open(target_) && existing.Size(&existingSize)) {
    std::unique_ptr<std::uint8_t[]> theirs(new (std::nothrow) std::uint8_t[256u << 10]);
    // Without memory to compare with, the copy is written anew.
    bool differs = !theirs;
    std::uint64_t total = 0;
    if (!differs) {
      const SystemResult read = ReadOwnProgramFile([&](const std::uint8_t* data, std::size_t size) {
        total += size;
        differs =
            total > existingSize || !existing.ReadExact(theirs.get(), size) || std::memcmp(theirs.get(), data, size) != 0;
        return !differs;
      });
      if (read && total == existingSize) {
        state_ = State::kIdentical;
        return;
      }
      if (!read && !differs) {
        unreadable_ = read;
        state_ = State::kUnreadable;
        return;
      }
    }
  }
  existing.Close();
  if (!copy_.Begin(target_)) {
    state_ = State::kCannotWrite;
    return;
  }
  bool written = true;
  const SystemResult read = ReadOwnProgramFile([&](const std::uint8_t* data, std::size_t size) {
    written = copy_.Write(data, size);
    return written;
  });
  if (read) {
    state_ = State::kReady;
  } else {
    copy_.Abandon();
    if (written) unreadable_ = read;
    state_ = written ? State::kUnreadable : State::kCannotWrite;
  }
}

void SetupProgramCopy::Finish() {
  if (thread_) {
    ::WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
  }
  if (state_ == State::kNotPrepared) Prepare();
  switch (state_) {
    case State::kNotPrepared:
      SetupLog("no copy of this program in the install folder: its own file could not be read");
      break;
    case State::kUnreadable:
      SetupLog("no copy of this program in the install folder: its own file could not be read: %s",
               unreadable_.Describe().c_str());
      break;
    case State::kIdentical:
      SetupLog("identical \"%s\": left as it is", target_.c_str());
      break;
    case State::kReady:
      // Put in its place in one step: the old copy stays until then.
      if (copy_.Commit()) {
        SetupLog("wrote \"%s\" (a copy of this program)", target_.c_str());
        break;
      }
      [[fallthrough]];
    case State::kCannotWrite:
      SetupLog("could not write \"%s\"", target_.c_str());
      break;
  }
  state_ = State::kNotPrepared;
}
