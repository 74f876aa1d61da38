#include "dialogs/excuseme_dlg.h"

#include <string>

#include "res/resource.h"
#include "system/setup_log.h"
#include "text/setup_text.h"

static_assert(CExcusemeDlg::kMaxMinutes == kMaxDeferralMinutes, "one cap for the field and its reading");

namespace {

win32::UniqueIcon LoadAppIcon(int size) {
  return win32::UniqueIcon(static_cast<HICON>(
      ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, size, size, 0)));
}

}  // namespace

CExcusemeDlg::CExcusemeDlg(ProcessOps& processes, DeferralClock& clock)
    : processes_(processes),
      clock_(clock),
      big_icon_(LoadAppIcon(::GetSystemMetrics(SM_CXICON))),
      small_icon_(LoadAppIcon(::GetSystemMetrics(SM_CXSMICON))) {}

BOOL CExcusemeDlg::OnInitDialog() {
  ::SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon_.get()));
  ::SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_.get()));
  ::SetDlgItemInt(hwnd(), IDC_MINUTES, 10, TRUE);
  m_deadline = 0;
  ::SetTimer(hwnd(), 0, kTimerPeriodMs, nullptr);
  return TRUE;
}

int CExcusemeDlg::Minutes() const {
  // Read as text: GetDlgItemInt reads a number too large for an int as 0, which would let the
  // update go on at once instead of waiting the longest time.
  return ParseDeferralMinutes(ItemText(IDC_MINUTES));
}

void CExcusemeDlg::OnTimer(UINT_PTR) {
  if (Minutes() == kMaxMinutes && ItemText(IDC_MINUTES) != std::to_string(kMaxMinutes)) {
    ::SetDlgItemInt(hwnd(), IDC_MINUTES, kMaxMinutes, TRUE);
  }
  if (m_deadline > 0 && clock_.Now() >= m_deadline) {
    SetupLog("the update goes on: the time it was put off for has passed");
    End(IDOK);
    return;
  }
  if (processes_.IsProcessRunning("update.exe")) {
    SetupLog("ending the suite's update program while the update waits");
    processes_.KillProcessesByName("update.exe");
  }
}

void CExcusemeDlg::OnOK() {
  SetupLog("the update goes on now: the person pressed \"立即更新\"");
  End(IDOK);
}

void CExcusemeDlg::AnswerForNobody() {
  SetupLog("the update goes on now: nobody answered");
  End(IDOK);
}

void CExcusemeDlg::OnCancel() {
  int minutes = Minutes();  // 0 to kMaxMinutes
  m_deadline = clock_.Now() + static_cast<std::int64_t>(minutes) * 60;
  SetupLog("the update is put off for %d minutes (\"推迟\")", minutes);
  ::ShowWindow(hwnd(), SW_HIDE);
}

bool CExcusemeDlg::OnClose() { return true; }
