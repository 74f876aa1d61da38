// The installation where nobody can see a window, as a management tool runs it: the bootstrap
// started with "-s" on a window station of its own (not the interactive WinSta0, so its flags lack
// WSF_VISIBLE), with a program of the suite running and a program outside the suite holding a file
// of the system folder open. It must end by itself, with the right code, having made no window,
// and say in the record what it answered for nobody. Wine does not list another station's windows
// to this process, so the witnesses are that the run ends (a box there would wait for good) and the
// record, which names every box and dialog a run shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/exit_codes.h"
#include "fault_support.h"
#include "journal.h"
#include "programs_under_test.h"
#include "test_support.h"

namespace {

using namespace faults;
using testing_support::TreePath;

const fs::path kBootstrap = TreePath(VANTOR_BOOTSTRAP_EXE);
const fs::path kPayload = TreePath(VANTOR_SAMPLE_PAYLOAD);

// The session manager's renames with a destination: the replacements waiting for the next start.
std::vector<std::pair<fs::path, fs::path>> PendingReplacements() {
  std::vector<std::pair<fs::path, fs::path>> pairs;
  for (const robot::PendingRename& rename : robot::PendingRenames()) {
    if (!rename.to.empty()) pairs.emplace_back(rename.from, rename.to);
  }
  return pairs;
}

TEST(NobodyThere, InstallsWithoutAnyWindowAndReplacesAHeldFileAtTheNextStart) {
  // After a first installation (the installed_suite fixture's), with the client it starts at the end
  // running.
  ASSERT_TRUE(testing_support::SuiteInstalledHere());
  robot::Process client = testing_support::StartSuiteProgram(L"VantorShell.exe");

  // A program outside the suite holds a system-folder file of the suite, with other bytes in it.
  const fs::path held = SystemFolder() / "ZevaKeyCfg.ini";
  const Bytes payload = ReadFileBytes(kPayload / "windir" / "ZevaKeyCfg.ini");
  testing_support::WriteBytes(held, testing_support::BytesOf("held by another program"));
  win32::UniqueFile hold(::CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(hold);

  StationApart station;
  const std::size_t earlier_runs = Record().size();
  EXPECT_EQ(station.Run(kBootstrap, L"-s", kLong), static_cast<DWORD>(kExitRestartNeeded));
  // What this run added to the record (all of it, had the run started the record anew).
  std::string record = Record();
  if (record.size() > earlier_runs) record.erase(0, earlier_runs);
  EXPECT_NE(record.find("mode: no one to ask"), std::string::npos);
  EXPECT_NE(record.find(U8(L"no one to ask: box \"错误\": 无法写入文件，是否忽略？")), std::string::npos);
  EXPECT_NE(record.find("is held by another program: replaced when Windows next starts"), std::string::npos);
  EXPECT_NE(record.find("the client is not started: no one is there to use it"), std::string::npos);
  EXPECT_NE(record.rfind("exit 3010 (finished; a restart completes it)"), std::string::npos);
  for (const std::string& shown : {std::string("dialog \""), U8(L"box \"错误\" answered"),
                                   std::string("shown: the person")}) {
    EXPECT_EQ(record.find(shown), std::string::npos) << "a window was made: " << shown;
  }
  EXPECT_EQ(robot::FindTopWindow(L"VantorShell", 0, 0), nullptr) << "the suite's client was ended";

  // The file waits for the restart, its new bytes beside it. The list names it as the system sees
  // it at the start: for the 32-bit build on 64-bit Windows, in SysWOW64.
  EXPECT_EQ(ReadFileBytes(held), testing_support::BytesOf("held by another program"));
  const fs::path held_there = testing_support::AsTheSystemSeesIt(held);
  auto ours = [&] {
    std::vector<fs::path> copies;
    for (const auto& [from, to] : PendingReplacements()) {
      if (_wcsicmp(to.c_str(), held_there.c_str()) == 0) copies.push_back(from);
    }
    return copies;
  };
  std::vector<fs::path> scheduled = ours();
  ASSERT_EQ(scheduled.size(), 1u);
  EXPECT_EQ(scheduled[0].parent_path(), held_there.parent_path());
  EXPECT_EQ(ReadFileBytes(scheduled[0]), payload);

  // A second run before the restart leaves one schedule, not two, and no copy of the first.
  EXPECT_EQ(station.Run(kBootstrap, L"-s", kLong), static_cast<DWORD>(kExitRestartNeeded));
  std::vector<fs::path> again = ours();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_FALSE(fs::exists(scheduled[0])) << "the first run's copy stays";
  EXPECT_EQ(SideFiles(held_there.parent_path()), std::vector<fs::path>{again[0]});

  // Windows' restart puts the new bytes in place.
  hold.reset();
  robot::Process restart = Start(L"C:\\windows\\system32\\wineboot.exe", L"-r");
  EXPECT_TRUE(restart.Wait(kLong));
  EXPECT_EQ(ReadFileBytes(held), payload);
  EXPECT_TRUE(ours().empty());
}

}  // namespace
