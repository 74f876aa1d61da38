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

}  // namespace
