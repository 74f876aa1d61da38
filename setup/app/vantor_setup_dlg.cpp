#include "app/vantor_setup_dlg.h"

#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <utility>
#include <cstring>
#include <optional>

#include "app/exit_codes.h"
#include "dialogs/autoclose_dlg.h"
#include "dialogs/excuseme_dlg.h"
#include "engine/prepare_packages.h"
#include "legacy/shortcuts.h"
#include "res/resource.h"
#include "system/run_program.h"
#include "system/setup_log.h"
#include "system/work_folder.h"
#include "text/setup_text.h"
#include "win32/message_box.h"
#include "win32/session.h"
#include "win32/start_process.h"
#include "win32/wide_text.h"

namespace {

// Posted by OnUiThread; lparam points at the std::function to run.
constexpr UINT kMsgRunOnUiThread = WM_APP + 1;
// Posted by the worker when it has ended.
constexpr UINT kMsgWorkerEnded = WM_APP + 2;
// Posted when status lines or progress have been handed over.
constexpr UINT kMsgShowStatus = WM_APP + 3;
// The notification-area icon's messages.
constexpr UINT kMsgTrayIcon = WM_USER + 5;
constexpr UINT kTrayIconId = 128;
// Ends an unattended run once the finished balloon has been shown for its time.
constexpr UINT_PTR kTimerEndAfterBalloon = 1;
// Puts in the status box what was handed over within a frame, once the frame is over.
constexpr UINT_PTR kTimerShowStatus = 2;
constexpr ULONGLONG kStatusFrameMs = 16;
constexpr UINT kFinishedBalloonMs = 2333;
// What a worker's dialog ends with when a confirmed cancel ends it.
constexpr INT_PTR kEndedByStop = IDABORT;

const char kNoticeText[] =
    "安装须知:\r\n安装本软件时，请不要将您的数字证书插入电脑USB接口中，并请确保已关闭相关程序！安装过程提示修改"
    "注册表等，请点击“同意”或者“是”即可！（为了保证您正常安装，请您先关闭浏览器、上网助手、雅虎助手、杀毒软件等"
    "拦截弹出窗口软件和所有应用程序。）";

// The program's name: the caption of message boxes that give none.
const char kAppName[] = "VantorSetup";

win32::UniqueIcon LoadAppIcon(int size) {
  return win32::UniqueIcon(static_cast<HICON>(
      ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, size, size, 0)));
}

// Copies text into a fixed field of the notification record, cut at a character boundary.
template <std::size_t N>
void CopyField(wchar_t (&field)[N], const std::string& text) {
  const std::wstring wide = win32::Wide(text);
  std::size_t keep = wide.size() < N - 1 ? wide.size() : N - 1;
  // Never leave half of a surrogate pair at the end.
  if (keep > 0 && keep < wide.size() && wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF) --keep;
  std::memcpy(field, wide.data(), keep * sizeof(wchar_t));
  field[keep] = L'\0';
}

// The button a box was answered with, as its caption reads.
const char* DescribeButton(int id) {
  switch (id) {
    case IDOK: return "\"确定\"";
    case IDCANCEL: return "\"取消\"";
    case IDYES: return "\"是\"";
    case IDNO: return "\"否\"";
    case 0: return "nothing (the box could not be shown)";
  }
  return "another button";
}

}  // namespace

// The worker thread: the sequence, then word to the interface thread of how it ended.
DWORD WINAPI InstallWorker(LPVOID dialog) {
  auto* wizard = static_cast<CVantorSetupDlg*>(dialog);
  InstallOutcome outcome;
  bool unexpected = false;
  try {
    outcome = RunInstallSequence(*wizard);
  } catch (...) {
    // Out of memory or worse: the run cannot go on, and an unattended run must not wait forever
    // for a finished page that will not come.
    unexpected = true;
  }
  wizard->WorkerEnded(outcome, unexpected);
  return 0;
}

