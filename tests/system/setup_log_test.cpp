// The run's record under Wine: what a line looks like, its bounds, and what is found at its name.
#include <windows.h>


#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "robot.h"
#include "system/setup_log.h"
#include "test_support.h"
#include "win32/owners.h"

namespace {

namespace fs = std::filesystem;
using testing_support::N;
using testing_support::ReadText;

const std::string kBom = "\xEF\xBB\xBF";

std::string Utf8(const std::wstring& text) {
  std::string utf8(text.size() * 3, '\0');
  int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                                    static_cast<int>(utf8.size()), nullptr, nullptr);
  utf8.resize(bytes > 0 ? static_cast<std::size_t>(bytes) : 0);
  return utf8;
}

class SetupLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / "setup-log-test";
    fs::remove_all(folder_);
    ASSERT_TRUE(fs::create_directories(folder_));
  }
  void TearDown() override {
    CloseSetupLog("test over");
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  fs::path Log() const { return folder_ / kSetupLogName; }
  fs::path OldLog() const { return folder_ / kSetupLogOldName; }

  // The record's lines without their stamps; the stamps themselves are checked on the way.
  std::vector<std::string> Lines() const {
    std::string text = ReadText(Log());
    EXPECT_EQ(text.compare(0, kBom.size(), kBom), 0) << "no byte-order mark";
    text.erase(0, kBom.size());
    std::vector<std::string> lines;
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \+\d+\.\d{3} )");
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find("\r\n", start);
      EXPECT_NE(end, std::string::npos) << "a line without CR LF at its end";
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      std::smatch found;
      EXPECT_TRUE(std::regex_search(line, found, stamp)) << line;
      lines.push_back(found.empty() ? line : found.suffix().str());
      start = end + 2;
    }
    return lines;
  }

  fs::path folder_;
};

TEST_F(SetupLogTest, LinesAreStampedUtf8AndAlwaysOneLine) {
  ASSERT_TRUE(OpenSetupLog(N(folder_)));
  EXPECT_EQ(SetupLogPath(), N(Log()));
  SetupLog("box \"%s\": %s", "错误", "无法写入文件，是否忽略？\nC:\\a.dll");
  SetupLog("control\tcharacters\r\nand\rbreaks");
  SetupLog("%zu files, %llu bytes", static_cast<std::size_t>(46), 1ull << 40);
  // A long text is cut at a character, never inside one, and says how long it was.
  std::string longText = "a";
  for (int i = 0; i < 1000; ++i) longText += "中";
  SetupLog("%s", longText.c_str());
  CloseSetupLog("exit 0");
  SetupLog("nothing after the last line");

  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], Utf8(L"box \"错误\": 无法写入文件，是否忽略？ | C:\\a.dll"));
  EXPECT_EQ(lines[1], "control characters | and | breaks");
  EXPECT_EQ(lines[2], "46 files, 1099511627776 bytes");
  const std::string note = " [cut: 3001 bytes in all]";  // 1 + 1,000 × 3
  ASSERT_GT(lines[3].size(), note.size());
  EXPECT_EQ(lines[3].substr(lines[3].size() - note.size()), note);
  // Of 2,000 bytes, 1 + 666 × 3 fit; the 667th character would be cut.
  EXPECT_EQ(lines[3].size() - note.size(), 1u + 666u * 3u);
  EXPECT_EQ(lines[4], "exit 0");
}

TEST_F(SetupLogTest, NeverGrowsPastItsLimitAndKeepsTheLastLine) {
  ASSERT_TRUE(OpenSetupLog(N(folder_)));
  const std::string filler(1000, 'x');
  for (int i = 0; i < 2000; ++i) SetupLog("%s", filler.c_str());
  CloseSetupLog("exit 0 after it all");

  EXPECT_LE(fs::file_size(Log()), kSetupLogLimit);
  std::vector<std::string> lines = Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 2], "the record is full: lines are left out from here on");
  EXPECT_EQ(lines.back(), "exit 0 after it all");
  EXPECT_GT(lines.size(), 900u) << "the file was not filled before lines were left out";
}

