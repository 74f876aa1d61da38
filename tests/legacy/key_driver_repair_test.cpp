// The maintenance of the USB-key driver packages under Wine: the purge of old oem .inf files, and the
// whole maintenance with the sample suite's stand-ins of the makers' tools and library, which journal
// what is done to them.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "journal.h"
#include "legacy/key_driver_repair.h"
#include "legacy/key_hardware_ids.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

std::string Utf16(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(PurgeKeyOemInfs, DeletesOnlyEightBitInfsNamingAKeyIdWithTheirPnf) {
  TempDir inf;
  struct Case {
    const char* name;
    std::string content;
    bool deleted;
  } cases[] = {
      {"oem1.inf", "[Models]\r\n%k%=inst, usb\\vid_163c&pid_0620\r\n", true},
      {"oem2.inf", Utf16("%k%=inst, USB\\VID_163C&PID_0620\r\n"), false},
      {"oem3.inf", "[Models]\r\n%k%=inst, USB\\VID_1234&PID_0001\r\n", false},
      {"oem4.inf", "", false},
      {"other.inf", "USB\\VID_04B4&PID_1234", false},  // not an oem file
  };
  for (const Case& c : cases) {
    WriteBytes(inf.path() / c.name, BytesOf(c.content));
    fs::path pnf = inf.path() / c.name;
    WriteBytes(pnf.replace_extension(".pnf"), BytesOf("precompiled"));
  }
  PurgeKeyOemInfs(N(inf.path()));
  for (const Case& c : cases) {
    fs::path pnf = inf.path() / c.name;
    pnf.replace_extension(".pnf");
    EXPECT_EQ(fs::exists(inf.path() / c.name), !c.deleted) << c.name;
    EXPECT_EQ(fs::exists(pnf), !c.deleted) << c.name << " (.pnf)";
  }
}

TEST(RepairKeyDrivers, WithoutTheMakersLibraryNothingIsDone) {
  TempDir package;
  char windows[MAX_PATH] = {};
  ::GetWindowsDirectoryA(windows, MAX_PATH);
  fs::path planted = fs::path(windows) / "inf" / "oem90.inf";
  WriteBytes(planted, BytesOf("USB\\VID_04B4&PID_1234"));
  EXPECT_EQ(RepairKeyDrivers(N(package.path()) + "\\", N(package.path()) + "\\"), KeyDriverRepair::kNoLibrary);
  EXPECT_TRUE(fs::exists(planted)) << "no file is deleted without the library";
}

// The sample suite as deployed: the makers' tools in its windir/, the driver folders and the library
// in its setupdir/.
class KeyDriverMaintenance : public ::testing::Test {
 protected:
  void SetUp() override {
    journal_ = StartJournal();
    // The drivers folder of the machine's bitness: sysnative's for the 32-bit build on 64-bit Windows.
    drivers_ = fs::path(NativeSystemFolder()) / "drivers" / "VNewKeyUd.sys";
    ::SetEnvironmentVariableW(L"VANTOR_WDSETUP_FAIL", nullptr);
  }
  void TearDown() override { ::SetEnvironmentVariableW(L"VANTOR_WDSETUP_FAIL", nullptr); }

  std::vector<JournalEntry> Journal() const { return ReadJournal(journal_); }
  // What the maintenance journals up to the pre-installations: the three tools, then the removal of
  // the four hardware ids.
  static std::vector<JournalEntry> Removal() {
    std::vector<JournalEntry> entries = {{"run", {"KeyDeviceSer.exe", "-u"}},
                                         {"run", {"WDMonitor34_zeva.exe", "-u"}},
                                         {"run", {"InstDrvZc.exe", "/U"}}};
    for (const char* id : kKeyHardwareIds) entries.push_back({"call", {"DevRemove", "0", id}});
    return entries;
  }
  // Runs keep only their name and tail: their working directory is the caller's.
  static std::vector<JournalEntry> Trimmed(std::vector<JournalEntry> entries) {
    for (JournalEntry& e : entries) {
      if (e.kind == "run") e.fields.resize(2);
    }
    return entries;
  }

  const std::string tools_ = N(TreePath(VANTOR_SAMPLE_PAYLOAD) / "windir") + "\\";
  const std::string packages_ = N(TreePath(VANTOR_SAMPLE_PAYLOAD) / "setupdir") + "\\";
  const std::string minghua_inf_ = packages_ + "\\minghuaDriver\\UsbKDev.inf";
  const std::string watchdata_inf_ = packages_ + "\\woqiDriver\\wdkey.inf";
  fs::path journal_;
  fs::path drivers_;
};

TEST_F(KeyDriverMaintenance, RunsTheToolsRemovesTheIdsPreinstallsAndCopiesInOrder) {
  WriteBytes(drivers_, BytesOf("an older driver"));
  EXPECT_EQ(RepairKeyDrivers(tools_, packages_), KeyDriverRepair::kDone);
  std::vector<JournalEntry> expected = Removal();
  expected.push_back({"call", {"DevCopyInf", minghua_inf_}});
  expected.push_back({"call", {"DevUpdate", minghua_inf_, kKeyHardwareIds[0]}});
  expected.push_back({"call", {"DevCopyInf", watchdata_inf_}});
  for (int i = 1; i < 4; ++i) expected.push_back({"call", {"DevUpdate", watchdata_inf_, kKeyHardwareIds[i]}});
  EXPECT_EQ(Trimmed(Journal()), expected);
  EXPECT_EQ(ReadBytes(drivers_), ReadBytes(TreePath(VANTOR_SAMPLE_PAYLOAD) / "setupdir" / "zcDriver" / "VNewKeyUd.sys"))
      << "the Zhongchao driver replaces the older one";
}

TEST_F(KeyDriverMaintenance, AFailedPreinstallationStopsWhatFollows) {
  struct Case {
    const wchar_t* failing;
    KeyDriverRepair result;
    std::vector<JournalEntry> after_removal;
  } cases[] = {
      {L"minghuaDriver", KeyDriverRepair::kMinghuaNotPreinstalled, {{"call", {"DevCopyInf", minghua_inf_}}}},
      {L"woqiDriver", KeyDriverRepair::kWatchdataNotPreinstalled,
       {{"call", {"DevCopyInf", minghua_inf_}},
        {"call", {"DevUpdate", minghua_inf_, kKeyHardwareIds[0]}},
        {"call", {"DevCopyInf", watchdata_inf_}}}},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove(drivers_, ec);
    fs::remove(journal_, ec);
    ::SetEnvironmentVariableW(L"VANTOR_WDSETUP_FAIL", c.failing);
    EXPECT_EQ(RepairKeyDrivers(tools_, packages_), c.result) << DescribeKeyDriverRepair(c.result);
    std::vector<JournalEntry> expected = Removal();
    expected.insert(expected.end(), c.after_removal.begin(), c.after_removal.end());
    EXPECT_EQ(Trimmed(Journal()), expected) << DescribeKeyDriverRepair(c.result);
    EXPECT_FALSE(fs::exists(drivers_)) << "no Zhongchao copy after " << DescribeKeyDriverRepair(c.result);
  }
  EXPECT_STREQ(KeyDriverRepairMessage(KeyDriverRepair::kMinghuaNotPreinstalled), "明华驱动程序预安装失败！");
  EXPECT_STREQ(KeyDriverRepairMessage(KeyDriverRepair::kWatchdataNotPreinstalled), "");
}

// A Zhongchao driver that cannot be put in the drivers folder (a folder stands at its name) is the
// last step's failure, with its own message.
TEST_F(KeyDriverMaintenance, AZhongchaoDriverThatCannotBeCopiedHasItsMessage) {
  std::error_code ec;
  fs::remove(drivers_, ec);
  fs::create_directory(drivers_);
  const KeyDriverRepair result = RepairKeyDrivers(tools_, packages_);
  fs::remove(drivers_, ec);
  EXPECT_EQ(result, KeyDriverRepair::kZhongchaoNotCopied) << DescribeKeyDriverRepair(result);
  EXPECT_STREQ(KeyDriverRepairMessage(result), "中钞驱动程序复制失败！");
}

}  // namespace
