// Entry names in code page 936: splitting at whole-character separators, the one rule for names,
// and joining a name to its destination folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/ezp_names.h"

namespace {

// Written as bytes, so that the cases are the same in every build: 乗 is 0x81 0x5C ("\" as its trail
// byte), 亅 is 0x81 0x7C ("|" as its trail byte), 数字 is CA FD D7 D6.
const std::string kBackslashTrail = "\x81\x5C";
const std::string kBarTrail = "\x81\x7C";
const std::string kDigits = "\xCA\xFD\xD7\xD6";

using Parts = std::vector<std::string>;

TEST(SplitEzpPath, SplitsAtWholeCharacterSeparatorsOnly) {
  struct Case {
    std::string path;
    Parts parts;
    std::size_t last;  // FindLastEzpPathSeparator
  } cases[] = {
      {"", {""}, std::string::npos},
      {"a", {"a"}, std::string::npos},
      {"\\a\\\\b/", {"", "a", "", "b", ""}, 5},
      {"\\" + kBackslashTrail + "\\x.dll", {"", kBackslashTrail, "x.dll"}, 3},
      {"\\" + kBackslashTrail, {"", kBackslashTrail}, 0},
      {"C:\\" + kDigits + kBackslashTrail + kBackslashTrail, {"C:", kDigits + kBackslashTrail + kBackslashTrail}, 2},
      {"a/" + kBarTrail + "/b", {"a", kBarTrail, "b"}, 4},
      {"a\x81", {"a\x81"}, std::string::npos},  // a lead byte at the end stands alone
      {"\x81\\\\", {"\x81\\", ""}, 2},          // ...and otherwise takes its next byte, whatever it is
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitEzpPath(c.path), c.parts) << c.path;
    EXPECT_EQ(FindLastEzpPathSeparator(c.path), c.last) << c.path;
  }
}

TEST(CheckEzpEntryName, AcceptsNamesThatStayInsideTheFolder) {
  for (const std::string& name : {
           std::string("\\a.dll"),
           std::string("\\sub\\dir/x.txt"),
           std::string("\\a..b"),
           std::string("\\.hidden"),
           std::string("\\ leading space"),
           std::string("\\icon.dll"),
           std::string("\\con_d\\x"),
           std::string("\\CONSOLE.txt"),
           std::string("\\COM10"),
           std::string("\\LPT0.txt"),
           std::string("\\NUL1"),
           "\\" + kBackslashTrail + "\\x.dll",  // folder 乗, file x.dll
           "\\" + kDigits + "\\" + kBackslashTrail,
           "\\" + kBarTrail + ".txt",           // "|" only as a trail byte
           "\\dir\\" + kBarTrail + kBackslashTrail,
           "\\" + std::string(258, 'n'),  // 259 bytes
       }) {
    EXPECT_EQ(CheckEzpEntryName(name), EzpStatus::kOk) << name;
  }
}

