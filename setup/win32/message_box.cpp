#include "win32/message_box.h"

#include <cwchar>

#include "win32/owners.h"
#include "win32/wide_text.h"

namespace win32 {

namespace {

// What the hook of one box's call knows: the box, once made, and whether every window this thread
// activates while it is up is raised. Calls nest (a box whose thread shows another from a timer),
// so each knows the one it hides.
struct BoxCall {
  HHOOK hook = nullptr;
  bool raise = false;
  HWND box = nullptr;
  BoxCall* outer = nullptr;
};
thread_local BoxCall* t_box_call = nullptr;

LRESULT CALLBACK WatchTheBox(int code, WPARAM wparam, LPARAM lparam) {
  BoxCall* call = t_box_call;
  if (call && code == HCBT_CREATEWND && !call->box) {
    // The first top-level dialog window the call makes is its box.
    HWND window = reinterpret_cast<HWND>(wparam);
    const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lparam);
    wchar_t kind[16] = {};
    if (!(create->lpcs->style & WS_CHILD) && ::GetClassNameW(window, kind, 16) > 0 &&
        std::wcscmp(kind, L"#32770") == 0) {
      call->box = window;
    }
  }
  if (call && code == HCBT_ACTIVATE && call->raise) {
    ::SetWindowPos(reinterpret_cast<HWND>(wparam), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  return ::CallNextHookEx(call ? call->hook : nullptr, code, wparam, lparam);
}

// Shows the box with call watching it. Without an owner the box stands on top of every window; the
// first window the box's thread activates is the box itself, and every later activation on this
// thread while it is up belongs to it too.
int ShowBox(HWND owner, const char* text, const char* caption, UINT type, BoxCall* call) {
  UniqueHook hook(::SetWindowsHookExW(WH_CBT, WatchTheBox, nullptr, ::GetCurrentThreadId()));
  call->hook = hook.get();
  call->raise = owner == nullptr;
  call->outer = t_box_call;
  t_box_call = call;
  if (!owner) type |= MB_TOPMOST | MB_SETFOREGROUND;
  const int answer = ::MessageBoxW(owner, Wide(text).c_str(), Wide(caption).c_str(), type);
  t_box_call = call->outer;
  return answer;
}

}  // namespace

int TopmostMessageBox(const char* text, const char* caption, UINT type) {
  BoxCall call;
  return ShowBox(nullptr, text, caption, type, &call);
}

namespace {

// The innermost AnswerLater of this thread: timers of a thread are told apart by their id.
thread_local AnswerLater* t_answer_later = nullptr;

struct BoxToAnswer {
  BoxCall call;
  int button;
};

BOOL CALLBACK FindVisibleBox(HWND window, LPARAM found) {
  wchar_t kind[16] = {};
  if (!::IsWindowVisible(window) || ::GetClassNameW(window, kind, 16) <= 0 || std::wcscmp(kind, L"#32770") != 0) {
    return TRUE;
  }
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// The box is pressed by its handle: its title may not read back as it was given. Where the hook
// could not be set, the box is the dialog window its thread shows, the box being modal there.
void PressTheBox(void* context) {
  const auto* box = static_cast<const BoxToAnswer*>(context);
  HWND target = box->call.box;
  if (!target && !box->call.hook) {
    ::EnumThreadWindows(::GetCurrentThreadId(), FindVisibleBox, reinterpret_cast<LPARAM>(&target));
  }
  if (target && ::IsWindow(target)) ::PostMessageW(target, WM_COMMAND, MAKEWPARAM(box->button, BN_CLICKED), 0);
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
  BoxToAnswer box;
  box.button = button;
  if (after_ms == 0) return ShowBox(owner, text, caption, type, &box.call);
  AnswerLater later(after_ms, PressTheBox, &box);
  const int answer = ShowBox(owner, text, caption, type, &box.call);
  *answered_itself = later.answered();
  return answer;
}

const char* DescribeButton(int id) {
  switch (id) {
    case IDOK: return "\"确定\"";
    case IDCANCEL: return "\"取消\"";
    case IDYES: return "\"是\"";
    case IDNO: return "\"否\"";
    case 0: return "nothing (the box could not be shown)";
  }
  return "another button";
}

}  // namespace win32
