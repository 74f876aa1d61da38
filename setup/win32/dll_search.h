// Where the setup programs load libraries from. Both run elevated from folders that programs of the
// user can write to (the temporary folder above all), so a library of a system name placed there
// must never be loaded in place of the system's.
#pragma once

#include <windows.h>

namespace win32 {

// Takes the program's own folder and the current folder out of the library search, first thing in
// the program: libraries come from the system folder only. On Windows 7 SP1 without update
// KB2533623, which brings SetDefaultDllDirectories, only the current folder can be taken out.
void LoadLibrariesOnlyFromTheSystem();

// Loads the library at `path` (a full path) with the libraries it needs from its own folder or the
// system folder, nowhere else. nullptr when it cannot be loaded.
HMODULE LoadLibraryWithItsFolder(const char* path);

}  // namespace win32
