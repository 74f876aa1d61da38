// Where the setup programs load libraries from. Both run elevated from folders that programs of the
// user can write to (the temporary folder above all), so a library of a system name placed there
// must never be loaded in place of the system's.
#pragma once

#include <windows.h>

namespace win32 {

// The two calls that narrow the library search of this process.
struct LibrarySearchCalls {
  // SetDefaultDllDirectories: nullptr where the system lacks it (Windows 7 SP1 without update
  // KB2533623).
  BOOL(WINAPI* set_default_directories)(DWORD);
  BOOL(WINAPI* set_dll_directory)(LPCWSTR);
};
// The system's, looked up at run time.
LibrarySearchCalls SystemLibrarySearchCalls();

// Takes the program's own folder and the current folder out of the library search, first thing in
// the program: libraries come from the system folder only. SetDefaultDllDirectories does it for
// this process alone. Only where the system lacks it is SetDllDirectory("") called, which takes
// out only the current folder, and which every program started afterwards inherits: those search
// their working folder no more.
void LoadLibrariesOnlyFromTheSystem(const LibrarySearchCalls& calls = SystemLibrarySearchCalls());

// Loads the library at `path` (a full path) with the libraries it needs from its own folder or the
// system folder, nowhere else. nullptr when it cannot be loaded.
HMODULE LoadLibraryWithItsFolder(const char* path);

}  // namespace win32
