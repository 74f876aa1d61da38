#include "legacy/shortcuts.h"

void CreateShortcuts(const std::string&, bool) {}
