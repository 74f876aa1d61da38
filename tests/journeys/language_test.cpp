// The same installation on Windows of another language. An administrator rolls the suite out with
// "ZevaUserTools.exe -s" to machines whose ANSI code page is not 936: English and Western Windows
// (1252), Hong Kong and Taiwan (950), Japanese (932), and Windows set to UTF-8 (65001). Whatever the
// language, the installation ends by itself with 0, answers the certificate-extension prompt, and
// leaves the same names the administrators' detection rule and the users look for: the uninstall
// entry, the payload's Chinese-named files, the six links, another product's Path entries as they
// were, and a record in UTF-8. It also removes an older client first, whichever way that was built:
// its uninstall entry and uninstaller as a program built the ANSI way left them (row variant
// "ansi"), or in their own form ("unicode"); on such a machine an earlier installation built the
// ANSI way also left links and an uninstall entry under garbled names, which go.
//
// One CTest entry per language (tests/journeys/CMakeLists.txt): the prefix's language comes from
// VANTOR_WINE_LANG, the code page Wine must derive from it from VANTOR_EXPECTED_ACP, the older
// client's kind from VANTOR_OLDER_CLIENT.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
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
const fs::path kAnsiSeeder = TreePath(VANTOR_ANSI_SEEDER_EXE);
const fs::path kLegacyUninstaller = TreePath(VANTOR_LEGACY_UNINSTALLER_EXE);
const fs::path kLegacyUninstallerAnsi = TreePath(VANTOR_LEGACY_UNINSTALLER_ANSI_EXE);

const std::wstring kUninstallBase = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::wstring kOurKeyName = L"ZEVA数字证书客户端软件";
const std::wstring kOlderKeyName = L"Zeva数字证书客户端软件";  // the same key, but for letter case
const wchar_t kEnvironmentKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Another product's Path entries, with characters from outside code page 1252, outside 936's
// single bytes and outside the Basic Multilingual Plane (U+1D11E, a surrogate pair in UTF-16).
const std::wstring kOtherEntries = L"C:\\工具\\bin;C:\\Tools\\M\u00FCller;C:\\Notes\\\xD834\xDD1E";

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

std::vector<std::wstring> ReadMachineMultiString(const std::wstring& key, const wchar_t* name) {
  win32::UniqueRegKey opened;
  std::vector<std::wstring> strings;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, opened.put()) != ERROR_SUCCESS) return strings;
  std::vector<wchar_t> value(32769);
  DWORD size = static_cast<DWORD>((value.size() - 2) * sizeof(wchar_t));
  DWORD type = 0;
  if (::RegQueryValueExW(opened.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) !=
          ERROR_SUCCESS ||
      type != REG_MULTI_SZ) {
    return strings;
  }
  for (const wchar_t* s = value.data(); *s; s += wcslen(s) + 1) strings.emplace_back(s);
  return strings;
}

bool MachineKeyExists(const std::wstring& key) {
  win32::UniqueRegKey opened;
  return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, opened.put()) == ERROR_SUCCESS;
}

