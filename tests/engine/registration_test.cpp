// Tying the files into Windows, in-process under Wine: the machine Path, the provider paths and the
// uninstall entry as the registry holds them afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/registration.h"
#include "journal.h"
#include "test_support.h"
#include "win32/owners.h"
#include "win32/wide_text.h"

namespace {

const char kEnvironmentKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
const char kProviderKey[] = "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\";
const char kFolder[] = "C:\\Program Files\\Vantor\\";

// A value's type and bytes as the registry holds them, a string's as UTF-8 (its NUL included); nothing
// when it is missing.
struct RawValue {
  DWORD type = 0;
  std::string bytes;
  bool operator==(const RawValue& o) const { return type == o.type && bytes == o.bytes; }
};

std::optional<RawValue> Read(const std::string& key, const char* name) {
  win32::UniqueRegKey opened;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::Wide(key).c_str(), 0, KEY_QUERY_VALUE, opened.put()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const std::wstring wideName = win32::Wide(name);
  DWORD type = 0, size = 0;
  if (::RegQueryValueExW(opened.get(), wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::string bytes(size, '\0');
  if (::RegQueryValueExW(opened.get(), wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&bytes[0]), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  bytes.resize(size);
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    bytes = win32::Narrow(std::wstring_view(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2));
  }
  return RawValue{type, bytes};
}

// Writes text as the given type, its NUL counted; a null text deletes the value.
void Write(const std::string& key, const char* name, const char* text, DWORD type = REG_SZ) {
  win32::UniqueRegKey opened;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, win32::Wide(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              opened.put(), nullptr),
            ERROR_SUCCESS);
  const std::wstring wideName = win32::Wide(name);
  if (!text) {
    ::RegDeleteValueW(opened.get(), wideName.c_str());
    return;
  }
  const std::wstring wide = win32::Wide(text);
  ASSERT_EQ(::RegSetValueExW(opened.get(), wideName.c_str(), 0, type, reinterpret_cast<const BYTE*>(wide.c_str()),
                             static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// A top-level window of the test that counts the settings changes announced to every window.
class SettingsListener {
 public:
  SettingsListener() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VantorSettingsListener";
    ::RegisterClassW(&wc);
    window_.reset(::CreateWindowW(L"VantorSettingsListener", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  wc.hInstance, nullptr));
  }
  static int environment_changes;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // A wide window: the text comes as UTF-16.
    if (message == WM_SETTINGCHANGE && lparam && std::wstring(reinterpret_cast<const wchar_t*>(lparam)) == L"Environment") {
      ++environment_changes;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  win32::UniqueWindow window_;
};
int SettingsListener::environment_changes = 0;

TEST(AddInstallFolderToPath, AppendsTheFolderOnceComparingEntryByEntry) {
  const std::string ours = "C:\\Program Files\\Vantor";
  const std::string long_path(40000, 'x');
  struct Case {
    const char* what;
    std::string before;
    DWORD type;
    PathChange change;
    std::string after;  // "" when unchanged
  } cases[] = {
      {"appended", "C:\\windows\\system32;C:\\windows", REG_EXPAND_SZ, PathChange::kAdded,
       "C:\\windows\\system32;C:\\windows;" + ours},
      {"a longer folder name is another folder", "C:\\windows;C:\\Program Files\\Vantor2", REG_EXPAND_SZ,
       PathChange::kAdded, "C:\\windows;C:\\Program Files\\Vantor2;" + ours},
      {"expandable entries", "%SystemRoot%\\system32;%SystemRoot%", REG_EXPAND_SZ,
       PathChange::kAdded, "%SystemRoot%\\system32;%SystemRoot%;" + ours},
      {"a plain string is written back expandable", "C:\\windows;", REG_SZ, PathChange::kAdded, "C:\\windows;" + ours},
      {"other letter case", "C:\\windows;c:\\program files\\VANTOR", REG_EXPAND_SZ, PathChange::kAlreadyNamed, ""},
      {"trailing separator", "C:\\Program Files\\Vantor\\;C:\\windows", REG_EXPAND_SZ, PathChange::kAlreadyNamed, ""},
      {"written with a variable", "C:\\windows;%ProgramFiles%\\Vantor", REG_EXPAND_SZ, PathChange::kAlreadyNamed, ""},
      {"empty", "", REG_EXPAND_SZ, PathChange::kNoPath, ""},
      {"too long to read whole", long_path, REG_EXPAND_SZ, PathChange::kNoPath, ""},
  };
  SettingsListener listener;
  for (const Case& c : cases) {
    Write(kEnvironmentKey, "Path", c.before.c_str(), c.type);
    std::optional<RawValue> before = Read(kEnvironmentKey, "Path");
    SettingsListener::environment_changes = 0;
    EXPECT_EQ(AddInstallFolderToPath(kFolder), c.change) << c.what;
    std::optional<RawValue> after = Read(kEnvironmentKey, "Path");
    ASSERT_TRUE(after.has_value()) << c.what;
    if (c.after.empty()) {
      EXPECT_TRUE(after == before) << c.what << ": the value changed";
      EXPECT_EQ(SettingsListener::environment_changes, 0) << c.what;
      continue;
    }
    EXPECT_EQ(after->bytes, c.after + std::string(1, '\0')) << c.what << " (the NUL counted)";
    EXPECT_EQ(after->type, static_cast<DWORD>(REG_EXPAND_SZ)) << c.what;
    EXPECT_EQ(SettingsListener::environment_changes, 1) << c.what << ": running programs are told once";
    // A second installation finds it there.
    EXPECT_EQ(AddInstallFolderToPath(kFolder), PathChange::kAlreadyNamed) << c.what;
    EXPECT_TRUE(Read(kEnvironmentKey, "Path") == after) << c.what;
  }
  Write(kEnvironmentKey, "Path", nullptr);
  EXPECT_EQ(AddInstallFolderToPath(kFolder), PathChange::kNoPath);
  EXPECT_FALSE(Read(kEnvironmentKey, "Path").has_value()) << "no Path value is made up";
}

TEST(FixProviderDriveLetters, RewritesOnlyPathsThatBeginWithADriveLetter) {
  const std::string watchdata = std::string(kProviderKey) + "Watchdata CSP v3.4 For ZEVA";
  const std::string haitai = std::string(kProviderKey) + "HaiTai Cryptographic Service Provider For ZEVA";
  const std::string entersafe = std::string(kProviderKey) + "EnterSafe ePass3003 CSP For ZEVA v1.0";
  struct Value {
    std::string key;
    const char* name;
    const char* before;
    DWORD type;
    const char* on_d;  // after the rewrite for drive D
  } values[] = {
      {watchdata, "Image Path", "C:\\Windows\\system32\\wdcsp.dll", REG_SZ, "D:\\Windows\\system32\\wdcsp.dll"},
      {watchdata, "SKFImagePath", "%SystemRoot%\\system32\\wdskf.dll", REG_EXPAND_SZ,
       "%SystemRoot%\\system32\\wdskf.dll"},
      {haitai, "realPath", "c:\\htcsp\\ht.dll", REG_EXPAND_SZ, "D:\\htcsp\\ht.dll"},
      {haitai, "Image Path", "", REG_SZ, ""},
  };
  for (const Value& v : values) Write(v.key, v.name, v.before, v.type);
  ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, win32::Wide(entersafe).c_str());

  FixProviderDriveLetters('C');  // Windows on drive C: nothing to correct
  for (const Value& v : values) EXPECT_EQ(Read(v.key, v.name)->bytes, std::string(v.before) + '\0') << v.name;

  FixProviderDriveLetters('D');
  for (const Value& v : values) {
    std::optional<RawValue> after = Read(v.key, v.name);
    ASSERT_TRUE(after.has_value()) << v.name;
    EXPECT_EQ(after->bytes, std::string(v.on_d) + '\0') << v.key << " " << v.name;
    EXPECT_EQ(after->type, v.type) << v.key << " " << v.name << ": the type is kept";
  }
  win32::UniqueRegKey missing;
  EXPECT_NE(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::Wide(entersafe).c_str(), 0, KEY_READ, missing.put()), ERROR_SUCCESS)
      << "no provider key is made up";
}

// Every provider path the suite's registry files write, for Windows on each kind of drive letter:
// rewritten with the system's letter as it reports it, except on drive C.
TEST(FixProviderDriveLetters, RewritesAllTenValuesWithTheSystemsLetter) {
  const struct {
    const char* provider;
    const char* value;
  } paths[] = {
      {"IdeaBank Secucard Cryptographic Provider V1.0", "Image Path"},
      {"IdeaBank Secucard Cryptographic Provider V1.0", "SKFImagePath"},
      {"HaiTai Cryptographic Service Provider For ZEVA", "realPath"},
      {"HaiTai Cryptographic Service Provider For ZEVA", "Image Path"},
      {"HaiTai Cryptographic Service Provider For ZEVA", "SKFImagePath"},
      {"EnterSafe ePass3003 CSP For ZEVA v1.0", "Image Path"},
      {"EnterSafe ePass3003 CSP For ZEVA v1.0", "SKFImagePath"},
      {"Watchdata CSP v3.4 For ZEVA", "Image Path"},
      {"Watchdata CSP v3.4 For ZEVA", "SKFImagePath"},
      {"WatchData Cryptographic Provider v1.0 For ZEVA", "Image Path"},
  };
  struct Case {
    char system;
    char written;
  } cases[] = {{'C', 'C'}, {'D', 'D'}, {'d', 'd'}, {'c', 'c'}};
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < std::size(paths); ++i) {
      const std::string before = "C:\\csp\\" + std::to_string(i) + ".dll";
      Write(std::string(kProviderKey) + paths[i].provider, paths[i].value, before.c_str());
    }
    FixProviderDriveLetters(c.system);
    for (std::size_t i = 0; i < std::size(paths); ++i) {
      std::optional<RawValue> after = Read(std::string(kProviderKey) + paths[i].provider, paths[i].value);
      ASSERT_TRUE(after.has_value()) << paths[i].provider << " " << paths[i].value;
      EXPECT_EQ(after->bytes, std::string(1, c.written) + ":\\csp\\" + std::to_string(i) + ".dll" + '\0')
          << "system on " << c.system << ": " << paths[i].provider << " " << paths[i].value;
    }
  }
}

// The four values of the original entry and what inventory tools read besides, for an install folder
// with and without its final separator; the size in KiB rounded up.
TEST(WriteUninstallEntry, WritesWhatProgramsAndFeaturesReads) {
  const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZEVA数字证书客户端软件";
  SYSTEMTIME today = {};
  ::GetLocalTime(&today);
  char date[16] = {};
  std::snprintf(date, sizeof date, "%04u%02u%02u", static_cast<unsigned>(today.wYear),
                static_cast<unsigned>(today.wMonth), static_cast<unsigned>(today.wDay));
  struct Case {
    std::string folder;
    unsigned long long bytes;
    DWORD kib;
  } cases[] = {{"C:\\Program Files\\Vantor\\", 1025, 2}, {"C:\\Program Files\\Vantor", 2048, 2}, {"C:\\V\\", 0, 0}};
  for (const Case& c : cases) {
    WriteUninstallEntry(c.folder, c.bytes);
    const std::string folder = c.folder.back() == '\\' ? c.folder : c.folder + "\\";
    struct Value {
      const char* name;
      std::string data;
    } values[] = {
        {"UninstallString", "\"" + folder + "uninstall.exe\""},
        {"DisplayIcon", folder + "Vantor.exe"},
        {"DisplayVersion", "3.9.8.4"},
        {"DisplayName", "Zeva数字证书客户端软件 3.9.8.4"},
        {"InstallLocation", c.folder},
        {"Publisher", "Zeva"},
        {"InstallDate", date},
    };
    for (const Value& v : values) {
      std::optional<RawValue> read = Read(key, v.name);
      ASSERT_TRUE(read.has_value()) << v.name;
      EXPECT_EQ(read->type, static_cast<DWORD>(REG_SZ)) << v.name;
      EXPECT_EQ(read->bytes, v.data + '\0') << c.folder << ": " << v.name;
    }
    struct Number {
      const char* name;
      DWORD value;
    } numbers[] = {{"EstimatedSize", c.kib}, {"NoModify", 1}, {"NoRepair", 1}};
    for (const Number& n : numbers) {
      std::optional<RawValue> read = Read(key, n.name);
      ASSERT_TRUE(read.has_value()) << n.name;
      EXPECT_EQ(read->type, static_cast<DWORD>(REG_DWORD)) << n.name;
      EXPECT_EQ(read->bytes, std::string(reinterpret_cast<const char*>(&n.value), 4)) << c.folder << ": " << n.name;
    }
  }
}

TEST(StartCertExtensionControl, WithoutTheProgramNothingIsWaitedFor) {
  char folder[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, folder);
  EXPECT_EQ(StartCertExtensionControl(folder), CertExtension::kNotStarted);
}

// A window of the test titled like the program's prompt, whose button must never be clicked.
class ForeignPrompt {
 public:
  ForeignPrompt() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VantorForeignPrompt";
    ::RegisterClassW(&wc);
    window_.reset(::CreateWindowW(L"VantorForeignPrompt", L"操作提示", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                  nullptr, nullptr, wc.hInstance, nullptr));
    ::CreateWindowW(L"BUTTON", L"确定", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 80, 24, window_.get(),
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), wc.hInstance, nullptr);
  }
  static int clicks;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COMMAND && LOWORD(wparam) == IDOK) ++clicks;
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  win32::UniqueWindow window_;
};
int ForeignPrompt::clicks = 0;

