// Clearing the notification area of the icons of programs that have ended: the shell drops such an
// icon only when the mouse passes over it, so the pointer's path over the icons is played to them.
#pragma once

#include <windows.h>

// Each message to a toolbar waits at most this long; a toolbar that does not answer in time (a hung
// shell) is left at once, so the sweep never hangs the installer.
inline constexpr UINT kTraySweepMessageTimeoutMs = 100;
// Toolbars with a client area wider or taller than this are not swept.
inline constexpr int kTraySweepMaxSize = 500;

// Sweeps the icon toolbars of the shell's notification area ("Shell_TrayWnd", "TrayNotifyWnd" below
// it, "SysPager" below that): the first "ToolbarWindow32" of the notification area and the first of
// the pager. Missing windows are skipped.
void RefreshTrayIcons();
// The same below a given taskbar window instead of the one FindWindow finds.
void RefreshTrayIconsBelow(HWND taskbar);

// Sends toolbar WM_MOUSEMOVE (no keys) at every x from 1 to width - 2 and, for each x, every y from 1
// to height - 1 of its client area, column by column; nothing when the client area cannot be read
// or is larger than kTraySweepMaxSize either way. Stops at the first message that fails or takes
// longer than kTraySweepMessageTimeoutMs.
void SweepTrayToolbar(HWND toolbar);
