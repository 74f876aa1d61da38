#include "app/removal_run.h"

#include "engine/registration.h"
#include "legacy/legacy_removal.h"
#include "system/setup_log.h"

SetupResult RemoveInstalledSuiteUnasked() {
  SetupLog("removal started: no one is asked");
  const SuiteRemoval removal = RemoveInstalledSuite(kSuiteUninstallKey);
  switch (removal.end) {
    case SuiteRemovalEnd::kNothingInstalled:
      return kResultNothingToRemove;
    case SuiteRemovalEnd::kRemoved:
      SetupLog("the suite is removed: its uninstall entry and files are gone");
      return kResultRemoved;
    case SuiteRemovalEnd::kRemovedAtNextStart:
      SetupLog("the suite is removed but for %s", removal.left.c_str());
      return kResultRemovedAtRestart;
    case SuiteRemovalEnd::kLeftBehind:
      break;
  }
  SetupLog("the suite is not removed: left are %s", removal.left.c_str());
  return kResultNotRemoved;
}
