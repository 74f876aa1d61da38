// What the package's custom actions make of the bootstrap's exit code. The bootstrap ends by the
// Windows Installer's convention (0, 3010, 1602, 1603, 1618, 1620), but an action can only succeed,
// ask for a restart at the end, report a cancel or fail: a damaged package becomes a plain failure
// (the real code goes into the Windows Installer's log), and "another installation is running"
// becomes a wait and another try while time is left.
#pragma once

#include <cstdint>

namespace msi {

enum class Outcome {
  kSucceeded,            // 0
  kSucceededAfterRestart,  // 3010: success, and msiexec ends with 3010 (the restart is left to the tool)
  kCancelled,            // 1602
  kFailed,               // 1603, 1620 and anything else
  kTryAgain,             // 1618 while the wait's bound allows another try
};

// How long one try waits before the next when another installation runs, and the whole bound of
// those waits.
inline constexpr uint32_t kBusyPauseMs = 15 * 1000;
inline constexpr uint32_t kBusyBoundMs = 10 * 60 * 1000;

// The outcome of a run of the bootstrap that ended with code, waitedMs after the first try began.
Outcome OutcomeOf(uint32_t code, uint32_t waitedMs);

// The custom action's own return for an outcome: ERROR_SUCCESS (0), ERROR_INSTALL_USEREXIT (1602) or
// ERROR_INSTALL_FAILURE (1603). kTryAgain is not an end and has none.
uint32_t ActionResult(Outcome outcome);

// What the bootstrap's code means, for the Windows Installer's log.
const char* DescribeBootstrapCode(uint32_t code);

// Whether the package's removal may run the suite's: only when the installed suite's DisplayVersion
// is the one this package carries. An upgrade installs the new suite before the earlier package is
// removed, so the earlier package's removal finds another version and leaves it alone.
bool RemovalIsOurs(const char* installedVersion, const char* packageVersion);

}  // namespace msi
