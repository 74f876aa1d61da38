// Removal of earlier products under Wine, with the sample suite's stand-ins in the places of the
// earlier installation's uninstaller, the older client's and SecEngine's: they journal how they were
// started and which of their buttons was pressed.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "journal.h"
#include "legacy/legacy_removal.h"
#include "legacy/uninstaller_answer.h"
#include "robot.h"
#include "system/process_scan.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const fs::path kSuiteUninstaller = TreePath(VANTOR_SUITE_UNINSTALLER_EXE);
const fs::path kLegacyUninstaller = TreePath(VANTOR_LEGACY_UNINSTALLER_EXE);
const fs::path kStandIn = TreePath(VANTOR_STANDIN_EXE);
constexpr DWORD kShort = 10000;

fs::path ProgramFiles() {
  wchar_t path[MAX_PATH] = {};
  ::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}
fs::path Temporary() {
  wchar_t path[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH + 1, path);
  return path;
}
fs::path TemporaryCopy() { return Temporary() / L"ca_uninstall.exe"; }
fs::path Leftover() { return Temporary() / L"~nsu.tmp" / L"Au_.exe"; }

void Place(const fs::path& program, const fs::path& at) {
  fs::create_directories(at.parent_path());
  fs::copy_file(program, at, fs::copy_options::overwrite_existing);
}

// The journal without the folder and path of each run, which tell only where a test put things.
std::vector<JournalEntry> Runs(const fs::path& journal) {
  std::vector<JournalEntry> entries = ReadJournal(journal);
  for (JournalEntry& e : entries) {
    if (e.kind == "run") e.fields.resize(2);
  }
  return entries;
}

const std::string kYes = Utf8(L"是");

