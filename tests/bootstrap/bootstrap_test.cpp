// ZevaUserTools driven as a user or an administrator's script starts it: what it writes to the
// temporary folder, what it starts and with which parameters, how it meets a second copy of itself
// and an unusable temporary folder, and the whole chain to an installed suite.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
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

// The folder a journal line's program ran from.
fs::path FolderOf(const JournalEntry& run) { return fs::path(testing_support::P(run.fields.at(3))).parent_path(); }

// The journal line of a program the bootstrap started from the run's private folder, in that folder.
JournalEntry RunIn(const fs::path& folder, const char* name, const std::string& tail) {
  return {"run", {name, tail, Utf8(folder.wstring()), Utf8((folder / name).wstring())}};
}

// A private folder of a run: named as the bootstrap names them, directly in the temporary folder, and
// closed to everyone but SYSTEM and Administrators.
void ExpectPrivateFolder(const fs::path& folder) {
  EXPECT_EQ(folder.parent_path(), Temp().parent_path()) << folder;
  EXPECT_EQ(folder.filename().wstring().rfind(L"VantorSetup-", 0), 0u) << folder;
  EXPECT_EQ(folder.filename().wstring().size(), 20u) << folder;
  const std::string access = robot::AccessListOf(folder);
  EXPECT_EQ(access.find(";WD)"), std::string::npos) << access;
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
  std::vector<fs::path> folders;
  ::SetEnvironmentVariableW(L"VANTOR_JOURNAL_TEMP", L"1");
  for (const auto& c : cases) {
    fs::path journal = testing_support::StartJournal();
    robot::Process p = Start(kJournalBootstrap, c.args);
    const std::string shown = c.tail.substr(0, 40);
    EXPECT_EQ(ExitCode(p), kExitSetupStarted) << shown;
    // The setup program is not waited for: give it the time to journal.
    robot::WaitUntil([&] { return testing_support::ReadJournal(journal).size() >= 4; }, kShort);
    const std::vector<JournalEntry> journal_entries = testing_support::ReadJournal(journal);
    ASSERT_FALSE(journal_entries.empty()) << shown;
    // Both run from a folder of the run's own, in it.
    const fs::path folder = FolderOf(journal_entries[0]);
    ExpectPrivateFolder(folder);
    // The runtime package gets the run's folder as its temporary folder (it unpacks itself there and
    // runs from there, elevated); the setup program gets the temporary folder its record belongs in.
    const std::vector<JournalEntry> expected = {
        RunIn(folder, "vcr.exe", "/q /norestart"), {"temp", {Utf8(folder.wstring())}},
        RunIn(folder, "VantorSetup.exe", c.tail), {"temp", {Utf8(Temp().parent_path().wstring())}}};
    EXPECT_EQ(journal_entries, expected) << shown;
    EXPECT_EQ(ReadBytes(folder / "VantorSetup.exe"), ReadBytes(kJournalingProgram));
    EXPECT_EQ(ReadBytes(folder / "vcr.exe"), ReadBytes(kJournalingProgram));
    folders.push_back(folder);
  }
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(std::unique(folders.begin(), folders.end()), folders.end()) << "every run has a folder of its own";
}

// What other programs leave in the shared temporary folder changes nothing: a link at a name the
// bootstrap used to write, a folder at another (which used to stop it), an older file.
TEST(Bootstrap, WhatOthersLeaveInTheTemporaryFolderChangesNothing) {
  testing_support::WriteBytes(Temp() / "vcr.exe", testing_support::BytesOf("an older runtime package"));
  fs::create_directory(Temp() / "VantorSetup.exe");
  const fs::path victim = Temp() / "victim.txt";
  testing_support::WriteBytes(victim, testing_support::BytesOf("the user's own file"));
  // Wine makes no symbolic links itself, but shows a host link to a file as that file.
  const fs::path link = Temp() / "VantorSetup-0badf00d";
  ASSERT_TRUE(robot::RunUnix(L"Z:\\bin\\ln", L"ln -s " + robot::UnixPath(victim) + L" " + robot::UnixPath(link),
                             [&] { return fs::exists(link); }))
      << "no link made";

  fs::path journal = testing_support::StartJournal();
  robot::Process p = Start(kJournalBootstrap, L"-s");
  EXPECT_EQ(ExitCode(p), kExitSetupStarted);
  robot::WaitUntil([&] { return testing_support::ReadJournal(journal).size() >= 2; }, kShort);

  const std::vector<JournalEntry> entries = testing_support::ReadJournal(journal);
  ASSERT_EQ(entries.size(), 2u);
  const fs::path folder = FolderOf(entries[0]);
  ExpectPrivateFolder(folder);
  EXPECT_EQ(entries[1], RunIn(folder, "VantorSetup.exe", "-s"));
  EXPECT_EQ(testing_support::ReadText(Temp() / "vcr.exe"), "an older runtime package");
  EXPECT_TRUE(fs::is_directory(Temp() / "VantorSetup.exe"));
  EXPECT_EQ(ReadBytes(victim), testing_support::BytesOf("the user's own file")) << "the link was followed";
}

