#include "app/status_box.h"

#include <commctrl.h>

#include "text/setup_text.h"
#include "win32/wide_text.h"

namespace {

constexpr ULONGLONG kFrameMs = 16;

}  // namespace

void StatusBox::Attach(HWND dialog, HWND box, HWND progress) {
  dialog_ = dialog;
  box_ = box;
  progress_ = progress;
  ui_thread_ = ::GetCurrentThreadId();
  // The box holds more than an edit control takes by default.
  ::SendMessageW(box_, EM_SETLIMITTEXT, 0, 0);
}

void StatusBox::AddLine(const std::string& line) {
  if (!frozen_) Arrived(feed_.AddLine(line));
}

void StatusBox::SetProgress(int percent) {
  if (!frozen_) Arrived(feed_.SetProgress(percent));
}

void StatusBox::Arrived(bool tell) {
  if (::GetCurrentThreadId() == ui_thread_) {
    ShowNow();
  } else if (tell && dialog_) {
    ::PostMessageW(dialog_, kMsgArrived, 0, 0);
  }
}

// Each filling costs the box a layout and the system a round of window requests (about twenty under
// Wine), while the files' lines come every few milliseconds. What comes within a frame waits for the
// frame's end and goes in at once; nothing a person could see is lost, and the worker is never held
// up.
void StatusBox::ShowWithinFrame() {
  const ULONGLONG now = ::GetTickCount64();
  if (now - shown_at_ >= kFrameMs) {
    ShowNow();
  } else if (!frame_timer_) {
    frame_timer_ = ::SetTimer(dialog_, kFrameTimer, static_cast<UINT>(kFrameMs - (now - shown_at_)), nullptr) != 0;
    if (!frame_timer_) ShowNow();
  }
}

void StatusBox::ShowNow() {
  if (frame_timer_) {
    ::KillTimer(dialog_, kFrameTimer);
    frame_timer_ = false;
  }
  shown_at_ = ::GetTickCount64();
  const StatusFeed::Taken taken = feed_.Take();
  if (frozen_ || !box_) return;
  if (!taken.lines.empty()) {
    // The new text is composed from what the box holds, a line at a time, each time kept to what
    // ComposeStatusText keeps (the box's last 60,000 bytes).
    std::string composed = text_;
    std::size_t added = 0;
    for (const std::string& line : taken.lines) {
      composed = ComposeStatusText(line, composed);
      added += line.size() + 2;
    }
    if (composed.size() == text_.size() + added) {
      // Nothing was cut: the new lines go in at the top and the rest stays, which the edit control
      // does in far less time than taking the whole text anew.
      const std::wstring head = win32::Wide(composed.substr(0, added));
      ::SendMessageW(box_, EM_SETSEL, 0, 0);
      ::SendMessageW(box_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(head.c_str()));
    } else {
      ::SetWindowTextW(box_, win32::Wide(composed).c_str());
    }
    text_ = std::move(composed);
  }
  if (taken.progress >= 0) {
    ::SendMessageW(progress_, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    ::SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(taken.progress), 0);
  }
  // Painted now: while the worker keeps handing lines over, the queue is seldom empty long enough for
  // the box's own WM_PAINT to come.
  ::UpdateWindow(box_);
}
