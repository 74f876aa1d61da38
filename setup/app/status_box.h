// The installing page's status box and progress bar, filled with what the worker hands over. The
// worker writes to a StatusFeed and goes on; the interface thread is told by one posted message and
// puts whatever has arrived into the controls, at most once a frame while lines keep coming.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "system/status_feed.h"

class StatusBox {
 public:
  // Posted to the dialog when something was handed over; its handler calls ShowWithinFrame.
  static constexpr UINT kMsgArrived = WM_APP + 3;
  // The dialog's timer for the end of a frame; its handler calls ShowNow.
  static constexpr UINT_PTR kFrameTimer = 2;

  // On the interface thread, once the dialog's controls exist.
  void Attach(HWND dialog, HWND box, HWND progress);

  // Any thread.
  void AddLine(const std::string& line);
  void SetProgress(int percent);
  // From now on nothing handed over is shown (a confirmed cancel).
  void Freeze() { frozen_ = true; }

  // Interface thread: what was handed over goes into the controls now.
  void ShowNow();
  // Interface thread: now, or at the end of the frame when the controls were filled within it.
  void ShowWithinFrame();

 private:
  void Arrived(bool tell);

  HWND dialog_ = nullptr;
  HWND box_ = nullptr;
  HWND progress_ = nullptr;
  DWORD ui_thread_ = 0;
  std::atomic<bool> frozen_{false};
  StatusFeed feed_;
  // What the box holds (it is read-only: only this puts text in it).
  std::string text_;
  ULONGLONG shown_at_ = 0;
  bool frame_timer_ = false;
};
