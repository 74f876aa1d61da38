#include "programs_under_test.h"

#include <shlobj.h>

#include <vector>

#include "journal.h"
#include "test_support.h"

extern "C" BOOL WINAPI SetShellWindow(HWND);  // user32; not in MinGW's headers

namespace testing_support {

namespace fs = std::filesystem;

robot::Process Start(const fs::path& program, const std::wstring& args) {
  DWORD error = 0;
  robot::Process p = robot::Process::Start(program.wstring(), args, &error);
  EXPECT_TRUE(p.valid()) << "cannot start " << Utf8(program.wstring()) << ", error " << error;
  return p;
}

DWORD ExitCode(const robot::Process& p, DWORD timeout_ms) {
  if (!p.Wait(timeout_ms)) return 0xDEAD;
  return p.ExitCode().value_or(0xDEAD);
}

fs::path KnownFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return fs::path(path);
}

fs::path InstallFolder() { return KnownFolder(CSIDL_PROGRAM_FILES) / L"Vantor"; }

fs::path SystemFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetSystemDirectoryW(path, MAX_PATH);
  return fs::path(path);
}

robot::Process StartSuiteProgram(const wchar_t* name) {
  robot::Process p = Start(InstallFolder() / name, L"");
  const std::wstring title = fs::path(name).stem().wstring();
  EXPECT_NE(robot::FindTopWindow(title, p.id(), kShortWait), nullptr) << Utf8(name) << " shows no window";
  return p;
}

void EndSuitePrograms() {
  for (const wchar_t* name : {L"VantorShell.exe", L"CertHelper.exe", L"Rendova.exe", L"VantorGui.exe"}) {
    for (DWORD id : robot::ProcessesNamed(name)) {
      win32::UniqueHandle h(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
      if (!h) continue;
      ::TerminateProcess(h.get(), 1);
      EXPECT_EQ(::WaitForSingleObject(h.get(), kShortWait), WAIT_OBJECT_0) << Utf8(name) << " did not end";
    }
  }
}

void Screenshot(HWND window, const char* name) {
  const fs::path folder = fs::path(VANTOR_SCREENSHOT_DIR);
  fs::create_directories(folder);
  EXPECT_TRUE(robot::WaitForPainting(window)) << name;
  EXPECT_TRUE(robot::ScreenshotWindow(window, folder / name)) << name;
}

void ExpectPayloadPartIn(const std::filesystem::path& payload, const char* part,
                         const std::filesystem::path& target) {
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(payload / part)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::filesystem::path relative = entry.path().lexically_relative(payload / part);
    EXPECT_EQ(ReadText(target / relative), ReadText(entry.path())) << Utf8(relative.wstring());
  }
  EXPECT_GT(files, 0) << part;
}

::testing::AssertionResult SuiteInstalledHere() {
  const wchar_t kKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZEVA数字证书客户端软件";
  wchar_t version[64] = {};
  DWORD size = sizeof version;
  const bool entry = ::RegGetValueW(HKEY_LOCAL_MACHINE, kKey, L"DisplayVersion", RRF_RT_REG_SZ, nullptr, version,
                                    &size) == ERROR_SUCCESS &&
                     std::wstring(version) == L"3.9.8.4";
  std::error_code ec;
  if (entry && fs::is_regular_file(InstallFolder() / L"VantorShell.exe", ec)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the sample suite is not installed in this prefix: this case starts from the template that the "
            "CTest fixture installed_suite makes (run it through ctest, which runs the fixture first)";
}

std::filesystem::path SetupRecordPath() {
  wchar_t windows[MAX_PATH + 1] = {};
  if (::GetSystemWindowsDirectoryW(windows, MAX_PATH + 1) == 0) return std::filesystem::path();
  return std::filesystem::path(windows) / L"Logs" / L"Vantor" / L"VantorSetup.log";
}

DesktopShell::DesktopShell() {
  HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this, ready] {
    threadId_ = ::GetCurrentThreadId();
    HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"Program Manager", WS_POPUP, 0, 0, 1, 1, nullptr,
                                    nullptr, nullptr, nullptr);
    made_ = window && ::SetShellWindow(window) && ::GetShellWindow() == window;
    ::SetEvent(ready);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    if (window) ::DestroyWindow(window);
  });
  ::WaitForSingleObject(ready, INFINITE);
  ::CloseHandle(ready);
}

DesktopShell::~DesktopShell() {
  ::PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
  thread_.join();
}

}  // namespace testing_support
