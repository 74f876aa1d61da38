#include "app/vantor_setup_dlg.h"

#include "app/exit_status.h"
#include "app/finish_actions.h"
#include "app/program_resources.h"
#include "engine/prepare_packages.h"
#include "legacy/shortcuts.h"
#include "res/resource.h"
#include "system/setup_log.h"
#include "text/setup_text.h"
#include "text/wizard_texts.h"
#include "win32/message_box.h"
#include "win32/wide_text.h"

namespace {

// Posted by the worker when it has ended.
constexpr UINT kMsgWorkerEnded = WM_APP + 2;
static_assert(kMsgWorkerEnded != StatusBox::kMsgArrived, "one meaning a message");
// The notification-area icon's messages.
constexpr UINT kMsgTrayIcon = WM_USER + 5;
constexpr UINT kTrayIconId = 128;
// Ends an unattended run once the finished balloon has been shown for its time.
constexpr UINT_PTR kTimerEndAfterBalloon = 1;
static_assert(kTimerEndAfterBalloon != StatusBox::kFrameTimer, "one meaning a timer");
constexpr UINT kFinishedBalloonMs = 2333;
constexpr UINT kInstallingBalloonMs = 99999;

}  // namespace

CVantorSetupDlg::CVantorSetupDlg(bool unattended, bool silent, std::unique_ptr<PackageUnpacking> begun)
    : m_unattended(unattended),
      m_silent(silent),
      m_icon(ProgramIcon(::GetSystemMetrics(SM_CXICON))),
      m_smallIcon(ProgramIcon(::GetSystemMetrics(SM_CXSMICON))),
      m_ops(*this, m_status, unattended, silent, unattended ? Presence::kUnattended : Presence::kPerson,
            std::move(begun)) {}

void CVantorSetupDlg::Run() {
  DoModal(IDD_VANTORSETUP_DIALOG);
  // The window is gone, and with it every wait of the worker on the interface thread; wait for the
  // worker itself, so that nothing of it runs while the process ends.
  m_ops.WindowGone();
  m_worker.Wait();
  m_trayIcon.Remove();
}

SetupResult CVantorSetupDlg::Result() const {
  if (m_stage == Stage::kCancelled) return kResultCancelled;
  return ResultOf(m_worker.End(), m_stage == Stage::kFinished || m_stage == Stage::kFinishing);
}

BOOL CVantorSetupDlg::OnInitDialog() {
  ::SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon.get()));
  ::SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon.get()));
  ::SetWindowTextW(hwnd(), win32::Wide(WizardTitle(kSuiteVersion)).c_str());
  SetCheck(IDC_DESKTOP_SHORTCUT, DesktopShortcutWanted());
  SetItemText(IDC_NOTICE, kWelcomeNotice);
  m_status.Attach(hwnd(), Item(IDC_STATUS), Item(IDC_PROGRESS));

  // The headline's font, 10 x 10 pixels at 96 DPI, as large on every screen.
  const int headline = win32::ScaleToDpi(10, hwnd());
  m_headlineFont.reset(
      ::CreateFontW(headline, headline, 0, 0, 900, FALSE, FALSE, FALSE, 134, 0, 0, DRAFT_QUALITY, 0x31, L"黑体"));
  ::SendMessageW(Item(IDC_TITLE), WM_SETFONT, reinterpret_cast<WPARAM>(m_headlineFont.get()), TRUE);

  RECT frame;
  ::GetClientRect(Item(IDC_BANNER_FRAME), &frame);
  ::MoveWindow(Item(IDC_BANNER), frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
  ShowItem(IDC_BANNER_FRAME, false);
  m_banner.Prepare(Item(IDC_BANNER));

  if (m_unattended) {
    EnableItem(IDC_CANCEL_FINISH, false);
    m_trayIcon.Add(hwnd(), kTrayIconId, kMsgTrayIcon, m_smallIcon.get(), kTrayTip);
  }
  ::ShowWindow(hwnd(), m_silent ? SW_HIDE : SW_SHOW);
  ShowPage(Page::kWelcome);
  if (m_unattended) {
    StartInstall();
    m_trayIcon.ShowBalloon(kBalloonTitle, kInstallingBalloon, kInstallingBalloonMs);
  }
  return TRUE;
}

