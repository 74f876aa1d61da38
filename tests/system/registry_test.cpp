// Registry strings under Wine: what is read (type and text, nothing for what does not fit), what is
// written (the NUL counted), and the drive-letter rewrite that leaves every other value as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "system/registry.h"
#include "win32/owners.h"

namespace {

const std::string kKey = "Software\\VantorRegistryTest";

// A value's type and bytes exactly as stored; strings are stored as UTF-16.
struct Raw {
  Raw(DWORD stored_type, std::string stored_bytes) : type(stored_type), bytes(std::move(stored_bytes)) {}
  DWORD type;
  std::string bytes;
  bool operator==(const Raw& other) const { return type == other.type && bytes == other.bytes; }
};
void PrintTo(const Raw& raw, std::ostream* out) {
  *out << "type " << raw.type << ", " << raw.bytes.size() << " bytes \"" << raw.bytes.substr(0, 40) << "\"";
}

// Key and value names here are ASCII.
std::wstring Ascii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::optional<Raw> ReadRaw(HKEY root, const std::string& subkey, const std::string& name) {
  win32::UniqueRegKey key;
  if (RegOpenKeyExW(root, Ascii(subkey).c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key.get(), Ascii(name).c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::string bytes(size, '\0');
  if (size && RegQueryValueExW(key.get(), Ascii(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&bytes[0]),
                               &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  bytes.resize(size);
  return Raw{type, bytes};
}

void WriteRaw(HKEY root, const std::string& subkey, const std::string& name, const Raw& raw) {
  win32::UniqueRegKey key;
  ASSERT_EQ(RegCreateKeyExW(root, Ascii(subkey).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key.get(), Ascii(name).c_str(), 0, raw.type, reinterpret_cast<const BYTE*>(raw.bytes.data()),
                           static_cast<DWORD>(raw.bytes.size())),
            ERROR_SUCCESS);
}

bool KeyExists(HKEY root, const std::string& subkey) {
  win32::UniqueRegKey key;
  return RegOpenKeyExW(root, Ascii(subkey).c_str(), 0, KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS;
}

// The stored bytes of UTF-16 text, as is and with its NUL.
std::string Units(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}
std::string Sz(const std::wstring& text) { return Units(text + L'\0'); }
std::string Sz(const std::string& ascii) { return Sz(Ascii(ascii)); }

// The longest text that fits the registry's 32,768 units with its NUL, and one unit more.
const std::string kLargest(32767, 'x');
const std::string kTooLong(32768, 'x');

TEST(ReadRegText, GivesTheTypeAndTheBytesUpToTheFirstNul) {
  struct Row {
    const char* name;
    Raw stored;
    std::string text;
  } rows[] = {
      {"dword", {REG_DWORD, std::string("\x01\0\0\0", 4)}, "\x01"},
      {"sz", {REG_SZ, Sz("C:\\Windows")}, "C:\\Windows"},
      {"expand", {REG_EXPAND_SZ, Sz("%SystemRoot%\\x.dll")}, "%SystemRoot%\\x.dll"},
      {"cjk", {REG_SZ, Sz(L"C:\\程序\\乗")}, "C:\\程序\\乗"},
      {"latin", {REG_SZ, Sz(L"C:\\Tools\\M\u00FCller")}, "C:\\Tools\\Müller"},
      {"binary", {REG_BINARY, Units(std::wstring(L"ab\0cd", 5))}, "ab"},
      {"multi", {REG_MULTI_SZ, Units(std::wstring(L"one\0two\0\0", 9))}, "one"},
      {"no_nul", {REG_SZ, Units(L"abc")}, "abc"},
      {"odd_size", {REG_BINARY, Units(L"ab") + "c"}, "ab"},
      {"empty", {REG_SZ, ""}, ""},
      {"largest", {REG_SZ, Sz(kLargest)}, kLargest},
  };
  for (const Row& row : rows) WriteRaw(HKEY_CURRENT_USER, kKey, row.name, row.stored);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<RegText> value = ReadRegText(HKEY_CURRENT_USER, kKey, row.name);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, row.stored.type);
    EXPECT_EQ(value->text, row.text);
    EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, kKey, row.name), row.text);
  }
}

TEST(ReadRegText, GivesNothingForWhatIsMissingOrDoesNotFit) {
  WriteRaw(HKEY_CURRENT_USER, kKey, "too_long", {REG_SZ, Sz(kTooLong)});
  WriteRaw(HKEY_CURRENT_USER, kKey, "binary_too_long", {REG_BINARY, Units(Ascii(kTooLong + "x"))});
  // A lone surrogate has no exact form in the program's text: written back, it would be altered.
  WriteRaw(HKEY_CURRENT_USER, kKey, "lone_surrogate", {REG_SZ, Sz(L"C:\\a\xD800;C:\\b")});
  struct Row {
    std::string subkey;
    std::string name;
  } rows[] = {{kKey, "too_long"},
              {kKey, "binary_too_long"},
              {kKey, "lone_surrogate"},
              {kKey, "missing"},
              {kKey + "\\missing", "value"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.subkey + " " + row.name);
    EXPECT_FALSE(ReadRegText(HKEY_CURRENT_USER, row.subkey, row.name));
    EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, row.subkey, row.name), "");
  }
}

