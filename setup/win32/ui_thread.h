// Work of another thread run on the interface thread. The calls travel through a message-only window
// of their own and are handled by whatever message loop runs on the interface thread (the dialog's,
// a message box's), in the order they were posted among that thread's other posted messages.
#pragma once

#include <windows.h>

#include <functional>

#include "win32/owners.h"

namespace win32 {

class UiThreadCalls {
 public:
  // On the interface thread. before_each runs there before each call from another thread.
  explicit UiThreadCalls(std::function<void()> before_each = {});
  ~UiThreadCalls();
  UiThreadCalls(const UiThreadCalls&) = delete;
  UiThreadCalls& operator=(const UiThreadCalls&) = delete;

  // Runs f on the interface thread and waits until it has run: directly when called there, else
  // posted (never sent: work inside a sent message may not call out through COM). False when f did
  // not run because the calls are closed. One other thread calls at a time.
  bool Run(const std::function<void()>& f);
  // On the interface thread: no call runs from now on, and a caller waiting is let go at once.
  void Close();
  bool OnInterfaceThread() const { return ::GetCurrentThreadId() == thread_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  const DWORD thread_;
  std::function<void()> before_each_;
  UniqueHandle done_;    // a posted call has run
  UniqueHandle closed_;  // Close was called: nothing posted will run
  UniqueWindow window_;
};

}  // namespace win32
