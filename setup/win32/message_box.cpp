#include "win32/message_box.h"

#include <cstring>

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

namespace {

// The innermost AnswerLater of this thread: timers of a thread are told apart by their id.
thread_local AnswerLater* t_answer_later = nullptr;

struct BoxToAnswer {
  const char* caption;
  int button;
};

BOOL CALLBACK PressIfTheBox(HWND window, LPARAM lparam) {
  const auto* box = reinterpret_cast<const BoxToAnswer*>(lparam);
  char title[256] = {};
  char kind[16] = {};
  ::GetClassNameA(window, kind, sizeof kind);
  ::GetWindowTextA(window, title, sizeof title);
  if (std::strcmp(kind, "#32770") != 0 || std::strcmp(title, box->caption) != 0) return TRUE;
  ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(box->button, BN_CLICKED), 0);
  return FALSE;
}

void PressTheBox(void* context) {
  ::EnumThreadWindows(::GetCurrentThreadId(), PressIfTheBox, reinterpret_cast<LPARAM>(context));
}

}  // namespace

AnswerLater::AnswerLater(unsigned after_ms, void (*answer)(void* context), void* context)
    : answer_(answer), context_(context), outer_(t_answer_later) {
  timer_ = ::SetTimer(nullptr, 0, after_ms, Fire);
  t_answer_later = this;
}

AnswerLater::~AnswerLater() {
  if (timer_) ::KillTimer(nullptr, timer_);
  t_answer_later = outer_;
}

void CALLBACK AnswerLater::Fire(HWND, UINT, UINT_PTR id, DWORD) {
  for (AnswerLater* later = t_answer_later; later; later = later->outer_) {
    if (later->timer_ != id) continue;
    ::KillTimer(nullptr, id);
    later->timer_ = 0;
    later->answered_ = true;
    later->answer_(later->context_);
    return;
  }
}

int MessageBoxAnsweringItself(HWND owner, const char* text, const char* caption, UINT type, unsigned after_ms,
                              int button, bool* answered_itself) {
  *answered_itself = false;
  if (after_ms == 0) return owner ? ::MessageBoxA(owner, text, caption, type) : TopmostMessageBox(text, caption, type);
  BoxToAnswer box = {caption, button};
  AnswerLater later(after_ms, PressTheBox, &box);
  const int answer = owner ? ::MessageBoxA(owner, text, caption, type) : TopmostMessageBox(text, caption, type);
  *answered_itself = later.answered();
  return answer;
}

}  // namespace win32