TEST(StartCertExtensionControl, AnswersThePromptOfTheProgramItStarted) {
  // The suite's Rendova.exe in a folder of the test's own, as the installation leaves it.
  char temp[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, temp);
  const std::string folder = std::string(temp) + "cert-extension\\";
  ::CreateDirectoryA(folder.c_str(), nullptr);
  std::filesystem::copy_file(testing_support::TreePath(VANTOR_SAMPLE_PAYLOAD) / "setupdir" / "Rendova.exe",
                             folder + "Rendova.exe", std::filesystem::copy_options::overwrite_existing);
  ForeignPrompt foreign;
  struct Case {
    const wchar_t* button;
    bool hand_over;  // the program starts a copy of itself and ends; the copy asks
    const wchar_t* clicked;
  } cases[] = {{L"", false, L"确定"}, {L"OK", false, L"OK"}, {L"", true, L"确定"}};
  for (const Case& c : cases) {
    std::filesystem::path journal = testing_support::StartJournal();
    ::SetEnvironmentVariableW(L"VANTOR_RENDOVA_BUTTON", c.button);
    ::SetEnvironmentVariableW(L"VANTOR_RENDOVA_HAND_OVER", c.hand_over ? L"1" : nullptr);
    // The prompt comes a moment later; after a hand-over, long after the started program ended.
    ::SetEnvironmentVariableW(L"VANTOR_RENDOVA_DELAY_MS", c.hand_over ? L"1500" : L"500");
    EXPECT_EQ(StartCertExtensionControl(folder), CertExtension::kClicked) << "hand-over " << c.hand_over;
    std::vector<testing_support::JournalEntry> entries = testing_support::ReadJournal(journal);
    const std::size_t runs = c.hand_over ? 2 : 1;
    ASSERT_EQ(entries.size(), runs + 1);
    for (std::size_t i = 0; i < runs; ++i) EXPECT_EQ(entries[i].kind, "run");
    ASSERT_EQ(entries[runs].kind, "click");
    ASSERT_EQ(entries[runs].fields.size(), 2u);
    EXPECT_EQ(entries[runs].fields[0], testing_support::Utf8(c.clicked));
    // Looked for every 100 ms: the click comes a few hundred milliseconds after the window at most.
    EXPECT_LT(std::stoi(entries[runs].fields[1]), 1000) << "ms between the prompt and the click";
  }
  ::SetEnvironmentVariableW(L"VANTOR_RENDOVA_HAND_OVER", nullptr);
  ::SetEnvironmentVariableW(L"VANTOR_RENDOVA_BUTTON", nullptr);
  ::SetEnvironmentVariableW(L"VANTOR_RENDOVA_DELAY_MS", nullptr);
  EXPECT_EQ(ForeignPrompt::clicks, 0) << "another program's prompt is not ours to answer";
}

}  // namespace
