// The install worker's sequence: from unpacking the packages to the finished page, as a fixed table
// of 25 steps (install_worker.cpp).
#pragma once

#include <string>

#include "engine/wizard_ops.h"

// How a run ended.
enum class InstallEnd {
  kFinished,         // every step ran; the finished page is next
  kStopped,          // a confirmed cancel stopped it between steps (or between files)
  kDirectoryAccess,  // a folder of the installation could not be entered; the error was shown
  kInstallFolderNotPrivate,  // an install folder that was there could not be closed to others; the
                             // folder-access error was shown and nothing was deployed
};
const char* DescribeInstallEnd(InstallEnd end);

struct InstallOutcome {
  InstallEnd end = InstallEnd::kFinished;
  bool damagedPackage = false;  // a damaged-package message or an "EZP解压错误!" box was shown
  bool abandonedFile = false;   // a file that could not be written was abandoned with "是"
  bool restartNeeded = false;   // a restart completes the installation (a driver installer asked for one)
  std::string installFolder;    // with its trailing separator, once the sequence finished
};

// Runs the whole sequence on the calling thread and says how it ended. It never ends the process:
// the program decides what the outcome means for it.
InstallOutcome RunInstallSequence(WizardOps& wizard);
