// The install worker's lifetime: its sequence run whatever it throws, the record's line on how it
// ended, and, for the wizard, the thread it runs on.
#pragma once

#include <windows.h>

#include <mutex>

#include "engine/install_worker.h"
#include "engine/wizard_ops.h"
#include "win32/owners.h"

// How the sequence ended.
struct WorkerEnd {
  InstallOutcome outcome;
  bool unexpected = false;  // it threw: out of memory or worse, and the run cannot go on
  bool Finished() const { return !unexpected && outcome.end == InstallEnd::kFinished; }
};

// Runs the sequence on the calling thread and writes the record's line on how it ended and where
// its time went.
WorkerEnd RunRecordedSequence(WizardOps& ops);

// The wizard's worker: the sequence on a thread of its own.
class InstallThread {
 public:
  InstallThread() = default;
  // Waits for the worker, which uses the wizard until it returns.
  ~InstallThread() { Wait(); }
  InstallThread(const InstallThread&) = delete;
  InstallThread& operator=(const InstallThread&) = delete;

  // Starts the worker; once it has ended, ended_message is posted to window. False when it could
  // not be started.
  bool Start(WizardOps& ops, HWND window, UINT ended_message);
  bool started() const { return static_cast<bool>(thread_); }
  // How the worker ended, once ended_message came.
  WorkerEnd End() const;
  // Waits for the worker to end, handling the calling thread's messages meanwhile: the worker may
  // be waiting for work of that thread.
  void WaitHandlingMessages();
  // Waits for the worker to end.
  void Wait();

 private:
  static DWORD WINAPI Main(LPVOID self);

  WizardOps* ops_ = nullptr;
  HWND window_ = nullptr;
  UINT ended_message_ = 0;
  win32::UniqueHandle thread_;
  mutable std::mutex lock_;
  WorkerEnd end_;
};