CVantorSetupDlg::CVantorSetupDlg(bool unattended, bool silent, Presence presence)
    : m_bUnattended(unattended),
      m_bSilent(silent),
      m_presence(presence),
      m_hIcon(LoadAppIcon(::GetSystemMetrics(SM_CXICON))),
      m_hSmallIcon(LoadAppIcon(::GetSystemMetrics(SM_CXSMICON))),
      m_uiTaskDone(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_uiGone(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CVantorSetupDlg::~CVantorSetupDlg() {
  // The worker uses this object until it returns.
  if (m_hWorkerThread) ::WaitForSingleObject(m_hWorkerThread.get(), INFINITE);
}

void CVantorSetupDlg::Run() {
  m_uiThread = ::GetCurrentThreadId();
  DoModal(IDD_VANTORSETUP_DIALOG);
  // The window is gone, and with it every wait of the worker on the interface thread; wait for the
  // worker itself, so that nothing of it runs while the process ends.
  ::SetEvent(m_uiGone.get());
  if (m_hWorkerThread) ::WaitForSingleObject(m_hWorkerThread.get(), INFINITE);
  RemoveTrayIcon();
}

SetupResult ResultOf(const InstallOutcome& outcome, bool unexpected, bool finished) {
  if (unexpected) return kResultUnexpected;
  if (outcome.end == InstallEnd::kDirectoryAccess) return kResultDirectoryAccess;
  if (outcome.end == InstallEnd::kInstallFolderNotPrivate) return kResultInstallFolderNotPrivate;
  if (!finished) return kResultUnexpected;
  if (outcome.damagedPackage) return kResultDamagedPackage;
  if (outcome.abandonedFile) return kResultFileAbandoned;
  if (outcome.restartNeeded) return kResultRestartNeeded;
  return kResultFinished;
}

SetupResult CVantorSetupDlg::Result() const {
  if (m_cancelled) return kResultCancelled;
  return ResultOf(m_outcome, m_unexpected, m_finished);
}

void CVantorSetupDlg::OnUiThread(const std::function<void()>& f) {
  if (::GetCurrentThreadId() == m_uiThread) {
    f();
    return;
  }
  if (m_stopRequested || !hwnd()) return;
  // Posted, not sent: work done inside a sent message may not call out through COM, and the
  // interface thread handles it in its own time. The worker waits until it is done, or until the
  // window is gone and it never will be.
  if (!::PostMessageW(hwnd(), kMsgRunOnUiThread, 0, reinterpret_cast<LPARAM>(&f))) return;
  HANDLE waits[] = {m_uiTaskDone.get(), m_uiGone.get()};
  ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
}

BOOL CVantorSetupDlg::OnInitDialog() {
  ::SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon.get()));
  ::SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hSmallIcon.get()));
  InitDesktopShortcutBox();
  std::string title = WizardTitle(kSuiteVersion);
  SetItemText(IDC_TITLE, "欢迎使用Zeva数字证书客户端软件");
  SetItemText(IDC_RUN_CLIENT, "运行Zeva数字证书客户端软件");
  ::SetWindowTextW(hwnd(), win32::Wide(title).c_str());

  // The package files go to the run's private working folder. Without one the paths stay empty and
  // no file is written, rather than one going to whatever the current folder is.
  PackageTempPaths paths = MakePackageTempPaths(RunWorkFolder());
  m_strSetupIndexPath = paths.setupIndex;
  m_strSetupStorePath = paths.setupStore;
  m_strWinIndexPath = paths.winIndex;
  m_strWinStorePath = paths.winStore;

  m_titleFont.reset(::CreateFontW(10, 10, 0, 0, 900, FALSE, FALSE, FALSE, 134, 0, 0, DRAFT_QUALITY, 0x31, L"黑体"));
  ::SendMessageW(Item(IDC_TITLE), WM_SETFONT, reinterpret_cast<WPARAM>(m_titleFont.get()), TRUE);
  SetItemText(IDC_NOTICE, kNoticeText);
  // The status box holds more than an edit control takes by default.
  ::SendMessageW(Item(IDC_STATUS), EM_SETLIMITTEXT, 0, 0);

  RECT frame;
  ::GetClientRect(Item(IDC_BANNER_FRAME), &frame);
  ::MoveWindow(Item(IDC_BANNER), frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
  ShowItem(IDC_BANNER_FRAME, false);
  PrepareBanner();

  if (m_bUnattended) {
    EnableItem(IDC_CANCEL_FINISH, false);
    AddTrayIcon();
  }
  ::ShowWindow(hwnd(), m_bSilent ? SW_HIDE : SW_SHOW);
  SetPage(kPageWelcome);
  if (m_bUnattended) {
    StartInstall();
    ShowBalloon("正在为您安装...请稍候...", 99999);
  }
  return TRUE;
}

void CVantorSetupDlg::SetPage(int page) {
  m_nPage = page;
  if (page < kPageWelcome || page > kPageFinished) return;
  const bool welcome = page == kPageWelcome, installing = page == kPageInstalling, finished = page == kPageFinished;
  ShowItem(IDC_BANNER, !installing);
  ShowItem(IDC_NOTICE, welcome);
  ShowItem(IDC_TITLE, !installing);
  if (finished) SetItemText(IDC_TITLE, "安装完成!");
  ShowItem(IDC_INSTALL, welcome);
  ShowItem(IDC_STATUS, installing);
  ShowItem(IDC_PROGRESS, installing);
  ShowItem(IDC_RUN_CLIENT, finished);
  if (finished) SetCheck(IDC_RUN_CLIENT, true);
  ShowItem(IDC_DESKTOP_SHORTCUT, finished);
  SetItemText(IDC_CANCEL_FINISH, finished ? "完成" : "取消");
}

