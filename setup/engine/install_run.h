// The state of one run of the install sequence, shared by its steps.
#pragma once

#include <memory>
#include <string>

#include "engine/install_worker.h"
#include "engine/wizard_ops.h"
#include "package/ezp_reader.h"
#include "system/process_scan.h"

class PackageUnpacking;
class SetupProgramCopy;

struct InstallRun {
  explicit InstallRun(WizardOps& w);
  ~InstallRun();  // waits for the stores' thread

  WizardOps& wizard;
  InstallOutcome outcome;
  // Owned for the whole run; an index that did not load stays empty and deploys nothing.
  EzpIndex setupIndex;
  EzpIndex winIndex;
  // The stores, decoded on a thread of their own from the unpacking on (engine/prepare_packages.h).
  std::unique_ptr<PackageUnpacking> unpacking;
  // The copy of the setup program for the install folder, prepared while the files are deployed.
  std::unique_ptr<SetupProgramCopy> programCopy;
  // A part of the package could not be unpacked: it deploys nothing (more).
  bool setupFailed = false;
  bool winFailed = false;
  // Both end with a separator; empty when the folder is unknown.
  std::string installFolder;
  std::string systemFolder;
  // Entries of both packages together, for the progress bar (0 to 50).
  int deployTotal = 0;
  int deployed = 0;
  // Programs the close dialog has listed once: when they still hold a file afterwards, the file
  // goes to the retry-or-ignore question instead of bringing the dialog back.
  ProcessList offeredToClose;

  bool Stopped() const { return wizard.StopRequested(); }
};

// What a step tells the sequence.
enum class StepResult {
  kNext,  // go on with the next step
  kEnd,   // the run ends here; outcome.end says why
};

// Shows the directory-access error; the run ends with kDirectoryAccess.
StepResult DirectoryAccessError(InstallRun& run);
// The run ends because of a confirmed cancel.
StepResult Stop(InstallRun& run);