void SetString(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  win32::UniqueRegKey opened;
  ASSERT_EQ(::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, opened.put(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(::RegSetValueExW(opened.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}
const wchar_t kOlderClientKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zeva数字证书客户端软件";

// A window of this test's own, on a thread of its own, titled as a test chooses, with the buttons
// "是" and "确定"; it counts the presses and stays open.
class AskingWindow {
 public:
  explicit AskingWindow(const std::wstring& title) : thread_([this, title] { Run(title); }) {
    robot::WaitUntil([this] { return window_.load() != nullptr; }, kShort);
  }
  ~AskingWindow() {
    if (HWND w = window_.load()) ::PostMessageW(w, WM_CLOSE, 0, 0);
    thread_.join();
  }
  int presses() const { return presses_; }

 private:
  static LRESULT CALLBACK Proc(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<AskingWindow*>(::GetWindowLongPtrW(w, GWLP_USERDATA));
    if (message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED && self) ++self->presses_;
    if (message == WM_DESTROY) ::PostQuitMessage(0);
    return ::DefWindowProcW(w, message, wparam, lparam);
  }
  void Run(const std::wstring& title) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"AskingWindowOfTheTest";
    ::RegisterClassW(&wc);
    HWND w = ::CreateWindowExW(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 300, 140, nullptr,
                               nullptr, wc.hInstance, nullptr);
    ::SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    int x = 10;
    for (const wchar_t* label : {L"是", L"确定"}) {
      ::CreateWindowW(L"BUTTON", label, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, 40, 90, 26, w, nullptr, wc.hInstance,
                      nullptr);
      x += 120;
    }
    ::ShowWindow(w, SW_SHOW);
    window_ = w;
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
  }

  std::atomic<HWND> window_{nullptr};
  std::atomic<int> presses_{0};
  std::thread thread_;
};

class LegacyRemoval : public ::testing::Test {
 protected:
  void SetUp() override { journal_ = StartJournal(); }
  void TearDown() override { StopJournal(); }
  fs::path journal_;
};

TEST_F(LegacyRemoval, EarlierInstallationIsUninstalledThroughATemporaryCopy) {
  Place(kSuiteUninstaller, ProgramFiles() / L"Vantor" / L"uninstall.exe");
  for (bool quiet : {true, false}) {
    std::error_code ec;
    fs::remove(journal_, ec);
    RemovePreviousInstall(quiet);
    std::vector<JournalEntry> expected = {{"run", {"ca_uninstall.exe", "/s"}}, {"shown", {quiet ? "0" : "1"}}};
    EXPECT_EQ(Runs(journal_), expected) << "quiet " << quiet;
  }
  EXPECT_EQ(ReadBytes(TemporaryCopy()), ReadBytes(kSuiteUninstaller)) << "the copy is left in the temporary folder";
}

TEST_F(LegacyRemoval, NothingRunsWhenTheTemporaryCopyCannotBeMade) {
  Place(kSuiteUninstaller, ProgramFiles() / L"Vantor" / L"uninstall.exe");
  struct Case {
    const char* what;
    void (*plant)();
  } cases[] = {
      {"a folder in the copy's place", [] { fs::create_directories(TemporaryCopy()); }},
      // A program another user left there must not be run with our rights.
      {"a read-only program in the copy's place",
       [] {
         Place(kLegacyUninstaller, TemporaryCopy());
         SetReadOnly(TemporaryCopy(), true);
       }},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    if (fs::exists(TemporaryCopy())) SetReadOnly(TemporaryCopy(), false);
    fs::remove_all(TemporaryCopy(), ec);
    c.plant();
    RemovePreviousInstall(true);
    EXPECT_EQ(Runs(journal_), std::vector<JournalEntry>{}) << c.what;
  }
  SetReadOnly(TemporaryCopy(), false);
}

TEST_F(LegacyRemoval, OlderClientIsUninstalledAndItsWindowAnswered) {
  const fs::path older = ProgramFiles() / L"ZevaOld" / L"uninst-zeva.exe";
  Place(kLegacyUninstaller, older);
  SetString(HKEY_LOCAL_MACHINE, kOlderClientKey, L"UninstallString", older.wstring());
  RemoveOlderClient();
  std::vector<JournalEntry> expected = {
      {"run", {"uninst-zeva.exe", "/silent"}}, {"run", {"Au_.exe", ""}}, {"click", {kYes}}};
  EXPECT_EQ(Runs(journal_), expected);
  EXPECT_FALSE(IsProcessRunning("au_.exe")) << "it returns once the uninstaller is done";
  EXPECT_FALSE(fs::exists(Leftover())) << "the uninstaller's copy is deleted";
}

TEST_F(LegacyRemoval, OurOwnUninstallEntryIsNotTakenForTheOlderClient) {
  const fs::path ours = ProgramFiles() / L"Vantor" / L"uninstall.exe";
  Place(kSuiteUninstaller, ours);
  for (const std::wstring& command : {ours.wstring(), L"\"" + ours.wstring() + L"\""}) {
    SetString(HKEY_LOCAL_MACHINE, kOlderClientKey, L"UninstallString", command);
    auto start = std::chrono::steady_clock::now();
    RemoveOlderClient();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("RemoveOlderClient over our own entry took %lld ms\n", static_cast<long long>(ms));
    EXPECT_EQ(Runs(journal_), std::vector<JournalEntry>{}) << Utf8(command);
  }
}

TEST_F(LegacyRemoval, OnlyTheListedVersionsAreAnswered) {
  struct Case {
    const wchar_t* title;
    bool answered;
  } cases[] = {
      {L"Zeva数字证书客户端软件 3.8 卸载", true},
      {L"Zeva数字证书客户端软件 3.9 卸载", false},
  };
  for (const Case& c : cases) {
    AskingWindow window(c.title);
    AnswerUninstaller(OlderClientTitles());
    EXPECT_EQ(window.presses() > 0, c.answered) << Utf8(c.title);
  }
}

// SecEngine's three processes: the sample suite's stand-in program under their names.
std::vector<robot::Process> StartSecEngineProcesses(const fs::path& folder) {
  std::vector<robot::Process> started;
  for (const wchar_t* name : {L"devicemonitor.exe", L"ksecserv.exe", L"ktpkiegn.exe"}) {
    Place(kStandIn, folder / name);
    started.push_back(robot::Process::Start((folder / name).wstring(), L""));
    EXPECT_TRUE(started.back().valid()) << Utf8(name);
  }
  for (const char* name : {"devicemonitor.exe", "ksecserv.exe", "ktpkiegn.exe"}) {
    EXPECT_TRUE(robot::WaitUntil([name] { return IsProcessRunning(name); }, kShort)) << name;
  }
  return started;
}

TEST_F(LegacyRemoval, SecEngineIsFoundEndedAndUninstalled) {
  TempDir processes;
  TempDir elsewhere;
  const fs::path probed = fs::path(L"C:\\Program Files\\Kinsec\\SecEngine");
  wchar_t before[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, before);
  struct Case {
    const char* what;
    fs::path folder;
    bool registry;
  } cases[] = {
      {"found by the drive probe", probed, false},
      {"found through its setupdir value, without a separator at the end", elsewhere.path(), true},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove(journal_, ec);
    fs::remove_all(probed, ec);
    Place(kLegacyUninstaller, c.folder / L"uninst.exe");
    if (c.registry) {
      SetString(HKEY_USERS, L"S-1-5-21-68092710-3954551908-3653655877-1000\\Software\\KinSec\\Products\\SecEngine",
                L"setupdir", c.folder.wstring());
    }
    std::vector<robot::Process> started = StartSecEngineProcesses(processes.path());
    RemoveSecEngine();
    for (robot::Process& p : started) EXPECT_TRUE(p.Wait(kShort)) << c.what << ": its processes are ended";
    std::vector<JournalEntry> journal = ReadJournal(journal_);
    ASSERT_EQ(journal.size(), 3u) << c.what;
    EXPECT_EQ(journal[0], (JournalEntry{"run", {"uninst.exe", "/S", N(c.folder), N(c.folder / L"uninst.exe")}}))
        << c.what;
    EXPECT_EQ(journal[1].fields.at(0), "Au_.exe") << c.what;
    EXPECT_EQ(journal[2], (JournalEntry{"click", {kYes}})) << c.what;
    wchar_t after[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, after);
    EXPECT_EQ(std::wstring(after), std::wstring(before)) << c.what << ": the current directory stays";
  }
}

TEST_F(LegacyRemoval, SecEngineIsLeftAloneWhileItsInstallerRuns) {
  TempDir processes;
  Place(kLegacyUninstaller, fs::path(L"C:\\Program Files\\Kinsec\\SecEngine\\uninst.exe"));
  std::vector<robot::Process> started = StartSecEngineProcesses(processes.path());
  {
    AskingWindow installer(L"SecEngine安全引擎 2.5 安装向导");
    RemoveSecEngine();
    EXPECT_EQ(installer.presses(), 0);
  }
  for (robot::Process& p : started) EXPECT_TRUE(p.Running());
  EXPECT_EQ(ReadJournal(journal_), std::vector<JournalEntry>{});
}

TEST_F(LegacyRemoval, WithoutEarlierProductsNothingIsStarted) {
  auto start = std::chrono::steady_clock::now();
  RemoveLegacyProducts(true);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::printf("RemoveLegacyProducts with nothing to remove took %lld ms\n", static_cast<long long>(ms));
  EXPECT_EQ(ReadJournal(journal_), std::vector<JournalEntry>{});
}

}  // namespace
