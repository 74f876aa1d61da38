// Starting outside programs under Wine, with a probe of the test's own that records its command line
// and current folder (see run_probe.cpp): the folder substitution arrives as written, quotes and all,
// the program runs in the folder, and what does not fit is refused before anything starts.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "robot.h"
#include "system/run_program.h"
#include "test_support.h"

void PrintTo(RunResult result, std::ostream* out) {
  switch (result) {
    case RunResult::kEnded: *out << "ended"; return;
    case RunResult::kStillRunning: *out << "still running"; return;
    case RunResult::kNotStarted: *out << "not started"; return;
    case RunResult::kRefused: *out << "refused"; return;
    case RunResult::kAbsent: *out << "absent"; return;
  }
}

namespace {

namespace fs = std::filesystem;
using testing_support::N;
using testing_support::ReadText;

const fs::path kRunProbe = testing_support::TreePath(VANTOR_RUN_PROBE_EXE);

struct Record {
  std::string commandLine;
  std::string folder;
  DWORD processId = 0;
};

std::optional<Record> ReadRecord(const fs::path& file) {
  if (!fs::exists(file)) return std::nullopt;
  std::istringstream in(ReadText(file));
  Record r;
  std::string id;
  if (!std::getline(in, r.commandLine) || !std::getline(in, r.folder) || !std::getline(in, id)) return std::nullopt;
  r.processId = std::stoul(id);
  return r;
}

// How many UTF-16 units a text of the program takes: what the buffers count.
std::size_t Units(const std::string& text) { return fs::u8path(text).wstring().size(); }

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// How many processes this test program has started so far, ended ones included, and itself: it puts
// itself in a job, which every process it starts joins, and the job counts every process that ever
// joined. 0 when there is no such count.
DWORD ProcessesStartedSoFar() {
  static const HANDLE job = [] {
    HANDLE made = CreateJobObjectW(nullptr, nullptr);
    if (made && !AssignProcessToJobObject(made, GetCurrentProcess())) {
      CloseHandle(made);
      made = nullptr;
    }
    return made;
  }();
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION counts = {};
  if (!job || !QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &counts, sizeof counts, nullptr)) {
    return 0;
  }
  return counts.TotalProcesses;
}

// What a call of RunProgram returned, and how many processes were started while it ran.
//
// A refused program is shown not to have run by that count, taken as the call returns, rather than
// by waiting for a record it might yet write: the count includes processes that have already ended,
// and a start made by the call is in it by then, as RunProgram asks the shell for the process it
// started (to wait for it) and the shell returns only once the process exists. The call that starts
// the program is counted the same way, so a count that missed a start would fail there. Under Wine
// the shell may start helpers beside the program (the desktop's explorer, for one): a start counts
// one or more.
struct CountedRun {
  RunResult result;
  DWORD started;
};

template <typename Call>
CountedRun Counted(Call call) {
  const DWORD before = ProcessesStartedSoFar();
  const RunResult result = call();
  return {result, ProcessesStartedSoFar() - before};
}

// The folder the programs run in: a space and Chinese characters in its name, and the probe in
// it as "probe.exe", so the shell has to find it there as the install sequence's calls expect.
class RunProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_ / "程序 目录";
    fs::create_directory(folder_);
    fs::copy_file(kRunProbe, folder_ / "probe.exe");
    narrow_ = N(folder_);
    record_ = folder_ / "rec.txt";
    ASSERT_GE(ProcessesStartedSoFar(), 1u) << "no count of the processes started";
  }
  testing_support::TempDir dir_;
  fs::path folder_;
  std::string narrow_;
  fs::path record_;
};

TEST_F(RunProgramTest, ParametersArriveAsWrittenAndTheProgramRunsInTheFolder) {
  ASSERT_EQ(RunProgram("probe.exe", "\"%s\\rec.txt\" %d 100% %s", narrow_), RunResult::kEnded);
  std::optional<Record> record = ReadRecord(record_);
  ASSERT_TRUE(record) << "the probe did not run, or RunProgram returned before it ended";
  EXPECT_TRUE(EndsWith(record->commandLine, " \"" + narrow_ + "\\rec.txt\" %d 100% %s")) << record->commandLine;
  EXPECT_EQ(_stricmp(record->folder.c_str(), narrow_.c_str()), 0) << record->folder;
}

