#include "app/nobody_run.h"

#include <cstdio>

#include "app/exit_status.h"
#include "app/finish_actions.h"
#include "app/install_thread.h"
#include "app/program_resources.h"
#include "engine/prepare_packages.h"
#include "legacy/shortcuts.h"
#include "system/process_scan.h"
#include "system/setup_log.h"
#include "text/wizard_texts.h"

namespace {

// The worker's view of a run nobody sees: no window, and every question's unattended answer.
class NobodyThere : public WizardOps {
 public:
  explicit NobodyThere(std::unique_ptr<PackageUnpacking> begun) : begun_(std::move(begun)) {}

  bool Unattended() const override { return true; }
  bool Silent() const override { return true; }
  std::string PackagePath(PackagePart part) const override { return files_.PathOf(part); }
  std::optional<ResourceBytes> PackageResource(PackagePart part) const override { return ProgramPackageResource(part); }
  std::unique_ptr<PackageUnpacking> TakeBegunUnpacking() override { return std::move(begun_); }

  void AppendStatus(const std::string&) override {}
  void SetProgress(int) override {}
  void ShowWizard(bool) override {}
  Reply ShowMessage(Question question, const std::string& text, const char* caption, unsigned) override {
    const Asking asking = HowToAsk(question, Presence::kNobody);
    SetupLog("no one to ask: box \"%s\": %s; answered %s", caption ? caption : kProgramName, text.c_str(),
             asking.means);
    return {asking.answer, false};
  }
  void WriteDiagnostic(const std::string& line) override {
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
  }
  void ShowNotice() override {}
  void CloseNotice() override {}
  DialogEnd OfferUpdateDeferral() override {
    SetupLog("no one to ask: dialog %s: %s", kUpdateDeferralName, HowToAsk(Question::kUpdateDeferral, Presence::kNobody).means);
    return DialogEnd::kAnswered;
  }
  DialogEnd CloseRunningPrograms(const ProcessList& programs) override {
    SetupLog("no one to ask: dialog %s, listing %zu programs: %s", kCloseProgramsName, programs.size(),
             HowToAsk(Question::kClosePrograms, Presence::kNobody).means);
    SystemProcessScanner().TerminateListed(programs);
    return DialogEnd::kAnswered;
  }
  bool StopRequested() const override { return false; }

 private:
  const PackageFiles files_;
  std::unique_ptr<PackageUnpacking> begun_;
};

}  // namespace

SetupResult InstallWithNobodyThere(std::unique_ptr<PackageUnpacking> begun) {
  NobodyThere nobody(std::move(begun));
  SetupLog("installation started: no one to ask");
  const WorkerEnd end = RunRecordedSequence(nobody);
  if (end.Finished()) RunFinishActions({ClientStart::kNobodyThere, DesktopShortcutWanted()}, end.outcome.installFolder);
  return ResultOf(end, end.Finished());
}
