// The installed suite's shortcuts for all users.
#pragma once

#include <string>

// The Start-menu shortcuts of the installed suite in the "ZEVA" folder of the common programs
// folder, and its desktop shortcuts on the common desktop when onDesktop. installFolder is narrow
// (code page 936) and may end with a backslash. A shortcut that cannot be made is passed over; the
// process's current directory is left as it was. Calls COM on the calling thread.
void CreateShortcuts(const std::string& installFolder, bool onDesktop);

// Writes the shell link linkPath (an existing file is replaced) that starts target in target's own
// folder. Both are narrow paths; one that does not fit a 260-byte path buffer is refused. True only
// when the link file was saved.
[[nodiscard]] bool CreateShellLink(const std::string& linkPath, const std::string& target);

// Tells the shell that the link at path was created and that its folder changed.
void NotifyShellOfLink(const std::string& path);
