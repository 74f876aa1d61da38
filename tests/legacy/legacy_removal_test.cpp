// Removal of earlier products under Wine, with the sample suite's stand-ins in the places of the
// earlier installation's uninstaller, the older client's and SecEngine's: they journal how they were
// started and which of their buttons was pressed.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "journal.h"
#include "legacy/legacy_removal.h"
#include "legacy/uninstaller_answer.h"
#include "robot.h"
#include "system/process_scan.h"
#include "system/setup_log.h"
#include "system/work_folder.h"
#include "test_support.h"
#include "win32/owners.h"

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
// The temporary folder every program of the user shares, as it was before the working folder took its
// place as TEMP and TMP.
const fs::path kShared = [] {
  wchar_t path[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH + 1, path);
  return fs::path(path);
}();

fs::path Shared() { return kShared; }

// The run's private working folder: where the earlier installation's uninstaller is copied to, and
// the TEMP of every uninstaller.
fs::path Working() { return P(RunWorkFolder()); }
fs::path TemporaryCopy() { return Working() / L"ca_uninstall.exe"; }
fs::path Leftover() { return Working() / L"~nsu.tmp" / L"Au_.exe"; }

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

// Each case has a journal, a working folder as the setup program makes one, and a record to read.
class LegacyRemoval : public ::testing::Test {
 protected:
  void SetUp() override {
    journal_ = StartJournal();
    ASSERT_TRUE(OpenSetupLog(N(record_.path())));
    // From here on the temporary folder of this program, and of what it starts, is the working folder.
    ASSERT_TRUE(work_.Prepare());
  }
  void TearDown() override {
    work_.Remove();
    CloseSetupLog("test over");
    StopJournal();
  }
  std::string Record() const { return ReadText(record_.path() / kSetupLogName); }
  fs::path journal_;
  TempDir record_;
  WorkFolder work_;
};

TEST_F(LegacyRemoval, EarlierInstallationIsUninstalledThroughACopyInTheWorkingFolder) {
  Place(kSuiteUninstaller, ProgramFiles() / L"Vantor" / L"uninstall.exe");
  for (bool quiet : {true, false}) {
    std::error_code ec;
    fs::remove(journal_, ec);
    RemovePreviousInstall(quiet);
    std::vector<JournalEntry> expected = {{"run", {"ca_uninstall.exe", "/s"}}, {"shown", {quiet ? "0" : "1"}}};
    EXPECT_EQ(Runs(journal_), expected) << "quiet " << quiet;
  }
  // It ran from the working folder, in it.
  std::vector<JournalEntry> journal = ReadJournal(journal_);
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(P(journal[0].fields.at(3)), TemporaryCopy());
  EXPECT_EQ(P(journal[0].fields.at(2) + "\\"), Working());
  EXPECT_EQ(ReadBytes(TemporaryCopy()), ReadBytes(kSuiteUninstaller));
}

// What another user leaves in the shared temporary folder is never run, and nothing changes it; a
// folder in the copy's place in the working folder (only an administrator can make one) runs nothing.
TEST_F(LegacyRemoval, WhatOthersLeaveInTheTemporaryFolderIsNeverRun) {
  Place(kSuiteUninstaller, ProgramFiles() / L"Vantor" / L"uninstall.exe");
  const fs::path shared = Shared() / L"ca_uninstall.exe";
  Place(kLegacyUninstaller, shared);
  SetReadOnly(shared, true);
  RemovePreviousInstall(true);
  EXPECT_EQ(Runs(journal_), (std::vector<JournalEntry>{{"run", {"ca_uninstall.exe", "/s"}}, {"shown", {"0"}}}));
  EXPECT_EQ(ReadBytes(shared), ReadBytes(kLegacyUninstaller));
  SetReadOnly(shared, false);
  fs::remove(shared);

  std::error_code ec;
  fs::remove(journal_, ec);
  fs::remove(TemporaryCopy(), ec);
  fs::create_directories(TemporaryCopy());
  RemovePreviousInstall(true);
  EXPECT_EQ(Runs(journal_), std::vector<JournalEntry>{});
}