void CVantorSetupDlg::StartInstall() {
  // Only ever one worker, whatever asks for it (the button, Enter, an unattended start).
  if (m_hWorkerThread || m_nPage != kPageWelcome) return;
  SetupLog(m_bUnattended ? "installation started" : "installation started: the person pressed \"安装\"");
  m_workStartMs = SetupLogElapsedMs();
  for (int kind = 0; kind < kSetupWaitKinds; ++kind) m_waitedBefore[kind] = SetupLogWaitedMs(static_cast<SetupWait>(kind));
  SetPage(kPageInstalling);
  m_hWorkerThread.reset(::CreateThread(nullptr, 0, InstallWorker, this, 0, nullptr));
}

void CVantorSetupDlg::WorkerEnded(const InstallOutcome& outcome, bool unexpected) {
  LogWorkerEnd(outcome, unexpected);
  {
    std::lock_guard<std::mutex> lock(m_outcomeLock);
    m_outcome = outcome;
    m_unexpected = unexpected;
  }
  if (HWND w = hwnd()) ::PostMessageW(w, kMsgWorkerEnded, 0, 0);
}

void CVantorSetupDlg::LogWorkerEnd(const InstallOutcome& outcome, bool unexpected) const {
  std::uint64_t waited[kSetupWaitKinds] = {};
  std::uint64_t allWaits = 0;
  for (int kind = 0; kind < kSetupWaitKinds; ++kind) {
    waited[kind] = SetupLogWaitedMs(static_cast<SetupWait>(kind)) - m_waitedBefore[kind];
    allWaits += waited[kind];
  }
  const std::uint64_t took = SetupLogElapsedMs() - m_workStartMs;
  SetupLog("the installation %s after %s s: %s s waiting for outside programs, %s s in set pauses, %s s for answers, "
           "%s s of its own work",
           unexpected ? "failed unexpectedly" : DescribeInstallEnd(outcome.end), SetupLogSeconds(took).c_str(),
           SetupLogSeconds(waited[static_cast<int>(SetupWait::kOutsideProgram)]).c_str(),
           SetupLogSeconds(waited[static_cast<int>(SetupWait::kPause)]).c_str(),
           SetupLogSeconds(waited[static_cast<int>(SetupWait::kPerson)]).c_str(),
           SetupLogSeconds(took > allWaits ? took - allWaits : 0).c_str());
}

void CVantorSetupDlg::FinishInstall(const InstallOutcome& outcome) {
  m_strInstallDir = outcome.installFolder;
  SetPage(kPageFinished);
  m_finished = true;
  if (m_bUnattended) {
    ShowBalloon("恭喜您,安装完成!", kFinishedBalloonMs);
    m_balloonShownAt = ::GetTickCount64();
    RunFinishActions();
  }
}

void CVantorSetupDlg::AppendStatus(const std::string& text) {
  if (m_stopRequested) return;
  HandOverStatus(m_statusFeed.AddLine(text));
}

void CVantorSetupDlg::SetProgress(int percent) {
  if (m_stopRequested) return;
  HandOverStatus(m_statusFeed.SetProgress(percent));
}

void CVantorSetupDlg::HandOverStatus(bool post) {
  if (::GetCurrentThreadId() == m_uiThread) {
    PutPendingStatus();
  } else if (post && hwnd()) {
    ::PostMessageW(hwnd(), kMsgShowStatus, 0, 0);
  }
}

// Lines and progress handed over by the worker go into the box at most once a frame: each putting
// costs the box a layout and the system a round of window requests (about twenty under Wine), while
// the files' lines come every few milliseconds. What comes within a frame waits for the frame's end
// and goes in at once; nothing a person could see is lost, and the worker is never held up.
void CVantorSetupDlg::ShowPendingStatus() {
  const ULONGLONG now = ::GetTickCount64();
  if (now - m_statusShownAt >= kStatusFrameMs) {
    PutPendingStatus();
  } else if (!m_statusTimerSet) {
    m_statusTimerSet =
        ::SetTimer(hwnd(), kTimerShowStatus, static_cast<UINT>(kStatusFrameMs - (now - m_statusShownAt)), nullptr) != 0;
    if (!m_statusTimerSet) PutPendingStatus();
  }
}

