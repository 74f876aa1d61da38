#include "msi_outcome.h"

#include <cstring>

namespace msi {

Outcome OutcomeOf(uint32_t code, uint32_t waitedMs) {
  switch (code) {
    case 0:
      return Outcome::kSucceeded;
    case 3010:
      return Outcome::kSucceededAfterRestart;
    case 1602:
      return Outcome::kCancelled;
    case 1618:
      // Another try only when its pause still ends within the bound.
      return waitedMs <= kBusyBoundMs && kBusyBoundMs - waitedMs >= kBusyPauseMs ? Outcome::kTryAgain
                                                                                  : Outcome::kFailed;
    default:
      return Outcome::kFailed;
  }
}

uint32_t ActionResult(Outcome outcome) {
  switch (outcome) {
    case Outcome::kSucceeded:
    case Outcome::kSucceededAfterRestart:
      return 0;
    case Outcome::kCancelled:
      return 1602;
    case Outcome::kFailed:
    case Outcome::kTryAgain:
      break;
  }
  return 1603;
}

const char* DescribeBootstrapCode(uint32_t code) {
  switch (code) {
    case 0:
      return "finished";
    case 3010:
      return "finished; a restart completes it";
    case 1602:
      return "cancelled";
    case 1603:
      return "failed (the record in %windir%\\Logs\\Vantor says why)";
    case 1618:
      return "another installation is running";
    case 1620:
      return "a package of the program is damaged";
    default:
      return "an unknown code";
  }
}

bool RemovalIsOurs(const char* installedVersion, const char* packageVersion) {
  return installedVersion && packageVersion && *packageVersion && std::strcmp(installedVersion, packageVersion) == 0;
}

}  // namespace msi
