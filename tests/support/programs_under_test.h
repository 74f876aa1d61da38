// The programs under test as the Windows tests start them and wait for them: the two waits, a
// program started and its exit code, the places an installation of the suite uses, the suite's own
// programs, screenshots, and the installed suite that the installed_suite fixture leaves.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "robot.h"

namespace testing_support {

constexpr DWORD kShortWait = 10000;   // a window to appear, a page to change, a program to end
constexpr DWORD kLongWait = 180000;   // a whole installation under Wine, under emulation too

// Starts `program` with the command-line tail `args`; a failed start fails the test, naming the
// program and the error.
robot::Process Start(const std::filesystem::path& program, const std::wstring& args);
// The program's exit code once it has ended within `timeout_ms`; 0xDEAD when it has not.
DWORD ExitCode(const robot::Process& p, DWORD timeout_ms = kLongWait);

// A folder the shell knows (CSIDL_...); empty when it cannot say.
std::filesystem::path KnownFolder(int csidl);
// Program Files\Vantor as this build sees it ("Program Files (x86)" for the 32-bit build on 64-bit
// Windows), and the system folder its programs see.
std::filesystem::path InstallFolder();
std::filesystem::path SystemFolder();

// The setup program's record, "VantorSetup.log" in the Windows folder's "Logs\Vantor".
std::filesystem::path SetupRecordPath();

// Starts the suite's program `name` from the install folder and waits for its window, which is
// titled with the program's name.
robot::Process StartSuiteProgram(const wchar_t* name);
// Ends every running program of the suite that an installation starts (the client it starts at the
// end, above all) and waits until each is gone.
void EndSuitePrograms();

// The desktop's shell window, as Explorer's is on Windows (Wine's desktop has none until a program
// says it is the shell): a hidden window of this program, on a thread of its own that answers its
// messages, made the shell window while the object lives. The installer starts the client with the
// token of the shell's process, so with one of these it starts it with this program's.
class DesktopShell {
 public:
  DesktopShell();
  ~DesktopShell();
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;
  // Whether the window is the desktop's shell window.
  bool made() const { return made_; }

 private:
  std::thread thread_;
  DWORD threadId_ = 0;
  bool made_ = false;
};

// Every file below `payload`'s `part` ("setupdir" or "windir") is in `target` with the same bytes.
void ExpectPayloadPartIn(const std::filesystem::path& payload, const char* part,
                         const std::filesystem::path& target);

// Saves a screenshot of the screen area of `window` as `name` in the tests' screenshot folder, once
// the window has painted.
void Screenshot(HWND window, const char* name);

// Whether the sample suite is installed here as the installed_suite fixture leaves it: its uninstall
// entry names this version and its client is in the install folder. A case that starts from the
// fixture's template asserts it first, so that one run outside CTest says why it cannot go on.
::testing::AssertionResult SuiteInstalledHere();

}  // namespace testing_support
