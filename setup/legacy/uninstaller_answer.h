// Answering the confirmation windows of earlier products' uninstallers, and the fixed texts that go
// with them. Portable: the windows and processes come through UninstallerDesk, which the Windows
// build implements with the window and process functions and tests replace with a script of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The process the older uninstallers run as while they work (their copy in the temporary folder).
inline constexpr char kUninstallerProcess[] = "au_.exe";
// One pass of AnswerUninstaller waits this long first.
inline constexpr unsigned kAnswerPassMs = 100;
// Passes without a window and without kUninstallerProcess after which AnswerUninstaller gives up.
inline constexpr int kAnswerIdlePasses = 100;
// Passes after which AnswerUninstaller gives up whatever runs (10 minutes): a process of that name
// can be any user's, and an installation nobody watches must end.
inline constexpr int kAnswerMostPasses = 6000;

// What AnswerUninstaller needs of the machine. A window is an opaque non-zero value; 0 is none.
class UninstallerDesk {
 public:
  virtual ~UninstallerDesk() = default;
  virtual void Pause(unsigned ms) = 0;
  // The first of titles (in their order) for which a top-level window has exactly that title; 0 when
  // there is none.
  virtual std::uintptr_t FindFirstWindow(const std::vector<std::string>& titles) = 0;
  // Presses every child button of window whose text confirms (IsConfirmButtonText).
  virtual void ClickConfirmButtons(std::uintptr_t window) = 0;
  // Whether a process called name (lower case) runs that the uninstaller started here started in
  // turn, or that is that uninstaller: another program may have the same name.
  virtual bool IsProcessRunning(const std::string& name) = 0;
};

// Passes of kAnswerPassMs: each answers the first window of titles that is open. It ends as soon as
// kUninstallerProcess is gone once a window was answered or that process was seen running; with
// neither it gives up after kAnswerIdlePasses passes. While the process runs it waits for it, up to
// kAnswerMostPasses passes in all: an uninstaller that works is not cut short, and one that never
// ends (or another program under its name) does not hold the installation for good.
void AnswerUninstaller(UninstallerDesk& desk, const std::vector<std::string>& titles);

// Whether a button's text holds "是" or "确定".
bool IsConfirmButtonText(const std::string& text);

// The older client's uninstaller windows: "Zeva数字证书客户端软件 3.0 卸载" to "... 3.8 卸载".
std::vector<std::string> OlderClientTitles();
// The SecEngine and SecSeal uninstaller windows, versions 0.0 to 9.8, SecEngine before SecSeal for
// each version.
std::vector<std::string> SecEngineTitles();

// Paths are built in buffers of this many UTF-16 units, terminating NUL included.
inline constexpr std::size_t kLegacyPathBuffer = 260;
// path when it fits kLegacyPathBuffer with its NUL, nothing otherwise: a path is refused, never cut.
std::optional<std::string> FittingPath(std::string path);

// Whether an uninstall command names the uninstaller of installFolder (which ends with a separator):
// folder and "uninstall.exe", in quotes or not, compared without regard to the case of ASCII letters
// and with runs of separators counted as one.
bool NamesOwnUninstaller(const std::string& command, const std::string& installFolder);

// An uninstall command as the file it names: without the blanks around it and without one pair of
// double quotes around the whole. A command with arguments after its file names no file.
std::string UnquotedCommand(const std::string& command);