void CVantorSetupDlg::PutPendingStatus() {
  if (m_statusTimerSet) {
    ::KillTimer(hwnd(), kTimerShowStatus);
    m_statusTimerSet = false;
  }
  m_statusShownAt = ::GetTickCount64();
  StatusFeed::Taken taken = m_statusFeed.Take();
  const std::vector<std::string>& lines = taken.lines;
  const int progress = taken.progress;
  if (m_stopRequested) return;
  HWND box = Item(IDC_STATUS);
  if (!lines.empty()) {
    // The box is read-only: it holds what was last put in it. The new text is composed from that as
    // it always was from the box read through a 60,000-byte buffer, a line at a time
    // (ComposeStatusText keeps no more).
    std::string composed = m_statusText;
    std::size_t added = 0;
    for (const std::string& line : lines) {
      composed = ComposeStatusText(line, composed);
      added += line.size() + 2;
    }
    if (composed.size() == m_statusText.size() + added) {
      // Nothing was cut: the new lines go in at the top and the rest stays, which the edit control
      // does in far less time than taking the whole text anew.
      const std::wstring head = win32::Wide(composed.substr(0, added));
      ::SendMessageW(box, EM_SETSEL, 0, 0);
      ::SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(head.c_str()));
    } else {
      ::SetWindowTextW(box, win32::Wide(composed).c_str());
    }
    m_statusText = std::move(composed);
  }
  if (progress >= 0) {
    ::SendMessageW(Item(IDC_PROGRESS), PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    ::SendMessageW(Item(IDC_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(progress), 0);
  }
  // Painted now: while the worker keeps handing lines over, the queue is seldom empty long enough for
  // the box's own WM_PAINT to come.
  ::UpdateWindow(box);
}

std::string CVantorSetupDlg::CorruptPackageMessage(int code) const { return ::CorruptPackageMessage(code); }

std::string CVantorSetupDlg::PackagePath(PackagePart part) const {
  switch (part) {
    case PackagePart::kSetupDirIndex: return m_strSetupIndexPath;
    case PackagePart::kSetupDirStore: return m_strSetupStorePath;
    case PackagePart::kWinDirIndex: return m_strWinIndexPath;
    case PackagePart::kWinDirStore: return m_strWinStorePath;
  }
  return std::string();
}

std::optional<ResourceBytes> CVantorSetupDlg::PackageResource(PackagePart part) const {
  return ProgramPackageResource(part);
}

void CVantorSetupDlg::HandOver(std::unique_ptr<PackageUnpacking> begun) { m_begunUnpacking = std::move(begun); }

std::unique_ptr<PackageUnpacking> CVantorSetupDlg::TakeBegunUnpacking() { return std::move(m_begunUnpacking); }

std::optional<ResourceBytes> ProgramPackageResource(PackagePart part) {
  static_assert(IDR_EZP_SETUPDIR_STORE == IDR_EZP_SETUPDIR_INDEX + 1 && IDR_EZP_WINDIR_INDEX == IDR_EZP_SETUPDIR_INDEX + 2 &&
                    IDR_EZP_WINDIR_STORE == IDR_EZP_SETUPDIR_INDEX + 3,
                "the parts in order");
  HMODULE self = ::GetModuleHandleW(nullptr);
  int id = IDR_EZP_SETUPDIR_INDEX + static_cast<int>(part);
  HRSRC found = ::FindResourceW(self, MAKEINTRESOURCEW(id), L"ezp");
  HGLOBAL loaded = found ? ::LoadResource(self, found) : nullptr;  // part of the image: nothing to free
  const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
  if (!bytes) return std::nullopt;
  return ResourceBytes{bytes, static_cast<std::uint32_t>(::SizeofResource(self, found))};
}

void CVantorSetupDlg::ShowWizard(bool show) {
  OnUiThread([this, show] { ::ShowWindow(hwnd(), show ? SW_SHOW : SW_HIDE); });
}

Reply CVantorSetupDlg::ShowMessage(Question question, const std::string& text, const char* caption, unsigned type) {
  // After a confirmed cancel nothing is asked any more, and the answer that ends a retry loop is
  // given.
  if (m_stopRequested) return {IDYES};
  const Asking asking = HowToAsk(question, m_presence);
  // Owned by the wizard while it can be seen: the wizard is topmost, and an unowned box could open
  // behind it, so that the installation looks frozen. A hidden or minimised wizard would hide an
  // owned box with it: then the box stands on its own, on top and in front.
  const char* title = caption ? caption : kAppName;
  SetupLog("box \"%s\": %s", title, text.c_str());
  SetupLogWait wait(SetupWait::kPerson);
  HWND owner = hwnd();
  if (!owner || !::IsWindowVisible(owner) || ::IsIconic(owner)) owner = nullptr;
  bool itself = false;
  const int answer = win32::MessageBoxAnsweringItself(owner, text.c_str(), title, type, asking.answerAfterMs,
                                                      asking.answer, &itself);
  if (itself) {
    SetupLog("box \"%s\" timed out after %s s with nobody answering: answered %s", title,
             SetupLogSeconds(wait.ElapsedMs()).c_str(), asking.means);
    return {answer, false};
  }
  SetupLog("box \"%s\" answered %s after %s s", title, DescribeButton(answer), SetupLogSeconds(wait.ElapsedMs()).c_str());
  return {answer};
}

void CVantorSetupDlg::WriteDiagnostic(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

void CVantorSetupDlg::ShowNotice() {
  // On the interface thread, which handles its messages while the worker unpacks.
  OnUiThread([this] {
    m_notice = std::make_unique<CNoteDlg>();
    if (m_notice->Create(IDD_NOTE)) ::UpdateWindow(m_notice->hwnd());
  });
}

void CVantorSetupDlg::CloseNotice() {
  OnUiThread([this] { m_notice.reset(); });
}

DialogEnd CVantorSetupDlg::RunWorkerDialog(win32::ModalDialog& dialog, Question question, UINT template_id,
                                           const char* name, const std::string& detail) {
  {
    std::lock_guard<std::mutex> lock(m_workerDialogLock);
    if (m_stopRequested) return DialogEnd::kStopped;
    m_workerDialog = &dialog;
  }
  SetupLog("dialog %s shown%s", name, detail.c_str());
  INT_PTR result;
  {
    SetupLogWait wait(SetupWait::kPerson);
    const Asking asking = HowToAsk(question, m_presence);
    auto answer = [](void* d) { static_cast<win32::ModalDialog*>(d)->AnswerForNobody(); };
    std::optional<win32::AnswerLater> later;
    if (asking.answerAfterMs != 0) later.emplace(asking.answerAfterMs, answer, &dialog);
    result = dialog.DoModal(template_id);
    const bool itself = later && later->answered();
    SetupLog("dialog %s %s after %s s%s%s", name,
             result == kEndedByStop ? "ended by the cancel" : itself ? "timed out" : "ended",
             SetupLogSeconds(wait.ElapsedMs()).c_str(), itself ? " with nobody answering: " : "",
             itself ? asking.means : "");
  }
  {
    std::lock_guard<std::mutex> lock(m_workerDialogLock);
    m_workerDialog = nullptr;
  }
  return result == kEndedByStop ? DialogEnd::kStopped : DialogEnd::kAnswered;
}

DialogEnd CVantorSetupDlg::OfferUpdateDeferral() {
  CExcusemeDlg dialog;
  return RunWorkerDialog(dialog, Question::kUpdateDeferral, IDD_EXCUSEME, "\"需要更新\"", ": files of the installation are in use");
}

DialogEnd CVantorSetupDlg::CloseRunningPrograms(const ProcessList& programs) {
  cautoclosedlg dialog;
  dialog.m_processes = programs;
  return RunWorkerDialog(dialog, Question::kClosePrograms, IDD_AUTOCLOSE, "\"CA客户端安装/升级需要关闭如下程序\"",
                         ", listing " + std::to_string(programs.size()) + " programs");
}

bool DesktopShortcutWanted() {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder))) return true;
  const std::wstring uninstaller = std::wstring(folder) + L"\\Vantor\\uninstall.exe";
  if (!::PathFileExistsW(uninstaller.c_str())) return true;
  // An earlier installation: keep the user's earlier choice, seen in the all-users desktop link. An
  // earlier installation by a program built the ANSI way, on a machine of another code page, named
  // the link in that code page's reading of its bytes.
  wchar_t desktop[MAX_PATH] = {};
  if (!::SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_COMMON_DESKTOPDIRECTORY, FALSE)) return true;
  std::wstring base = desktop;
  if (base.empty() || base.back() != L'\\') base += L'\\';
  const std::wstring name = L"数字证书客户端软件.lnk";
  for (const std::wstring& form : {name, win32::LegacyForm(name)}) {
    if (!form.empty() && ::PathFileExistsW((base + form).c_str())) return true;
  }
  return false;
}

