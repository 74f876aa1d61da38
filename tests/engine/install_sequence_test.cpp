// The install worker's sequence as the program's windows see it: status lines, progress values,
// showing and hiding, the notice, the update-deferral and close-running-programs dialogs and the
// message boxes, in order. The test program carries the package resources of one payload, chosen
// at build time (VANTOR_TEST_PACKAGES_*): "sample" (the sample suite), "empty", "no129" (the sample
// suite without resource 129), "names" (library names shared with the system, and a folder name
// whose second byte is "\") and "held" (the sample suite with the stand-ins of its programs).
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/install_worker.h"
#include "engine/prepare_packages.h"
#include "recording_wizard.h"
#include "system/own_program.h"
#include "robot.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

std::string Folder(int csidl, const char* tail) {
  char path[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return "(unknown)";
  return std::string(path) + tail;
}

std::string TempFolder() {
  char path[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, path);
  return path;
}

// The setup program holds its own file from its start, and copies it from there; this program stands
// in for it.
const bool kOwnFileHeld = (HoldOwnProgramFile(), true);

const std::string kInstall = Folder(CSIDL_PROGRAM_FILES, "\\Vantor\\");
const std::string kSystem = Folder(CSIDL_SYSTEM, "\\");

// Everything after deployment: the same in every run that gets there.
const std::vector<std::string> kTail = {
    "status:设置环境变量...", "progress:51", "progress:70",  "status:安装飞天驱动...",     "progress:80",
    "progress:85",            "progress:90", "progress:97",  "status:注册组件...",         "progress:99",
    "status:安装证书延期控件...", "progress:100"};

// Until the folders are checked: the notice while the packages are prepared, the wizard hidden
// while running programs and earlier products are dealt with.
const std::vector<std::string> kStartInteractive = {"notice:show", "notice:close", "hide", "show"};
const std::vector<std::string> kStartSilent = {"hide"};
const std::vector<std::string> kChecks = {"status:检查安装目录...", "status:检查系统目录..."};

[[maybe_unused]] std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

[[maybe_unused]] void MakeReadOnlyFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  { std::ofstream(path, std::ios::binary) << content; }
  SetReadOnly(path, true);
}

[[maybe_unused]] void ExpectFinished(const InstallOutcome& outcome) {
  EXPECT_EQ(outcome.end, InstallEnd::kFinished) << DescribeInstallEnd(outcome.end);
  EXPECT_EQ(outcome.installFolder, kInstall);
}

#if defined(VANTOR_TEST_PACKAGES_SAMPLE)

[[maybe_unused]] fs::path SamplePayload(const std::string& relative) { return fs::path(VANTOR_SAMPLE_SUITE) / P(relative); }

// The sample suite's entries in index order (code page 936 byte order) and their progress values.
const std::vector<std::string> kSampleDeployment = {
    "status:" + kInstall + "config\\client.ini",      "progress:10",
    "status:" + kInstall + "readme.txt",              "progress:20",
    "status:" + kInstall + "证书工具\\说明.txt",       "progress:30",
    "status:" + kInstall + "证书工具\\证书列表.dat",   "progress:40",
    "status:" + kSystem + "ZevaKeyCfg.ini",           "progress:50"};

TEST(InstallSequence, InteractiveRunDeploysTheSampleSuite) {
  RecordingWizard wizard(false, false, TempFolder());
  InstallOutcome outcome = RunInstallSequence(wizard);
  EXPECT_EQ(wizard.events(), Concat({kStartInteractive, kChecks, kSampleDeployment, kTail}));
  ExpectFinished(outcome);
  EXPECT_FALSE(outcome.damagedPackage);
  EXPECT_FALSE(outcome.abandonedFile);

  for (const char* file : {"config/client.ini", "readme.txt", "证书工具/说明.txt", "证书工具/证书列表.dat"}) {
    EXPECT_EQ(ReadText(P(kInstall) / P(file)), ReadText(SamplePayload(std::string("setupdir/") + file))) << file;
  }
  EXPECT_EQ(ReadText(P(kSystem) / "ZevaKeyCfg.ini"), ReadText(SamplePayload("windir/ZevaKeyCfg.ini")));
  // The backup copy is this very program.
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  EXPECT_EQ(ReadText(P(kInstall) / "casetup_bk.exe"), ReadText(self));
}

