// A wizard that records what the install worker does with the program's windows, in order, as
// "kind:value" lines, and answers its message boxes from a script. Like the real wizard, it takes
// no more calls once a stop has been requested.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/wizard_ops.h"

class RecordingWizard : public WizardOps {
 public:
  RecordingWizard(bool unattended, bool silent, const std::string& temp_folder)
      : unattended_(unattended), silent_(silent), temp_(temp_folder) {}

  // Answers to give, in order; IDOK once the script is used up. kNobodyAnswers gives the question's
  // unattended answer, as from a box nobody answered.
  static constexpr int kNobodyAnswers = -1;
  std::deque<int> answers;
  // The questions asked, in order.
  std::vector<Question> questions;
  // After this many recorded events the worker is told to stop (-1: never).
  int stop_after = -1;
  // What the close-running-programs dialog does besides being recorded (a person pressing its
  // button, say); nothing by default.
  std::function<void(const ProcessList&)> on_close_programs;
  // Where the package parts are written; "" makes every path empty, as an unusable temporary
  // folder does.
  std::string temp_folder() const { return temp_; }

  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  bool Unattended() const override { return unattended_; }
  bool Silent() const override { return silent_; }
  std::string PackagePath(PackagePart part) const override {
    static const char* const kNames[] = {"setupdir.ezpi", "setupdir.ezps", "windir.ezpi", "windir.ezps"};
    return temp_.empty() ? std::string() : temp_ + kNames[static_cast<int>(part)];
  }
  std::optional<ResourceBytes> PackageResource(PackagePart part) const override { return ProgramResource(part); }
  // The test program carries the package resources of its payload, as the setup program does.
  static std::optional<ResourceBytes> ProgramResource(PackagePart part) {
    HMODULE self = ::GetModuleHandleA(nullptr);
    HRSRC found = ::FindResourceA(self, MAKEINTRESOURCEA(129 + static_cast<int>(part)), "ezp");
    HGLOBAL loaded = found ? ::LoadResource(self, found) : nullptr;
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    if (!bytes) return std::nullopt;
    return ResourceBytes{bytes, static_cast<std::uint32_t>(::SizeofResource(self, found))};
  }

  void AppendStatus(const std::string& text) override { Record("status:" + text); }
  void SetProgress(int percent) override { Record("progress:" + std::to_string(percent)); }
  void ShowWizard(bool show) override { Record(show ? "show" : "hide"); }
  Reply ShowMessage(Question question, const std::string& text, const char* caption, unsigned) override {
    if (StopRequested()) return {IDYES};
    Record("message:" + std::string(caption ? caption : "(program)") + ":" + text);
    std::lock_guard<std::mutex> lock(mutex_);
    questions.push_back(question);
    if (answers.empty()) return {IDOK};
    int a = answers.front();
    answers.pop_front();
    if (a == kNobodyAnswers) return {HowToAsk(question, Presence::kNobody).answer, false};
    return {a};
  }
  void WriteDiagnostic(const std::string& line) override { Record("stdout:" + line); }
  void ShowNotice() override { Record("notice:show"); }
  void CloseNotice() override { Record("notice:close"); }
  DialogEnd OfferUpdateDeferral() override {
    if (StopRequested()) return DialogEnd::kStopped;
    Record("deferral");
    return DialogEnd::kAnswered;
  }
  DialogEnd CloseRunningPrograms(const ProcessList& programs) override {
    if (StopRequested()) return DialogEnd::kStopped;
    std::string listed;
    for (const ProcessEntry& p : programs) listed += (listed.empty() ? "" : "|") + p.exePath;
    Record("close:" + listed);
    if (on_close_programs) on_close_programs(programs);
    return DialogEnd::kAnswered;
  }
  bool StopRequested() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_after >= 0 && static_cast<int>(events_.size()) >= stop_after;
  }

 private:
  void Record(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_after >= 0 && static_cast<int>(events_.size()) >= stop_after) return;
    events_.push_back(event);
  }

  const bool unattended_, silent_;
  const std::string temp_;
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};