void CVantorSetupDlg::InitDesktopShortcutBox() { SetCheck(IDC_DESKTOP_SHORTCUT, DesktopShortcutWanted()); }

void CVantorSetupDlg::RunFinishActions() {
  if (m_finishing) return;
  m_finishing = true;
  SetupLog("finishing: start the client %s, desktop shortcut %s", IsChecked(IDC_RUN_CLIENT) ? "yes" : "no",
           IsChecked(IDC_DESKTOP_SHORTCUT) ? "yes" : "no");
  if (IsChecked(IDC_RUN_CLIENT) && win32::RunsAsLocalSystem()) {
    // A client started as SYSTEM would run with the machine's full rights on a person's desktop.
    SetupLog("the client is not started: the run is SYSTEM's");
  } else if (IsChecked(IDC_RUN_CLIENT)) {
    // By its full path: a bare name would be looked for along the search path too.
    const std::string client = ProgramInFolder("VantorShell.exe", m_strInstallDir);
    if (m_strInstallDir.empty() || !IsFilePresent(client)) {
      SetupLog("skipped: file absent: \"%s\"", client.c_str());
    } else {
      // With the desktop's own token, as the person's shell would start it: after an administrator
      // typed his password over a person's shoulder, that person does not get an administrator's
      // client. Without that token the client is not started at all.
      const win32::StartedAsDesktopUser started =
          win32::StartAsDesktopUser(win32::Wide(client), std::wstring(), win32::Wide(m_strInstallDir), SW_SHOWNORMAL);
      if (started.started.process) {
        SetupLog("started \"%s\" in \"%s\" with the token of the desktop's shell (pid %lu)",
                 client.c_str(), m_strInstallDir.c_str(), started.shell);
      } else if (started.started.error == ERROR_NOT_FOUND) {
        SetupLog("the client is not started: the desktop has no shell whose unelevated token it could run with");
      } else {
        SetupLog("the client is not started: it could not be started with the token of the desktop's shell (pid %lu): "
                 "error %lu",
                 started.shell, started.started.error);
      }
    }
  }
  CreateShortcuts(m_strInstallDir, IsChecked(IDC_DESKTOP_SHORTCUT));
  EndAfterBalloon();
}

