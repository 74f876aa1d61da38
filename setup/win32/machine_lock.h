// One copy of a program per machine, whatever the session: a person's installation in session 1 and
// a management tool's in session 0 never run over the same files at once.
//
// The lock is a mutex in the global namespace, made owned by the Administrators group and open to
// SYSTEM and administrators alone. Any user can make an object of that name first, so an existing
// one counts only when SYSTEM or the Administrators group owns it: what an ordinary user made can
// neither stop an installation nor be held by it. Behind the mutex, a file in the Windows folder
// held without sharing: only administrators can make a file there, so copies that both found the
// mutex taken by somebody else still exclude each other. The file stays there between runs.
#pragma once

#include <string>

#include "win32/owners.h"

namespace win32 {

enum class MachineLockState {
  kHeld,         // this process holds the lock
  kAnotherCopy,  // another copy of the program holds it; nothing may be done
  kFailed,       // neither the mutex nor the file could be made
};

struct MachineLock {
  MachineLockState state = MachineLockState::kFailed;
  UniqueHandle mutex;  // empty when the name was taken by a program that does not count
  UniqueFile file;     // empty where the Windows folder cannot be written
  std::string note;    // for the run's record: what did not count or could not be made; "" when all went well
};

// Takes the machine-wide lock called name (letters and digits: "VANTORSETUP"), which is held as long
// as the returned value lives.
MachineLock TakeMachineLock(const char* name);

// The global mutex's full name and the lock file's path for name.
std::string MachineLockMutexName(const char* name);
std::string MachineLockFilePath(const char* name);

}  // namespace win32
