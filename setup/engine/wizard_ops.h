// What the install worker may do with the program's windows: the wizard's operations, and the
// dialogs and message boxes it opens for the worker; nothing else. The wizard implements it; tests
// put a recorder in its place, so that every window the worker reaches shows in the recorded
// sequence. All texts are UTF-8. Every call has taken effect when it
// returns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "system/process_scan.h"
#include "system/questions.h"

// The four package resources (129 to 132) and their temporary files, in this order.
enum class PackagePart { kSetupDirIndex, kSetupDirStore, kWinDirIndex, kWinDirStore };
inline constexpr int kPackagePartCount = 4;

// The bytes of a resource of the program: part of its image, valid as long as the program runs.
struct ResourceBytes {
  const void* data = nullptr;
  std::uint32_t size = 0;
};

// How a message box was answered.
struct Reply {
  int button;              // IDOK, IDYES, IDNO...
  bool byPerson = true;    // false: nobody answered, and button is the question's unattended answer
};

// How a dialog that the worker opened ended.
enum class DialogEnd {
  kAnswered,  // by the person in front of it (or its own timer)
  kStopped,   // because the installation is being cancelled: it did nothing on its way out
};

class PackageUnpacking;

class WizardOps {
 public:
  virtual ~WizardOps() = default;

  // The start flags, fixed for the run.
  virtual bool Unattended() const = 0;
  virtual bool Silent() const = 0;

  // Where a package part is written for the record; "" when the temporary folder is unusable.
  virtual std::string PackagePath(PackagePart part) const = 0;
  // The part's resource; nothing when the program lacks it.
  virtual std::optional<ResourceBytes> PackageResource(PackagePart part) const = 0;
  // The stores' decoding begun from the program's start (engine/prepare_packages.h), once; null when
  // the unpacking step is to start it.
  virtual std::unique_ptr<PackageUnpacking> TakeBegunUnpacking();

  virtual void AppendStatus(const std::string& text) = 0;
  virtual void SetProgress(int percent) = 0;
  // Shows or hides the wizard window.
  virtual void ShowWizard(bool show) = 0;
  // Puts question to whoever may answer (system/questions.h): a message box, modal on the calling
  // thread, owned by the wizard while the wizard can be seen, otherwise on top of every window; or,
  // with nobody there, no box and the unattended answer. A null caption shows the program's name.
  virtual Reply ShowMessage(Question question, const std::string& text, const char* caption, unsigned type) = 0;
  // One line on the standard output stream (the only diagnostics the program has).
  virtual void WriteDiagnostic(const std::string& line) = 0;

  // "安装程序正在初始化..." while the packages are prepared; it handles its messages on a thread that
  // is free to, so it never shows as not responding.
  virtual void ShowNotice() = 0;
  virtual void CloseNotice() = 0;
  // "需要更新": returns when the update may go on, at once or after the delay the person chose (in an
  // unattended run, after 10 minutes without an answer; with nobody there, at once).
  virtual DialogEnd OfferUpdateDeferral() = 0;
  // "CA客户端安装/升级需要关闭如下程序" listing programs; its button ends them (as does an unattended
  // run after 10 minutes without an answer, and a run with nobody there at once).
  virtual DialogEnd CloseRunningPrograms(const ProcessList& programs) = 0;

  // True once the person confirmed a cancel: the worker starts no further step, and calls to the
  // wizard do nothing from then on.
  virtual bool StopRequested() const = 0;
};
