#include "win32/message_box.h"

#include "win32/owners.h"

namespace win32 {

namespace {

// Per thread: each message box is modal on its own thread and hooked there.
thread_local HHOOK t_raise_hook = nullptr;

LRESULT CALLBACK RaiseOnActivate(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE) {
    HWND box = reinterpret_cast<HWND>(wparam);
    ::SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  return ::CallNextHookEx(t_raise_hook, code, wparam, lparam);
}

}  // namespace

int TopmostMessageBox(const char* text, const char* caption, UINT type) {
  // The first window the box's thread activates is the box itself; every later activation on this
  // thread while it is up belongs to it too.
  UniqueHook hook(::SetWindowsHookExW(WH_CBT, RaiseOnActivate, nullptr, ::GetCurrentThreadId()));
  HHOOK outer = t_raise_hook;
  t_raise_hook = hook.get();
  int answer = ::MessageBoxA(nullptr, text, caption, type | MB_TOPMOST | MB_SETFOREGROUND);
  t_raise_hook = outer;
  return answer;
}

}  // namespace win32
