// The same installation on Windows of another language. An administrator rolls the suite out with
// "ZevaUserTools.exe -s" to machines whose ANSI code page is not 936: English and Western Windows
// (1252), Hong Kong and Taiwan (950), Japanese (932), and Windows set to UTF-8 (65001). Whatever the
// language, the installation ends by itself with 0, answers the certificate-extension prompt, and
// leaves the same names the administrators' detection rule and the users look for: the uninstall
// entry, the payload's Chinese-named files, the six links, another product's Path entries as they
// were, and a record in UTF-8.
//
// One CTest entry per language (tests/journeys/CMakeLists.txt): the prefix's language comes from
// VANTOR_WINE_LANG, the code page Wine must derive from it from VANTOR_EXPECTED_ACP.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/exit_codes.h"
#include "journal.h"
#include "programs_under_test.h"
#include "test_support.h"
#include "win32/owners.h"
#include "win32/wide_text.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const fs::path kBootstrap = TreePath(VANTOR_BOOTSTRAP_EXE);
const fs::path kPayload = TreePath(VANTOR_SAMPLE_PAYLOAD);

const std::wstring kUninstallBase = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::wstring kOurKeyName = L"ZEVA数字证书客户端软件";
const wchar_t kEnvironmentKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Another product's Path entries, with characters from outside code page 1252 and outside 936's
// single bytes.
const std::wstring kOtherEntries = L"C:\\工具\\bin;C:\\Tools\\M\u00FCller";

std::wstring ReadMachineString(const std::wstring& key, const wchar_t* name, DWORD* type = nullptr) {
  win32::UniqueRegKey opened;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, opened.put()) != ERROR_SUCCESS) return L"";
  std::vector<wchar_t> value(32769);
  DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  DWORD stored = 0;
  if (::RegQueryValueExW(opened.get(), name, nullptr, &stored, reinterpret_cast<BYTE*>(value.data()), &size) !=
      ERROR_SUCCESS) {
    return L"";
  }
  if (type) *type = stored;
  return std::wstring(value.data());
}

bool MachineKeyExists(const std::wstring& key) {
  win32::UniqueRegKey opened;
  return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, opened.put()) == ERROR_SUCCESS;
}

void WriteMachinePath(const std::wstring& value) {
  win32::UniqueRegKey opened;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, KEY_SET_VALUE, opened.put()), ERROR_SUCCESS);
  ASSERT_EQ(::RegSetValueExW(opened.get(), L"Path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// The names of the files in folder, as the system gives them.
std::set<std::wstring> NamesIn(const fs::path& folder) {
  std::set<std::wstring> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    names.insert(entry.path().filename().wstring());
  }
  return names;
}

TEST(Languages, SilentInstallationIsTheSameOnThisLanguage) {
  const char* expected = std::getenv("VANTOR_EXPECTED_ACP");
  ASSERT_NE(expected, nullptr) << "VANTOR_EXPECTED_ACP names the code page of the row";
  const UINT codePage = ::GetACP();
  ASSERT_EQ(codePage, static_cast<UINT>(std::strtoul(expected, nullptr, 10)))
      << "Wine did not take the row's language (VANTOR_WINE_LANG)";

  DWORD pathType = 0;
  const std::wstring pathBefore = ReadMachineString(kEnvironmentKey, L"Path", &pathType) + L";" + kOtherEntries;
  WriteMachinePath(pathBefore);

  robot::Process bootstrap = Start(kBootstrap, L"-s");
  ASSERT_EQ(ExitCode(bootstrap), static_cast<DWORD>(kExitFinished)) << "code page " << codePage;

  // The uninstall entry under its own name, and no twin under the name an ANSI program would have
  // written on this machine.
  EXPECT_EQ(ReadMachineString(kUninstallBase + kOurKeyName, L"DisplayName"), L"Zeva数字证书客户端软件 3.9.8.4");
  EXPECT_EQ(ReadMachineString(kUninstallBase + kOurKeyName, L"DisplayVersion"), L"3.9.8.4");
  const std::wstring twin = win32::LegacyForm(kOurKeyName);
  if (twin != kOurKeyName) {
    EXPECT_FALSE(MachineKeyExists(kUninstallBase + twin)) << Utf8(twin);
  }

  // Every payload file under its own name with its own bytes.
  ExpectPayloadPartIn(kPayload, "setupdir", InstallFolder());
  ExpectPayloadPartIn(kPayload, "windir", SystemFolder());

  // Exactly the six links.
  EXPECT_EQ(NamesIn(KnownFolder(CSIDL_COMMON_DESKTOPDIRECTORY)),
            (std::set<std::wstring>{L"数字证书客户端软件.lnk", L"证书助手.lnk", L"数字证书应用快速通道.lnk"}));
  EXPECT_EQ(NamesIn(KnownFolder(CSIDL_COMMON_PROGRAMS) / L"ZEVA"),
            (std::set<std::wstring>{L"数字证书客户端软件.lnk", L"证书助手.lnk", L"卸载数字证书客户端软件.lnk"}));

  // The other product's entries unit for unit, the install folder added once.
  std::wstring folder = InstallFolder().wstring();
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  DWORD pathTypeAfter = 0;
  EXPECT_EQ(ReadMachineString(kEnvironmentKey, L"Path", &pathTypeAfter), pathBefore + L";" + folder);
  EXPECT_EQ(pathTypeAfter, static_cast<DWORD>(REG_EXPAND_SZ));

  // The record is UTF-8 throughout, its Chinese lines right.
  wchar_t temp[MAX_PATH + 1] = {};
  ASSERT_GT(::GetTempPathW(MAX_PATH + 1, temp), 0u);
  const std::string record = ReadText(fs::path(temp) / L"VantorSetup.log");
  ASSERT_FALSE(record.empty()) << "no record in " << Utf8(temp);
  std::wstring decoded;
  EXPECT_TRUE(win32::CodePageToWide(win32::kCodePageUtf8, record, &decoded)) << "the record is not valid UTF-8";
  EXPECT_NE(decoded.find(L"数字证书客户端软件.lnk"), std::wstring::npos) << "no right Chinese line in the record";
  // The certificate-extension program's "操作提示" was found and answered, not waited for.
  EXPECT_NE(decoded.find(L"answered the certificate extension control's prompt"), std::wstring::npos);

  EndSuitePrograms();
}

}  // namespace
