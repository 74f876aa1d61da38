#include "app/exit_status.h"

SetupResult ResultOf(const WorkerEnd& end, bool finished) {
  if (end.unexpected) return kResultUnexpected;
  const InstallOutcome& outcome = end.outcome;
  if (outcome.end == InstallEnd::kDirectoryAccess) return kResultDirectoryAccess;
  if (outcome.end == InstallEnd::kInstallFolderNotPrivate) return kResultInstallFolderNotPrivate;
  if (!finished) return kResultUnexpected;
  if (outcome.damagedPackage) return kResultDamagedPackage;
  if (outcome.abandonedFile) return kResultFileAbandoned;
  if (outcome.restartNeeded) return kResultRestartNeeded;
  return kResultFinished;
}
