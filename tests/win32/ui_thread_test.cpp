// Work of a worker thread run on the interface thread: in order, after the interface thread's own
// step before each call, and never once the calls are closed, however the worker waits.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "win32/ui_thread.h"

namespace {

// Handles the calling thread's messages until done() is true.
template <typename Done>
void HandleMessagesUntil(Done done) {
  while (!done()) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
}

TEST(UiThreadCalls, RunOnTheInterfaceThreadInOrderAfterItsOwnStep) {
  std::string trace;
  win32::UiThreadCalls calls([&trace] { trace += "["; });
  const DWORD ui = ::GetCurrentThreadId();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (char c : std::string("abc")) {
      EXPECT_TRUE(calls.Run([&, c] {
        EXPECT_EQ(::GetCurrentThreadId(), ui);
        trace += c;
      }));
    }
    done = true;
  });
  HandleMessagesUntil([&] { return done.load(); });
  worker.join();
  EXPECT_EQ(trace, "[a[b[c");
  // On the interface thread itself a call runs at once, without the step.
  EXPECT_TRUE(calls.Run([&trace] { trace += "d"; }));
  EXPECT_EQ(trace, "[a[b[cd");
}

TEST(UiThreadCalls, ClosingLetsAWaitingCallerGoAndRunsNothingPosted) {
  win32::UiThreadCalls calls;
  std::atomic<bool> ran{false}, returned{false}, result{true};
  std::thread worker([&] {
    // Posted, and never handled: the interface thread handles no message before it closes.
    result = calls.Run([&ran] { ran = true; });
    returned = true;
  });
  // The worker has posted once its call is in this thread's queue.
  const ULONGLONG give_up = ::GetTickCount64() + 10000;
  MSG msg;
  while (!returned && !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && ::GetTickCount64() < give_up) {
    ::SwitchToThread();
  }
  EXPECT_FALSE(returned) << "the call returned without being handled";
  calls.Close();
  worker.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(result);
  // What was posted before the close is dropped with the calls' window.
  HandleMessagesUntil([] {
    MSG msg;
    return !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  });
  EXPECT_FALSE(ran);
  // And a call after the close does not wait at all.
  std::thread late([&] { EXPECT_FALSE(calls.Run([&ran] { ran = true; })); });
  late.join();
  EXPECT_FALSE(ran);
}

}  // namespace
