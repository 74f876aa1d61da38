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
      if (!::SendMessageTimeoutW(toolbar, WM_MOUSEMOVE, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG,
                                 kTraySweepMessageTimeoutMs, &result)) {
        return;
      }
    }
  }
}

void RefreshTrayIconsBelow(HWND taskbar) {
  if (!taskbar) return;
  HWND notify = ::FindWindowExW(taskbar, nullptr, L"TrayNotifyWnd", nullptr);
  if (!notify) return;
  if (HWND icons = ::FindWindowExW(notify, nullptr, L"ToolbarWindow32", nullptr)) SweepTrayToolbar(icons);
  if (HWND pager = ::FindWindowExW(notify, nullptr, L"SysPager", nullptr)) {
    if (HWND icons = ::FindWindowExW(pager, nullptr, L"ToolbarWindow32", nullptr)) SweepTrayToolbar(icons);
  }
}

void RefreshTrayIcons() { RefreshTrayIconsBelow(::FindWindowW(L"Shell_TrayWnd", nullptr)); }
