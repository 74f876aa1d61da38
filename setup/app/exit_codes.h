// Exit status of the setup program and the bootstrap, by the convention the Windows Installer set
// and every management tool reads: 0 and 3010 are success, 1618 means "try again later", anything
// else a failure. The record's last line keeps the detail behind the code.
#pragma once

enum SetupExitCode : int {
  kExitFinished = 0,           // the finished page was reached with every file in place
  kExitCancelled = 1602,       // the person cancelled the installation
  kExitFailed = 1603,          // a folder could not be entered, a file was abandoned, anything unexpected
  kExitAlreadyRunning = 1618,  // another copy of the setup program or the bootstrap runs; this one did nothing
  kExitDamagedPackage = 1620,  // a package of the program is damaged
  kExitRestartNeeded = 3010,   // finished; a restart completes it
};

// The code and what lies behind it, for the record.
struct SetupResult {
  int code;
  const char* detail;
};

inline constexpr SetupResult kResultFinished{kExitFinished, "finished"};
inline constexpr SetupResult kResultRestartNeeded{kExitRestartNeeded, "finished; a restart completes it"};
inline constexpr SetupResult kResultCancelled{kExitCancelled, "cancelled"};
inline constexpr SetupResult kResultUnexpected{kExitFailed, "failed: ended unexpectedly"};
inline constexpr SetupResult kResultDirectoryAccess{kExitFailed, "failed: a folder could not be entered"};
inline constexpr SetupResult kResultInstallFolderNotPrivate{kExitFailed,
                                                            "failed: the install folder could not be closed to others"};
inline constexpr SetupResult kResultStalled{kExitFailed, "failed: no progress for 30 minutes"};
inline constexpr SetupResult kResultFileAbandoned{kExitFailed, "failed: a file was abandoned"};
inline constexpr SetupResult kResultDamagedPackage{kExitDamagedPackage, "a package is damaged"};
inline constexpr SetupResult kResultAlreadyRunning{kExitAlreadyRunning, "another copy is running"};
// The removal of the installed suite ("-uninstall -s").
inline constexpr SetupResult kResultRemoved{kExitFinished, "removed"};
inline constexpr SetupResult kResultNothingToRemove{kExitFinished, "nothing to remove: the suite is not installed"};
inline constexpr SetupResult kResultRemovedAtRestart{kExitRestartNeeded, "removed; a restart completes it"};
inline constexpr SetupResult kResultNotRemoved{kExitFailed, "failed: the suite was not removed"};