TEST_F(LegacyRemoval, OlderClientIsUninstalledAndItsWindowAnswered) {
  const fs::path older = ProgramFiles() / L"ZevaOld" / L"uninst-zeva.exe";
  Place(kLegacyUninstaller, older);
  for (const std::wstring& command : {older.wstring(), L"\"" + older.wstring() + L"\""}) {
    std::error_code ec;
    fs::remove(journal_, ec);
    SetString(HKEY_LOCAL_MACHINE, kOlderClientKey, L"UninstallString", command);
    RemoveOlderClient();
    std::vector<JournalEntry> expected = {
        {"run", {"uninst-zeva.exe", "/silent"}}, {"run", {"Au_.exe", ""}}, {"click", {kYes}}};
    EXPECT_EQ(Runs(journal_), expected) << Utf8(command);
    // The uninstaller's TEMP was the working folder: its copy went there.
    std::vector<JournalEntry> journal = ReadJournal(journal_);
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(P(journal[1].fields.at(3)), Leftover());
    EXPECT_FALSE(IsProcessRunning("au_.exe")) << "it returns once the uninstaller is done";
    EXPECT_FALSE(fs::exists(Leftover())) << "the uninstaller's copy is deleted";
  }
}

// Another user's "~nsu.tmp" in the shared temporary folder, here a link to a folder of theirs that
// holds "Au_.exe", is neither written through nor deleted through.
TEST_F(LegacyRemoval, TheSharedTemporaryFolderIsLeftAlone) {
  TempDir theirs;
  WriteBytes(theirs.path() / "Au_.exe", BytesOf("theirs"));
  robot::FolderLink link;
  ASSERT_TRUE(link.Make(Shared() / L"~nsu.tmp", theirs.path()));
  const fs::path older = ProgramFiles() / L"ZevaOld" / L"uninst-zeva.exe";
  Place(kLegacyUninstaller, older);
  SetString(HKEY_LOCAL_MACHINE, kOlderClientKey, L"UninstallString", older.wstring());
  RemoveOlderClient();
  EXPECT_EQ(ReadText(theirs.path() / "Au_.exe"), "theirs");
  EXPECT_EQ(ReadJournal(journal_).size(), 3u) << "the uninstaller ran and was answered";
}

// Any user's program can be called "Au_.exe": only the copy the uninstaller started here, or another
// program of its family, is waited for. Another program of that name that runs on is left alone and
// holds nothing up (before, it held the removal for 10 minutes).
TEST_F(LegacyRemoval, OnlyTheUninstallersOwnCopyIsWaitedFor) {
  TempDir strangers;
  Place(kStandIn, strangers.path() / L"Au_.exe");
  robot::Process stranger = robot::Process::Start((strangers.path() / L"Au_.exe").wstring(), L"");
  ASSERT_TRUE(stranger.valid());
  ASSERT_TRUE(robot::WaitUntil([] { return IsProcessRunning("au_.exe"); }, kShort));
  const fs::path older = ProgramFiles() / L"ZevaOld" / L"uninst-zeva.exe";
  Place(kSuiteUninstaller, older);
  SetString(HKEY_LOCAL_MACHINE, kOlderClientKey, L"UninstallString", older.wstring());
  RemoveOlderClient();
  EXPECT_EQ(Runs(journal_), (std::vector<JournalEntry>{{"run", {"uninst-zeva.exe", "/silent"}}, {"shown", {"1"}}}));
  EXPECT_TRUE(stranger.Running()) << "another program of that name is never ended";
  stranger.Kill();
}

std::vector<robot::Process> StartSecEngineProcesses(const fs::path& folder);

