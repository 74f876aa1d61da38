// The installed suite's shortcuts for all users.
#pragma once

#include <optional>
#include <string>

#include "system/system_result.h"

// What making the shortcuts asks of the system; tests give a desk of their own.
class ShortcutDesk {
 public:
  virtual ~ShortcutDesk() = default;
  // A shell folder of all users (a CSIDL_ value) with a backslash at its end, or nothing when the
  // system has none.
  virtual std::optional<std::string> CommonFolder(int csidl) = 0;
  // Makes the folder; an existing one is kept.
  virtual void MakeFolder(const std::string& path) = 0;
  // CreateShellLink.
  virtual SystemResult MakeLink(const std::string& linkPath, const std::string& target) = 0;
  // NotifyShellOfLink.
  virtual void Notify(const std::string& linkPath) = 0;
  // Deletes the link file at linkPath when there is one (never a folder, nor what a link of the
  // file system points to).
  virtual void RemoveLink(const std::string& linkPath) = 0;
};

// The Start-menu shortcuts of the installed suite in the "ZEVA" folder of the common programs
// folder, and its desktop shortcuts on the common desktop when onDesktop. installFolder is the
// program's text and may end with a backslash. A shortcut that cannot be made is passed over (the record says why); the
// process's current directory is left as it was. Calls COM on the calling thread.
// A link of the same name in the form an earlier installation built the ANSI way left on a machine
// whose code page is not 936 is removed beside each link made, so that the folder shows one of each.
// Each group made (the desktop's only when asked for) is announced to the shell by its last link,
// whether or not its links could be made: where the system has no such folder, by the link's path
// under an empty folder text, so that the shell still gets its flush.
void CreateShortcuts(const std::string& installFolder, bool onDesktop);

// Whether the desktop shortcuts are made: yes, unless an earlier installation of the suite is there
// and its desktop link to the client was taken away (the person's earlier choice).
bool DesktopShortcutWanted();
void CreateShortcuts(ShortcutDesk& desk, const std::string& installFolder, bool onDesktop);

// Writes the shell link linkPath (an existing file is replaced) that starts target in target's own
// folder. Both are paths in the program's text; one that does not fit a path buffer of 260 UTF-16
// units with its NUL is refused. Done only when the link file was saved; otherwise the call that
// failed and its HRESULT.
SystemResult CreateShellLink(const std::string& linkPath, const std::string& target);

// Tells the shell that the link at path was created and that its folder changed.
void NotifyShellOfLink(const std::string& path);