namespace {

// How long the finished balloon stays: the time it asks for, or the system's time for notifications
// where that is longer (from Windows Vista on the system decides how long a balloon shows, 5 s
// unless the user changed it, and a balloon whose icon goes earlier is cut short).
ULONGLONG FinishedBalloonTime() {
  ULONG seconds = 0;
  if (::SystemParametersInfoW(SPI_GETMESSAGEDURATION, 0, &seconds, 0) && seconds * 1000ull > kFinishedBalloonMs) {
    return seconds * 1000ull;
  }
  return kFinishedBalloonMs;
}

}  // namespace

void CVantorSetupDlg::EndAfterBalloon() {
  // The finished balloon is there to be read: the icon, and the balloon with it, stays for the
  // balloon's time before the run ends.
  if (m_trayIcon && m_balloonShownAt != 0) {
    ULONGLONG shown = ::GetTickCount64() - m_balloonShownAt;
    ULONGLONG wanted = FinishedBalloonTime();
    if (shown < wanted && ::SetTimer(hwnd(), kTimerEndAfterBalloon, static_cast<UINT>(wanted - shown), nullptr)) {
      return;
    }
  }
  EndWithBalloon();
}

void CVantorSetupDlg::EndWithBalloon() {
  if (m_trayIcon && m_balloonShownAt != 0) {
    SetupLog("the finished balloon was shown for %s s", SetupLogSeconds(::GetTickCount64() - m_balloonShownAt).c_str());
  }
  RemoveTrayIcon();
  End(IDOK);
}

void CVantorSetupDlg::OnTimer(UINT_PTR id) {
  if (id == kTimerShowStatus) {
    PutPendingStatus();
    return;
  }
  if (id != kTimerEndAfterBalloon) return;
  ::KillTimer(hwnd(), kTimerEndAfterBalloon);
  EndWithBalloon();
}

// The full record, as the notification area of every supported Windows takes it.
static_assert(sizeof(void*) != 4 || sizeof(NOTIFYICONDATAW) == 956, "NOTIFYICONDATAW of 956 bytes");

void CVantorSetupDlg::AddTrayIcon() {
  m_nid = NOTIFYICONDATAW{};
  m_nid.cbSize = sizeof m_nid;
  m_nid.hWnd = hwnd();
  m_nid.uID = kTrayIconId;
  m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  m_nid.uCallbackMessage = kMsgTrayIcon;
  m_nid.hIcon = m_hSmallIcon.get();
  CopyField(m_nid.szTip, "正在安装...请稍候!");
  m_trayIcon = ::Shell_NotifyIconW(NIM_ADD, &m_nid) != FALSE;
}

void CVantorSetupDlg::RemoveTrayIcon() {
  if (!m_trayIcon) return;
  ::Shell_NotifyIconW(NIM_DELETE, &m_nid);
  m_trayIcon = false;
}

