// The removal of the installed suite that nobody is asked about ("-uninstall -s"), for management
// tools and scripts: no window of this program, the suite's uninstaller run hidden and its windows
// answered, and an exit status that says whether the suite is gone.
#pragma once

#include "app/exit_codes.h"

SetupResult RemoveInstalledSuiteUnasked();