void WriteMachineString(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  win32::UniqueRegKey opened;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, opened.put(),
                              nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(::RegSetValueExW(opened.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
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

  // The older client: its uninstaller in a folder of its own, which deletes the entry when answered.
  const char* older = std::getenv("VANTOR_OLDER_CLIENT");
  ASSERT_NE(older, nullptr) << "VANTOR_OLDER_CLIENT names the older client's kind";
  const bool ansi = std::string(older) == "ansi";
  const fs::path olderUninstaller = KnownFolder(CSIDL_PROGRAM_FILES) / L"ZevaOld" / L"uninst-zeva.exe";
  fs::create_directories(olderUninstaller.parent_path());
  fs::copy_file(ansi ? kLegacyUninstallerAnsi : kLegacyUninstaller, olderUninstaller,
                fs::copy_options::overwrite_existing);
  ASSERT_TRUE(::SetEnvironmentVariableW(L"VANTOR_UNINSTALL_KEY", (kUninstallBase + kOlderKeyName).c_str()));
  if (ansi) {
    robot::Process seeder = Start(kAnsiSeeder, L"\"" + olderUninstaller.wstring() + L"\"");
    ASSERT_EQ(ExitCode(seeder), 0u) << "the ANSI seeder";
  } else {
    WriteMachineString(kUninstallBase + kOlderKeyName, L"UninstallString", olderUninstaller.wstring());
  }
  // What an earlier installation built the ANSI way left on a machine of another code page: the
  // links under garbled names and, unless the older client's entry is in that key, its own entry.
  std::vector<fs::path> twinLinks;
  for (const wchar_t* link : {L"数字证书客户端软件.lnk", L"证书助手.lnk", L"数字证书应用快速通道.lnk"}) {
    twinLinks.push_back(KnownFolder(CSIDL_COMMON_DESKTOPDIRECTORY) / win32::LegacyForm(link));
  }
  for (const wchar_t* link : {L"数字证书客户端软件.lnk", L"证书助手.lnk", L"卸载数字证书客户端软件.lnk"}) {
    twinLinks.push_back(KnownFolder(CSIDL_COMMON_PROGRAMS) / L"ZEVA" / win32::LegacyForm(link));
  }
  const std::wstring twin = win32::LegacyForm(kOurKeyName);
  const bool twinsDiffer = twin != kOurKeyName;
  if (twinsDiffer) {
    fs::create_directories(KnownFolder(CSIDL_COMMON_PROGRAMS) / L"ZEVA");
    // A name the machine cannot hold (a "?" for a byte its code page does not define) is not made.
    for (const fs::path& link : twinLinks) std::ofstream(link) << "left by an earlier installation";
    if (!ansi) {
      WriteMachineString(kUninstallBase + twin, L"UninstallString",
                         L"\"" + (InstallFolder() / L"uninstall.exe").wstring() + L"\"");
    }
  }
  const fs::path journal = StartJournal();

  robot::Process bootstrap = Start(kBootstrap, L"-s");
  ASSERT_EQ(ExitCode(bootstrap), static_cast<DWORD>(kExitFinished)) << "code page " << codePage;

  // The uninstall entry under its own name, and no twin under the name an ANSI program would have
  // written on this machine.
  EXPECT_EQ(ReadMachineString(kUninstallBase + kOurKeyName, L"DisplayName"), L"Zeva数字证书客户端软件 3.9.8.4");
  EXPECT_EQ(ReadMachineString(kUninstallBase + kOurKeyName, L"DisplayVersion"), L"3.9.8.4");
  if (twinsDiffer) {
    EXPECT_FALSE(MachineKeyExists(kUninstallBase + twin)) << Utf8(twin);
  }

  // The older client's uninstaller ran, and its window, whichever way it shows, was answered.
  std::vector<std::string> started;
  std::string clicked;
  for (const JournalEntry& e : ReadJournal(journal)) {
    if (e.kind == "run" && !e.fields.empty()) started.push_back(e.fields[0]);
    if (e.kind == "click" && !e.fields.empty() && clicked.empty()) clicked = e.fields[0];
  }
  EXPECT_NE(std::find(started.begin(), started.end(), "uninst-zeva.exe"), started.end());
  EXPECT_NE(std::find(started.begin(), started.end(), "Au_.exe"), started.end());
  EXPECT_EQ(clicked, Utf8(ansi ? win32::LegacyForm(L"是") : std::wstring(L"是")));

  // Every payload file under its own name with its own bytes.
  ExpectPayloadPartIn(kPayload, "setupdir", InstallFolder());
  ExpectPayloadPartIn(kPayload, "windir", SystemFolder());
  // The second byte of 乗 in code page 936 is that of "\\": the name is one file, not a folder "\x81".
  EXPECT_TRUE(fs::is_regular_file(InstallFolder() / L"乗车说明.txt"));

  // The payload's REGEDIT4 file, code page 936 text, imported with its Chinese values right.
  const std::wstring client = L"SOFTWARE\\ZevaSample\\Client";
  EXPECT_EQ(ReadMachineString(client, L"Name"), L"Zeva数字证书客户端软件");
  DWORD toolsType = 0;
  EXPECT_EQ(ReadMachineString(client, L"Tools", &toolsType), L"%ProgramFiles%\\工具");
  EXPECT_EQ(toolsType, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(ReadMachineMultiString(client, L"Parts"), (std::vector<std::wstring>{L"数字", L"证书"}));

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
  const std::string record = ReadText(SetupRecordPath());
  ASSERT_FALSE(record.empty()) << "no record in " << Utf8(SetupRecordPath().wstring());
  std::wstring decoded;
  EXPECT_TRUE(win32::CodePageToWide(win32::kCodePageUtf8, record, &decoded)) << "the record is not valid UTF-8";
  EXPECT_NE(decoded.find(L"数字证书客户端软件.lnk"), std::wstring::npos) << "no right Chinese line in the record";
  // The certificate-extension program's "操作提示" was found and answered, not waited for.
  EXPECT_NE(decoded.find(L"answered the certificate extension control's prompt"), std::wstring::npos);

  EndSuitePrograms();
}

}  // namespace
