#include "fault_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "journal.h"
#include "test_support.h"

namespace faults {

namespace {

// A message box of process pid that is up and can be answered: a dialog with the message
// box's text control.
HWND OpenMessageBox(DWORD pid) {
  for (HWND w : robot::TopWindowsOf(pid)) {
    if (::IsWindowVisible(w) && robot::ClassOf(w) == L"#32770" && robot::Control(w, 0xFFFF) != nullptr) return w;
  }
  return nullptr;
}

}  // namespace

std::vector<Box> RunToTheEnd(robot::Process& p, DWORD* exit_code, DWORD timeout_ms, const Answerer& answer) {
  std::vector<Box> boxes;
  *exit_code = 0xDEAD;
  DWORD start = ::GetTickCount();
  // The answer chosen for a box whose click did not go through yet: the same box gets the same
  // answer, so an answerer that counts its answers is asked once a box.
  HWND chosen_for = nullptr;
  int chosen = 0;
  while (!p.Wait(50)) {
    if (::GetTickCount() - start > timeout_ms) {
      p.Kill();
      return boxes;
    }
    HWND box = OpenMessageBox(p.id());
    if (!box) continue;
    Box seen{robot::TextOf(box), robot::MessageText(box)};
    // A box can be found before its caption and text are in place (under emulation the two can be
    // seen apart); take it once it has both: every box of the setup program has a caption.
    if (seen.text.empty() || seen.caption.empty()) continue;
    if (box != chosen_for) {
      chosen = answer ? answer(seen) : seen.caption == L"错误" ? IDYES : IDOK;
      chosen_for = box;
    }
    const int button = chosen;
    if (!robot::Click(box, button)) continue;
    chosen_for = nullptr;
    boxes.push_back(seen);
    robot::WaitUntil([box] { return !::IsWindow(box) || !::IsWindowVisible(box); }, kShort);
  }
  *exit_code = p.ExitCode().value_or(0xDEAD);
  return boxes;
}

StationApart::StationApart() {
  station_ = ::CreateWindowStationW(L"VantorNobody", 0, WINSTA_ALL_ACCESS, nullptr);
  EXPECT_NE(station_, nullptr) << ::GetLastError();
  HWINSTA own = ::GetProcessWindowStation();
  if (station_ && ::SetProcessWindowStation(station_)) {
    desktop_ = ::CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    EXPECT_NE(desktop_, nullptr) << ::GetLastError();
    ::SetProcessWindowStation(own);
  }
}

StationApart::~StationApart() {
  if (desktop_) ::CloseDesktop(desktop_);
  if (station_) ::CloseWindowStation(station_);
}

DWORD StationApart::Run(const fs::path& program, const std::wstring& args, DWORD timeout_ms) {
  std::wstring line = L"\"" + program.wstring() + L"\" " + args;
  wchar_t desktop[] = L"VantorNobody\\Default";
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.lpDesktop = desktop;
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &info)) {
    ADD_FAILURE() << "not started: " << ::GetLastError();
    return 0xDEAD;
  }
  win32::UniqueHandle process(info.hProcess), thread(info.hThread);
  DWORD code = 0xDEAD;
  if (::WaitForSingleObject(process.get(), timeout_ms) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 0xDEAD);
  } else {
    ::GetExitCodeProcess(process.get(), &code);
  }
  return code;
}

Bytes ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<Bytes> ReadIfExists(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return ReadFileBytes(path);
}

Tree ReadTree(const fs::path& folder) {
  Tree tree;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return tree;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) tree[e.path().lexically_relative(folder)] = ReadFileBytes(e.path());
  }
  return tree;
}

bool IsSideFileName(const std::wstring& name) {
  // "~ezp", hexadecimal digits, "-", hexadecimal digits, ".tmp"
  const std::wstring prefix = L"~ezp", suffix = L".tmp";
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  const std::wstring middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  std::size_t dash = middle.find(L'-');
  auto hex = [](const std::wstring& s) { return !s.empty() && s.find_first_not_of(L"0123456789abcdef") == std::wstring::npos; };
  return dash != std::wstring::npos && hex(middle.substr(0, dash)) && hex(middle.substr(dash + 1));
}

std::vector<fs::path> SideFiles(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return found;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (IsSideFileName(e.path().filename().wstring())) found.push_back(e.path());
  }
  return found;
}

std::string Record() { return testing_support::ReadText(testing_support::SetupRecordPath()); }

std::string U8(const std::wstring& text) { return testing_support::Utf8(text); }

}  // namespace faults