TEST_F(SetupLogTest, EarlierRunsAreKeptUntilTheFileIsLargeThenMovedAside) {
  struct Case {
    const char* what;
    std::size_t earlierSize;  // bytes of earlier runs in the record
    bool movedAside;
  };
  for (const Case& c : {Case{"small record", 1000, false}, Case{"large record", kSetupLogKeep + 10, true}}) {
    SCOPED_TRACE(c.what);
    const std::string earlier = kBom + std::string(c.earlierSize - kBom.size() - 2, 'e') + "\r\n";
    testing_support::WriteBytes(Log(), testing_support::BytesOf(earlier));
    testing_support::WriteBytes(OldLog(), testing_support::BytesOf("older still"));
    ASSERT_TRUE(OpenSetupLog(N(folder_)));
    SetupLog("this run");
    CloseSetupLog("exit 0");

    const std::string text = ReadText(Log());
    if (c.movedAside) {
      EXPECT_EQ(ReadText(OldLog()), earlier);
      EXPECT_EQ(Lines(), (std::vector<std::string>{"this run", "exit 0"}));
    } else {
      EXPECT_EQ(ReadText(OldLog()), "older still");
      EXPECT_EQ(text.compare(0, earlier.size(), earlier), 0) << "the earlier runs were not kept";
      EXPECT_EQ(text.find(kBom, 1), std::string::npos) << "a second byte-order mark";
      EXPECT_NE(text.find("this run\r\n"), std::string::npos);
    }
  }
}

TEST_F(SetupLogTest, ASecondCopyAppendsEvenToALargeRecord) {
  const std::string earlier = kBom + std::string(kSetupLogKeep, 'e') + "\r\n";
  testing_support::WriteBytes(Log(), testing_support::BytesOf(earlier));
  ASSERT_TRUE(OpenSetupLog(N(folder_), false));
  CloseSetupLog("exit 6");
  EXPECT_FALSE(fs::exists(OldLog()));
  const std::string text = ReadText(Log());
  EXPECT_EQ(text.compare(0, earlier.size(), earlier), 0);
  EXPECT_EQ(text.substr(text.size() - 8), "exit 6\r\n");
}

TEST_F(SetupLogTest, AHardLinkAtItsNameIsPutOutOfTheWayAndWhatItNamesKeepsItsBytes) {
  const fs::path victim = folder_ / "victim.dll";
  testing_support::WriteBytes(victim, testing_support::BytesOf("a file the user could not write"));
  ASSERT_TRUE(::CreateHardLinkW(Log().c_str(), victim.c_str(), nullptr)) << ::GetLastError();

  ASSERT_TRUE(OpenSetupLog(N(folder_)));
  SetupLog("a line");
  CloseSetupLog("exit 0");

  EXPECT_EQ(ReadText(victim), "a file the user could not write");
  std::vector<std::string> lines = Lines();
  EXPECT_EQ(lines, (std::vector<std::string>{"something other than a plain file stood at the record's name (a link, "
                                             "say): put aside and started anew",
                                             "a line", "exit 0"}));
}

// The record belongs to SYSTEM and the Administrators: a new one lets nobody else at it, and one that
// others could write (made by an earlier version, say) keeps its lines but not their access. (Wine
// shows what Everyone may do with a file by its Linux permissions: read, at least.)
TEST_F(SetupLogTest, OnlyAdministratorsMayWriteTheRecord) {
  ASSERT_TRUE(OpenSetupLog(N(folder_)));
  SetupLog("first run");
  CloseSetupLog("exit 0");
  EXPECT_FALSE(robot::EveryoneMayWrite(Log())) << robot::AccessListOf(Log());

  ASSERT_TRUE(robot::LetEveryoneChange(Log()));
  ASSERT_TRUE(robot::EveryoneMayWrite(Log()));
  ASSERT_TRUE(OpenSetupLog(N(folder_)));
  SetupLog("second run");
  CloseSetupLog("exit 0");
  EXPECT_FALSE(robot::EveryoneMayWrite(Log())) << robot::AccessListOf(Log());
  EXPECT_EQ(Lines(), (std::vector<std::string>{"first run", "exit 0", "second run", "exit 0"}));
}

