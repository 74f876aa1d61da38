// An icon of the program in the notification area, with its tip and balloons; taken away when its
// owner goes.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <string>

namespace win32 {

class NotifyIcon {
 public:
  NotifyIcon() = default;
  ~NotifyIcon() { Remove(); }
  NotifyIcon(const NotifyIcon&) = delete;
  NotifyIcon& operator=(const NotifyIcon&) = delete;

  // Shows the icon for window, which gets callback_message for clicks on it. False when the
  // notification area took none (there may be none at all).
  bool Add(HWND window, UINT id, UINT callback_message, HICON icon, const std::string& tip);
  bool shown() const { return shown_; }
  // A balloon over the icon, asking for timeout_ms (the system may keep it longer).
  void ShowBalloon(const std::string& title, const std::string& text, UINT timeout_ms);
  // How long the last balloon has been shown; 0 when none was.
  ULONGLONG BalloonShownForMs() const;
  void Remove();

 private:
  NOTIFYICONDATAW data_{};
  bool shown_ = false;
  ULONGLONG balloon_shown_at_ = 0;
};

// How long a balloon that asks for asked_ms stays: that, or the system's time for notifications
// where that is longer (from Windows Vista on the system decides how long a balloon shows, 5 s
// unless the user changed it, and a balloon whose icon goes earlier is cut short).
ULONGLONG BalloonReadingTimeMs(UINT asked_ms);

}  // namespace win32
