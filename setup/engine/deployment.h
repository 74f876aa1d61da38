// Placing the packages' files: closing programs that hold them, the deployment loop with its
// retry-or-ignore question, and the steps around it.
#pragma once

#include <string>

#include "engine/install_run.h"
#include "package/ezp_reader.h"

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

// Leaves a copy of the running setup program in the install folder as "casetup_bk.exe".
void BackupSetupProgram(const std::string& installFolder);
