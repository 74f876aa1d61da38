// The library search the setup programs narrow for themselves, and what the programs they start
// inherit of it: a maker's tool still loads its own library from the folder it is started in.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <cwchar>
#include <string>
#include <vector>

#include "journal.h"
#include "system/run_program.h"
#include "test_support.h"
#include "win32/dll_search.h"
#include "win32/start_process.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// What the narrowing asked of the system.
struct Calls {
  std::vector<DWORD> defaults;
  std::vector<std::string> directories;
  BOOL default_result = TRUE;
} g_calls;

BOOL WINAPI FakeSetDefaultDllDirectories(DWORD flags) {
  g_calls.defaults.push_back(flags);
  return g_calls.default_result;
}
BOOL WINAPI FakeSetDllDirectory(LPCWSTR directory) {
  g_calls.directories.push_back(directory ? std::string(directory, directory + std::wcslen(directory)) : "(null)");
  return TRUE;
}

// SetDllDirectory is inherited by every program started afterwards; it is the fallback only.
TEST(LoadLibrariesOnlyFromTheSystem, SetsTheDllDirectoryOnlyWhereTheDefaultsCannotBeSet) {
  struct Case {
    const char* what;
    bool has_defaults;
    BOOL default_result;
    std::vector<DWORD> defaults;
    std::vector<std::string> directories;
  } cases[] = {
      {"SetDefaultDllDirectories present", true, TRUE, {0x800}, {}},
      {"SetDefaultDllDirectories refusing", true, FALSE, {0x800}, {""}},
      {"SetDefaultDllDirectories missing", false, TRUE, {}, {""}},
  };
  for (const Case& c : cases) {
    g_calls = Calls{};
    g_calls.default_result = c.default_result;
    win32::LoadLibrariesOnlyFromTheSystem(
        {c.has_defaults ? FakeSetDefaultDllDirectories : nullptr, FakeSetDllDirectory});
    EXPECT_EQ(g_calls.defaults, c.defaults) << c.what;
    EXPECT_EQ(g_calls.directories, c.directories) << c.what;
  }
}

// The setup program's own narrowing in this process; a tool it starts from one folder with another
// as its working folder finds its library there, and this process does not.
TEST(LoadLibrariesOnlyFromTheSystem, ProgramsStartedAfterwardsStillSearchTheirWorkingFolder) {
  TempDir tool_folder, working;
  const fs::path tool = tool_folder.path() / L"MakerTool.exe";
  fs::copy_file(TreePath(VANTOR_JOURNALING_PROGRAM_EXE), tool);
  fs::copy_file(TreePath(VANTOR_LIBRARY_DLL), working.path() / L"makerlib.dll");

  win32::LoadLibrariesOnlyFromTheSystem();
  fs::path journal = StartJournal();
  ::SetEnvironmentVariableW(L"VANTOR_JOURNAL_LIBRARY", L"makerlib.dll");
  EXPECT_EQ(RunProgram(N(tool), "", N(working.path())), RunResult::kEnded);
  ::SetEnvironmentVariableW(L"VANTOR_JOURNAL_LIBRARY", nullptr);
  StopJournal();
  std::vector<JournalEntry> entries = ReadJournal(journal);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1], (JournalEntry{"library", {"", "loaded"}}));

  wchar_t before[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(::SetCurrentDirectoryW(working.path().c_str()));
  HMODULE here = ::LoadLibraryW(L"makerlib.dll");
  ::SetCurrentDirectoryW(before);
  EXPECT_EQ(here, nullptr) << "the setup program itself loads no library from its current folder";
  if (here) ::FreeLibrary(here);
}

// A folder on the Path that others may write lends the programs it starts nothing: they get the
// system's own folders, and the install folder when they are its programs.
TEST(StartedPrograms, GetThePathOfTheSystemFoldersAndTheirOwn) {
  TempDir theirs, install, elsewhere;
  const fs::path own = install.path() / L"woqiDriver" / L"MakerTool.exe";
  const fs::path other = elsewhere.path() / L"MakerTool.exe";
  fs::create_directories(own.parent_path());
  fs::copy_file(TreePath(VANTOR_JOURNALING_PROGRAM_EXE), own);
  fs::copy_file(TreePath(VANTOR_JOURNALING_PROGRAM_EXE), other);
  wchar_t path[32768] = {};
  ::GetEnvironmentVariableW(L"Path", path, 32768);
  ::SetEnvironmentVariableW(L"Path", (theirs.path().wstring() + L";" + path).c_str());
  win32::SetOwnProgramsFolder(install.path().wstring() + L"\\");
  ::SetEnvironmentVariableW(L"VANTOR_JOURNAL_PATH", L"1");
  fs::path journal = StartJournal();
  EXPECT_EQ(RunProgram(N(own), "", N(own.parent_path())), RunResult::kEnded);
  EXPECT_EQ(RunProgram(N(other), "", N(other.parent_path())), RunResult::kEnded);
  StopJournal();
  ::SetEnvironmentVariableW(L"VANTOR_JOURNAL_PATH", nullptr);
  ::SetEnvironmentVariableW(L"Path", path);
  win32::SetOwnProgramsFolder(L"");

  wchar_t system[MAX_PATH] = {}, windows[MAX_PATH] = {};
  ASSERT_NE(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  ASSERT_NE(::GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::wstring systemPath = std::wstring(system) + L";" + windows + L";" + system + L"\\Wbem";
  std::vector<JournalEntry> entries = ReadJournal(journal);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1], (JournalEntry{"path", {Utf8(systemPath + L";" + install.path().wstring())}}));
  EXPECT_EQ(entries[3], (JournalEntry{"path", {Utf8(systemPath)}}));
}

}  // namespace