// Without a temporary folder to make its own folder in, the person is told once and nothing starts.
TEST(Bootstrap, UnwritableTemporaryFolderIsToldAndStartsNothing) {
  const fs::path missing = Temp() / "missing" / "folder";
  ::SetEnvironmentVariableW(L"TEMP", missing.c_str());
  ::SetEnvironmentVariableW(L"TMP", missing.c_str());
  fs::path journal = testing_support::StartJournal();
  robot::Process p = Start(kJournalBootstrap, L"-s");
  HWND message = robot::FindDialog(L"错误", p.id(), kShort);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(robot::MessageText(message), L"系统临时目录不可写,请检查系统盘空间是否足够!");
  EXPECT_EQ(::GetWindow(message, GW_OWNER), nullptr) << "the message has no owner";
  ASSERT_TRUE(robot::Click(message, IDOK));
  EXPECT_EQ(ExitCode(p), kExitSetupNotStarted);
  EXPECT_TRUE(testing_support::ReadJournal(journal).empty()) << "nothing may be started";
  EXPECT_FALSE(fs::exists(missing.parent_path()));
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
  const std::vector<JournalEntry> entries = testing_support::ReadJournal(journal);
  ASSERT_EQ(entries.size(), 1u) << "the setup program is started once";
  EXPECT_EQ(entries[0], RunIn(FolderOf(entries[0]), "VantorSetup.exe", "-s"));
  EXPECT_FALSE(::IsWindow(notice)) << "the notice is gone with the bootstrap";

  // A copy is known by its lock's name.
  std::unique_ptr<void, decltype(&::CloseHandle)> lock(::CreateMutexW(nullptr, FALSE, L"VANTORSHELL"), ::CloseHandle);
  ASSERT_TRUE(lock);
  robot::Process locked = Start(kWaitingBootstrap, L"-s");
  EXPECT_EQ(ExitCode(locked), kExitAlreadyRunning) << "the lock is not \"VANTORSHELL\"";
}

TEST(Bootstrap, SilentChainInstallsTheSuite) {
  robot::Process p = Start(kBootstrap, L"-s");
  EXPECT_EQ(ExitCode(p), kExitSetupStarted);

  // The setup program runs on by itself from the run's folder, which it works in and removes when it
  // ends: wait for it to end.
  std::vector<DWORD> setups = robot::ProcessesNamed(L"VantorSetup.exe");
  ASSERT_EQ(setups.size(), 1u);
  win32::UniqueHandle setup(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, setups[0]));
  ASSERT_TRUE(setup);
  wchar_t image[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  ASSERT_TRUE(::QueryFullProcessImageNameW(setup.get(), 0, image, &size));
  const fs::path folder = fs::path(image).parent_path();
  ExpectPrivateFolder(folder);
  EXPECT_EQ(ReadBytes(folder / "VantorSetup.exe"), ReadBytes(kSetup)) << "the setup program is carried unchanged";
  EXPECT_FALSE(fs::exists(folder / "vcr.exe")) << "no runtime package is carried";
  ASSERT_EQ(::WaitForSingleObject(setup.get(), kLong), WAIT_OBJECT_0);
  // Nothing of the folder stays; Windows removes the running program when it next starts.
  if (fs::exists(folder)) {
    const std::vector<fs::path> pending = robot::PendingRemovals();
    EXPECT_NE(std::find(pending.begin(), pending.end(), folder), pending.end()) << "the folder stays";
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      EXPECT_NE(std::find(pending.begin(), pending.end(), entry.path()), pending.end()) << entry.path() << " stays";
    }
  }
  const std::string record = testing_support::ReadText(Temp() / "VantorSetup.log");
  EXPECT_NE(record.find("made for this run by the program that started it"), std::string::npos)
      << "the setup program works in the folder it was started from";
  DWORD code = 0xDEAD;
  ::GetExitCodeProcess(setup.get(), &code);
  EXPECT_EQ(code, 0u) << "the installation reached its finished page";

  wchar_t program_files[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, program_files)));
  EXPECT_TRUE(fs::exists(fs::path(program_files) / L"Vantor" / L"VantorShell.exe"));
  EXPECT_TRUE(fs::exists(fs::path(program_files) / L"Vantor" / L"uninstall.reg"));
}

}  // namespace
