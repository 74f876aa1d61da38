// Message boxes that nobody can miss.
#pragma once

#include <windows.h>

namespace win32 {

// A message box without an owner that stands on top of every window and comes to the front, modal
// on the calling thread. MB_TOPMOST alone is not enough everywhere (Wine ignores it), so the box is
// also raised as it is activated.
int TopmostMessageBox(const char* text, const char* caption, UINT type);

}  // namespace win32

namespace win32 {

// While it lives, calls answer on the constructing thread once after_ms have passed, when that
// thread's message loop runs by then (a message box's or a modal dialog's own loop does). For the
// windows of an unattended run, which answer themselves when nobody has.
class AnswerLater {
 public:
  AnswerLater(unsigned after_ms, void (*answer)(void* context), void* context);
  ~AnswerLater();
  AnswerLater(const AnswerLater&) = delete;
  AnswerLater& operator=(const AnswerLater&) = delete;
  // Whether answer was called.
  bool answered() const { return answered_; }

 private:
  static void CALLBACK Fire(HWND, UINT, UINT_PTR id, DWORD);
  UINT_PTR timer_ = 0;
  void (*answer_)(void*);
  void* context_;
  bool answered_ = false;
  AnswerLater* outer_ = nullptr;
};

// A message box as MessageBox (owner, text, caption, type) shows it, or as TopmostMessageBox when
// owner is null; after after_ms (0: never) it answers itself with button. *answered_itself says
// whether it did. The box is known by its handle from the moment it is made, whatever its caption.
int MessageBoxAnsweringItself(HWND owner, const char* text, const char* caption, UINT type, unsigned after_ms,
                              int button, bool* answered_itself);

// The button a box was answered with as its caption reads on the system of the boxes' language, for
// the record: "\"确定\"", "\"是\""..., or what a 0 (no box) or another button means.
const char* DescribeButton(int id);

}  // namespace win32
