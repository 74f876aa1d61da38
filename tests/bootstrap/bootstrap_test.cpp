// ZevaUserTools driven as a user or an administrator's script starts it: what it writes to the
// temporary folder, what it starts and with which parameters, how it meets a second copy of itself
// and an unusable temporary folder, and the whole chain to an installed suite.
#include <windows.h>

#include <sddl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "journal.h"
#include "programs_under_test.h"
#include "robot.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::JournalEntry;
using testing_support::ReadBytes;
using testing_support::TreePath;
using testing_support::Utf8;

constexpr DWORD kShort = testing_support::kShortWait;
constexpr DWORD kLong = testing_support::kLongWait;

const std::wstring kBootstrap = TreePath(VANTOR_BOOTSTRAP_EXE).wstring();
const std::wstring kJournalBootstrap = TreePath(VANTOR_BOOTSTRAP_JOURNAL_EXE).wstring();
const std::wstring kWaitingBootstrap = TreePath(VANTOR_BOOTSTRAP_WAITING_EXE).wstring();
const fs::path kJournalingProgram = TreePath(VANTOR_JOURNALING_PROGRAM_EXE);
const fs::path kStandIn = TreePath(VANTOR_STANDIN_EXE);
const fs::path kSetup = TreePath(VANTOR_SETUP_EXE);

// The bootstrap's own codes; otherwise it ends with the setup program's.
constexpr DWORD kExitSetupNotStarted = 1603;
constexpr DWORD kExitAlreadyRunning = 1618;
// What the journaling stand-in in the setup program's place ends with unless told otherwise.
constexpr DWORD kStandInFinished = 0;

// A mutex at a lock's name as a copy of the program makes it: global, owned by the Administrators.
win32::UniqueHandle CopyLock(const wchar_t* name) {
  PSECURITY_DESCRIPTOR made = nullptr;
  EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)",
                                                                     SDDL_REVISION_1, &made, nullptr));
  win32::UniqueLocalMemory free_later(made);
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, made, FALSE};
  return win32::UniqueHandle(::CreateMutexW(&attributes, FALSE, (std::wstring(L"Global\\") + name).c_str()));
}

fs::path Temp() {
  wchar_t folder[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH + 1, folder);
  return fs::path(folder);
}

using testing_support::Start;

// The bootstraps here end soon unless the case says otherwise.
DWORD ExitCode(const robot::Process& p, DWORD timeout = kShort) { return testing_support::ExitCode(p, timeout); }

// The folder a journal line's program ran from.
fs::path FolderOf(const JournalEntry& run) { return fs::path(testing_support::P(run.fields.at(3))).parent_path(); }

// The journal line of a program the bootstrap started from the run's private folder, in that folder.
JournalEntry RunIn(const fs::path& folder, const char* name, const std::string& tail) {
  return {"run", {name, tail, Utf8(folder.wstring()), Utf8((folder / name).wstring())}};
}

// Where every run makes its folder, whatever TEMP says: the Windows folder's "Temp".
fs::path WindowsTemp() {
  wchar_t windows[MAX_PATH + 1] = {};
  EXPECT_NE(::GetSystemWindowsDirectoryW(windows, MAX_PATH + 1), 0u);
  return fs::path(windows) / L"Temp";
}

