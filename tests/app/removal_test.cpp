// "ZevaUserTools.exe -uninstall -s": the installed suite removed without anyone asked, through the
// bootstrap as a management tool or a script runs it, and the exit code that says whether the suite
// is gone. The suite's uninstaller is the stand-in of an uninstaller that hands over to a copy of
// itself, asks in a window and removes what the test tells it to.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/exit_codes.h"
#include "journal.h"
#include "programs_under_test.h"
#include "robot.h"
#include "test_support.h"
#include "win32/owners.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ExitCode;
using testing_support::InstallFolder;
using testing_support::ReadText;
using testing_support::Start;
using testing_support::TreePath;

const fs::path kBootstrap = TreePath(VANTOR_BOOTSTRAP_EXE);
const fs::path kUninstaller = TreePath(VANTOR_LEGACY_UNINSTALLER_EXE);
const wchar_t kEntryKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZEVA数字证书客户端软件";

bool EntryThere() {
  win32::UniqueRegKey key;
  return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEntryKey, 0, KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS;
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_directory()) files.push_back(it->path());
  }
  return files;
}

// The suite's uninstaller made the stand-in that, once answered, removes the install folder and,
// when removesEntry, the uninstall entry.
void PlaceUninstaller(bool removesEntry) {
  ASSERT_TRUE(testing_support::SuiteInstalledHere());
  ASSERT_TRUE(EntryThere());
  ASSERT_TRUE(fs::copy_file(kUninstaller, InstallFolder() / "uninstall.exe", fs::copy_options::overwrite_existing));
  ::SetEnvironmentVariableW(L"VANTOR_UNINSTALL_KEY", removesEntry ? kEntryKey : nullptr);
  ::SetEnvironmentVariableW(L"VANTOR_UNINSTALL_FOLDER", InstallFolder().wstring().c_str());
}

// Runs the removal and returns its exit code.
DWORD Remove() {
  robot::Process bootstrap = Start(kBootstrap, L"-uninstall -s");
  return ExitCode(bootstrap);
}

std::string Record() { return ReadText(testing_support::SetupRecordPath()); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Removal, NothingInstalledIsNothingToRemove) {
  ASSERT_FALSE(EntryThere());
  EXPECT_EQ(Remove(), static_cast<DWORD>(kExitFinished));
  const std::string record = Record();
  EXPECT_TRUE(Has(record, "mode: removal")) << record;
  EXPECT_TRUE(Has(record, "exit 0 (nothing to remove: the suite is not installed)")) << record;
  EXPECT_FALSE(fs::exists(InstallFolder())) << "a removal installs nothing";
}

TEST(Removal, TheUninstallerIsRunHiddenAnsweredAndTheSuiteIsGone) {
  PlaceUninstaller(true);
  const fs::path journal = testing_support::StartJournal();
  EXPECT_EQ(Remove(), static_cast<DWORD>(kExitFinished));
  EXPECT_FALSE(EntryThere());
  EXPECT_EQ(FilesIn(InstallFolder()), std::vector<fs::path>{});
  const std::string record = Record();
  EXPECT_TRUE(Has(record, "the suite is removed: its uninstall entry and files are gone")) << record;
  EXPECT_TRUE(Has(record, "exit 0 (removed)")) << record;
  // Its copy ran with "/s", handed over to "Au_.exe", whose window was answered.
  const std::vector<testing_support::JournalEntry> entries = testing_support::ReadJournal(journal);
  bool ran = false, answered = false;
  for (const auto& e : entries) {
    ran = ran || (e.kind == "run" && e.fields.size() >= 2 && e.fields[0] == "ca_uninstall.exe" && e.fields[1] == "/s");
    answered = answered || e.kind == "click";
  }
  EXPECT_TRUE(ran) << testing::PrintToString(entries);
  EXPECT_TRUE(answered) << testing::PrintToString(entries);
}

TEST(Removal, AFileHeldOpenIsDeletedAtTheNextStartWith3010) {
  PlaceUninstaller(true);
  const std::vector<fs::path> files = FilesIn(InstallFolder());
  ASSERT_FALSE(files.empty());
  // Held without leave to delete, as a running program holds its files.
  const fs::path held = files.front();
  win32::UniqueFile hold(::CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(hold) << held;
  EXPECT_EQ(Remove(), static_cast<DWORD>(kExitRestartNeeded));
  EXPECT_FALSE(EntryThere());
  EXPECT_EQ(FilesIn(InstallFolder()), std::vector<fs::path>{held});
  const std::string record = Record();
  EXPECT_TRUE(Has(record, "the suite is removed but for 1 file deleted when Windows next starts")) << record;
  EXPECT_TRUE(Has(record, "exit 3010 (removed; a restart completes it)")) << record;
}

TEST(Removal, AnEntryTheUninstallerLeavesIsAFailure) {
  PlaceUninstaller(false);
  EXPECT_EQ(Remove(), static_cast<DWORD>(kExitFailed));
  EXPECT_TRUE(EntryThere());
  const std::string record = Record();
  EXPECT_TRUE(Has(record, "the suite is not removed: left are the uninstall entry")) << record;
  EXPECT_TRUE(Has(record, "exit 1603 (failed: the suite was not removed)")) << record;
}

}  // namespace
