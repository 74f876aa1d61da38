// The payload's REGEDIT4 files (code page 936) as the Unicode registry files they are imported as.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "package/ezp_names.h"
#include "system/reg_file.h"

namespace {

// UTF-8 text as its code page 936 bytes: how the payload's files are written.
std::string Cp936(const std::string& utf8) {
  std::string bytes;
  EXPECT_TRUE(EzpNameFromText(utf8, &bytes)) << utf8;
  return bytes;
}

TEST(RegFile, OnlyARegedit4HeaderLineCounts) {
  struct Row {
    const char* bytes;
    bool regedit4;
  } rows[] = {
      {"REGEDIT4\r\n[HKEY_CURRENT_USER\\x]\r\n", true},
      {"REGEDIT4\n", true},
      {"REGEDIT4", true},
      {"REGEDIT40\r\n", false},
      {"Windows Registry Editor Version 5.00\r\n", false},
      {"\xFF\xFEW\0i\0", false},
      {" REGEDIT4\r\n", false},
      {"", false},
  };
  for (const Row& row : rows) EXPECT_EQ(IsRegedit4File(row.bytes), row.regedit4) << row.bytes;
}

struct ConversionCase {
  const char* name;
  std::string regedit4;  // UTF-8 here, written as code page 936
  std::optional<std::string> unicode;
};

TEST(RegFile, BecomesTheSameContentInUnicode) {
  // "工具": e5 b7 a5 e5 85 b7 in UTF-8, b9 a4 be df in code page 936, 0x5de5 0x5177 in UTF-16.
  const ConversionCase cases[] = {
      {"ascii values stay", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n\"Type\"=dword:00000001\r\n",
       "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n\"Type\"=dword:00000001\r\n"},
      {"chinese keys, names and strings", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\数字]\n\"名称\"=\"C:\\\\工具\\\\bin\"\n",
       "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\数字]\r\n\"名称\"=\"C:\\\\工具\\\\bin\"\r\n"},
      {"expandable string bytes across lines",
       "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"P\"=hex(2):25,41,25,5c,b9,a4,\\\r\n  be,df,00\r\n\"Q\"=\"x\"\r\n",
       "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\A]\r\n"
       "\"P\"=hex(2):25,00,41,00,25,00,5c,00,e5,5d,77,51,00,00\r\n\"Q\"=\"x\"\r\n"},
      {"multi-string bytes with their NULs", "REGEDIT4\r\n@=hex(7):61,00,B9,A4,00,00\r\n",
       "Windows Registry Editor Version 5.00\r\n@=hex(7):61,00,00,00,e5,5d,00,00,00,00\r\n"},
      {"binary and hex(1) data are bytes", "REGEDIT4\r\n\"B\"=hex:b9,a4\r\n\"S\"=hex(1):b9,a4,00\r\n",
       "Windows Registry Editor Version 5.00\r\n\"B\"=hex:b9,a4\r\n\"S\"=hex(1):b9,a4,00\r\n"},
      {"a string that reads like hex data is a string", "REGEDIT4\r\n\"h\"=\"hex(2):41\"\r\n\"a=hex(2):\\\"\"=\"1\"\r\n",
       "Windows Registry Editor Version 5.00\r\n\"h\"=\"hex(2):41\"\r\n\"a=hex(2):\\\"\"=\"1\"\r\n"},
      {"empty data", "REGEDIT4\r\n\"E\"=hex(2):\r\n", "Windows Registry Editor Version 5.00\r\n\"E\"=hex(2):\r\n"},
      {"not a byte list", "REGEDIT4\r\n\"P\"=hex(2):25,4g,00\r\n", std::nullopt},
      {"a piece too long", "REGEDIT4\r\n\"P\"=hex(7):251,00\r\n", std::nullopt},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string problem;
    const std::optional<std::string> unicode = Regedit4AsUnicodeFile(Cp936(c.regedit4), &problem);
    EXPECT_EQ(unicode, c.unicode);
    EXPECT_EQ(problem.empty(), c.unicode.has_value()) << problem;
  }
  std::string problem;
  EXPECT_EQ(Regedit4AsUnicodeFile("REGEDIT4\r\n\"a\"=\"\x81\"\r\n", &problem), std::nullopt) << "a lone lead byte";
  EXPECT_NE(problem, "");
}

TEST(RegFile, Utf16LeBytes) {
  EXPECT_EQ(Utf16LeBytes("A工"), std::string("A\0\xE5\x5D", 4));
  EXPECT_EQ(Utf16LeBytes("\xF0\x9D\x84\x9E"), std::string("\x34\xD8\x1E\xDD", 4));
  EXPECT_EQ(Utf16LeBytes("\xE5"), std::string("\xFD\xFF", 2)) << "half a character";
}

}  // namespace
