// ZevaUserTools driven as a user or an administrator's script starts it: what it writes to the
// temporary folder, what it starts and with which parameters, how it meets a second copy of itself
// and an unusable temporary folder, and the whole chain to an installed suite.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "journal.h"
#include "robot.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::JournalEntry;
using testing_support::ReadBytes;
using testing_support::TreePath;
using testing_support::Utf8;

constexpr DWORD kShort = 10000;
constexpr DWORD kLong = 180000;  // a whole installation under Wine

const std::wstring kBootstrap = TreePath(VANTOR_BOOTSTRAP_EXE).wstring();
const std::wstring kJournalBootstrap = TreePath(VANTOR_BOOTSTRAP_JOURNAL_EXE).wstring();
const std::wstring kWaitingBootstrap = TreePath(VANTOR_BOOTSTRAP_WAITING_EXE).wstring();
const fs::path kJournalingProgram = TreePath(VANTOR_JOURNALING_PROGRAM_EXE);
const fs::path kStandIn = TreePath(VANTOR_STANDIN_EXE);
const fs::path kSetup = TreePath(VANTOR_SETUP_EXE);

constexpr DWORD kExitSetupStarted = 0;
constexpr DWORD kExitSetupNotStarted = 1;
constexpr DWORD kExitAlreadyRunning = 6;

fs::path Temp() {
  wchar_t folder[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH + 1, folder);
  return fs::path(folder);
}

robot::Process Start(const std::wstring& program, const std::wstring& args) {
  DWORD error = 0;
  robot::Process p = robot::Process::Start(program, args, &error);
  EXPECT_TRUE(p.valid()) << "cannot start the bootstrap, error " << error;
  return p;
}

DWORD ExitCode(const robot::Process& p, DWORD timeout = kShort) {
  if (!p.Wait(timeout)) return 0xDEAD;
  return p.ExitCode().value_or(0xDEAD);
}

// The journal line of a program started from the temporary folder with no folder of its own: it
// runs in the folder the bootstrap was started in.
JournalEntry RunFromTemp(const char* name, const std::string& tail) {
  wchar_t current[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, current);
  return {"run", {name, tail, Utf8(current), Utf8((Temp() / name).wstring())}};
}

// The bootstrap's notice window: a top-level window of the process holding the notice text.
HWND Notice(DWORD pid) {
  HWND found = nullptr;
  robot::WaitUntil(
      [&] {
        for (HWND window : robot::TopWindowsOf(pid)) {
          HWND text = ::FindWindowExW(window, nullptr, L"Static", L"初始化安装环境...");
          if (text && ::IsWindowVisible(window)) found = window;
        }
        return found != nullptr;
      },
      kShort);
  return found;
}

TEST(Bootstrap, RunsTheRuntimePackageThenHandsItsParametersToTheSetupProgram) {
  // Whatever the tail, it reaches the setup program as it was given: a Chinese one (the bootstrap
  // reads and hands on texts of code page 936) and one near the longest command line too.
  const struct {
    std::wstring args;
    std::string tail;
  } cases[] = {{L"-s", "-s"},
               {L"", ""},
               {L"-fix", "-fix"},
               {L"-安装 \"C:\\证书\"", u8"-安装 \"C:\\证书\""},
               {std::wstring(30000, L'x'), std::string(30000, 'x')}};
  for (const auto& c : cases) {
    fs::path journal = testing_support::StartJournal();
    robot::Process p = Start(kJournalBootstrap, c.args);
    const std::string shown = c.tail.substr(0, 40);
    EXPECT_EQ(ExitCode(p), kExitSetupStarted) << shown;
    // The setup program is not waited for: give it the time to journal.
    robot::WaitUntil([&] { return testing_support::ReadJournal(journal).size() >= 2; }, kShort);
    const std::vector<JournalEntry> expected = {RunFromTemp("vcr.exe", "/q /norestart"),
                                                RunFromTemp("VantorSetup.exe", c.tail)};
    EXPECT_EQ(testing_support::ReadJournal(journal), expected) << shown;
  }
  EXPECT_EQ(ReadBytes(Temp() / "VantorSetup.exe"), ReadBytes(kJournalingProgram));
  EXPECT_EQ(ReadBytes(Temp() / "vcr.exe"), ReadBytes(kJournalingProgram));
}

TEST(Bootstrap, WritesItsFilesAnewOnEveryRunAndReplacesALinkWithoutFollowingIt) {
  // What an earlier run or another program left: an older file, and a link to a file of the user's.
  testing_support::WriteBytes(Temp() / "vcr.exe", testing_support::BytesOf("an older runtime package"));
  const fs::path victim = Temp() / "victim.txt";
  testing_support::WriteBytes(victim, testing_support::BytesOf("the user's own file"));
  // Wine makes no symbolic links itself, but shows a host link to a file as that file.
  const fs::path link = Temp() / "VantorSetup.exe";
  ASSERT_TRUE(robot::RunUnix(L"Z:\\bin\\ln", L"ln -s " + robot::UnixPath(victim) + L" " + robot::UnixPath(link),
                             [&] { return fs::exists(link); }))
      << "no link made";

  fs::path journal = testing_support::StartJournal();
  robot::Process p = Start(kJournalBootstrap, L"-s");
  EXPECT_EQ(ExitCode(p), kExitSetupStarted);
  robot::WaitUntil([&] { return testing_support::ReadJournal(journal).size() >= 2; }, kShort);

  EXPECT_EQ(ReadBytes(Temp() / "vcr.exe"), ReadBytes(kJournalingProgram));
  EXPECT_EQ(ReadBytes(Temp() / "VantorSetup.exe"), ReadBytes(kJournalingProgram));
  EXPECT_EQ(ReadBytes(victim), testing_support::BytesOf("the user's own file")) << "the link was followed";
  EXPECT_EQ(testing_support::ReadJournal(journal).size(), 2u);
}

