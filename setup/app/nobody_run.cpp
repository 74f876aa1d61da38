#include "app/nobody_run.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "app/vantor_setup_dlg.h"
#include "engine/install_worker.h"
#include "engine/prepare_packages.h"
#include "legacy/shortcuts.h"
#include "system/process_scan.h"
#include "system/setup_log.h"
#include "system/work_folder.h"
#include "text/setup_text.h"
#include "win32/session.h"

namespace {

class NobodyThere : public WizardOps {
 public:
  explicit NobodyThere(std::unique_ptr<PackageUnpacking> begun)
      : paths_(MakePackageTempPaths(RunWorkFolder())), begun_(std::move(begun)) {}

  bool Unattended() const override { return true; }
  bool Silent() const override { return true; }
  std::string PackagePath(PackagePart part) const override {
    switch (part) {
      case PackagePart::kSetupDirIndex: return paths_.setupIndex;
      case PackagePart::kSetupDirStore: return paths_.setupStore;
      case PackagePart::kWinDirIndex: return paths_.winIndex;
      case PackagePart::kWinDirStore: return paths_.winStore;
    }
    return std::string();
  }
  std::optional<ResourceBytes> PackageResource(PackagePart part) const override { return ProgramPackageResource(part); }
  std::unique_ptr<PackageUnpacking> TakeBegunUnpacking() override { return std::move(begun_); }

  void AppendStatus(const std::string&) override {}
  void SetProgress(int) override {}
  void ShowWizard(bool) override {}
  Reply ShowMessage(Question question, const std::string& text, const char* caption, unsigned) override {
    const Asking asking = HowToAsk(question, Presence::kNobody);
    SetupLog("no one to ask: box \"%s\": %s; answered %s", caption ? caption : "VantorSetup", text.c_str(),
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
    SetupLog("no one to ask: dialog \"需要更新\": %s", HowToAsk(Question::kUpdateDeferral, Presence::kNobody).means);
    return DialogEnd::kAnswered;
  }
  DialogEnd CloseRunningPrograms(const ProcessList& programs) override {
    SetupLog("no one to ask: dialog \"CA客户端安装/升级需要关闭如下程序\", listing %zu programs: %s", programs.size(),
             HowToAsk(Question::kClosePrograms, Presence::kNobody).means);
    SystemProcessScanner().TerminateListed(programs);
    return DialogEnd::kAnswered;
  }
  bool StopRequested() const override { return false; }

 private:
  const PackageTempPaths paths_;
  std::unique_ptr<PackageUnpacking> begun_;
};

}  // namespace

SetupResult InstallWithNobodyThere(std::unique_ptr<PackageUnpacking> begun) {
  NobodyThere nobody(std::move(begun));
  SetupLog("installation started: no one to ask");
  const std::uint64_t began = SetupLogElapsedMs();
  InstallOutcome outcome;
  bool unexpected = false;
  try {
    outcome = RunInstallSequence(nobody);
  } catch (...) {
    unexpected = true;
  }
  SetupLog("the installation %s after %s s", unexpected ? "failed unexpectedly" : DescribeInstallEnd(outcome.end),
           SetupLogSeconds(SetupLogElapsedMs() - began).c_str());
  const bool finished = !unexpected && outcome.end == InstallEnd::kFinished;
  if (finished) {
    const bool desktop = DesktopShortcutWanted();
    SetupLog("finishing: start the client no, desktop shortcut %s", desktop ? "yes" : "no");
    SetupLog(win32::RunsAsLocalSystem() ? "the client is not started: the run is SYSTEM's"
                                        : "the client is not started: no one is there to use it");
    CreateShortcuts(outcome.installFolder, desktop);
  }
  return ResultOf(outcome, unexpected, finished);
}