TEST(CheckEzpEntryName, RefusesEachFaultWithItsOwnStatus) {
  struct Case {
    std::string name;
    EzpStatus expected;
  } cases[] = {
      {"", EzpStatus::kNameNoLeadingSeparator},
      {"\\", EzpStatus::kNameNoLeadingSeparator},
      {"a.txt", EzpStatus::kNameNoLeadingSeparator},
      {"/a", EzpStatus::kNameNoLeadingSeparator},
      {"\\\\server\\share", EzpStatus::kNameNoLeadingSeparator},
      {"\\/x", EzpStatus::kNameNoLeadingSeparator},
      {"\\" + std::string(259, 'n'), EzpStatus::kNameTooLong},
      {"\\a\\\\b", EzpStatus::kNameEmptyComponent},
      {"\\a//b", EzpStatus::kNameEmptyComponent},
      {"\\a\\", EzpStatus::kNameEmptyComponent},
      {"\\" + kBackslashTrail + "\\", EzpStatus::kNameEmptyComponent},
      {"\\..\\x", EzpStatus::kNameDotsComponent},
      {"\\a\\..\\..\\x", EzpStatus::kNameDotsComponent},
      {"\\a/..", EzpStatus::kNameDotsComponent},
      {"\\a\\.\\b", EzpStatus::kNameDotsComponent},
      {"\\a\\. .\\b", EzpStatus::kNameDotsComponent},
      {"\\...", EzpStatus::kNameDotsComponent},
      {"\\a.", EzpStatus::kNameTrailingDotOrSpace},
      {"\\a \\b", EzpStatus::kNameTrailingDotOrSpace},
      {"\\dir.\\b", EzpStatus::kNameTrailingDotOrSpace},
      {"\\   ", EzpStatus::kNameTrailingDotOrSpace},
      {"\\" + kBackslashTrail + " ", EzpStatus::kNameTrailingDotOrSpace},
      {"\\C:\\Windows\\x.dll", EzpStatus::kNameColon},
      {"\\a.txt:stream", EzpStatus::kNameColon},
      {"\\a<b", EzpStatus::kNameReservedCharacter},
      {"\\a>b", EzpStatus::kNameReservedCharacter},
      {"\\a\"b", EzpStatus::kNameReservedCharacter},
      {"\\a|b", EzpStatus::kNameReservedCharacter},
      {"\\" + kBarTrail + "|", EzpStatus::kNameReservedCharacter},
      {"\\a?", EzpStatus::kNameReservedCharacter},
      {"\\*.dll", EzpStatus::kNameReservedCharacter},
      {"\\a\x01", EzpStatus::kNameControlCharacter},
      {"\\a\tb", EzpStatus::kNameControlCharacter},
      {"\\a\x1F", EzpStatus::kNameControlCharacter},
      {std::string("\\a\0b", 4), EzpStatus::kNameControlCharacter},
      {"\\CON", EzpStatus::kNameDeviceName},
      {"\\con", EzpStatus::kNameDeviceName},
      {"\\dir\\Prn.txt", EzpStatus::kNameDeviceName},
      {"\\aux.tar.gz", EzpStatus::kNameDeviceName},
      {"\\NUL  .txt", EzpStatus::kNameDeviceName},
      {"\\com1", EzpStatus::kNameDeviceName},
      {"\\COM9.log", EzpStatus::kNameDeviceName},
      {"\\Lpt1", EzpStatus::kNameDeviceName},
      {"\\LPT9\\x", EzpStatus::kNameDeviceName},
      {"\\conin$", EzpStatus::kNameDeviceName},
      {"\\CONOUT$.txt", EzpStatus::kNameDeviceName},
      {"\\a\x81", EzpStatus::kNameBrokenCharacter},
      {"\\" + kDigits + "\xCA", EzpStatus::kNameBrokenCharacter},
      {"\\\x81/..", EzpStatus::kNameBrokenCharacter},  // 0x2F is no trail byte
      {"\\\x81\x7F", EzpStatus::kNameBrokenCharacter},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckEzpEntryName(c.name), c.expected) << c.name;
    EXPECT_STRNE(DescribeEzpStatus(c.expected), DescribeEzpStatus(EzpStatus::kOk));
  }
}

TEST(JoinEzpEntryPath, JoinsExactlyTheNamesTheRuleAccepts) {
  struct Case {
    std::string name;
    std::string joined;  // empty: refused
  } cases[] = {
      {"\\a.dll", "F\\a.dll"},
      {"\\sub\\dir/x.txt", "F\\sub\\dir/x.txt"},
      // Joined as UTF-8: the 0x5C of 乗 stays inside its character.
      {"\\" + kBackslashTrail + "\\x.dll", "F\\乗\\x.dll"},
      {"\\a\\" + kBackslashTrail, "F\\a\\乗"},
      {"\\" + kDigits + "/" + kBarTrail, "F\\数字/亅"},
      {"\\..\\x", ""},
      {"\\C:\\x", ""},
      {"\\aux", ""},
      {"\\a\\\\b", ""},
      {"\\a.", ""},
      {"\\\xFE\xFE", ""},  // passes the byte rule; code page 936 may define no such character
  };
  for (const Case& c : cases) {
    std::string out = "unchanged";
    EzpStatus status = JoinEzpEntryPath("F\\", c.name, &out);
    if (c.name == "\\\xFE\xFE") {
      // glibc's table has no character there; Windows' may give one of its private use area.
      std::string text;
      const bool defined = EzpNameToText("\xFE\xFE", &text);
      EXPECT_EQ(status, defined ? EzpStatus::kOk : EzpStatus::kNameUndefinedCharacter);
      EXPECT_EQ(out, defined ? "F\\" + text : "unchanged");
      continue;
    }
    EXPECT_EQ(status, CheckEzpEntryName(c.name)) << c.name;
    EXPECT_EQ(out, c.joined.empty() ? "unchanged" : c.joined) << c.name;
  }
}

}  // namespace