void CVantorSetupDlg::ShowPage(Page page) {
  const bool welcome = page == Page::kWelcome, installing = page == Page::kInstalling,
             finished = page == Page::kFinished;
  ShowItem(IDC_BANNER, !installing);
  ShowItem(IDC_NOTICE, welcome);
  ShowItem(IDC_TITLE, !installing);
  if (finished) SetItemText(IDC_TITLE, kFinishedHeadline);
  ShowItem(IDC_INSTALL, welcome);
  ShowItem(IDC_STATUS, installing);
  ShowItem(IDC_PROGRESS, installing);
  ShowItem(IDC_RUN_CLIENT, finished);
  if (finished) SetCheck(IDC_RUN_CLIENT, true);
  ShowItem(IDC_DESKTOP_SHORTCUT, finished);
  SetItemText(IDC_CANCEL_FINISH, finished ? kFinishButton : kCancelButton);
}

void CVantorSetupDlg::StartInstall() {
  // Only ever one worker, whatever asks for it (the button, Enter, an unattended start).
  if (m_stage != Stage::kWelcome || m_worker.started()) return;
  SetupLog(m_unattended ? "installation started" : "installation started: the person pressed \"安装\"");
  m_stage = Stage::kInstalling;
  ShowPage(Page::kInstalling);
  if (!m_worker.Start(m_ops, hwnd(), kMsgWorkerEnded)) {
    SetupLog("the installation could not start its worker (error %lu)", ::GetLastError());
    m_stage = Stage::kFailed;
    EndRun();
  }
}

void CVantorSetupDlg::WorkerEnded() {
  m_status.ShowNow();
  // A confirmed cancel ends the dialog itself once the worker has stopped.
  if (m_stage == Stage::kCancelled) return;
  if (!m_worker.End().Finished()) {
    // The directory-access error has been shown; an unexpected failure has nothing to show.
    m_stage = Stage::kFailed;
    EndRun();
    return;
  }
  m_stage = Stage::kFinished;
  ShowPage(Page::kFinished);
  if (m_unattended) {
    m_trayIcon.ShowBalloon(kBalloonTitle, kFinishedBalloon, kFinishedBalloonMs);
    Finish();
  }
}

void CVantorSetupDlg::ConfirmCancel() {
  if ((m_stage != Stage::kWelcome && m_stage != Stage::kInstalling) || !::IsWindowEnabled(Item(IDC_CANCEL_FINISH))) {
    return;
  }
  m_stage = Stage::kAskingToCancel;
  SetupLog("box \"%s\": %s", kCancelQuestionCaption, kCancelQuestion);
  const int answer = ::MessageBoxW(hwnd(), win32::Wide(kCancelQuestion).c_str(),
                                   win32::Wide(kCancelQuestionCaption).c_str(), MB_YESNO | MB_ICONQUESTION);
  SetupLog("box \"%s\" answered %s", kCancelQuestionCaption, win32::DescribeButton(answer));
  // The worker may have ended while the question was open: then its end decides.
  if (m_stage != Stage::kAskingToCancel) return;
  if (answer != IDYES) {
    m_stage = m_worker.started() ? Stage::kInstalling : Stage::kWelcome;
    return;
  }
  m_stage = Stage::kCancelled;
  m_ops.Stop();
  // The worker may be waiting for work of ours right now: messages are handled until it has
  // stopped, with the window disabled so that nothing is clicked meanwhile.
  ::EnableWindow(hwnd(), FALSE);
  m_worker.WaitHandlingMessages();
  ::EnableWindow(hwnd(), TRUE);
  End(IDOK);
}

void CVantorSetupDlg::Finish() {
  if (m_stage != Stage::kFinished) return;
  m_stage = Stage::kFinishing;
  RunFinishActions({IsChecked(IDC_RUN_CLIENT) ? ClientStart::kWanted : ClientStart::kNotWanted,
                    IsChecked(IDC_DESKTOP_SHORTCUT)},
                   m_worker.End().outcome.installFolder);
  EndAfterBalloon();
}