// Uninstallers named by the registry run elevated only where nobody but administrators can have put
// them: never from a network share or a relative path, nor from a folder anyone may change. Each
// refusal is a line of the record, and nothing is started or ended.
TEST_F(LegacyRemoval, UninstallersAnyoneCouldHavePutThereAreRefused) {
  TempDir open;
  Place(kLegacyUninstaller, open.path() / L"uninst.exe");
  ASSERT_TRUE(robot::LetEveryoneChange(open.path()));
  TempDir processes;
  struct Case {
    const char* what;
    std::wstring older;     // the older client's UninstallString, or ""
    std::wstring setupdir;  // SecEngine's setupdir, or ""
    const char* reason;
  } cases[] = {
      {"older client on a share", L"\\\\server\\share\\uninst.exe", L"", "network share"},
      {"older client by a relative path", L"uninst.exe", L"", "not a full path"},
      {"older client in a folder anyone may change", (open.path() / L"uninst.exe").wstring(), L"", "Everyone"},
      {"SecEngine on a share", L"", L"\\\\server\\share\\SecEngine", "network share"},
      {"SecEngine by a relative path", L"", L"Kinsec\\SecEngine", "not a full path"},
      {"SecEngine in a folder anyone may change", L"", open.path().wstring(), "Everyone"},
  };
  // A relative path would be taken in the current folder, where the uninstaller is.
  wchar_t before[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(::SetCurrentDirectoryW(open.path().c_str()));
  fs::create_directories(open.path() / L"Kinsec" / L"SecEngine");
  Place(kLegacyUninstaller, open.path() / L"Kinsec" / L"SecEngine" / L"uninst.exe");
  for (const Case& c : cases) {
    SetString(HKEY_LOCAL_MACHINE, kOlderClientKey, L"UninstallString", c.older);
    SetString(HKEY_USERS, L"S-1-5-21-68092710-3954551908-3653655877-1000\\Software\\KinSec\\Products\\SecEngine",
              L"setupdir", c.setupdir);
    std::vector<robot::Process> started;
    if (!c.setupdir.empty()) started = StartSecEngineProcesses(processes.path());
    RemoveOlderClient();
    RemoveSecEngine();
    EXPECT_EQ(ReadJournal(journal_), std::vector<JournalEntry>{}) << c.what;
    const std::string record = Record();
    const std::string::size_type refused = record.rfind("refused to run");
    ASSERT_NE(refused, std::string::npos) << c.what;
    EXPECT_NE(record.find(c.reason, refused), std::string::npos) << c.what << ": " << record.substr(refused);
    for (robot::Process& p : started) {
      EXPECT_TRUE(p.Running()) << c.what << ": SecEngine's programs are left running";
      p.Kill();
    }
  }
  ::SetCurrentDirectoryW(before);
}

// The uninstall entry of an earlier installation of this suite names its own uninstaller, which the
// previous-installation branch has run: it is not run again as the older client's, but its windows
// are answered as the older client's would be. Here it is an uninstaller of the older kind, which
// hands over to "Au_.exe" and asks.
TEST_F(LegacyRemoval, OurOwnUninstallEntryIsNotRunAgainButItsWindowsAreAnswered) {
  const fs::path ours = ProgramFiles() / L"Vantor" / L"uninstall.exe";
  Place(kLegacyUninstaller, ours);
  for (const std::wstring& command : {ours.wstring(), L"\"" + ours.wstring() + L"\""}) {
    std::error_code ec;
    fs::remove(journal_, ec);
    SetString(HKEY_LOCAL_MACHINE, kOlderClientKey, L"UninstallString", command);
    RemovePreviousInstall(true);
    RemoveOlderClient();
    const bool asking = IsProcessRunning("au_.exe");
    if (asking) KillProcessesByName("au_.exe");
    std::vector<JournalEntry> expected = {
        {"run", {"ca_uninstall.exe", "/s"}}, {"run", {"Au_.exe", ""}}, {"click", {kYes}}};
    EXPECT_EQ(Runs(journal_), expected) << Utf8(command);
    EXPECT_FALSE(asking) << "the uninstaller was left asking";
    EXPECT_FALSE(fs::exists(Leftover())) << "its copy is deleted";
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

// The one walk over the windows finds what FindWindowW finds title by title: the first title that has
// a window wins, whatever lies on top; case is ignored, the whole title must match.
TEST(FindFirstTopLevelWindow, FindsWhatFindWindowFindsForTheFirstTitleWithAWindow) {
  const std::wstring tag = L"FindFirstTopLevelWindow " + std::to_wstring(::GetCurrentProcessId()) + L" ";
  struct Case {
    const char* what;
    std::vector<std::wstring> windows;  // made in this order, each on top of the ones before
    std::vector<std::wstring> titles;
    int expected;  // index into windows; -1 for none
  } cases[] = {
      {"title order over window order", {L"Beta", L"Alpha"}, {L"Alpha", L"Beta"}, 1},
      {"a later title when the first has no window", {L"Beta"}, {L"Alpha", L"Beta"}, 0},
      {"case ignored", {L"ALPHA 3.0"}, {L"alpha 3.0"}, 0},
      {"whole title only", {L"Alpha 3.0 extra"}, {L"Alpha 3.0", L"Alpha"}, -1},
      {"of two with the title, the one FindWindowW finds", {L"Twice", L"Twice"}, {L"Twice"}, -2},
      {"double-byte title", {L"Zeva数字证书客户端软件 3.8 卸载"}, {L"Zeva数字证书客户端软件 3.8 卸载"}, 0},
      {"no window at all", {}, {L"Alpha"}, -1},
  };
  for (const Case& c : cases) {
    std::vector<win32::UniqueWindow> made;
    for (const std::wstring& title : c.windows) {
      made.emplace_back(::CreateWindowExW(0, L"STATIC", (tag + title).c_str(), WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                          ::GetModuleHandleW(nullptr), nullptr));
      ASSERT_TRUE(made.back()) << c.what;
    }
    std::vector<std::string> titles;
    for (const std::wstring& title : c.titles) titles.push_back(N(tag + title));
    HWND byFindWindow = nullptr;
    for (const std::wstring& title : c.titles) {
      if ((byFindWindow = ::FindWindowW(nullptr, (tag + title).c_str())) != nullptr) break;
    }
    const HWND found = reinterpret_cast<HWND>(FindFirstTopLevelWindow(titles));
    EXPECT_EQ(found, byFindWindow) << c.what;
    if (c.expected >= 0) {
      EXPECT_EQ(found, made[static_cast<std::size_t>(c.expected)].get()) << c.what;
    } else if (c.expected == -1) {
      EXPECT_EQ(found, nullptr) << c.what;
    } else {
      EXPECT_NE(found, nullptr) << c.what;
    }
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
  // A folder from one user's settings is SecEngine's only when a record under HKEY_LOCAL_MACHINE says
  // so: its product key, or its uninstall entry.
  const wchar_t* const kMachineProduct = L"SOFTWARE\\KinSec\\Products\\SecEngine";
  const wchar_t* const kMachineEntry = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\SecEngine";
  struct Case {
    const char* what;
    fs::path folder;
    bool registry;
    std::function<void(const fs::path&)> witness;
  } cases[] = {
      {"found by the drive probe", probed, false, [](const fs::path&) {}},
      {"found through its setupdir value, without a separator at the end, the machine's product key naming it",
       elsewhere.path(), true,
       [&](const fs::path& folder) { SetString(HKEY_LOCAL_MACHINE, kMachineProduct, L"setupdir", folder.wstring() + L"\\"); }},
      {"found through its setupdir value, its uninstall entry naming its uninstaller", elsewhere.path(), true,
       [&](const fs::path& folder) {
         SetString(HKEY_LOCAL_MACHINE, kMachineEntry, L"DisplayName", L"SecEngine安全引擎 2.5");
         SetString(HKEY_LOCAL_MACHINE, kMachineEntry, L"UninstallString", L"\"" + (folder / L"uninst.exe").wstring() + L"\"");
       }},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove(journal_, ec);
    fs::remove_all(probed, ec);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kMachineProduct);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kMachineEntry);
    Place(kLegacyUninstaller, c.folder / L"uninst.exe");
    if (c.registry) {
      SetString(HKEY_USERS, L"S-1-5-21-68092710-3954551908-3653655877-1000\\Software\\KinSec\\Products\\SecEngine",
                L"setupdir", c.folder.wstring());
    }
    c.witness(c.folder);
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

// One user's settings can name any folder, and the trust rule shows only that administrators put an
// uninst.exe there, not whose it is: without a record of SecEngine under HKEY_LOCAL_MACHINE naming that
// folder (or naming another), nothing is run or ended, and the record says why.
TEST_F(LegacyRemoval, SecEngineFromOneUsersSettingsNeedsTheMachinesRecord) {
  TempDir processes;
  TempDir other;
  const fs::path folder = ProgramFiles() / L"AnotherProduct";
  Place(kLegacyUninstaller, folder / L"uninst.exe");
  SetString(HKEY_USERS, L"S-1-5-21-68092710-3954551908-3653655877-1000\\Software\\KinSec\\Products\\SecEngine",
            L"setupdir", folder.wstring());
  for (const bool elsewhere : {false, true}) {
    if (elsewhere) SetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KinSec\\Products\\SecEngine", L"setupdir", other.path().wstring());
    std::vector<robot::Process> started = StartSecEngineProcesses(processes.path());
    RemoveSecEngine();
    EXPECT_EQ(ReadJournal(journal_), std::vector<JournalEntry>{}) << elsewhere;
    EXPECT_NE(Record().find("left SecEngine alone: \"" + N(folder) + "\" comes from one user's settings"),
              std::string::npos)
        << Record();
    for (robot::Process& p : started) {
      EXPECT_TRUE(p.Running()) << "SecEngine's programs are left running";
      p.Kill();
    }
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
