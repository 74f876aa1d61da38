#include "legacy/legacy_pending.h"

void RemoveLegacyProducts(bool) {}

void CreateShortcuts(const std::string&, bool) {}
