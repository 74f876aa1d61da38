// The one conversion between the program's UTF-8, Windows' UTF-16 and the code pages that cross the
// edge by name: what converts exactly, what is refused, and the garbled form older ANSI programs of
// the suite leave on machines of other languages.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "win32/wide_text.h"

namespace {

struct Utf8Case {
  const char* name;
  std::string utf8;
  bool valid;
  std::wstring wide;
};

TEST(WideText, Utf8IsExactOrRefused) {
  const Utf8Case cases[] = {
      {"empty", "", true, L""},
      {"ascii", "C:\\Tools\\bin", true, L"C:\\Tools\\bin"},
      {"chinese", u8"数字证书客户端", true, L"数字证书客户端"},
      {"latin", u8"C:\\Tools\\Müller", true, L"C:\\Tools\\M\u00FCller"},
      {"outside the BMP is a surrogate pair", "\xF0\x9D\x84\x9E", true, L"\xD834\xDD1E"},
      {"embedded NUL kept", std::string("a\0b", 3), true, std::wstring(L"a\0b", 3)},
      {"stray byte", "a\xFF" "b", false, L""},
      {"overlong slash", "\xC0\xAF", false, L""},
      {"encoded surrogate", "\xED\xA0\x80", false, L""},
      {"cut short", "x\xE6\x95", false, L""},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring wide = L"left over";
    EXPECT_EQ(win32::CodePageToWide(win32::kCodePageUtf8, c.utf8, &wide), c.valid);
    EXPECT_EQ(wide, c.wide);
    if (c.valid) {
      std::string back = "left over";
      EXPECT_TRUE(win32::WideToCodePage(win32::kCodePageUtf8, wide, &back));
      EXPECT_EQ(back, c.utf8);
    }
  }
  for (const std::wstring& unpaired : {std::wstring(L"a\xD800"), std::wstring(L"\xDC00z"), std::wstring(L"\xDD1E\xD834")}) {
    std::string utf8 = "left over";
    EXPECT_FALSE(win32::WideToCodePage(win32::kCodePageUtf8, unpaired, &utf8));
    EXPECT_EQ(utf8, "");
  }
}

// The program's own text: its literals reach Windows as written, and what Windows gives back comes
// in whole; a lone surrogate has no form in it, and the lossy form still keeps the rest.
TEST(WideText, TheProgramsTextRoundTrips) {
  EXPECT_EQ(win32::Wide("ZEVA数字证书客户端软件 3.9 安装程序"), L"ZEVA数字证书客户端软件 3.9 安装程序");
  EXPECT_EQ(win32::Narrow(L"C:\\工具\\bin;C:\\Tools\\M\u00FCller"), "C:\\工具\\bin;C:\\Tools\\Müller");
  std::wstring wide;
  EXPECT_TRUE(win32::TextToWide("", &wide));
  EXPECT_EQ(wide, L"");
  std::string text = "left over";
  EXPECT_FALSE(win32::WideToText(L"a\xD800", &text));
  EXPECT_EQ(text, "");
  EXPECT_EQ(win32::Narrow(L"a\xD800").substr(0, 1), "a");
}

struct CodePageCase {
  const char* name;
  unsigned codePage;
  std::string bytes;
  std::wstring wide;
  bool decodes;  // bytes -> wide
  bool encodes;  // wide -> bytes
};

TEST(WideText, NamedCodePagesAreExact) {
  const CodePageCase cases[] = {
      {"936 name", 936, "\xCA\xFD\xD7\xD6\xD6\xA4\xCA\xE9", L"数字证书", true, true},
      {"936 trail byte 0x5C is no separator", 936, "\x81\x5C.txt", L"乗.txt", true, true},
      {"936 lone lead byte", 936, "abc\x81", L"", false, false},
      {"936 has u-umlaut", 936, "M\xA8\xB9ller", L"M\u00FCller", true, true},
      {"936 has no form outside the BMP", 936, "", L"\xD834\xDD1E", false, false},
      {"1252 best fit refused", 1252, "", L"\u0101", false, false},
      {"1252 u-umlaut", 1252, "M\xFCller", L"M\u00FCller", true, true},
      {"950 name", 950, "\xBC\xC6\xA6\x72", L"數字", true, true},
      {"932 name", 932, "\x90\x94\x8E\x9A", L"数字", true, true},
  };
  for (const CodePageCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.decodes || !c.bytes.empty()) {
      std::wstring wide = L"left over";
      EXPECT_EQ(win32::CodePageToWide(c.codePage, c.bytes, &wide), c.decodes);
      EXPECT_EQ(wide, c.decodes ? c.wide : L"");
    }
    if (c.encodes || !c.wide.empty()) {
      std::string bytes = "left over";
      EXPECT_EQ(win32::WideToCodePage(c.codePage, c.wide, &bytes), c.encodes);
      EXPECT_EQ(bytes, c.encodes ? c.bytes : "");
    }
  }
}

TEST(WideText, LegacyFormIsTheNameAsAnOlderAnsiProgramLeftIt) {
  const std::wstring name = L"ZEVA数字证书客户端软件";
  EXPECT_EQ(win32::LegacyFormIn(936, name), name);
  EXPECT_EQ(win32::LegacyFormIn(1252, name),
            L"ZEVA\u00CA\u00FD\u00D7\u00D6\u00D6\u00A4\u00CA\u00E9\u00BF\u00CD\u00BB\u00A7\u00B6\u00CB\u00C8\u00ED"
            L"\u00BC\u00FE");
  // Bytes a page cannot decode still give a form, as the system gave the older program one.
  EXPECT_FALSE(win32::LegacyFormIn(65001, name).empty());
  EXPECT_NE(win32::LegacyFormIn(65001, name), name);
  EXPECT_EQ(win32::LegacyFormIn(1252, L"\xD834\xDD1E"), L"") << "936 has no form for it";
  EXPECT_EQ(win32::LegacyForm(name), win32::LegacyFormIn(::GetACP(), name));
}

}  // namespace
