#include "win32/notify_icon.h"

#include <cstring>

#include "win32/wide_text.h"

namespace win32 {

namespace {

// The full record, as the notification area of every supported Windows takes it.
static_assert(sizeof(void*) != 4 || sizeof(NOTIFYICONDATAW) == 956, "NOTIFYICONDATAW of 956 bytes");

// Copies text into a fixed field of the notification record, cut at a character boundary.
template <std::size_t N>
void CopyField(wchar_t (&field)[N], const std::string& text) {
  const std::wstring wide = Wide(text);
  std::size_t keep = wide.size() < N - 1 ? wide.size() : N - 1;
  // Never leave half of a surrogate pair at the end.
  if (keep > 0 && keep < wide.size() && wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF) --keep;
  std::memcpy(field, wide.data(), keep * sizeof(wchar_t));
  field[keep] = L'\0';
}

}  // namespace

bool NotifyIcon::Add(HWND window, UINT id, UINT callback_message, HICON icon, const std::string& tip) {
  Remove();
  data_ = NOTIFYICONDATAW{};
  data_.cbSize = sizeof data_;
  data_.hWnd = window;
  data_.uID = id;
  data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data_.uCallbackMessage = callback_message;
  data_.hIcon = icon;
  CopyField(data_.szTip, tip);
  shown_ = ::Shell_NotifyIconW(NIM_ADD, &data_) != FALSE;
  return shown_;
}

void NotifyIcon::ShowBalloon(const std::string& title, const std::string& text, UINT timeout_ms) {
  if (!shown_) return;
  data_.uFlags = NIF_INFO;
  data_.uTimeout = timeout_ms;
  data_.dwInfoFlags = NIIF_NONE;
  CopyField(data_.szInfo, text);
  CopyField(data_.szInfoTitle, title);
  ::Shell_NotifyIconW(NIM_MODIFY, &data_);
  balloon_shown_at_ = ::GetTickCount64();
}

ULONGLONG NotifyIcon::BalloonShownForMs() const {
  return balloon_shown_at_ == 0 ? 0 : ::GetTickCount64() - balloon_shown_at_;
}

void NotifyIcon::Remove() {
  if (!shown_) return;
  ::Shell_NotifyIconW(NIM_DELETE, &data_);
  shown_ = false;
}

ULONGLONG BalloonReadingTimeMs(UINT asked_ms) {
  ULONG seconds = 0;
  if (::SystemParametersInfoW(SPI_GETMESSAGEDURATION, 0, &seconds, 0) && seconds * 1000ull > asked_ms) {
    return seconds * 1000ull;
  }
  return asked_ms;
}

}  // namespace win32
