// Placing the packages' files: closing programs that hold them, the deployment loop with its
// retry-or-ignore question, and the steps around it.
#pragma once

#include <windows.h>

#include <string>

#include "engine/install_run.h"
#include "package/ezp_file.h"
#include "package/ezp_reader.h"
#include "system/system_result.h"
#include "win32/owners.h"

// When programs have loaded one of the index's ".dll" or ".exe" files from folder, lists them to the
// person, who closes them; the wizard is hidden meanwhile. Programs listed once before are not listed
// again: when only they still hold files, this returns false, so the caller asks its question instead
// of showing the same dialog forever. True when the dialog was shown.
bool CloseHoldingPrograms(InstallRun& run, const EzpIndex& index, const std::string& folder);

// Creates, below the current folder, the folders of relative (whose last part is a file name) and
// makes the deepest the current folder. False when one cannot be entered.
bool MakeEntryDirectories(const std::string& relative);

enum class PackageKind { kSetupDir, kWinDir };

// Writes every entry of index below folder (which ends with a separator), in index order; progress
// runs on towards 50 over the entries of both packages.
StepResult DeployPackage(InstallRun& run, const EzpIndex& index, const std::string& folder, PackageKind kind);

// On Windows 5.x and older: four system libraries are marked read-only.
void MarkSystemLibrariesReadOnly(const std::string& systemFolder);

// The copy of the running setup program that the install folder keeps as "casetup_bk.exe". It is
// prepared on a thread of its own while the files are deployed: read through the handle held since
// the start (never by the program's name, where another program may have put a file of its own by
// now), compared with the copy already there, and written beside it only when it differs. Finish
// puts it in its place at its step; a run that ends before then leaves nothing of it.
class SetupProgramCopy {
 public:
  explicit SetupProgramCopy(const std::string& installFolder);
  ~SetupProgramCopy();
  SetupProgramCopy(const SetupProgramCopy&) = delete;
  SetupProgramCopy& operator=(const SetupProgramCopy&) = delete;

  // Starts preparing it; without a thread, Finish prepares it.
  void Start();
  // Waits until it is prepared, puts it in its place and records how it went.
  void Finish();

 private:
  enum class State { kNotPrepared, kUnreadable, kIdentical, kReady, kCannotWrite };
  static DWORD WINAPI Main(LPVOID self);
  void Prepare();

  std::string target_;
  EzpFileReplacer copy_;
  State state_ = State::kNotPrepared;
  SystemResult unreadable_ = SystemResult::Done();  // why, in kUnreadable
  win32::UniqueHandle thread_;
};
