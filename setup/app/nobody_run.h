// The installation where nobody can see a window: a service, a task run without a logged-on user, a
// management tool's run as SYSTEM in session 0. No wizard, notification-area icon, balloon, message
// box or dialog is made at all; the install worker's sequence runs on this thread, every question
// takes its unattended answer at once (system/questions.h), and the record says "no one to ask"
// with each answer.
#pragma once

#include <memory>

#include "app/exit_codes.h"

class PackageUnpacking;

// Runs the whole installation, finish actions included, and says how it ended. begun: the stores'
// decoding begun from the program's start (engine/prepare_packages.h), or null.
SetupResult InstallWithNobodyThere(std::unique_ptr<PackageUnpacking> begun);
