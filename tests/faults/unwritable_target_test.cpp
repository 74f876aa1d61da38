// Targets the installation cannot write: a read-only file, a folder where a file goes, a file another
// program holds open, a library a running program has loaded. The person is asked (or shown the
// programs to close), and apart from the one file the installation leaves exactly what a run
// without the fault leaves.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/exit_codes.h"
#include "fault_support.h"
#include "programs_under_test.h"
#include "res/resource.h"
#include "test_support.h"

namespace {

using namespace faults;
using testing_support::TreePath;

const fs::path kSetup = TreePath(VANTOR_SETUP_EXE);
const fs::path kSetupV2 = TreePath(VANTOR_SETUP_V2_EXE);
const fs::path kPayload = TreePath(VANTOR_SAMPLE_PAYLOAD);
const fs::path kPayloadV2 = TreePath(VANTOR_SAMPLE_PAYLOAD_V2);

// The system folder's files of a payload, by their path there.
std::vector<fs::path> SystemTargets(const fs::path& payload) {
  std::vector<fs::path> targets;
  for (const auto& e : fs::directory_iterator(payload / "windir")) targets.push_back(SystemFolder() / e.path().filename());
  return targets;
}

// A machine without the installation: no install folder, none of the payload's system files.
void Remove() {
  EndSuitePrograms();
  std::error_code ec;
  fs::remove_all(InstallFolder(), ec);
  ASSERT_FALSE(ec) << ec.message();
  for (const fs::path& t : SystemTargets(kPayload)) fs::remove_all(t, ec);
}

std::wstring Question(const fs::path& target) { return L"无法写入文件，是否忽略？\n" + target.wstring(); }

TEST(UnwritableTargets, OnlyTheFileThatCannotBeWrittenIsLeftAsItWas) {
  // What a run without a fault leaves: the installed_suite fixture's first installation.
  ASSERT_TRUE(testing_support::SuiteInstalledHere());
  const Tree clean = ReadTree(InstallFolder());
  std::map<fs::path, Bytes> clean_system;
  for (const fs::path& t : SystemTargets(kPayload)) clean_system[t] = ReadFileBytes(t);

  const fs::path readme = InstallFolder() / "readme.txt";
  const fs::path config = InstallFolder() / "config" / "client.ini";
  const fs::path system_ini = SystemFolder() / "ZevaKeyCfg.ini";
  win32::UniqueFile held;
  struct Case {
    const char* what;
    fs::path target;
    std::function<void()> make_fault;
    std::vector<int> answers;  // to the question, in order
    DWORD exit_code;
    std::function<void()> check_target;  // what the target is afterwards
  } cases[] = {
      {"a read-only file", readme,
       [&] {
         testing_support::WriteBytes(readme, testing_support::BytesOf("old"));
         testing_support::SetReadOnly(readme, true);
       },
       {IDNO, IDYES}, kExitFailed,
       [&] {
         EXPECT_EQ(ReadFileBytes(readme), testing_support::BytesOf("old"));
         EXPECT_TRUE(::GetFileAttributesW(readme.c_str()) & FILE_ATTRIBUTE_READONLY);
         testing_support::SetReadOnly(readme, false);
       }},
      {"a folder where a system file goes", system_ini,
       [&] {
         fs::create_directories(system_ini);
         testing_support::WriteBytes(system_ini / "inside.txt", testing_support::BytesOf("kept"));
       },
       {IDYES}, kExitFailed,
       [&] { EXPECT_EQ(ReadFileBytes(system_ini / "inside.txt"), testing_support::BytesOf("kept")); }},
      // Another program holds the file open without letting it be replaced; the person ends that
      // program when asked and answers "否" to try again.
      {"a file held open", config,
       [&] {
         testing_support::WriteBytes(config, testing_support::BytesOf("old"));
         held.reset(::CreateFileW(config.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
         ASSERT_TRUE(held);
       },
       {IDNO}, kExitFinished,
       [&] { EXPECT_EQ(ReadFileBytes(config), clean.at(fs::path("config") / "client.ini")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Remove();
    fs::create_directories(c.target.parent_path());
    c.make_fault();
    robot::Process p = Start(kSetup, L"-fix");
    DWORD exit_code = 0;
    std::size_t asked = 0;
    std::vector<Box> boxes = RunToTheEnd(p, &exit_code, kLong, [&](const Box& b) {
      if (b.caption != L"错误" || asked >= c.answers.size()) return IDYES;
      held.reset();
      return c.answers[asked++];
    });
    EXPECT_EQ(exit_code, c.exit_code);
    ASSERT_EQ(boxes.size(), c.answers.size());
    for (const Box& b : boxes) {
      EXPECT_EQ(U8(b.caption), U8(L"错误"));
      EXPECT_EQ(U8(b.text), U8(Question(c.target)));
    }
    c.check_target();

    // Everything else as a run without the fault leaves it.
    Tree now = ReadTree(InstallFolder());
    for (const auto& [name, bytes] : clean) {
      if (InstallFolder() / name == c.target) continue;
      auto found = now.find(name);
      EXPECT_TRUE(found != now.end() && found->second == bytes) << name;
    }
    for (const auto& [name, bytes] : now) {
      EXPECT_TRUE(clean.count(name) || InstallFolder() / name == c.target) << "not left by a clean run: " << name;
    }
    for (const auto& [target, bytes] : clean_system) {
      if (target != c.target) {
        EXPECT_EQ(ReadIfExists(target), bytes) << target;
      }
    }
    EXPECT_EQ(SideFiles(InstallFolder()), std::vector<fs::path>{});
  }
}

TEST(UnwritableTargets, ProgramsClosedFromTheDialogLeaveEveryFileUpdated) {
  // After a first installation (the installed_suite fixture's), the suite's helper keeps the core
  // library loaded.
  ASSERT_TRUE(testing_support::SuiteInstalledHere());
  robot::Process helper = Start(InstallFolder() / "CertHelper.exe", L"");
  ASSERT_NE(robot::FindTopWindow(L"CertHelper", helper.id(), kShort), nullptr);

  robot::Process second = Start(kSetupV2, L"-fix");
  HWND dialog = robot::FindDialog(L"CA客户端安装/升级需要关闭如下程序", second.id(), kLong);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(robot::Click(dialog, IDC_AUTO_CLOSE));
  DWORD exit_code = 0;
  EXPECT_TRUE(RunToTheEnd(second, &exit_code).empty());
  EXPECT_EQ(exit_code, static_cast<DWORD>(kExitFinished));
  EXPECT_TRUE(helper.Wait(kShort));

  for (const char* package : {"setupdir", "windir"}) {
    const fs::path from = kPayloadV2 / package;
    const fs::path to = std::string(package) == "setupdir" ? InstallFolder() : SystemFolder();
    for (const auto& e : fs::recursive_directory_iterator(from)) {
      if (!e.is_regular_file()) continue;
      const fs::path target = to / e.path().lexically_relative(from);
      EXPECT_EQ(ReadIfExists(target), ReadFileBytes(e.path())) << target;
    }
  }
  EXPECT_EQ(SideFiles(InstallFolder()), std::vector<fs::path>{});
}

}  // namespace
