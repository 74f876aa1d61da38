// The USB-key makers' driver steps of the install sequence. Each maker's step runs only when its
// program is present (Feitian's always); the sequence sets the progress value either way.
#pragma once

#include "engine/install_run.h"

// Whether the driver installer's exit code says that a restart completes its work: the code carries
// counts of drivers in its low bytes, a failure flag in its top bit and the restart flag below it.
inline bool DriverInstallerAsksForRestart(unsigned long exitCode) { return (exitCode & 0x40000000ul) != 0; }

// True when the machine runs 64-bit Windows (also for a 32-bit program on it).
bool IsSystem64Bit();

bool WatchdataPresent(const InstallRun& run);  // "KeyDeviceSer.exe" in the system folder
bool HengbaoPresent(const InstallRun& run);    // "Vista98setup.exe" in the install folder
bool MinghuaPresent(const InstallRun& run);    // "mhDrv35.EXE" in the install folder
bool ZhongchaoPresent(const InstallRun& run);  // "InstDrvZc.exe" in the install folder

StepResult InstallWatchdataDrivers(InstallRun& run);
StepResult InstallFeitianDriver(InstallRun& run);
StepResult InstallHengbaoDrivers(InstallRun& run);
StepResult InstallMinghuaDriver(InstallRun& run);
StepResult InstallZhongchaoDriver(InstallRun& run);