// A private folder of a run: named as the bootstrap names them, directly in the Windows folder's
// "Temp", and closed to everyone but SYSTEM and Administrators.
void ExpectPrivateFolder(const fs::path& folder) {
  EXPECT_TRUE(fs::equivalent(folder.parent_path(), WindowsTemp())) << folder;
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
    EXPECT_EQ(ExitCode(p), kStandInFinished) << shown;
    // The setup program has been waited for: all it journals is there.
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
    EXPECT_FALSE(fs::exists(folder)) << "the folder is removed once the setup program has ended";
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
  EXPECT_EQ(ExitCode(p), kStandInFinished);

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
  const fs::path temp = WindowsTemp();
  const fs::path aside = temp.parent_path() / L"Temp.aside";
  fs::rename(temp, aside);
  testing_support::WriteBytes(temp, testing_support::BytesOf("no folder"));
  fs::path journal = testing_support::StartJournal();
  robot::Process p = Start(kJournalBootstrap, L"-s");
  // Looked for as long as a loaded machine may take to start a program and show its box: the wait
  // ends as soon as the box is there.
  HWND message = robot::FindDialog(L"错误", p.id(), testing_support::kLongWait);
  EXPECT_NE(message, nullptr);
  if (message) {
    EXPECT_EQ(robot::MessageText(message), L"系统临时目录不可写,请检查系统盘空间是否足够!");
    EXPECT_EQ(::GetWindow(message, GW_OWNER), nullptr) << "the message has no owner";
    EXPECT_TRUE(robot::Click(message, IDOK));
    EXPECT_EQ(ExitCode(p), kExitSetupNotStarted);
  }
  EXPECT_TRUE(testing_support::ReadJournal(journal).empty()) << "nothing may be started";
  fs::remove(temp);
  fs::rename(aside, temp);
}

// The person's own temporary folder is his unelevated programs' to change: TEMP and TMP lead through a
// link to a folder of his, which he points elsewhere as soon as anything of the run appears in it.
// The run never works there: what it starts is what it carries, from a folder of its own in the
// Windows folder's "Temp".
TEST(Bootstrap, ThePersonsTemporaryFolderIsNeverUsed) {
  testing_support::TempDir mine;
  const fs::path first = mine.path() / "first";
  const fs::path second = mine.path() / "second";
  fs::create_directories(first);
  fs::create_directories(second / "VantorSetup-0badf00d");
  testing_support::WriteBytes(second / "VantorSetup-0badf00d" / "VantorSetup.exe", ReadBytes(kStandIn));
  robot::FolderLink link;
  const fs::path temp = mine.path() / "temp";
  ASSERT_TRUE(link.Make(temp, first));
  fs::path journal = testing_support::StartJournal();
  ::SetEnvironmentVariableW(L"TEMP", temp.c_str());
  ::SetEnvironmentVariableW(L"TMP", temp.c_str());

  robot::Process p = Start(kJournalBootstrap, L"-s");
  bool repointed = false;
  const bool ended = robot::WaitUntil(
      [&] {
        if (!repointed && !fs::is_empty(first)) repointed = link.Make(temp, second);
        return ::WaitForSingleObject(p.handle(), 0) == WAIT_OBJECT_0;
      },
      kLong);
  ::SetEnvironmentVariableW(L"TEMP", Temp().c_str());
  ::SetEnvironmentVariableW(L"TMP", Temp().c_str());
  ASSERT_TRUE(ended);
  EXPECT_EQ(ExitCode(p), kStandInFinished);
  EXPECT_FALSE(repointed) << "the run wrote into the person's temporary folder";
  EXPECT_TRUE(fs::is_empty(first));
  const std::vector<JournalEntry> entries = testing_support::ReadJournal(journal);
  ASSERT_EQ(entries.size(), 2u);
  const fs::path folder = FolderOf(entries[0]);
  ExpectPrivateFolder(folder);
  EXPECT_EQ(entries[1], RunIn(folder, "VantorSetup.exe", "-s"));
}

