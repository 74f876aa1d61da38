#include "legacy/legacy_removal.h"

void RemoveLegacyProducts(bool) {}