void CVantorSetupDlg::ShowBalloon(const std::string& text, UINT timeout_ms) {
  m_nid.cbSize = sizeof m_nid;
  m_nid.uFlags = NIF_INFO;
  m_nid.uTimeout = timeout_ms;
  m_nid.dwInfoFlags = NIIF_NONE;
  CopyField(m_nid.szInfo, text);
  CopyField(m_nid.szInfoTitle, "CA客户端");
  ::Shell_NotifyIconW(NIM_MODIFY, &m_nid);
}

void CVantorSetupDlg::ConfirmCancel() {
  if (m_cancelling || !::IsWindowEnabled(Item(IDC_CANCEL_FINISH))) return;
  m_cancelling = true;
  SetupLog("box \"提示\": 您确定要取消安装吗?");
  int answer = ::MessageBoxW(hwnd(), L"您确定要取消安装吗?", L"提示", MB_YESNO | MB_ICONQUESTION);
  SetupLog("box \"提示\" answered %s", DescribeButton(answer));
  // The worker may have finished while the question was open: then "完成" is what is left to do.
  if (answer == IDYES && m_nPage != kPageFinished) {
    m_stopRequested = true;
    m_cancelled = true;
    {
      // A dialog of the worker ends without doing its work: no program is ended on the way out.
      std::lock_guard<std::mutex> lock(m_workerDialogLock);
      if (m_workerDialog) m_workerDialog->PostEnd(kEndedByStop);
    }
    WaitForWorker();
    End(IDOK);
  }
  m_cancelling = false;
}

void CVantorSetupDlg::WaitForWorker() {
  if (!m_hWorkerThread) return;
  // The worker may be waiting for work of ours right now: keep handling messages until it has
  // stopped, with the window disabled so that nothing is clicked meanwhile.
  ::EnableWindow(hwnd(), FALSE);
  HANDLE worker = m_hWorkerThread.get();
  for (;;) {
    DWORD r = ::MsgWaitForMultipleObjects(1, &worker, FALSE, INFINITE, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0 || r == WAIT_FAILED) break;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  ::EnableWindow(hwnd(), TRUE);
}

bool CVantorSetupDlg::OnButtonClicked(int id, HWND button) {
  if (id == IDC_INSTALL) {
    StartInstall();
    return true;
  }
  if (id == IDC_CANCEL_FINISH) {
    if (m_nPage == kPageFinished) RunFinishActions();
    else ConfirmCancel();
    return true;
  }
  return ModalDialog::OnButtonClicked(id, button);
}

// Enter: the install button's work; StartInstall does nothing past the welcome page.
void CVantorSetupDlg::OnOK() { StartInstall(); }

// Escape: the cancel button's question, where that button is there to press.
void CVantorSetupDlg::OnCancel() {
  if (m_nPage != kPageFinished) ConfirmCancel();
}

bool CVantorSetupDlg::OnClose() {
  ::ShowWindow(hwnd(), SW_MINIMIZE);
  return true;
}

void CVantorSetupDlg::OnDestroyed() { ::SetEvent(m_uiGone.get()); }

namespace {

// The banner's picture is drawn on a grid of this many pixels; its words stand where the picture
// leaves room for them, in font sizes of that grid.
constexpr int kBannerWidth = 164;
constexpr int kBannerHeight = 314;

win32::UniqueFont BannerFont(int grid_pixels, double scale, int weight) {
  // Below 9 pixels Chinese characters are no longer legible.
  int height = static_cast<int>(grid_pixels * scale + 0.5);
  if (height < 9) height = 9;
  return win32::UniqueFont(::CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                                         CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS,
                                         L"Microsoft YaHei"));
}

// Draws `text` centred in the band from `top` to `bottom` (pixels of the banner as shown).
void BannerLine(HDC dc, HFONT font, COLORREF colour, const wchar_t* text, int width, int top, int bottom) {
  HGDIOBJ old = ::SelectObject(dc, font);
  ::SetTextColor(dc, colour);
  RECT band = {0, top, width, bottom};
  ::DrawTextW(dc, text, -1, &band, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  ::SelectObject(dc, old);
}

}  // namespace

void CVantorSetupDlg::PrepareBanner() {
  m_bannerArt.reset(static_cast<HBITMAP>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_BANNER),
                                                      IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
  RECT shown;
  ::GetClientRect(Item(IDC_BANNER), &shown);
  const double scale = static_cast<double>(shown.bottom - shown.top) / kBannerHeight;
  m_bannerNameFont = BannerFont(38, scale, FW_NORMAL);
  m_bannerProductFont = BannerFont(14, scale, FW_NORMAL);
  m_bannerLineFont = BannerFont(11, scale, FW_NORMAL);
}

void CVantorSetupDlg::DrawBanner(const DRAWITEMSTRUCT& item) {
  const int width = item.rcItem.right - item.rcItem.left, height = item.rcItem.bottom - item.rcItem.top;
  if (width <= 0 || height <= 0) return;
  // Drawn whole off screen first, so that the words never flicker over a bare picture.
  win32::UniqueMemoryDC canvas(::CreateCompatibleDC(item.hDC));
  win32::UniqueBitmap pixels(::CreateCompatibleBitmap(item.hDC, width, height));
  if (!canvas || !pixels) return;
  HGDIOBJ old_pixels = ::SelectObject(canvas.get(), pixels.get());
  if (m_bannerArt) {
    win32::UniqueMemoryDC art(::CreateCompatibleDC(item.hDC));
    HGDIOBJ old_art = ::SelectObject(art.get(), m_bannerArt.get());
    ::SetStretchBltMode(canvas.get(), HALFTONE);
    ::SetBrushOrgEx(canvas.get(), 0, 0, nullptr);
    ::StretchBlt(canvas.get(), 0, 0, width, height, art.get(), 0, 0, kBannerWidth, kBannerHeight, SRCCOPY);
    ::SelectObject(art.get(), old_art);
  } else {
    ::FillRect(canvas.get(), &item.rcItem, ::GetSysColorBrush(COLOR_HIGHLIGHT));
  }
  ::SetBkMode(canvas.get(), TRANSPARENT);
  auto y = [height](int grid) { return static_cast<int>(static_cast<double>(grid) * height / kBannerHeight + 0.5); };
  BannerLine(canvas.get(), m_bannerNameFont.get(), RGB(0xFF, 0xFF, 0xFF), L"Zeva", width, y(22), y(84));
  BannerLine(canvas.get(), m_bannerProductFont.get(), RGB(0xFF, 0xFF, 0xFF), L"数字证书客户端软件", width, y(262), y(284));
  BannerLine(canvas.get(), m_bannerLineFont.get(), RGB(0xA9, 0xC3, 0xE6), L"USB Key · 证书管理", width, y(284), y(302));
  ::BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, width, height, canvas.get(), 0, 0, SRCCOPY);
  ::SelectObject(canvas.get(), old_pixels);
}