// Parameters of 259 UTF-16 units are the largest that start, and arrive whole; one unit more starts
// nothing.
TEST_F(RunProgramTest, ParametersUpToTheBufferStartAndLongerOnesDoNot) {
  const std::string start = "\"" + N(record_) + "\" ";
  for (std::size_t size : {std::size_t(259), std::size_t(260)}) {
    SCOPED_TRACE(size);
    const std::string parameters = start + std::string(size - Units(start), 'x');
    const bool fits = size < kRunTextBuffer;
    const CountedRun run = Counted([&] { return RunProgram(N(kRunProbe), parameters, narrow_); });
    EXPECT_EQ(run.result, fits ? RunResult::kEnded : RunResult::kRefused);
    std::optional<Record> record = ReadRecord(record_);
    if (fits) {
      EXPECT_GE(run.started, 1u);
      ASSERT_TRUE(record);
      EXPECT_TRUE(EndsWith(record->commandLine, " " + parameters)) << record->commandLine;
      fs::remove(record_);
    } else {
      EXPECT_EQ(run.started, 0u) << "a refused program ran";
      EXPECT_FALSE(record);
    }
  }
}

// A folder of 260 UTF-16 units is refused, though it names the probe's folder ("\." steps pad it),
// while one of 259 is used.
TEST_F(RunProgramTest, FoldersUpTo259UnitsAreUsedAndLongerOnesRefused) {
  for (std::size_t size : {std::size_t(259), std::size_t(260)}) {
    SCOPED_TRACE(size);
    std::string padded = narrow_;
    while (Units(padded) < size) padded += size - Units(padded) >= 2 ? "\\." : "\\";
    ASSERT_EQ(Units(padded), size);
    const bool fits = size < kRunTextBuffer;
    const CountedRun run = Counted([&] { return RunProgram(N(kRunProbe), "\"" + N(record_) + "\"", padded); });
    EXPECT_EQ(run.result, fits ? RunResult::kEnded : RunResult::kRefused);
    std::optional<Record> record = ReadRecord(record_);
    if (fits) {
      EXPECT_GE(run.started, 1u);
      ASSERT_TRUE(record);
      EXPECT_EQ(_stricmp(record->folder.c_str(), narrow_.c_str()), 0) << record->folder;
      fs::remove(record_);
    } else {
      EXPECT_EQ(run.started, 0u) << "a refused program ran";
      EXPECT_FALSE(record);
    }
  }
}

TEST_F(RunProgramTest, MissingProgramReturnsAtOnceWithoutABox) {
  for (const std::string& file : {std::string("missing.exe"), narrow_ + "\\missing.exe"}) {
    SCOPED_TRACE(file);
    std::future<RunResult> result = std::async(std::launch::async, [&] { return RunProgram(file, "", narrow_); });
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "RunProgram waited as for a program, or showed a box";
      // Closes a box of the shell, so that the call can return and the test end.
      for (HWND window : robot::TopWindowsOf(GetCurrentProcessId())) robot::Close(window);
    }
    EXPECT_EQ(result.get(), RunResult::kAbsent);
  }
}

// A program missing from its folder is not looked for elsewhere: one of its name in a folder of the
// search path (which any user may have put there) or in the current folder does not run.
TEST_F(RunProgramTest, ProgramIsStartedOnlyFromItsFolder) {
  testing_support::TempDir elsewhere;
  fs::copy_file(kRunProbe, elsewhere.path() / "planted.exe");
  const std::wstring path = _wgetenv(L"PATH") ? _wgetenv(L"PATH") : L"";
  ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", (elsewhere.path().wstring() + L";" + path).c_str()));
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  ASSERT_TRUE(SetCurrentDirectoryW(elsewhere.path().c_str()));
  const CountedRun run = Counted([&] { return RunProgram("planted.exe", "\"%s\\rec.txt\"", narrow_); });
  SetCurrentDirectoryW(current);
  SetEnvironmentVariableW(L"PATH", path.c_str());
  EXPECT_EQ(run.result, RunResult::kAbsent);
  EXPECT_EQ(run.started, 0u) << "a program of another folder ran";
  EXPECT_FALSE(fs::exists(record_));
  // Given its own folder, the same program runs.
  const CountedRun there = Counted([&] { return RunProgram("planted.exe", "\"%s\\rec.txt\"", N(elsewhere.path())); });
  EXPECT_EQ(there.result, RunResult::kEnded);
  EXPECT_GE(there.started, 1u);
  EXPECT_TRUE(fs::exists(elsewhere.path() / "rec.txt"));
}

