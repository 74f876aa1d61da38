// ZevaUserTools.msi as a management tool uses it: msiexec installing it without a window, reading
// its exit code, upgrading it and removing it. The test packages carry a stand-in for the bootstrap
// (msi_bootstrap_standin.cpp) that ends with the code the test gives it and notes each run; the last
// case installs and removes the real package with the sample suite.
#include <windows.h>
#include <msi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "programs_under_test.h"
#include "robot.h"
#include "test_support.h"
#include "win32/owners.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ExitCode;
using testing_support::InstallFolder;
using testing_support::Start;
using testing_support::TreePath;

const fs::path kPackage = TreePath(VANTOR_STANDIN_MSI);
const fs::path kEarlierPackage = TreePath(VANTOR_STANDIN_EARLIER_MSI);
const fs::path kRealPackage = TreePath(VANTOR_REAL_MSI);
const fs::path kUninstaller = TreePath(VANTOR_LEGACY_UNINSTALLER_EXE);

const wchar_t kProduct[] = VANTOR_PRODUCT_CODE;
const wchar_t kEarlierProduct[] = VANTOR_EARLIER_PRODUCT_CODE;
const wchar_t kConfigKey[] = L"SOFTWARE\\VantorTests\\MsiStandIn";
const wchar_t kEntryKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZEVA数字证书客户端软件";

void SetCode(const wchar_t* name, DWORD code) {
  ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kConfigKey, name, REG_DWORD, &code, sizeof code), ERROR_SUCCESS);
}

void SetVersion(const std::wstring& version) {
  ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kConfigKey, L"Version", REG_SZ, version.c_str(),
                              static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

std::wstring ReadValue(const wchar_t* key, const wchar_t* name) {
  wchar_t value[4096] = {};
  DWORD size = sizeof value - sizeof(wchar_t);
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return {};
  return value;
}

// What the stand-in was run with, one line per run, since the last call.
std::wstring TakeCalls() {
  std::wstring calls = ReadValue(kConfigKey, L"Calls");
  ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kConfigKey, L"Calls");
  return calls;
}

// Whether the Windows Installer has the package of that product code installed. (Wine drops the
// upgrade code's list when an upgrade removes the earlier package, so the test asks by product code.)
bool Registered(const wchar_t* productCode) {
  return ::MsiQueryProductStateW(productCode) == INSTALLSTATE_DEFAULT;
}

// The Windows Installer's log of the last msiexec run.
fs::path MsiexecLog() { return fs::temp_directory_path() / "msiexec.log"; }

// msiexec with these parameters, without a window, logging to MsiexecLog(); its exit code.
DWORD Msiexec(const std::wstring& parameters) {
  wchar_t system[MAX_PATH] = {};
  ::GetSystemDirectoryW(system, MAX_PATH);
  const fs::path log = MsiexecLog();
  robot::Process run = Start(fs::path(system) / "msiexec.exe", parameters + L" /qn /l*v \"" + log.wstring() + L"\"");
  const DWORD code = ExitCode(run);
  if (code != ERROR_SUCCESS && code != ERROR_SUCCESS_REBOOT_REQUIRED) {
    std::printf("msiexec %ls ended with %lu; its log:\n%s\n", parameters.c_str(), code,
                testing_support::ReadText(log).c_str());
  }
  return code;
}

DWORD Install(const fs::path& package) { return Msiexec(L"/i \"" + package.wstring() + L"\""); }
DWORD Remove(const fs::path& package) { return Msiexec(L"/x \"" + package.wstring() + L"\""); }

TEST(MsiPackage, MsiexecEndsAsTheBootstrapDid) {
  struct Row {
    DWORD bootstrap;
    DWORD msiexec;
    bool registered;
  };
  const Row rows[] = {
      {0, ERROR_SUCCESS, true},
      {3010, ERROR_SUCCESS_REBOOT_REQUIRED, true},  // the restart is left to the tool
      {1602, ERROR_INSTALL_USEREXIT, false},
      {1620, ERROR_INSTALL_FAILURE, false},  // no code of its own in an action: a failure
      {1603, ERROR_INSTALL_FAILURE, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bootstrap);
    SetCode(L"InstallCode", row.bootstrap);
    EXPECT_EQ(Install(kPackage), row.msiexec);
    EXPECT_EQ(TakeCalls(), L"-s\n") << "the bootstrap runs once, unattended";
    // The bootstrap's own code is in the log, whatever msiexec ends with.
    const std::string line = "ZevaMsiActions: the bootstrap ended with " + std::to_string(row.bootstrap) + " (";
    EXPECT_NE(testing_support::ReadText(MsiexecLog()).find(line), std::string::npos) << line;
    EXPECT_EQ(Registered(kProduct), row.registered);
    if (row.registered) {
      // The restart a run asked for is not asked for again by the next.
      SetCode(L"InstallCode", 0);
      ASSERT_EQ(Remove(kPackage), ERROR_SUCCESS);
      ASSERT_FALSE(Registered(kProduct));
      TakeCalls();
    }
  }
}