TEST(InstallSequence, SecondRunOverAnIdenticalTreeWritesNothing) {
  RecordingWizard first(false, false, TempFolder());
  RunInstallSequence(first);
  // Every file of the installation, the backup copy included, dated back a day.
  std::vector<fs::path> files = {P(kSystem) / "ZevaKeyCfg.ini"};
  for (const auto& e : fs::recursive_directory_iterator(P(kInstall))) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  ASSERT_EQ(files.size(), 6u);
  std::vector<fs::file_time_type> times;
  for (const fs::path& f : files) {
    times.push_back(fs::last_write_time(f) - std::chrono::hours(24));
    fs::last_write_time(f, times.back());
  }

  RecordingWizard second(false, false, TempFolder());
  RunInstallSequence(second);
  EXPECT_EQ(second.events(), first.events());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(fs::last_write_time(files[i]), times[i]) << files[i].string() << " was written";
  }
}

TEST(InstallSequence, SilentRunShowsNeitherNoticeNorWizard) {
  RecordingWizard wizard(true, true, TempFolder());
  InstallOutcome outcome = RunInstallSequence(wizard);
  EXPECT_EQ(wizard.events(), Concat({kStartSilent, kChecks, kSampleDeployment, kTail}));
  ExpectFinished(outcome);
}