TEST(WriteRegString, CreatesTheKeyAndCountsTheNul) {
  const std::string subkey = kKey + "\\new\\deeper";
  struct Row {
    const char* name;
    std::string text;
    DWORD type;
    std::wstring stored;
  } rows[] = {
      {"sz", "C:\\Program Files\\Vantor", REG_SZ, L"C:\\Program Files\\Vantor"},
      {"expand", "%SystemRoot%\\system32", REG_EXPAND_SZ, L"%SystemRoot%\\system32"},
      {"cjk", "C:\\程序\\乗", REG_SZ, L"C:\\程序\\乗"},
      {"latin", "C:\\Tools\\Müller", REG_SZ, L"C:\\Tools\\M\u00FCller"},
      {"empty", "", REG_SZ, L""},
      {"largest", kLargest, REG_SZ, Ascii(kLargest)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(WriteRegString(HKEY_LOCAL_MACHINE, subkey, row.name, row.text, row.type));
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, subkey, row.name), (Raw{row.type, Sz(row.stored)}));
  }
}

// Refused writes change nothing and say why: no key is created and a value there stays as it was.
TEST(WriteRegString, RefusesOtherTypesInnerNulsAndTextsThatDoNotFit) {
  const std::string missing = kKey + "\\refused";
  const char* const kType = "the type is neither REG_SZ nor REG_EXPAND_SZ";
  const char* const kTooLongText = "the text is too long for the registry";
  struct Row {
    const char* what;
    std::string text;
    DWORD type;
    const char* refused;
  } rows[] = {
      {"dword", "1", REG_DWORD, kType},
      {"multi", "a", REG_MULTI_SZ, kType},
      {"binary", "a", REG_BINARY, kType},
      {"inner_nul", std::string("C:\\a\0b", 6), REG_SZ, "the text holds a NUL"},
      {"too_long", kTooLong, REG_SZ, kTooLongText},
      {"too_long_expand", kTooLong, REG_EXPAND_SZ, kTooLongText},
  };
  ASSERT_TRUE(WriteRegString(HKEY_LOCAL_MACHINE, kKey, "kept", "before"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const SystemResult written = WriteRegString(HKEY_LOCAL_MACHINE, missing, "value", row.text, row.type);
    EXPECT_STREQ(written.what(), row.refused);
    EXPECT_EQ(written.error(), 0ul);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, missing));
    EXPECT_FALSE(WriteRegString(HKEY_LOCAL_MACHINE, kKey, "kept", row.text, row.type));
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, kKey, "kept"), (Raw{REG_SZ, Sz("before")}));
  }
}

// A key the system will not create names the call and its error: below a volatile key only volatile
// keys may be made.
TEST(WriteRegString, NamesTheCallThatFailedAndItsError) {
  const std::string volatileKey = kKey + "\\volatile";
  win32::UniqueRegKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Ascii(volatileKey).c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, key.put(), nullptr),
            ERROR_SUCCESS);
  const std::string below = volatileKey + "\\lasting";
  for (const SystemResult& written : {WriteRegString(HKEY_CURRENT_USER, below, "value", "text"),
                                      WriteRegDword(HKEY_CURRENT_USER, below, "value", 1)}) {
    EXPECT_STREQ(written.what(), "RegCreateKeyExW");
    EXPECT_EQ(written.error(), static_cast<unsigned long>(ERROR_CHILD_MUST_BE_VOLATILE));
  }
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, below));
}

