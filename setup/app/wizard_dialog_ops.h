// The install worker's view of the wizard (engine/wizard_ops.h): safe from the worker thread. Window
// work runs on the interface thread through win32/ui_thread.h and is waited for; dialogs and message
// boxes run on the calling thread, as the worker's own. Status lines and progress go through the
// status box's feed and the worker goes on; the interface thread puts them in before any later
// window work of the worker.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "app/program_resources.h"
#include "app/status_box.h"
#include "dialogs/note_dlg.h"
#include "engine/wizard_ops.h"
#include "system/questions.h"
#include "win32/dialog.h"
#include "win32/ui_thread.h"

class WizardDialogOps : public WizardOps {
 public:
  // On the interface thread. wizard: the wizard's dialog, whose window the worker's boxes belong to;
  // presence: kPerson or kUnattended.
  WizardDialogOps(win32::Dialog& wizard, StatusBox& status, bool unattended, bool silent, Presence presence,
                  std::unique_ptr<PackageUnpacking> begun);

  bool Unattended() const override { return unattended_; }
  bool Silent() const override { return silent_; }
  std::string PackagePath(PackagePart part) const override { return files_.PathOf(part); }
  std::optional<ResourceBytes> PackageResource(PackagePart part) const override { return ProgramPackageResource(part); }
  std::unique_ptr<PackageUnpacking> TakeBegunUnpacking() override { return std::move(begun_); }
  void AppendStatus(const std::string& text) override { status_.AddLine(text); }
  void SetProgress(int percent) override { status_.SetProgress(percent); }
  void ShowWizard(bool show) override;
  Reply ShowMessage(Question question, const std::string& text, const char* caption, unsigned type) override;
  void WriteDiagnostic(const std::string& line) override;
  void ShowNotice() override;
  void CloseNotice() override;
  DialogEnd OfferUpdateDeferral() override;
  DialogEnd CloseRunningPrograms(const ProcessList& programs) override;
  bool StopRequested() const override { return stop_.load(); }

  // On the interface thread once a cancel is confirmed: the worker's dialog ends without doing its
  // work, and nothing the worker asks of the wizard happens from now on.
  void Stop();
  // On the interface thread when the wizard's window is gone: a worker never waits for work that
  // will not run.
  void WindowGone() { ui_.Close(); }

 private:
  // Runs f on the interface thread and waits for it; after Stop, or once the window is gone, calls
  // from the worker do nothing.
  void OnUiThread(const std::function<void()>& f);
  // Runs a dialog of the worker on the calling thread, where a confirmed cancel can end it. name
  // and detail: how the record calls the dialog and what it adds when the dialog is shown.
  DialogEnd RunWorkerDialog(win32::ModalDialog& dialog, Question question, UINT template_id, const char* name,
                            const std::string& detail);

  win32::Dialog& wizard_;
  StatusBox& status_;
  const bool unattended_;
  const bool silent_;
  const Presence presence_;
  const PackageFiles files_;
  std::unique_ptr<PackageUnpacking> begun_;  // until the worker takes it
  win32::UiThreadCalls ui_;
  std::unique_ptr<CNoteDlg> notice_;  // lives on the interface thread
  std::atomic<bool> stop_{false};
  // The dialog the worker is running, for a confirmed cancel to end it.
  std::mutex worker_dialog_lock_;
  win32::ModalDialog* worker_dialog_ = nullptr;
};
