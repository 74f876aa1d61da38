#include "app/wizard_dialog_ops.h"

#include <cstdio>
#include <optional>

#include "dialogs/autoclose_dlg.h"
#include "dialogs/excuseme_dlg.h"
#include "engine/prepare_packages.h"
#include "res/resource.h"
#include "system/setup_log.h"
#include "text/wizard_texts.h"
#include "win32/message_box.h"

namespace {

// What a worker's dialog ends with when a confirmed cancel ends it.
constexpr INT_PTR kEndedByStop = IDABORT;

}  // namespace

WizardDialogOps::WizardDialogOps(win32::Dialog& wizard, StatusBox& status, bool unattended, bool silent,
                                 Presence presence, std::unique_ptr<PackageUnpacking> begun)
    : wizard_(wizard),
      status_(status),
      unattended_(unattended),
      silent_(silent),
      presence_(presence),
      begun_(std::move(begun)),
      // What the worker asks for comes after the lines it handed over before: they go in first.
      ui_([&status] { status.ShowNow(); }) {}

void WizardDialogOps::OnUiThread(const std::function<void()>& f) {
  if (ui_.OnInterfaceThread()) {
    f();
    return;
  }
  if (stop_ || !wizard_.hwnd()) return;
  ui_.Run([this, &f] {
    if (!stop_) f();
  });
}

void WizardDialogOps::Stop() {
  stop_ = true;
  status_.Freeze();
  // A dialog of the worker ends without doing its work: no program is ended on the way out.
  std::lock_guard<std::mutex> lock(worker_dialog_lock_);
  if (worker_dialog_) worker_dialog_->PostEnd(kEndedByStop);
}

void WizardDialogOps::ShowWizard(bool show) {
  OnUiThread([this, show] { ::ShowWindow(wizard_.hwnd(), show ? SW_SHOW : SW_HIDE); });
}

Reply WizardDialogOps::ShowMessage(Question question, const std::string& text, const char* caption, unsigned type) {
  // After a confirmed cancel nothing is asked any more, and the answer that ends a retry loop is
  // given.
  if (stop_) return {IDYES};
  const Asking asking = HowToAsk(question, presence_);
  // Owned by the wizard while it can be seen: the wizard is topmost, and an unowned box could open
  // behind it, so that the installation looks frozen. A hidden or minimised wizard would hide an
  // owned box with it: then the box stands on its own, on top and in front.
  const char* title = caption ? caption : kProgramName;
  SetupLog("box \"%s\": %s", title, text.c_str());
  SetupLogWait wait(SetupWait::kPerson);
  HWND owner = wizard_.hwnd();
  if (!owner || !::IsWindowVisible(owner) || ::IsIconic(owner)) owner = nullptr;
  bool itself = false;
  const int answer = win32::MessageBoxAnsweringItself(owner, text.c_str(), title, type, asking.answerAfterMs,
                                                      asking.answer, &itself);
  if (itself) {
    SetupLog("box \"%s\" timed out after %s s with nobody answering: answered %s", title,
             SetupLogSeconds(wait.ElapsedMs()).c_str(), asking.means);
    return {answer, false};
  }
  SetupLog("box \"%s\" answered %s after %s s", title, win32::DescribeButton(answer),
           SetupLogSeconds(wait.ElapsedMs()).c_str());
  return {answer};
}

void WizardDialogOps::WriteDiagnostic(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

void WizardDialogOps::ShowNotice() {
  // On the interface thread, which handles its messages while the worker unpacks.
  OnUiThread([this] {
    notice_ = std::make_unique<CNoteDlg>();
    if (notice_->Create(IDD_NOTE)) ::UpdateWindow(notice_->hwnd());
  });
}

void WizardDialogOps::CloseNotice() {
  OnUiThread([this] { notice_.reset(); });
}

DialogEnd WizardDialogOps::RunWorkerDialog(win32::ModalDialog& dialog, Question question, UINT template_id,
                                           const char* name, const std::string& detail) {
  {
    std::lock_guard<std::mutex> lock(worker_dialog_lock_);
    if (stop_) return DialogEnd::kStopped;
    worker_dialog_ = &dialog;
  }
  SetupLog("dialog %s shown%s", name, detail.c_str());
  INT_PTR result;
  {
    SetupLogWait wait(SetupWait::kPerson);
    const Asking asking = HowToAsk(question, presence_);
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
    std::lock_guard<std::mutex> lock(worker_dialog_lock_);
    worker_dialog_ = nullptr;
  }
  return result == kEndedByStop ? DialogEnd::kStopped : DialogEnd::kAnswered;
}

DialogEnd WizardDialogOps::OfferUpdateDeferral() {
  CExcusemeDlg dialog;
  return RunWorkerDialog(dialog, Question::kUpdateDeferral, IDD_EXCUSEME, kUpdateDeferralName,
                         ": files of the installation are in use");
}

DialogEnd WizardDialogOps::CloseRunningPrograms(const ProcessList& programs) {
  cautoclosedlg dialog;
  dialog.m_processes = programs;
  return RunWorkerDialog(dialog, Question::kClosePrograms, IDD_AUTOCLOSE, kCloseProgramsName,
                         ", listing " + std::to_string(programs.size()) + " programs");
}
