// The switches, the title, the status box and the damaged-package message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "text/setup_text.h"

namespace {

TEST(StartFlags, WholeTailDecides) {
  struct Case {
    const char* tail;
    bool unattended, silent, uninstall;
  } cases[] = {
      {"", false, false, false},          {"-fix", true, false, false},       {"-fixfile", true, false, false},
      {"-s", true, true, false},          {"-S", true, true, false},          {"-FIX", false, false, false},
      {"-s ", false, false, false},       {"-s -fix", false, false, false},   {"/s", false, false, false},
      {"fix", false, false, false},       {"-Fixfile", false, false, false},  {"-fix\t", false, false, false},
      {"--fix", false, false, false},     {"-f", false, false, false},        {"-uninstall -s", true, true, true},
      {"-uninstall -S", true, true, true}, {"-uninstall", false, false, false}, {"-uninstall  -s", false, false, false},
      {"-s -uninstall", false, false, false}, {"-Uninstall -s", false, false, false},
      {"-uninstall -fix", false, false, false},
  };
  for (const Case& c : cases) {
    StartFlags f = ParseStartFlags(c.tail);
    EXPECT_EQ(f.unattended, c.unattended) << "'" << c.tail << "'";
    EXPECT_EQ(f.silent, c.silent) << "'" << c.tail << "'";
    EXPECT_EQ(f.uninstall, c.uninstall) << "'" << c.tail << "'";
  }
}

TEST(CommandLineTail, DropsTheProgramNameAndLeadingBlanks) {
  struct Case {
    const char* line;
    const char* tail;
  } cases[] = {
      {"VantorSetup.exe -s", "-s"},
      {"\"C:\\Program Files\\x\\VantorSetup.exe\" -fix", "-fix"},
      {"\"C:\\a b\\VantorSetup.exe\"-s", "-s"},
      {"VantorSetup.exe    \t -S", "-S"},
      {"VantorSetup.exe -s ", "-s "},  // trailing blanks stay, and make the switch unknown
      {"VantorSetup.exe", ""},
      {"\"unterminated -s", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CommandLineTail(c.line), c.tail) << c.line;
}

TEST(Version, MajorMinor) {
  struct Case {
    const char* version;
    const char* shown;
  } cases[] = {{"3.9.8.4", "3.9"}, {"3", ""}, {"3..9", "3.9"}, {".3.9.", "3.9"}, {"", ""}, {"10.0", "10.0"}};
  for (const Case& c : cases) EXPECT_EQ(MajorMinorVersion(c.version), c.shown) << c.version;
  EXPECT_EQ(WizardTitle(kSuiteVersion), "Zeva数字证书客户端软件 3.9 安装程序");
  EXPECT_EQ(WizardTitle("3"), "Zeva数字证书客户端软件  安装程序") << "two blanks in a row";
}

TEST(StatusText, NewestLineOnTopEveryLineEnded) {
  std::string box = ComposeStatusText("first", "");
  EXPECT_EQ(box, "first\r\n");
  box = ComposeStatusText("second", box);
  EXPECT_EQ(box, "second\r\nfirst\r\n");
}

TEST(StatusText, KeepsAtMost59999BytesOfThePreviousText) {
  std::string previous(70000, 'x');
  std::string box = ComposeStatusText("new", previous);
  EXPECT_EQ(box.size(), 3 + 2 + kStatusKeepBytes);
  EXPECT_EQ(box.substr(0, 5), "new\r\n");

  std::string exact(kStatusKeepBytes, 'y');
  EXPECT_EQ(ComposeStatusText("n", exact).size(), 1 + 2 + kStatusKeepBytes) << "nothing cut at the limit";
}

// A cut never splits a UTF-8 character, nor keeps half of one at its end.
TEST(Utf8Cut, FallsBetweenCharacters) {
  const std::string text = "a中中";
  const std::size_t one = std::string("a中").size();
  struct Row {
    std::string text;
    std::size_t limit;
    std::size_t kept;
  } rows[] = {
      {text, 100, text.size()}, {text, text.size(), text.size()}, {text, text.size() - 1, one},
      {text.substr(0, text.size() - 1), 100, one}, {text, 1, 1}, {text, 2, 1}, {text, 0, 0}, {"", 10, 0},
      {"\xF0\x9F\x98\x80", 3, 0}, {"x\xF0\x9F\x98\x80", 5, 5},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Utf8Cut(row.text, row.limit), row.kept) << row.text.size() << " bytes, limit " << row.limit;
  }
}

TEST(StatusText, CutNeverSplitsACharacter) {
  // 59,997 ASCII bytes, then a three-byte character across the limit.
  std::string previous(kStatusKeepBytes - 2, 'a');
  previous += "中tail";
  std::string box = ComposeStatusText("n", previous);
  EXPECT_EQ(box.size(), 1 + 2 + kStatusKeepBytes - 2);
  EXPECT_EQ(box.back(), 'a');

  // A box read back with half a character at its end (the read was cut) loses that half.
  EXPECT_EQ(ComposeStatusText("n", "ab\xE4\xB8"), "n\r\nab");

  // A character that ends exactly at the limit stays whole.
  std::string fits(kStatusKeepBytes - 3, 'a');
  fits += "中more";
  EXPECT_EQ(ComposeStatusText("n", fits).substr(3 + kStatusKeepBytes - 3), "中");
}

TEST(CorruptPackage, MessageCarriesTheCode) {
  EXPECT_EQ(CorruptPackageMessage(3), "安装程序被损坏,请重新下载!\nCode=3");
  EXPECT_EQ(CorruptPackageMessage(5), "安装程序被损坏,请重新下载!\nCode=5");
}

TEST(PackageTempPaths, NeverBareNames) {
  PackageTempPaths ok = MakePackageTempPaths("C:\\Users\\a\\Temp\\");
  EXPECT_EQ(ok.setupIndex, "C:\\Users\\a\\Temp\\setupdir.ezpi");
  EXPECT_EQ(ok.setupStore, "C:\\Users\\a\\Temp\\setupdir.ezps");
  EXPECT_EQ(ok.winIndex, "C:\\Users\\a\\Temp\\windir.ezpi");
  EXPECT_EQ(ok.winStore, "C:\\Users\\a\\Temp\\windir.ezps");
  EXPECT_EQ(MakePackageTempPaths("\\\\server\\share\\").winStore, "\\\\server\\share\\windir.ezps");

  // 246 bytes of folder: 259 with "setupdir.ezpi", the most a 260-byte buffer holds.
  std::string longest = "C:\\" + std::string(242, 'x') + "\\";
  ASSERT_EQ(longest.size(), 246u);
  EXPECT_EQ(MakePackageTempPaths(longest).setupIndex.size(), 259u);

  const std::string refused[] = {
      "",                                      // GetTempPathA failed
      "Temp\\",                              // relative: would land in the current folder
      "C:Temp\\",                            // relative to the drive's current folder
      "C:\\Temp",                            // no trailing separator
      "C:\\" + std::string(241, 'x') + "\\x\\",  // one byte too long
  };
  for (const std::string& folder : refused) {
    PackageTempPaths p = MakePackageTempPaths(folder);
    EXPECT_TRUE(p.setupIndex.empty() && p.setupStore.empty() && p.winIndex.empty() && p.winStore.empty()) << folder;
  }
}

TEST(DeferralMinutes, CappedNeverWrappedToZero) {
  struct Case {
    const char* text;
    int minutes;
  } cases[] = {
      {"10", 10},          {"0", 0},        {"", 0},          {"  15 ", 15},     {"120", 120},
      {"121", 120},        {"500", 120},    {"2147483647", 120}, {"2147483648", 120},
      {"99999999999999999999", 120},        {"-5", 0},        {"-99999999999", 0}, {"1a", 0},
      {"a", 0},            {"+5", 0},       {"007", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDeferralMinutes(c.text), c.minutes) << "'" << c.text << "'";
}

TEST(PathList, NamesTheFolderEntryByEntry) {
  // %ProgramFiles% expands to C:\Program Files here.
  auto expand = [](const std::string& entry) {
    std::string out = entry;
    std::size_t at = out.find("%ProgramFiles%");
    if (at != std::string::npos) out.replace(at, 14, "C:\\Program Files");
    return out;
  };
  const std::string folder = "C:\\Program Files\\Vantor\\";
  struct Case {
    const char* path;
    bool names;
  } cases[] = {
      {"C:\\Windows;C:\\Program Files\\Vantor", true},
      {"C:\\Program Files\\Vantor;C:\\Windows", true},
      {"C:\\Windows;c:\\program files\\VANTOR", true},          // letter case
      {"C:\\Windows;C:\\Program Files\\Vantor\\", true},        // trailing separator
      {"C:\\Windows;\"C:\\Program Files\\Vantor\"", true},      // quoted
      {"C:\\Windows;%ProgramFiles%\\Vantor", true},             // written with a variable
      {"C:\\Windows;C:\\Program Files\\Vantor2", false},        // a longer name is another folder
      {"C:\\Program Files\\Vantor\\bin;C:\\Windows", false},
      {"C:\\Windows;;", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(PathListNamesFolder(c.path, folder, expand), c.names) << c.path;
  // Characters beyond ASCII compare byte for byte; only ASCII letters fold.
  EXPECT_TRUE(PathListNamesFolder("d:\\工具\\BIN", "D:\\工具\\bin\\", expand));
  EXPECT_FALSE(PathListNamesFolder("D:\\工具x", "D:\\工具\\", expand));
  EXPECT_FALSE(PathListNamesFolder("C:\\Tools\\Müller", "C:\\Tools\\MÜller\\", expand));
}

// The environment a program is given on each kind of Windows.
const std::map<std::string, std::string> kWindows32 = {
    {"ProgramFiles", "C:\\Program Files"}, {"CommonProgramFiles", "C:\\Program Files\\Common Files"},
    {"SystemRoot", "C:\\Windows"}, {"Empty", ""}};
// A 32-bit program on 64-bit Windows.
const std::map<std::string, std::string> kWow64 = {
    {"ProgramFiles", "C:\\Program Files (x86)"}, {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
    {"ProgramW6432", "C:\\Program Files"}, {"CommonProgramFiles", "C:\\Program Files (x86)\\Common Files"},
    {"CommonProgramFiles(x86)", "C:\\Program Files (x86)\\Common Files"},
    {"CommonProgramW6432", "C:\\Program Files\\Common Files"}, {"SystemRoot", "C:\\Windows"}};
// A 64-bit program on 64-bit Windows.
const std::map<std::string, std::string> kWindows64 = {
    {"ProgramFiles", "C:\\Program Files"}, {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
    {"ProgramW6432", "C:\\Program Files"}, {"CommonProgramW6432", "C:\\Program Files\\Common Files"}};

EnvironmentLookup LookupIn(const std::map<std::string, std::string>& environment) {
  return [&environment](const std::string& name) -> std::optional<std::string> {
    for (const auto& [key, value] : environment) {
      auto same = [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); };
      if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), same)) {
        return value;
      }
    }
    return std::nullopt;
  };
}

TEST(ExpandAsTheSystem, GivesWhatEveryProgramReadsOnEachWindows) {
  struct Case {
    const char* what;
    const std::map<std::string, std::string>& environment;
    const char* text;
    const char* expanded;
  } cases[] = {
      {"32-bit Windows", kWindows32, "%ProgramFiles%\\Vantor", "C:\\Program Files\\Vantor"},
      {"WOW64: the 64-bit folder", kWow64, "%ProgramFiles%\\Vantor", "C:\\Program Files\\Vantor"},
      {"WOW64: any letter case", kWow64, "%PROGRAMFILES%\\Vantor", "C:\\Program Files\\Vantor"},
      {"WOW64: the (x86) folder by its own name", kWow64, "%ProgramFiles(x86)%\\Vantor",
       "C:\\Program Files (x86)\\Vantor"},
      {"WOW64: common files", kWow64, "%CommonProgramFiles%\\Zeva", "C:\\Program Files\\Common Files\\Zeva"},
      {"64-bit program", kWindows64, "%ProgramFiles%\\Vantor", "C:\\Program Files\\Vantor"},
      {"two variables", kWindows32, "%SystemRoot%;%ProgramFiles%", "C:\\Windows;C:\\Program Files"},
      {"a name that is not set stays", kWindows32, "%Nowhere%\\bin;%SystemRoot%", "%Nowhere%\\bin;C:\\Windows"},
      {"an empty value", kWindows32, "a%Empty%b", "ab"},
      {"a lone percent sign", kWindows32, "100%\\x", "100%\\x"},
      {"two percent signs", kWindows32, "a%%b", "a%%b"},
      {"nothing to expand", kWindows32, "C:\\Windows", "C:\\Windows"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandAsTheSystem(c.text, LookupIn(c.environment)), c.expanded) << c.what;
}

// The shipped 32-bit program on 64-bit Windows installs into the (x86) folder: a Path entry that
// every 64-bit program reads as the 64-bit folder is not its folder, one for the (x86) folder is.
TEST(PathList, NamesTheFolderAsEveryProgramReadsTheEntry) {
  auto expand = [](const std::string& entry) { return ExpandAsTheSystem(entry, LookupIn(kWow64)); };
  const std::string folder = "C:\\Program Files (x86)\\Vantor\\";
  EXPECT_FALSE(PathListNamesFolder("C:\\Windows;%ProgramFiles%\\Vantor", folder, expand));
  EXPECT_TRUE(PathListNamesFolder("C:\\Windows;%ProgramFiles(x86)%\\Vantor", folder, expand));
  EXPECT_TRUE(PathListNamesFolder("C:\\Windows;C:\\Program Files (x86)\\Vantor", folder, expand));
}

TEST(PathList, AppendsOneEntry) {
  EXPECT_EQ(AppendToPathList("C:\\Windows", "C:\\Program Files\\Vantor\\"), "C:\\Windows;C:\\Program Files\\Vantor");
  EXPECT_EQ(AppendToPathList("C:\\Windows;", "C:\\Program Files\\Vantor\\"), "C:\\Windows;C:\\Program Files\\Vantor");
}

}  // namespace