// A program of Windows is given a file only when the file is there.
TEST_F(RunProgramTest, ProgramForAFileStartsOnlyWhenTheFileIsThere) {
  const std::string probe = narrow_ + "\\probe.exe";
  const CountedRun absent =
      Counted([&] { return RunProgramFor(narrow_ + "\\missing.reg", probe, "\"%s\\rec.txt\"", narrow_); });
  EXPECT_EQ(absent.result, RunResult::kAbsent);
  EXPECT_EQ(absent.started, 0u) << "started for a file that is not there";
  EXPECT_FALSE(fs::exists(record_));
  const CountedRun present = Counted([&] { return RunProgramFor(probe, probe, "\"%s\\rec.txt\"", narrow_); });
  EXPECT_EQ(present.result, RunResult::kEnded);
  EXPECT_GE(present.started, 1u);
  EXPECT_TRUE(fs::exists(record_));
  EXPECT_EQ(RunProgramFor(probe, "", "", narrow_), RunResult::kAbsent) << "no program of Windows of that name";
}

TEST(SystemProgramPath, FindsWindowsProgramsInTheSystemsOwnFolders) {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  // Wine's 64-bit system folder has no regedit.exe; the Windows folder has.
  EXPECT_EQ(_stricmp(SystemProgramPath("regedit.exe").c_str(), N(fs::path(windows) / "regedit.exe").c_str()), 0)
      << SystemProgramPath("regedit.exe");
  EXPECT_EQ(_stricmp(SystemProgramPath("regsvr32.exe").c_str(), N(fs::path(system) / "regsvr32.exe").c_str()), 0)
      << SystemProgramPath("regsvr32.exe");
  EXPECT_EQ(SystemProgramPath("no-such-program.exe"), "");
}

TEST_F(RunProgramTest, ProgramOutlastingTheWaitKeepsRunning) {
  constexpr DWORD kWaitMs = 1500;
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(RunProgram("probe.exe", "\"%s\\rec.txt\" linger", narrow_, kWaitMs), RunResult::kStillRunning);
  const ULONGLONG waited = GetTickCount64() - start;
  EXPECT_GE(waited, kWaitMs);
  EXPECT_LT(waited, kWaitMs + 5000u);

  ASSERT_TRUE(robot::WaitUntil([&] { return ReadRecord(record_).has_value(); }, 10000));
  win32::UniqueHandle probe(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, ReadRecord(record_)->processId));
  ASSERT_TRUE(probe);
  EXPECT_EQ(WaitForSingleObject(probe.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the program was ended";
  TerminateProcess(probe.get(), 0);
}

// The wait a program is given: 15 s. One that ends after 12 s is waited for; one that runs 18 s is
// left running. Each call waits by itself for its own program, so the two run side by side, each
// writing its own record: the test takes the longer of the two waits instead of both.
TEST_F(RunProgramTest, ProgramsAreWaitedForFifteenSeconds) {
  struct Case {
    const char* runs_ms;
    RunResult result;
  } cases[] = {{"12000", RunResult::kEnded}, {"18000", RunResult::kStillRunning}};
  std::vector<std::future<RunResult>> results;
  for (const Case& c : cases) {
    const std::string format = std::string("\"%s\\rec-") + c.runs_ms + ".txt\" " + c.runs_ms;
    results.push_back(std::async(std::launch::async, [this, format] { return RunProgram("probe.exe", format, narrow_); }));
  }
  for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].get(), cases[i].result) << cases[i].runs_ms;
  for (const Case& c : cases) {
    if (c.result != RunResult::kStillRunning) continue;
    const fs::path record = folder_ / (std::string("rec-") + c.runs_ms + ".txt");
    ASSERT_TRUE(robot::WaitUntil([&] { return ReadRecord(record).has_value(); }, 10000));
    win32::UniqueHandle probe(OpenProcess(PROCESS_TERMINATE, FALSE, ReadRecord(record)->processId));
    if (probe) TerminateProcess(probe.get(), 0);
  }
}

}  // namespace
