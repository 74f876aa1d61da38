// The installed suite's shortcuts for all users.
#pragma once

#include <string>

// The desktop (when onDesktop) and Start-menu shortcuts of the installed suite.
void CreateShortcuts(const std::string& installFolder, bool onDesktop);
