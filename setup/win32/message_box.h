// Message boxes that nobody can miss.
#pragma once

#include <windows.h>

namespace win32 {

// A message box without an owner that stands on top of every window and comes to the front, modal
// on the calling thread. MB_TOPMOST alone is not enough everywhere (Wine ignores it), so the box is
// also raised as it is activated.
int TopmostMessageBox(const char* text, const char* caption, UINT type);

}  // namespace win32