// A file the host's root itself may not change (Linux's immutable flag): nothing can reset its access.
class Immutable {
 public:
  bool Make(const fs::path& file) {
    auto writable = [&] {
      win32::UniqueFile f(::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
      return static_cast<bool>(f);
    };
    if (!robot::RunUnix(L"Z:\\usr\\bin\\chattr", L"chattr +i \"" + robot::UnixPath(file) + L"\"", [&] { return !writable(); })) {
      return false;
    }
    file_ = file;
    return true;
  }
  ~Immutable() {
    if (!file_.empty()) {
      robot::RunUnix(L"Z:\\usr\\bin\\chattr", L"chattr -i \"" + robot::UnixPath(file_) + L"\"", [&] {
        win32::UniqueFile f(::CreateFileW(file_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
        return static_cast<bool>(f);
      });
    }
  }

 private:
  fs::path file_;
};

// An install folder that was there before, in which anyone may change something (made by a person,
// or opened up by another program): its programs are run and its libraries loaded elevated, so
// everything in it is closed to others, the folder itself, a subfolder of a maker's tools and a file
// that already has the package's bytes alike, before anything is deployed. When that cannot be done
// the run ends there.
TEST(InstallSequence, AnInstallFolderOthersMayChangeIsClosedToThem) {
  const fs::path install = P(kInstall);
  const fs::path tools = install / "woqiDriver";
  const fs::path readme = install / "readme.txt";
  const struct {
    const char* what;
    std::function<bool(Immutable&)> open;  // false when the case cannot be made here
    std::vector<fs::path> opened;
    bool closed;
  } cases[] = {
      {"the folder itself", [&](Immutable&) { return robot::LetEveryoneChange(install); }, {install}, true},
      {"a subfolder, a file in it and a file with the package's bytes",
       [&](Immutable&) {
         fs::create_directories(tools);
         WriteBytes(tools / "WDSetupAPI.dll", BytesOf("planted"));
         WriteBytes(readme, ReadBytes(SamplePayload("setupdir/readme.txt")));
         return robot::LetEveryoneChange(tools) && robot::LetEveryoneChange(tools / "WDSetupAPI.dll") &&
                robot::LetEveryoneChange(readme);
       },
       {tools, tools / "WDSetupAPI.dll", readme},
       true},
      {"a file whose access cannot be reset",
       [&](Immutable& immutable) {
         fs::create_directories(tools);
         WriteBytes(tools / "WDSetupAPI.dll", BytesOf("planted"));
         return robot::LetEveryoneChange(tools / "WDSetupAPI.dll") && immutable.Make(tools / "WDSetupAPI.dll");
       },
       {tools / "WDSetupAPI.dll"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(install, ec);
    fs::remove(P(kSystem) / "ZevaKeyCfg.ini", ec);
    fs::create_directories(install);
    Immutable immutable;
    if (!c.open(immutable)) {
      ADD_FAILURE() << "the case could not be made";
      continue;
    }
    for (const fs::path& p : c.opened) ASSERT_TRUE(robot::EveryoneMayWrite(p)) << p;

    RecordingWizard wizard(true, true, TempFolder());
    const InstallOutcome outcome = RunInstallSequence(wizard);
    if (c.closed) {
      ExpectFinished(outcome);
      for (const fs::path& p : c.opened) EXPECT_FALSE(robot::EveryoneMayWrite(p)) << p;
      EXPECT_EQ(robot::AccessListOf(install), robot::AccessListOf(install.parent_path()))
          << "not the access Program Files passes on";
      EXPECT_EQ(ReadText(readme), ReadText(SamplePayload("setupdir/readme.txt")));
    } else {
      EXPECT_EQ(outcome.end, InstallEnd::kInstallFolderNotPrivate) << DescribeInstallEnd(outcome.end);
      EXPECT_EQ(wizard.events(), (std::vector<std::string>{
                                     "hide", "message:错误:目录访问失败!请使用管理员权限运行本程序"}));
      EXPECT_FALSE(fs::exists(readme)) << "nothing is deployed";
      EXPECT_FALSE(fs::exists(P(kSystem) / "ZevaKeyCfg.ini")) << "nothing is deployed";
    }
  }
}

TEST(InstallSequence, UnwritableFileAsksUntilAbandoned) {
  // A read-only file with other content where readme.txt goes: "否" asks again, "是" abandons it;
  // its status line and progress step still come.
  fs::path readme = P(kInstall) / "readme.txt";
  MakeReadOnlyFile(readme, "old");

  RecordingWizard wizard(false, false, TempFolder());
  wizard.answers = {IDNO, IDYES};
  InstallOutcome outcome = RunInstallSequence(wizard);
  std::string question = "message:错误:无法写入文件，是否忽略？\n" + kInstall + "readme.txt";
  std::vector<std::string> deployment = kSampleDeployment;
  deployment.insert(deployment.begin() + 2, {question, question});
  EXPECT_EQ(wizard.events(), Concat({kStartInteractive, kChecks, deployment, kTail}));
  EXPECT_TRUE(outcome.abandonedFile);
  EXPECT_FALSE(outcome.damagedPackage);
  EXPECT_EQ(ReadText(readme), "old");
  SetReadOnly(readme, false);
}

TEST(InstallSequence, ConfirmedStopStartsNoFurtherStep) {
  // Stopped at each of these points, the run ends there: no later window, and no later file.
  const std::vector<std::string> all = Concat({kStartInteractive, kChecks, kSampleDeployment, kTail});
  for (int stop_after : {0, 1, 3, 5, 6, 8, 12, 20}) {
    std::error_code ec;
    fs::remove_all(P(kInstall), ec);
    RecordingWizard wizard(false, false, TempFolder());
    wizard.stop_after = stop_after;
    InstallOutcome outcome = RunInstallSequence(wizard);
    EXPECT_EQ(outcome.end, InstallEnd::kStopped) << "stop after " << stop_after;
    EXPECT_TRUE(outcome.installFolder.empty());
    EXPECT_EQ(wizard.events(), std::vector<std::string>(all.begin(), all.begin() + stop_after));
    // A file's status line comes once it is written (readme.txt's is event 8, 说明.txt's event 10):
    // stopped before, it is never written.
    if (stop_after <= 8) {
      EXPECT_FALSE(fs::exists(P(kInstall) / "readme.txt")) << "stop after " << stop_after;
    }
    if (stop_after <= 10) {
      EXPECT_FALSE(fs::exists(P(kInstall) / P("证书工具/说明.txt"))) << "stop after " << stop_after;
    }
  }
}

TEST(InstallSequence, PackageFilesThatCannotBeWrittenChangeNothingElse) {
  // Without a folder for the package files (the run has no working folder) nothing is written to a
  // name relative to the current folder; the packages are decoded and checked in memory, so the
  // installation is whole, and each file it could not write is told on the standard output.
  fs::path start_folder = P(TempFolder()) / "start";
  fs::create_directories(start_folder);
  fs::current_path(start_folder);
  RecordingWizard wizard(true, false, "");
  InstallOutcome outcome = RunInstallSequence(wizard);
  std::vector<std::string> start(4, "stdout:Open DesFile ERR:\n");
  std::vector<std::string> expected =
      Concat({{"notice:show"}, start, {"notice:close", "hide", "show"}, kChecks, kSampleDeployment, kTail});
  EXPECT_EQ(wizard.events(), expected);
  ExpectFinished(outcome);
  EXPECT_FALSE(outcome.damagedPackage);
  EXPECT_TRUE(fs::is_empty(start_folder)) << "a package file went to the current folder";
  EXPECT_EQ(ReadText(P(kInstall) / "readme.txt"), ReadText(SamplePayload("setupdir/readme.txt")));
}

TEST(InstallSequence, StoresBegunAtTheStartInstallAsTheUnpackingStepWould) {
  // A run that installs without being asked begins decoding the stores at the program's start; the
  // unpacking step takes them over. The same lines, the same files, and the package files written
  // whole once the working folder is known (or told as not written when there is none).
  struct BegunWizard : RecordingWizard {
    BegunWizard(bool unattended, bool silent, const std::string& temp)
        : RecordingWizard(unattended, silent, temp), begun(PackageUnpacking::Begin(&ProgramResource)) {}
    std::unique_ptr<PackageUnpacking> TakeBegunUnpacking() override { return std::move(begun); }
    std::unique_ptr<PackageUnpacking> begun;
  };
  const std::vector<std::string> unwritten(4, "stdout:Open DesFile ERR:\n");
  for (const std::string& temp : {TempFolder() + "begun\\", std::string()}) {
    SCOPED_TRACE(temp.empty() ? "no working folder" : "a working folder");
    if (!temp.empty()) fs::create_directories(P(temp));
    fs::remove_all(P(kInstall));
    BegunWizard wizard(true, true, temp);
    ASSERT_TRUE(wizard.begun && wizard.begun->Begun());
    InstallOutcome outcome = RunInstallSequence(wizard);
    const std::vector<std::string> start = temp.empty() ? unwritten : std::vector<std::string>();
    EXPECT_EQ(wizard.events(), Concat({start, kStartSilent, kChecks, kSampleDeployment, kTail}));
    ExpectFinished(outcome);
    EXPECT_FALSE(outcome.damagedPackage);
    EXPECT_EQ(ReadText(P(kInstall) / "readme.txt"), ReadText(SamplePayload("setupdir/readme.txt")));
    if (temp.empty()) continue;
    for (PackagePart part : {PackagePart::kSetupDirStore, PackagePart::kWinDirStore}) {
      const std::optional<ResourceBytes> resource = RecordingWizard::ProgramResource(part);
      ASSERT_TRUE(resource);
      LzmaAloneHeader header;
      ASSERT_TRUE(ParseLzmaAloneHeader(static_cast<const std::uint8_t*>(resource->data), resource->size, &header));
      EXPECT_EQ(fs::file_size(P(wizard.PackagePath(part))), header.uncompressed_size) << wizard.PackagePath(part);
    }
  }
}

TEST(InstallSequence, PackagesAreReadFromTheProgramNeverFromTheTemporaryFiles) {
  // Another program changes the temporary files after they were written: nothing it wrote is read.
  // Here the files are replaced by others before the first entry is deployed, at the first status
  // line, once the stores' files are whole (they are written beside the sequence once the stores are
  // decoded; a file held open by another program as it is moved into place would not be).
  struct SwappingWizard : RecordingWizard {
    using RecordingWizard::RecordingWizard;
    void AppendStatus(const std::string& text) override {
      if (!swapped) {
        for (PackagePart part : {PackagePart::kSetupDirStore, PackagePart::kWinDirStore}) {
          const std::optional<ResourceBytes> resource = RecordingWizard::ProgramResource(part);
          LzmaAloneHeader header;
          if (!resource || !ParseLzmaAloneHeader(static_cast<const std::uint8_t*>(resource->data), resource->size,
                                                 &header)) {
            continue;
          }
          std::error_code error;
          for (int wait = 0; wait < 500 && fs::file_size(P(PackagePath(part)), error) != header.uncompressed_size;
               ++wait) {
            ::Sleep(10);
          }
        }
        for (const char* name : {"setupdir.ezpi", "setupdir.ezps", "windir.ezpi", "windir.ezps"}) {
          std::ofstream(P(temp_folder()) / name, std::ios::binary | std::ios::trunc) << "planted";
        }
        swapped = true;
      }
      RecordingWizard::AppendStatus(text);
    }
    bool swapped = false;
  };
  SwappingWizard wizard(false, false, TempFolder());
  InstallOutcome outcome = RunInstallSequence(wizard);
  EXPECT_EQ(wizard.events(), Concat({kStartInteractive, kChecks, kSampleDeployment, kTail}));
  EXPECT_FALSE(outcome.damagedPackage);
  EXPECT_EQ(ReadText(P(kInstall) / "readme.txt"), ReadText(SamplePayload("setupdir/readme.txt")));
}

#elif defined(VANTOR_TEST_PACKAGES_EMPTY)

TEST(InstallSequence, EmptyPackagesGoFromZeroStraightTo51) {
  RecordingWizard wizard(false, false, TempFolder());
  InstallOutcome outcome = RunInstallSequence(wizard);
  EXPECT_EQ(wizard.events(), Concat({kStartInteractive, kChecks, kTail}));
  ExpectFinished(outcome);
  EXPECT_FALSE(outcome.damagedPackage);
}

#elif defined(VANTOR_TEST_PACKAGES_NO129)

TEST(InstallSequence, MissingIndexResourceShowsCodes0And4AndGoesOn) {
  RecordingWizard wizard(false, false, TempFolder());
  InstallOutcome outcome = RunInstallSequence(wizard);
  std::vector<std::string> expected = {"notice:show", "message:(program):安装程序被损坏,请重新下载!\nCode=0",
                                       "message:(program):安装程序被损坏,请重新下载!\nCode=4", "notice:close",
                                       "hide", "show"};
  // Only the windir package is left: its one entry is the whole progress.
  expected = Concat({expected, kChecks, {"status:" + kSystem + "ZevaKeyCfg.ini", "progress:50"}, kTail});
  EXPECT_EQ(wizard.events(), expected);
  ExpectFinished(outcome);
  EXPECT_TRUE(outcome.damagedPackage);
  std::vector<std::string> installed;
  for (const auto& e : fs::directory_iterator(P(kInstall))) installed.push_back(e.path().filename().string());
  EXPECT_EQ(installed, std::vector<std::string>{"casetup_bk.exe"}) << "nothing deployed but the backup copy";
}

#elif defined(VANTOR_TEST_PACKAGES_NAMES)

TEST(InstallSequence, SharedLibraryNameIsPassedOverWithoutAWord) {
  // Both targets are read-only files with other content: neither can be written.
  for (const char* file : {"lib/Winscard.dll", "lib2/winscard.dll"}) MakeReadOnlyFile(P(kInstall) / P(file), "old");
  RecordingWizard wizard(false, false, TempFolder());
  wizard.answers = {IDYES};
  wizard.stop_after = 100;  // an endless retry would fail here instead of hanging
  InstallOutcome outcome = RunInstallSequence(wizard);
  // In byte order "\lib2\..." comes before "\lib\..." ('2' is 0x32, '\' 0x5C), and both before
  // "\乗\..." (0x81 0x5C).
  std::vector<std::string> deployment = {
      "message:错误:无法写入文件，是否忽略？\n" + kInstall + "lib2\\winscard.dll",
      "status:" + kInstall + "lib2\\winscard.dll", "progress:16",
      "status:" + kInstall + "lib\\Winscard.dll", "progress:33",
      "status:" + kInstall + "乗\\x.dll", "progress:50"};
  EXPECT_EQ(wizard.events(), Concat({kStartInteractive, kChecks, deployment, kTail}));
  EXPECT_TRUE(outcome.abandonedFile);
}

// Nobody answers for a file that cannot be written for a reason other than another program's hold
// (here it is read-only): it is tried a few times more, then given up, never put off to a restart.
TEST(InstallSequence, AFileNobodyCanAnswerForIsTriedAgainThenAbandoned) {
  MakeReadOnlyFile(P(kInstall) / P("乗/x.dll"), "old");
  RecordingWizard wizard(true, false, TempFolder());
  wizard.answers = {RecordingWizard::kNobodyAnswers};
  wizard.stop_after = 100;
  InstallOutcome outcome = RunInstallSequence(wizard);
  EXPECT_EQ(std::count(wizard.questions.begin(), wizard.questions.end(), Question::kRetryOrIgnore), 1)
      << "asked once, then handled without a person";
  EXPECT_TRUE(outcome.abandonedFile);
  EXPECT_FALSE(outcome.restartNeeded) << "a read-only file is not replaced at the next start";
  EXPECT_EQ(ReadText(P(kInstall) / P("乗/x.dll")), "old");
}

TEST(InstallSequence, FolderWhoseNameEndsInA5CByteIsCreatedAndFilled) {
  // "乗" is 0x81 0x5C in code page 936: its second byte is not a separator.
  RecordingWizard wizard(true, false, TempFolder());
  wizard.stop_after = 100;
  InstallOutcome outcome = RunInstallSequence(wizard);
  ExpectFinished(outcome);
  EXPECT_FALSE(outcome.abandonedFile);
  EXPECT_EQ(ReadText(P(kInstall) / P("乗/x.dll")), "library in a folder named with a 0x5C trail byte\n");
}

#elif defined(VANTOR_TEST_PACKAGES_HELD)

const fs::path kCertHelper = TreePath(VANTOR_CERT_HELPER_EXE);
const fs::path kZevaCoreV1 = TreePath(VANTOR_ZEVA_CORE_V1_DLL);
const fs::path kZevaCoreV2 = TreePath(VANTOR_ZEVA_CORE_V2_DLL);

// The suite's CertHelper.exe, started from the install folder, keeps the install folder's
// ZevaCore.dll loaded: here an older one (other content than the package's).
robot::Process HoldAnOlderCoreLibrary(bool read_only) {
  fs::create_directories(P(kInstall));
  fs::copy_file(kCertHelper, P(kInstall) / "CertHelper.exe", fs::copy_options::overwrite_existing);
  fs::copy_file(kZevaCoreV2, P(kInstall) / "ZevaCore.dll", fs::copy_options::overwrite_existing);
  if (read_only) {
    SetReadOnly(P(kInstall) / "ZevaCore.dll", true);
  }
  robot::Process helper = robot::Process::Start((P(kInstall) / "CertHelper.exe").wstring(), L"");
  EXPECT_NE(robot::FindTopWindow(L"CertHelper", helper.id(), 10000), nullptr) << "the stand-in did not come up";
  return helper;
}

std::vector<std::string> EventsStartingWith(const std::vector<std::string>& events, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& e : events) {
    if (e.compare(0, prefix.size(), prefix) == 0) found.push_back(e);
  }
  return found;
}

bool SamePath(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

TEST(InstallSequence, SilentUpdateOverAHeldLibraryOffersToWaitThenClosesTheHolder) {
  robot::Process helper = HoldAnOlderCoreLibrary(false);
  RecordingWizard wizard(true, true, TempFolder());
  // The person lets the update go on and presses "自动关闭".
  wizard.on_close_programs = [&helper](const ProcessList&) { helper.Kill(0); };
  InstallOutcome outcome = RunInstallSequence(wizard);
  std::vector<std::string> events = wizard.events();
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 4),
            (std::vector<std::string>{"hide", "deferral", "status:检查安装目录...", "hide"}));
  EXPECT_TRUE(SamePath(events[4], "close:" + kInstall + "CertHelper.exe")) << events[4];
  ExpectFinished(outcome);
  EXPECT_FALSE(outcome.abandonedFile);
  EXPECT_EQ(ReadText(P(kInstall) / "ZevaCore.dll"), ReadText(kZevaCoreV1)) << "the package's library replaced the older one";
}

TEST(InstallSequence, HolderThatSurvivesTheCloseDialogLeadsToTheQuestion) {
  // The library cannot be replaced, and its holder outlives the dialog (as one that may not be
  // ended would): the dialog is shown once, then the file goes to the question.
  robot::Process helper = HoldAnOlderCoreLibrary(true);
  RecordingWizard wizard(false, false, TempFolder());
  wizard.answers = {IDYES};
  wizard.stop_after = 300;  // a dialog shown again and again ends the test here instead of hanging it
  InstallOutcome outcome = RunInstallSequence(wizard);
  std::vector<std::string> events = wizard.events();
  std::vector<std::string> closes = EventsStartingWith(events, "close:");
  ASSERT_EQ(closes.size(), 1u) << "the close dialog once";
  EXPECT_TRUE(SamePath(closes[0], "close:" + kInstall + "CertHelper.exe")) << closes[0];
  EXPECT_EQ(EventsStartingWith(events, "message:"),
            std::vector<std::string>{"message:错误:无法写入文件，是否忽略？\n" + kInstall + "ZevaCore.dll"});
  ExpectFinished(outcome);
  EXPECT_TRUE(outcome.abandonedFile);
  EXPECT_TRUE(helper.Running());
  SetReadOnly(P(kInstall) / "ZevaCore.dll", false);
}

TEST(InstallSequence, DriverMaintenanceFailureIsToldThroughTheWizard) {
  // The key maker's library refuses the Minghua package: its message comes through the wizard, in
  // the Watchdata step, and the makers' steps still run.
  ::SetEnvironmentVariableW(L"VANTOR_WDSETUP_FAIL", L"minghuaDriver");
  RecordingWizard wizard(false, false, TempFolder());
  InstallOutcome outcome = RunInstallSequence(wizard);
  ::SetEnvironmentVariableW(L"VANTOR_WDSETUP_FAIL", nullptr);
  ExpectFinished(outcome);
  std::vector<std::string> events = wizard.events();
  auto from = std::find(events.begin(), events.end(), "progress:51");
  auto to = std::find(events.begin(), events.end(), "progress:97");
  ASSERT_TRUE(from != events.end() && to != events.end());
  EXPECT_EQ(std::vector<std::string>(from + 1, to + 1),
            (std::vector<std::string>{"status:安装握奇驱动...",
                                      "message:Zeva数字证书客户端软件检测和修复程序:明华驱动程序预安装失败！",
                                      "progress:70", "status:安装飞天驱动...", "progress:80", "status:安装恒宝驱动...",
                                      "progress:85", "status:安装明华驱动...", "progress:90", "status:安装中钞驱动...",
                                      "progress:97"}));
}

#else
#error "VANTOR_TEST_PACKAGES_* not set"
#endif

}  // namespace