// A program that holds the record open for writing when the run begins (to add lines of its own, or
// fill it) is left with a file that is no longer the record.
TEST_F(SetupLogTest, ARecordHeldOpenByAnotherProgramIsPutAside) {
  testing_support::WriteBytes(Log(), testing_support::BytesOf(kBom));
  win32::UniqueFile other(::CreateFileW(Log().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(other);

  ASSERT_TRUE(OpenSetupLog(N(folder_)));
  DWORD written = 0;
  ::SetFilePointer(other.get(), 0, nullptr, FILE_END);
  ASSERT_TRUE(::WriteFile(other.get(), "planted\r\n", 9, &written, nullptr));
  SetupLog("a line");
  CloseSetupLog("exit 0");
  other.reset();

  EXPECT_EQ(Lines(), (std::vector<std::string>{"another program held the record open: put aside and started anew",
                                               "a line", "exit 0"}));
}

TEST_F(SetupLogTest, WithoutAPlaceToWriteNothingElseChanges) {
  // A folder at the name stays, and so does everything in it.
  ASSERT_TRUE(fs::create_directory(Log()));
  testing_support::WriteBytes(Log() / "inside", testing_support::BytesOf("kept"));
  EXPECT_STREQ(OpenSetupLog(N(folder_)).what(), "a folder stands at the record's name");
  EXPECT_EQ(SetupLogPath(), "");
  SetupLog("goes nowhere");
  CloseSetupLog("exit 0");
  EXPECT_EQ(ReadText(Log() / "inside"), "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);

  // A folder that is not there, and none at all.
  const SystemResult missing = OpenSetupLog(N(folder_ / "missing"));
  EXPECT_STREQ(missing.what(), "CreateFileW");
  EXPECT_EQ(missing.error(), static_cast<unsigned long>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
  EXPECT_STREQ(OpenSetupLog("").what(), "no folder is named");
}

TEST_F(SetupLogTest, WaitsAddUpByKind) {
  ASSERT_TRUE(OpenSetupLog(N(folder_)));
  {
    SetupLogWait wait(SetupWait::kPause);
    ::Sleep(60);
  }
  {
    SetupLogWait wait(SetupWait::kPause);
    ::Sleep(60);
  }
  // Two pauses of at least 60 ms each.
  EXPECT_GE(SetupLogWaitedMs(SetupWait::kPause), 100u);
  EXPECT_EQ(SetupLogWaitedMs(SetupWait::kPerson), 0u);
  EXPECT_GE(SetupLogElapsedMs(), SetupLogWaitedMs(SetupWait::kPause));
  // A new record starts its clock and its sums anew.
  ASSERT_TRUE(OpenSetupLog(N(folder_)));
  EXPECT_EQ(SetupLogWaitedMs(SetupWait::kPause), 0u);
  EXPECT_EQ(SetupLogSeconds(61005), "61.005");
}

// What the watch over an unattended run reads: the time since the last line, which a wait for a
// person's answer does not count, and whose end counts as progress.
TEST_F(SetupLogTest, IdleTimeIsTheTimeSinceTheLastLineOrAnswer) {
  ASSERT_TRUE(OpenSetupLog(N(folder_)));
  SetupLog("a line");
  std::uint64_t before = 0;
  {
    SetupLogWait wait(SetupWait::kOutsideProgram);
    ::Sleep(60);
    before = SetupLogIdleMs();
    EXPECT_GE(before, 40u) << "waiting for a program is no progress";
  }
  {
    SetupLogWait wait(SetupWait::kPerson);
    ::Sleep(500);
    EXPECT_EQ(SetupLogIdleMs(), 0u) << "a person is being asked";
  }
  // Counted from the last line, the idle time would now be past before + 500 ms.
  EXPECT_LT(SetupLogIdleMs(), before + 500) << "the answer was progress";
}

}  // namespace
