// The exit status a run of the setup program earned (the codes are in app/exit_codes.h).
#pragma once

#include "app/exit_codes.h"
#include "app/install_thread.h"

// The status of a run that was not cancelled: how its worker ended, and whether the run reached
// the finished page (a wizard that ends before it has failed, whatever the worker said).
SetupResult ResultOf(const WorkerEnd& end, bool finished);
