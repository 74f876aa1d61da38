// Starting a program by its full path. The installer runs elevated, often as SYSTEM: a program is
// started with CreateProcessW and never through the shell, whose associations and handlers for a
// file can come from the person's own profile, and never looked for along the Path.
#pragma once

#include <windows.h>

#include <string>

#include "win32/owners.h"

namespace win32 {

struct StartedProcess {
  UniqueHandle process;  // empty when it did not start
  DWORD error = ERROR_SUCCESS;
};

// Starts program (a full path) with parameters as the rest of its command line, in folder (its
// working folder; empty for this program's own), its first window shown as show says (SW_...).
// The command line is the program's path in quotes, then the parameters. Handles are not passed
// on; a parameter text that does not fit a command line (32767 units) is refused with
// ERROR_FILENAME_EXCED_RANGE. The program gets this program's environment but for its Path, which
// is ProgramPath(program): a folder on the machine Path that others may write lends it nothing.
StartedProcess StartProgram(const std::wstring& program, const std::wstring& parameters, const std::wstring& folder,
                            int show);

// The Path a started program gets: the system folder, the Windows folder and the system folder's
// "Wbem", and the folder given to SetOwnProgramsFolder when program lies inside it.
std::wstring ProgramPath(const std::wstring& program);

// The folder whose programs also find the libraries in it along their Path: the install folder, once
// it is closed to others. Empty for none.
void SetOwnProgramsFolder(const std::wstring& folder);

// A program started with the token of the desktop's shell (the person's Explorer), as the person
// would start it from there: never with this program's elevated rights. Where the desktop has no
// shell, the shell runs in another session or its token cannot be had, nothing is started: error
// says why (ERROR_NOT_FOUND: no shell) and shell names the shell's process when one was found.
struct StartedAsDesktopUser {
  StartedProcess started;
  DWORD shell = 0;
};
StartedAsDesktopUser StartAsDesktopUser(const std::wstring& program, const std::wstring& parameters,
                                        const std::wstring& folder, int show);

}  // namespace win32
