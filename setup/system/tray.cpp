#include "system/tray.h"

void SweepTrayToolbar(HWND toolbar) {
  RECT client = {};
  if (!::GetClientRect(toolbar, &client)) return;
  const int width = client.right;
  const int height = client.bottom;
  if (width > kTraySweepMaxSize || height > kTraySweepMaxSize) return;
  for (int x = 1; x <= width - 2; ++x) {
    for (int y = 1; y <= height - 1; ++y) {
      DWORD_PTR result = 0;
      if (!::SendMessageTimeoutA(toolbar, WM_MOUSEMOVE, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG,
                                 kTraySweepMessageTimeoutMs, &result)) {
        return;
      }
    }
  }
}

void RefreshTrayIconsBelow(HWND taskbar) {
  if (!taskbar) return;
  HWND notify = ::FindWindowExA(taskbar, nullptr, "TrayNotifyWnd", nullptr);
  if (!notify) return;
  if (HWND icons = ::FindWindowExA(notify, nullptr, "ToolbarWindow32", nullptr)) SweepTrayToolbar(icons);
  if (HWND pager = ::FindWindowExA(notify, nullptr, "SysPager", nullptr)) {
    if (HWND icons = ::FindWindowExA(pager, nullptr, "ToolbarWindow32", nullptr)) SweepTrayToolbar(icons);
  }
}

void RefreshTrayIcons() { RefreshTrayIconsBelow(::FindWindowA("Shell_TrayWnd", nullptr)); }
