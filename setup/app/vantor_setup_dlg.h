// The wizard: welcome, installing and finished pages, the install worker's view of the program's
// windows, and in unattended runs a notification-area icon and the finish actions without the user.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/exit_codes.h"
#include "dialogs/note_dlg.h"
#include "engine/install_worker.h"
#include "system/setup_log.h"
#include "system/status_feed.h"
#include "engine/wizard_ops.h"
#include "win32/dialog.h"
#include "win32/owners.h"

// The package resources of this program.
std::optional<ResourceBytes> ProgramPackageResource(PackagePart part);
// Whether the desktop shortcut is made: yes, unless an earlier installation's was taken away.
bool DesktopShortcutWanted();
// The exit status of a run that was not cancelled: how its worker ended, and whether it reached the
// finished page.
SetupResult ResultOf(const InstallOutcome& outcome, bool unexpected, bool finished);

inline constexpr int kPageWelcome = 0;
inline constexpr int kPageInstalling = 1;
inline constexpr int kPageFinished = 2;

class CVantorSetupDlg : public win32::ModalDialog, public WizardOps {
 public:
  // presence: kPerson or kUnattended; a run with nobody there has no wizard (app/nobody_run.h).
  CVantorSetupDlg(bool unattended, bool silent, Presence presence);
  ~CVantorSetupDlg() override;

  // The stores' decoding begun from the program's start, for the worker's unpacking step; before Run.
  void HandOver(std::unique_ptr<PackageUnpacking> begun);
  // Runs the wizard modally; returns when it has ended and the worker has stopped.
  void Run();
  // The exit status this run earned (app/exit_codes.h).
  SetupResult Result() const;

  // Shows page 0, 1 or 2; nothing else.
  void SetPage(int page);
  // The install button's work: the installing page, and the one worker.
  void StartInstall();
  // The worker has ended with outcome; on the interface thread.
  void FinishInstall(const InstallOutcome& outcome);
  std::string CorruptPackageMessage(int code) const;
  void RunFinishActions();
  void InitDesktopShortcutBox();
  void AddTrayIcon();
  void ShowBalloon(const std::string& text, UINT timeout_ms);

  // WizardOps: safe from the worker thread. Window work is posted to the interface thread and
  // waited for, never done inside a sent message; dialogs and message boxes run on the calling
  // thread, as the worker's own. Status lines and progress are the exception: they are handed over
  // and the worker goes on; the interface thread takes whatever has arrived in one go, in order and
  // before any later window work of the worker.
  bool Unattended() const override { return m_bUnattended; }
  bool Silent() const override { return m_bSilent; }
  std::string PackagePath(PackagePart part) const override;
  std::optional<ResourceBytes> PackageResource(PackagePart part) const override;
  std::unique_ptr<PackageUnpacking> TakeBegunUnpacking() override;
  void AppendStatus(const std::string& text) override;
  void SetProgress(int percent) override;
  void ShowWizard(bool show) override;
  Reply ShowMessage(Question question, const std::string& text, const char* caption, unsigned type) override;
  void WriteDiagnostic(const std::string& line) override;
  void ShowNotice() override;
  void CloseNotice() override;
  DialogEnd OfferUpdateDeferral() override;
  DialogEnd CloseRunningPrograms(const ProcessList& programs) override;
  bool StopRequested() const override { return m_stopRequested.load(); }

  // Start flags, fixed for the run.
  const bool m_bUnattended;
  const bool m_bSilent;
  const Presence m_presence;

  int m_nPage = kPageWelcome;
  std::string m_strSetupIndexPath;
  std::string m_strSetupStorePath;
  std::string m_strWinIndexPath;
  std::string m_strWinStorePath;
  std::string m_strInstallDir;

 protected:
  BOOL OnInitDialog() override;
  bool OnButtonClicked(int id, HWND button) override;
  void OnOK() override;      // Enter
  void OnCancel() override;  // Escape
  bool OnClose() override;
  void OnTimer(UINT_PTR id) override;
  bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
  void OnDestroyed() override;

