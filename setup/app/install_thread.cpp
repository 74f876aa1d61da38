#include "app/install_thread.h"

#include <cstdint>

#include "system/setup_log.h"

WorkerEnd RunRecordedSequence(WizardOps& ops) {
  const std::uint64_t began = SetupLogElapsedMs();
  std::uint64_t waitedBefore[kSetupWaitKinds] = {};
  for (int kind = 0; kind < kSetupWaitKinds; ++kind) waitedBefore[kind] = SetupLogWaitedMs(static_cast<SetupWait>(kind));
  WorkerEnd end;
  try {
    end.outcome = RunInstallSequence(ops);
  } catch (...) {
    // Out of memory or worse: the run cannot go on, and an unattended run must not wait forever for
    // a finished page that will not come.
    end.unexpected = true;
  }
  std::uint64_t waited[kSetupWaitKinds] = {};
  std::uint64_t allWaits = 0;
  for (int kind = 0; kind < kSetupWaitKinds; ++kind) {
    waited[kind] = SetupLogWaitedMs(static_cast<SetupWait>(kind)) - waitedBefore[kind];
    allWaits += waited[kind];
  }
  const std::uint64_t took = SetupLogElapsedMs() - began;
  SetupLog("the installation %s after %s s: %s s waiting for outside programs, %s s in set pauses, %s s for answers, "
           "%s s of its own work",
           end.unexpected ? "failed unexpectedly" : DescribeInstallEnd(end.outcome.end), SetupLogSeconds(took).c_str(),
           SetupLogSeconds(waited[static_cast<int>(SetupWait::kOutsideProgram)]).c_str(),
           SetupLogSeconds(waited[static_cast<int>(SetupWait::kPause)]).c_str(),
           SetupLogSeconds(waited[static_cast<int>(SetupWait::kPerson)]).c_str(),
           SetupLogSeconds(took > allWaits ? took - allWaits : 0).c_str());
  return end;
}

bool InstallThread::Start(WizardOps& ops, HWND window, UINT ended_message) {
  if (thread_) return false;
  ops_ = &ops;
  window_ = window;
  ended_message_ = ended_message;
  thread_.reset(::CreateThread(nullptr, 0, Main, this, 0, nullptr));
  return static_cast<bool>(thread_);
}

DWORD WINAPI InstallThread::Main(LPVOID self) {
  auto* thread = static_cast<InstallThread*>(self);
  WorkerEnd end = RunRecordedSequence(*thread->ops_);
  {
    std::lock_guard<std::mutex> lock(thread->lock_);
    thread->end_ = std::move(end);
  }
  ::PostMessageW(thread->window_, thread->ended_message_, 0, 0);
  return 0;
}

WorkerEnd InstallThread::End() const {
  std::lock_guard<std::mutex> lock(lock_);
  return end_;
}

void InstallThread::WaitHandlingMessages() {
  if (!thread_) return;
  HANDLE worker = thread_.get();
  for (;;) {
    const DWORD r = ::MsgWaitForMultipleObjects(1, &worker, FALSE, INFINITE, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0 || r == WAIT_FAILED) break;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
}

void InstallThread::Wait() {
  if (thread_) ::WaitForSingleObject(thread_.get(), INFINITE);
}