TEST(Bootstrap, UnwritableTemporaryFolderIsToldOncePerFileAndStartsNothing) {
  // A folder where each file must go: neither can be written.
  fs::create_directory(Temp() / "vcr.exe");
  fs::create_directory(Temp() / "VantorSetup.exe");
  fs::path journal = testing_support::StartJournal();
  robot::Process p = Start(kJournalBootstrap, L"-s");
  for (int box = 0; box < 2; ++box) {
    HWND message = robot::FindDialog(L"错误", p.id(), kShort);
    ASSERT_NE(message, nullptr) << "message " << box + 1;
    EXPECT_EQ(robot::MessageText(message), L"系统临时目录不可写,请检查系统盘空间是否足够!");
    EXPECT_EQ(::GetWindow(message, GW_OWNER), nullptr) << "the message has no owner";
    ASSERT_TRUE(robot::Click(message, IDOK));
    robot::WaitUntil([message] { return !::IsWindow(message); }, kShort);
  }
  EXPECT_EQ(ExitCode(p), kExitSetupNotStarted);
  EXPECT_TRUE(testing_support::ReadJournal(journal).empty()) << "nothing may be started";
  EXPECT_TRUE(fs::is_directory(Temp() / "VantorSetup.exe"));
  // No side file is left behind.
  for (const auto& entry : fs::directory_iterator(Temp())) EXPECT_NE(entry.path().extension(), ".new") << entry.path();
}

TEST(Bootstrap, SecondCopyEndsAtOnceWhileTheFirstWaitsForTheRuntimePackage) {
  fs::path journal = testing_support::StartJournal();
  robot::Process first = Start(kWaitingBootstrap, L"-s");
  // The runtime package stand-in shows its window and runs until it is closed.
  HWND runtime = robot::FindTopWindow(L"vcr", 0, kShort);
  ASSERT_NE(runtime, nullptr);
  // Meanwhile the notice stays up and answers.
  HWND notice = Notice(first.id());
  ASSERT_NE(notice, nullptr);
  DWORD_PTR result = 0;
  EXPECT_NE(::SendMessageTimeoutW(notice, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result), 0)
      << "the notice does not answer while the runtime package runs";

  robot::Process second = Start(kWaitingBootstrap, L"-s");
  EXPECT_EQ(ExitCode(second), kExitAlreadyRunning);
  EXPECT_TRUE(robot::TopWindowsOf(second.id()).empty());

  ASSERT_TRUE(robot::Close(runtime));
  EXPECT_EQ(ExitCode(first), kExitSetupStarted);
  robot::WaitUntil([&] { return !testing_support::ReadJournal(journal).empty(); }, kShort);
  const std::vector<JournalEntry> expected = {RunFromTemp("VantorSetup.exe", "-s")};
  EXPECT_EQ(testing_support::ReadJournal(journal), expected) << "the setup program is started once";
  EXPECT_FALSE(::IsWindow(notice)) << "the notice is gone with the bootstrap";
}

TEST(Bootstrap, SilentChainInstallsTheSuite) {
  robot::Process p = Start(kBootstrap, L"-s");
  EXPECT_EQ(ExitCode(p), kExitSetupStarted);
  EXPECT_EQ(ReadBytes(Temp() / "VantorSetup.exe"), ReadBytes(kSetup)) << "the setup program is carried unchanged";
  EXPECT_FALSE(fs::exists(Temp() / "vcr.exe")) << "no runtime package is carried";

  // The setup program runs on by itself: wait for it to end.
  std::vector<DWORD> setups = robot::ProcessesNamed(L"VantorSetup.exe");
  ASSERT_EQ(setups.size(), 1u);
  win32::UniqueHandle setup(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, setups[0]));
  ASSERT_TRUE(setup);
  ASSERT_EQ(::WaitForSingleObject(setup.get(), kLong), WAIT_OBJECT_0);
  DWORD code = 0xDEAD;
  ::GetExitCodeProcess(setup.get(), &code);
  EXPECT_EQ(code, 0u) << "the installation reached its finished page";

  wchar_t program_files[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, program_files)));
  EXPECT_TRUE(fs::exists(fs::path(program_files) / L"Vantor" / L"VantorShell.exe"));
  EXPECT_TRUE(fs::exists(fs::path(program_files) / L"Vantor" / L"uninstall.reg"));
}

}  // namespace