TEST(Bootstrap, SecondCopyEndsAtOnceWhileTheFirstWaitsForTheRuntimePackage) {
  fs::path journal = testing_support::StartJournal();
  robot::Process first = Start(kWaitingBootstrap, L"-s");
  // The runtime package stand-in shows its window and runs until it is closed.
  HWND runtime = robot::FindTopWindow(L"vcr", 0, kShort);
  ASSERT_NE(runtime, nullptr);
  // It runs from the run's folder, as the bootstrap carries it.
  DWORD runtime_id = 0;
  ::GetWindowThreadProcessId(runtime, &runtime_id);
  {
    win32::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, runtime_id));
    ASSERT_TRUE(process);
    wchar_t image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    ASSERT_TRUE(::QueryFullProcessImageNameW(process.get(), 0, image, &size));
    ExpectPrivateFolder(fs::path(image).parent_path());
    EXPECT_EQ(fs::path(image).filename(), L"vcr.exe");
    EXPECT_EQ(ReadBytes(image), ReadBytes(kStandIn));
  }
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
  EXPECT_EQ(ExitCode(first), kStandInFinished);
  const std::vector<JournalEntry> entries = testing_support::ReadJournal(journal);
  ASSERT_EQ(entries.size(), 1u) << "the setup program is started once";
  EXPECT_EQ(entries[0], RunIn(FolderOf(entries[0]), "VantorSetup.exe", "-s"));
  EXPECT_FALSE(::IsWindow(notice)) << "the notice is gone with the bootstrap";

  // A copy is known by its lock's name, seen from every session.
  win32::UniqueHandle lock = CopyLock(L"VANTORSHELL");
  ASSERT_TRUE(lock);
  robot::Process locked = Start(kWaitingBootstrap, L"-s");
  EXPECT_EQ(ExitCode(locked), kExitAlreadyRunning) << "the lock is not \"Global\\VANTORSHELL\"";
}

// Whatever the setup program ends with, a script or a management tool that waits for the bootstrap
// gets it: the result of the installation, not of the bootstrap's start of it.
TEST(Bootstrap, EndsWithTheSetupProgramsExitCode) {
  for (const DWORD code : {0ul, 3010ul, 1602ul, 1603ul, 1618ul, 1620ul, 0xC0000005ul}) {
    SCOPED_TRACE(code);
    const std::wstring asked = L"VantorSetup.exe=" + std::to_wstring(code);
    ::SetEnvironmentVariableW(L"VANTOR_JOURNAL_EXIT", asked.c_str());
    fs::path journal = testing_support::StartJournal();
    robot::Process p = Start(kJournalBootstrap, L"-s");
    EXPECT_EQ(ExitCode(p), code);
    EXPECT_EQ(testing_support::ReadJournal(journal).size(), 2u);
  }
  ::SetEnvironmentVariableW(L"VANTOR_JOURNAL_EXIT", nullptr);
}

TEST(Bootstrap, SilentChainInstallsTheSuite) {
  robot::Process p = Start(kBootstrap, L"-s");

  // The setup program runs from the run's folder, which it works in; the bootstrap waits for it.
  std::vector<DWORD> setups;
  robot::WaitUntil([&] { return !(setups = robot::ProcessesNamed(L"VantorSetup.exe")).empty(); }, kShort);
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
  EXPECT_EQ(ExitCode(p, kLong), 0u) << "the installation reached its finished page";
  EXPECT_EQ(::WaitForSingleObject(setup.get(), 0), WAIT_OBJECT_0) << "the bootstrap ended before the setup program";
  // Nothing of the folder stays: the bootstrap removes what the running setup program could not, and
  // nothing is left to be removed when Windows next starts.
  EXPECT_FALSE(fs::exists(folder));
  for (const fs::path& pending : robot::PendingRemovals()) {
    EXPECT_EQ(testing_support::Utf8(pending.wstring()).find(testing_support::Utf8(folder.filename().wstring())),
              std::string::npos)
        << pending;
  }
  const std::string record = testing_support::ReadText(testing_support::SetupRecordPath());
  EXPECT_NE(record.find("made for this run by the program that started it"), std::string::npos)
      << "the setup program works in the folder it was started from";

  wchar_t program_files[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, program_files)));
  EXPECT_TRUE(fs::exists(fs::path(program_files) / L"Vantor" / L"VantorShell.exe"));
  EXPECT_TRUE(fs::exists(fs::path(program_files) / L"Vantor" / L"uninstall.reg"));
}

}  // namespace
