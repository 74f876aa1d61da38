// The wizard: its welcome, installing and finished pages, their controls and handlers, and in
// unattended runs its notification-area icon. The worker sees it through WizardDialogOps; a run
// with nobody there has no wizard (app/nobody_run.h).
#pragma once

#include <windows.h>

#include <memory>

#include "app/banner.h"
#include "app/exit_codes.h"
#include "app/install_thread.h"
#include "app/status_box.h"
#include "app/wizard_dialog_ops.h"
#include "win32/dialog.h"
#include "win32/notify_icon.h"
#include "win32/owners.h"

class CVantorSetupDlg : public win32::ModalDialog {
 public:
  // begun: the stores' decoding begun from the program's start (engine/prepare_packages.h), or null.
  CVantorSetupDlg(bool unattended, bool silent, std::unique_ptr<PackageUnpacking> begun);

  // Runs the wizard modally; returns when it has ended and the worker has stopped.
  void Run();
  // The exit status this run earned.
  SetupResult Result() const;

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
  // Where the run stands; the page shown follows from it.
  enum class Stage {
    kWelcome,         // the welcome page: nothing started
    kInstalling,      // the installing page: the worker runs
    kAskingToCancel,  // the cancel question is open over the welcome or the installing page
    kFinished,        // the finished page, its actions not yet run
    kFinishing,       // the finish actions run, then the run ends
    kCancelled,       // a cancel was confirmed: the worker is stopped and the run ends
    kFailed,          // the worker ended without finishing: the run ends
  };
  enum class Page { kWelcome, kInstalling, kFinished };

  void ShowPage(Page page);
  void StartInstall();
  void WorkerEnded();
  void ConfirmCancel();
  void Finish();
  // Ends the run once the finished balloon has been shown for its time.
  void EndAfterBalloon();
  void EndRun();
  void PaintIconic();

  const bool m_unattended;
  const bool m_silent;
  Stage m_stage = Stage::kWelcome;
  win32::UniqueIcon m_icon;       // big (32 x 32)
  win32::UniqueIcon m_smallIcon;  // small (16 x 16)
  win32::UniqueFont m_headlineFont;
  Banner m_banner;
  win32::NotifyIcon m_trayIcon;
  StatusBox m_status;
  WizardDialogOps m_ops;
  // Last: it is waited for before the rest of the wizard goes.
  InstallThread m_worker;
};