void CVantorSetupDlg::EndAfterBalloon() {
  // The finished balloon is there to be read: the icon, and the balloon with it, stays for the
  // balloon's time before the run ends.
  const ULONGLONG shown = m_trayIcon.shown() ? m_trayIcon.BalloonShownForMs() : 0;
  const ULONGLONG wanted = win32::BalloonReadingTimeMs(kFinishedBalloonMs);
  if (shown != 0 && shown < wanted &&
      ::SetTimer(hwnd(), kTimerEndAfterBalloon, static_cast<UINT>(wanted - shown), nullptr)) {
    return;
  }
  EndRun();
}

void CVantorSetupDlg::EndRun() {
  const ULONGLONG shown = m_trayIcon.shown() ? m_trayIcon.BalloonShownForMs() : 0;
  if (m_stage == Stage::kFinishing && shown != 0) {
    SetupLog("the finished balloon was shown for %s s", SetupLogSeconds(shown).c_str());
  }
  m_trayIcon.Remove();
  End(IDOK);
}

void CVantorSetupDlg::OnTimer(UINT_PTR id) {
  if (id == StatusBox::kFrameTimer) {
    m_status.ShowNow();
  } else if (id == kTimerEndAfterBalloon) {
    ::KillTimer(hwnd(), kTimerEndAfterBalloon);
    EndRun();
  }
}

bool CVantorSetupDlg::OnButtonClicked(int id, HWND button) {
  if (id == IDC_INSTALL) {
    StartInstall();
  } else if (id == IDC_CANCEL_FINISH) {
    if (m_stage == Stage::kFinished || m_stage == Stage::kFinishing) Finish();
    else ConfirmCancel();
  } else {
    return ModalDialog::OnButtonClicked(id, button);
  }
  return true;
}

// Enter: the install button's work; StartInstall does nothing past the welcome page.
void CVantorSetupDlg::OnOK() { StartInstall(); }

// Escape: the cancel button's question, where that button is there to press.
void CVantorSetupDlg::OnCancel() { ConfirmCancel(); }

bool CVantorSetupDlg::OnClose() {
  ::ShowWindow(hwnd(), SW_MINIMIZE);
  return true;
}

void CVantorSetupDlg::OnDestroyed() { m_ops.WindowGone(); }

bool CVantorSetupDlg::OnMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  switch (message) {
    case StatusBox::kMsgArrived:
      m_status.ShowWithinFrame();
      *result = 0;
      return true;
    case kMsgWorkerEnded:
      WorkerEnded();
      *result = 0;
      return true;
    case kMsgTrayIcon:
      if ((lparam == WM_LBUTTONDOWN || lparam == WM_RBUTTONDOWN) && !::IsWindowVisible(hwnd())) {
        SetupLog("shown: the person clicked the notification-area icon");
        m_status.ShowNow();
        ::ShowWindow(hwnd(), SW_SHOW);
      }
      *result = 0;
      return true;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lparam) != Item(IDC_NOTE_RED)) return false;
      ::SetTextColor(reinterpret_cast<HDC>(wparam), RGB(255, 0, 0));
      ::SetBkColor(reinterpret_cast<HDC>(wparam), ::GetSysColor(COLOR_BTNFACE));
      *result = reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
      return true;
    case WM_PAINT:
      if (!::IsIconic(hwnd())) return false;
      PaintIconic();
      *result = 0;
      return true;
    case WM_DRAWITEM:
      if (wparam != IDC_BANNER) return false;
      m_banner.Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      *result = TRUE;
      return true;
    case WM_QUERYDRAGICON:
      *result = reinterpret_cast<LRESULT>(m_icon.get());
      return true;
    default:
      return false;
  }
}

void CVantorSetupDlg::PaintIconic() {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(hwnd(), &ps);
  ::SendMessageW(hwnd(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  ::GetClientRect(hwnd(), &client);
  const int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
  ::DrawIcon(dc, x, y, m_icon.get());
  ::EndPaint(hwnd(), &ps);
}