TEST(MsiPackage, ItsRemovalRemovesTheSuite) {
  SetCode(L"InstallCode", 0);
  ASSERT_EQ(Install(kPackage), ERROR_SUCCESS);
  ASSERT_EQ(ReadValue(kEntryKey, L"DisplayVersion"), L"3.9.8.4");
  ASSERT_TRUE(fs::exists(testing_support::KnownFolder(CSIDL_PROGRAM_FILES) / "ZevaUserTools" / "ZevaUserTools.exe"));
  TakeCalls();

  SetCode(L"RemoveCode", 3010);
  EXPECT_EQ(Remove(kPackage), ERROR_SUCCESS_REBOOT_REQUIRED);
  EXPECT_EQ(TakeCalls(), L"-uninstall -s\n");
  EXPECT_EQ(ReadValue(kEntryKey, L"DisplayVersion"), L"");
  EXPECT_FALSE(Registered(kProduct));
  EXPECT_FALSE(fs::exists(testing_support::KnownFolder(CSIDL_PROGRAM_FILES) / "ZevaUserTools"));
}

// The removal runs the bootstrap as SYSTEM: not one that anybody may have replaced. It fails and the
// suite stays. (On Windows the package stays registered too, for a removal once the folder is closed
// again; Wine unpublishes a product before it runs the script, with no way back.)
TEST(MsiPackage, ARemovalRefusesABootstrapOthersMayChange) {
  SetCode(L"InstallCode", 0);
  ASSERT_EQ(Install(kPackage), ERROR_SUCCESS);
  TakeCalls();
  ASSERT_TRUE(robot::LetEveryoneChange(testing_support::KnownFolder(CSIDL_PROGRAM_FILES) / "ZevaUserTools"));

  EXPECT_EQ(Remove(kPackage), ERROR_INSTALL_FAILURE);
  EXPECT_EQ(TakeCalls(), L"");
  EXPECT_NE(testing_support::ReadText(MsiexecLog()).find("ZevaMsiActions: the bootstrap is not started: "),
            std::string::npos);
  EXPECT_EQ(ReadValue(kEntryKey, L"DisplayVersion"), L"3.9.8.4");
}

TEST(MsiPackage, AnUpgradeReplacesTheEarlierPackageAndKeepsTheSuite) {
  SetCode(L"InstallCode", 0);
  SetVersion(L"3.9.8.3");
  ASSERT_EQ(Install(kEarlierPackage), ERROR_SUCCESS);
  ASSERT_TRUE(Registered(kEarlierProduct));
  TakeCalls();

  SetVersion(L"3.9.8.4");
  EXPECT_EQ(Install(kPackage), ERROR_SUCCESS);
  EXPECT_EQ(TakeCalls(), L"-s\n") << "the earlier package's removal must not remove the suite just installed";
  EXPECT_EQ(ReadValue(kEntryKey, L"DisplayVersion"), L"3.9.8.4");
  EXPECT_TRUE(Registered(kProduct));
  EXPECT_FALSE(Registered(kEarlierProduct));
}

// Going back is refused, and changes nothing. (Its own case: Wine forgets the upgrade code's
// products when an upgrade removes the earlier package, so after an upgrade it would not see the
// later one.)
TEST(MsiPackage, AnEarlierPackageOverALaterOneIsRefused) {
  SetCode(L"InstallCode", 0);
  ASSERT_EQ(Install(kPackage), ERROR_SUCCESS);
  TakeCalls();
  EXPECT_EQ(Install(kEarlierPackage), ERROR_INSTALL_FAILURE);
  EXPECT_EQ(TakeCalls(), L"");
  EXPECT_TRUE(Registered(kProduct));
  EXPECT_FALSE(Registered(kEarlierProduct));
  EXPECT_EQ(ReadValue(kEntryKey, L"DisplayVersion"), L"3.9.8.4");
}

// The shipped package with the sample suite: installed as a management tool installs it, found by the
// detection rule, and removed with every file.
TEST(MsiPackage, TheRealPackageInstallsAndRemovesTheSuite) {
  ASSERT_EQ(Install(kRealPackage), ERROR_SUCCESS);
  EXPECT_TRUE(Registered(kProduct));
  EXPECT_EQ(ReadValue(kEntryKey, L"DisplayVersion"), L"3.9.8.4") << "the detection rule";
  EXPECT_TRUE(testing_support::SuiteInstalledHere());
  testing_support::EndSuitePrograms();

  // The sample suite's uninstaller removes nothing: in its place, the stand-in that removes the
  // entry and the install folder once answered.
  ASSERT_TRUE(fs::copy_file(kUninstaller, InstallFolder() / "uninstall.exe", fs::copy_options::overwrite_existing));
  ::SetEnvironmentVariableW(L"VANTOR_UNINSTALL_KEY", kEntryKey);
  ::SetEnvironmentVariableW(L"VANTOR_UNINSTALL_FOLDER", InstallFolder().wstring().c_str());
  EXPECT_EQ(Remove(kRealPackage), ERROR_SUCCESS);
  EXPECT_EQ(ReadValue(kEntryKey, L"DisplayVersion"), L"");
  EXPECT_FALSE(fs::exists(InstallFolder()));
  EXPECT_FALSE(Registered(kProduct));
}

}  // namespace