 private:
  friend DWORD WINAPI InstallWorker(LPVOID dialog);

  std::unique_ptr<PackageUnpacking> m_begunUnpacking;  // until the worker takes it

  // Runs f on the interface thread and waits for it: directly when called there, otherwise posted.
  // Once a cancel is confirmed, or the window is gone, calls from the worker do nothing.
  void OnUiThread(const std::function<void()>& f);
  // Runs a dialog of the worker on the calling thread, where a confirmed cancel can end it.
  // name and detail: how the record calls the dialog and what it adds when the dialog is shown.
  DialogEnd RunWorkerDialog(win32::ModalDialog& dialog, Question question, UINT template_id, const char* name,
                            const std::string& detail);
  void WorkerEnded(const InstallOutcome& outcome, bool unexpected);
  // The record's line on how the worker ended and where its time went.
  void LogWorkerEnd(const InstallOutcome& outcome, bool unexpected) const;
  void ConfirmCancel();
  void WaitForWorker();
  void EndAfterBalloon();
  // Ends the run now, taking the notification-area icon (and its balloon) away.
  void EndWithBalloon();
  void RemoveTrayIcon();
  // Puts the status lines and the progress handed over so far into their controls, or, within a
  // frame of the last time, once the frame is over.
  void ShowPendingStatus();
  // Puts them in now.
  void PutPendingStatus();
  // After a hand-over: shows it at once on the interface thread, else posts the one message for what
  // is pending when none is on its way (post).
  void HandOverStatus(bool post);
  void Paint();
  void PrepareBanner();
  void DrawBanner(const DRAWITEMSTRUCT& item);

  win32::UniqueIcon m_hIcon;       // big (32 x 32)
  win32::UniqueIcon m_hSmallIcon;  // small (16 x 16)
  win32::UniqueFont m_titleFont;
  // The left banner: its picture without words, stretched to the banner's size, and its words drawn
  // over it in fonts made for that size, so that they stay sharp whatever the dialog's scale.
  win32::UniqueBitmap m_bannerArt;
  win32::UniqueFont m_bannerNameFont, m_bannerProductFont, m_bannerLineFont;
  win32::UniqueHandle m_hWorkerThread;
  std::unique_ptr<CNoteDlg> m_notice;  // lives on the interface thread
  NOTIFYICONDATAW m_nid{};
  bool m_trayIcon = false;
  ULONGLONG m_balloonShownAt = 0;
  bool m_cancelling = false;
  bool m_finishing = false;
  // What the status box holds (it is read-only: only AppendStatus puts text in it).
  std::string m_statusText;
  // When the worker started, and what had been waited for by then, for the record.
  std::uint64_t m_workStartMs = 0;
  std::uint64_t m_waitedBefore[kSetupWaitKinds] = {};
  DWORD m_uiThread = 0;

  // Status lines and progress handed over by the worker and not yet shown. They go into the box at
  // most once a frame while lines keep coming: when they last did, and whether the timer for the
  // frame's end runs.
  StatusFeed m_statusFeed;
  ULONGLONG m_statusShownAt = 0;
  bool m_statusTimerSet = false;
  // Posted work of the worker and its completion; set when the window is gone, so that a worker
  // never waits for work that will not run.
  win32::UniqueHandle m_uiTaskDone;
  win32::UniqueHandle m_uiGone;
  // The dialog the worker is running, for a confirmed cancel to end it.
  std::mutex m_workerDialogLock;
  win32::ModalDialog* m_workerDialog = nullptr;

  std::atomic<bool> m_stopRequested{false};
  std::mutex m_outcomeLock;
  InstallOutcome m_outcome;
  bool m_unexpected = false;
  bool m_cancelled = false;
  bool m_finished = false;
};