TEST(DeleteRegKeyTree, DeletesTheTreeAndNeverEverythingBelowTheRoot) {
  const std::string tree = kKey + "\\tree";
  WriteRaw(HKEY_CURRENT_USER, tree + "\\inner", "value", {REG_SZ, Sz("x")});
  EXPECT_TRUE(DeleteRegKeyTree(HKEY_CURRENT_USER, tree));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, tree));

  const SystemResult missing = DeleteRegKeyTree(HKEY_CURRENT_USER, tree);
  EXPECT_STREQ(missing.what(), "RegDeleteTreeW");
  EXPECT_EQ(missing.error(), static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));

  EXPECT_FALSE(DeleteRegKeyTree(HKEY_CURRENT_USER, ""));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kKey)) << "an empty name deleted what is below the root";
}

struct FirstCharCase {
  const char* what;
  Raw stored;
  char c;
  bool rewritten;     // false: stored stays exactly as it is
  std::wstring after;  // the text when rewritten, which keeps the stored type
};
void PrintTo(const FirstCharCase& c, std::ostream* out) { *out << c.what; }

class SetRegStringFirstCharTest : public testing::TestWithParam<FirstCharCase> {};

TEST_P(SetRegStringFirstCharTest, RewritesOnlyAStringStartingWithADrive) {
  const FirstCharCase& c = GetParam();
  WriteRaw(HKEY_LOCAL_MACHINE, kKey, "Path", c.stored);
  SetRegStringFirstChar(kKey, "Path", c.c);
  const Raw expected = c.rewritten ? Raw{c.stored.type, Sz(c.after)} : c.stored;
  EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, kKey, "Path"), expected);
}

std::vector<FirstCharCase> FirstCharCases() {
  return {
      {"sz", {REG_SZ, Sz("C:\\Windows\\x.dll")}, 'D', true, L"D:\\Windows\\x.dll"},
      {"expand_keeps_its_type", {REG_EXPAND_SZ, Sz("c:\\x;%SystemRoot%")}, 'E', true, L"E:\\x;%SystemRoot%"},
      {"drive_alone", {REG_SZ, Sz("C:")}, 'D', true, L"D:"},
      {"cjk_after_the_drive", {REG_SZ, Sz(L"C:\\程序")}, 'D', true, L"D:\\程序"},
      {"largest", {REG_SZ, Sz("C:" + kLargest.substr(2))}, 'D', true, L"D:" + Ascii(kLargest.substr(2))},
      {"system_root", {REG_EXPAND_SZ, Sz("%SystemRoot%\\x.dll")}, 'D', false, L""},
      {"empty", {REG_SZ, Sz("")}, 'D', false, L""},
      {"letter_without_colon", {REG_SZ, Sz("C\\x")}, 'D', false, L""},
      {"digit_and_colon", {REG_SZ, Sz("1:\\x")}, 'D', false, L""},
      {"network_path", {REG_SZ, Sz("\\\\server\\x")}, 'D', false, L""},
      {"multi_sz", {REG_MULTI_SZ, Units(std::wstring(L"C:\\a\0\0", 6))}, 'D', false, L""},
      {"binary", {REG_BINARY, Units(L"C:\\a")}, 'D', false, L""},
      {"dword", {REG_DWORD, std::string("C\0:\0", 4)}, 'D', false, L""},
      {"lone_surrogate_after_the_drive", {REG_SZ, Sz(L"C:\\\xDC00")}, 'D', false, L""},
      {"too_long_to_read", {REG_SZ, Sz("C:" + kTooLong.substr(2))}, 'D', false, L""},
      {"not_a_letter_to_write", {REG_SZ, Sz("C:\\x")}, '\0', false, L""},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, SetRegStringFirstCharTest, testing::ValuesIn(FirstCharCases()),
                         [](const testing::TestParamInfo<FirstCharCase>& info) {
                           return std::string(info.param.what);
                         });

TEST(SetRegStringFirstChar, CreatesNoKeyAndNoValue) {
  SetRegStringFirstChar(kKey + "\\missing", "Path", 'D');
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kKey + "\\missing"));
  WriteRaw(HKEY_LOCAL_MACHINE, kKey, "other", {REG_SZ, Sz("C:\\x")});
  SetRegStringFirstChar(kKey, "Path", 'D');
  EXPECT_FALSE(ReadRaw(HKEY_LOCAL_MACHINE, kKey, "Path"));
}

}  // namespace
