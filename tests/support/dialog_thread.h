// Runs a modal dialog on a thread of its own, as the install worker runs its dialogs, while the test
// thread plays the person in front of it.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "robot.h"

class DialogThread {
 public:
  // run builds the dialog and returns what DoModal returned; title finds its window (visible).
  DialogThread(std::function<INT_PTR()> run, const std::wstring& title, int end_button)
      : end_button_(end_button), title_(title), thread_([this, run] {
          thread_id_ = ::GetCurrentThreadId();
          result_ = run();
          ended_ = true;
        }) {
    window_ = robot::FindTopWindow(title, ::GetCurrentProcessId(), 30000, robot::Visibility::kVisible);
  }
  // Ends a dialog that is still open with its end button (posted: it may be hidden), then waits. A
  // dialog whose window was not found in time (a test that gave up on it) is looked for once more,
  // and its thread told to quit when it has no window, so that a failed test never hangs here.
  ~DialogThread() {
    HWND window = window_ ? window_ : robot::FindTopWindow(title_, ::GetCurrentProcessId(), 10000);
    if (!ended_ && window) ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(end_button_, BN_CLICKED), 0);
    robot::WaitUntil([this] { return ended_.load(); }, 10000);
    while (!ended_) {
      if (DWORD id = thread_id_) ::PostThreadMessageW(id, WM_QUIT, 0, 0);
      ::Sleep(100);
    }
    thread_.join();
  }
  DialogThread(const DialogThread&) = delete;
  DialogThread& operator=(const DialogThread&) = delete;

  HWND window() const { return window_; }
  bool ended() const { return ended_; }
  INT_PTR result() const { return result_; }

 private:
  const int end_button_;
  const std::wstring title_;
  std::atomic<DWORD> thread_id_{0};
  std::atomic<bool> ended_{false};
  std::atomic<INT_PTR> result_{-2};
  std::thread thread_;
  HWND window_ = nullptr;
};