bool CVantorSetupDlg::OnMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  switch (message) {
    case kMsgShowStatus:
      ShowPendingStatus();
      *result = 0;
      return true;
    case kMsgRunOnUiThread:
      // What the worker asks for comes after the lines it handed over before: they go in first.
      PutPendingStatus();
      if (!m_stopRequested) (*reinterpret_cast<const std::function<void()>*>(lparam))();
      ::SetEvent(m_uiTaskDone.get());
      *result = 0;
      return true;
    case kMsgWorkerEnded: {
      *result = 0;
      PutPendingStatus();
      // A confirmed cancel ends the dialog itself once the worker has stopped.
      if (m_stopRequested) return true;
      InstallOutcome outcome;
      bool unexpected;
      {
        std::lock_guard<std::mutex> lock(m_outcomeLock);
        outcome = m_outcome;
        unexpected = m_unexpected;
      }
      if (!unexpected && outcome.end == InstallEnd::kFinished) {
        FinishInstall(outcome);
      } else {
        // The directory-access error has been shown; an unexpected failure has nothing to show.
        RemoveTrayIcon();
        End(IDOK);
      }
      return true;
    }
    case kMsgTrayIcon:
      if ((lparam == WM_LBUTTONDOWN || lparam == WM_RBUTTONDOWN) && !::IsWindowVisible(hwnd())) {
        SetupLog("shown: the person clicked the notification-area icon");
        PutPendingStatus();
        ::ShowWindow(hwnd(), SW_SHOW);
      }
      *result = 0;
      return true;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lparam) == Item(IDC_NOTE_RED)) {
        HDC dc = reinterpret_cast<HDC>(wparam);
        ::SetTextColor(dc, RGB(255, 0, 0));
        ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
        *result = reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
        return true;
      }
      return false;
    case WM_PAINT:
      if (::IsIconic(hwnd())) {
        Paint();
        *result = 0;
        return true;
      }
      return false;
    case WM_DRAWITEM:
      if (wparam != IDC_BANNER) return false;
      DrawBanner(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      *result = TRUE;
      return true;
    case WM_QUERYDRAGICON:
      *result = reinterpret_cast<LRESULT>(m_hIcon.get());
      return true;
    default:
      return false;
  }
}

void CVantorSetupDlg::Paint() {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(hwnd(), &ps);
  ::SendMessageW(hwnd(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  ::GetClientRect(hwnd(), &client);
  int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
  int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
  ::DrawIcon(dc, x, y, m_hIcon.get());
  ::EndPaint(hwnd(), &ps);
}
