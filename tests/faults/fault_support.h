// What the fault tests share: starting the setup program, answering every box it shows, and
// comparing the folders it writes with a payload.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "programs_under_test.h"
#include "robot.h"

namespace faults {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr DWORD kShort = testing_support::kShortWait;
constexpr DWORD kLong = testing_support::kLongWait;
using testing_support::EndSuitePrograms;
using testing_support::InstallFolder;
using testing_support::Start;
using testing_support::SystemFolder;

// One message box the program showed: its caption and text.
struct Box {
  std::wstring caption;
  std::wstring text;
};

// Lets the program run to its end, answering every message box it shows: with answer's choice
// when given, otherwise as an administrator who wants the installation through would ("是" to the
// retry-or-ignore question, OK to the others). Returns the boxes in the order they came; *exit_code
// gets the exit status, or 0xDEAD when the program did not end within timeout_ms (it is then killed).
using Answerer = std::function<int(const Box&)>;
std::vector<Box> RunToTheEnd(robot::Process& p, DWORD* exit_code, DWORD timeout_ms = kLong,
                             const Answerer& answer = nullptr);

// A window station apart from the interactive one, with a desktop, for programs that must run where
// nobody sees a window, as a management tool starts them.
class StationApart {
 public:
  StationApart();
  ~StationApart();
  StationApart(const StationApart&) = delete;
  StationApart& operator=(const StationApart&) = delete;

  // Starts program with args on this station's desktop; its exit code, or 0xDEAD when it did not end
  // within timeout_ms (it is then ended).
  DWORD Run(const fs::path& program, const std::wstring& args, DWORD timeout_ms);

 private:
  HWINSTA station_ = nullptr;
  HDESK desktop_ = nullptr;
};

// Every file below folder by its path relative to it, with its bytes.
using Tree = std::map<fs::path, Bytes>;
Tree ReadTree(const fs::path& folder);

Bytes ReadFileBytes(const fs::path& path);
std::optional<Bytes> ReadIfExists(const fs::path& path);

// The new copy of a file that a replacement writes beside its target before putting it in place:
// "~ezp<hex>-<hex>.tmp". SideFiles lists those in a folder tree.
bool IsSideFileName(const std::wstring& name);
std::vector<fs::path> SideFiles(const fs::path& folder);

// The setup program's record, VantorSetup.log in the Windows folder's "Logs\Vantor", as it stands.
std::string Record();

// UTF-8 of a wide text, for messages.
std::string U8(const std::wstring& text);

}  // namespace faults
