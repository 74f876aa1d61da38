// An update killed while it replaces files: four hundred small files of a first version are
// installed, the second version is started and ended by TerminateProcess once some of them have
// changed. Every file is then the whole old one or the whole new one, and a new run of the second
// version leaves the very tree an uninterrupted run leaves, with nothing beside it.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include "app/exit_codes.h"
#include "fault_support.h"
#include "test_support.h"

namespace {

using namespace faults;
using testing_support::TreePath;

const fs::path kFirst = TreePath(VANTOR_SETUP_MANY_FILES_EXE);
const fs::path kSecond = TreePath(VANTOR_SETUP_MANY_FILES_V2_EXE);
const fs::path kFirstPayload = TreePath(VANTOR_MANY_FILES_PAYLOAD);
const fs::path kSecondPayload = TreePath(VANTOR_MANY_FILES_V2_PAYLOAD);

void Install(const fs::path& program) {
  robot::Process p = Start(program, L"-s");
  DWORD exit_code = 0;
  std::vector<Box> boxes = RunToTheEnd(p, &exit_code);
  EXPECT_EQ(exit_code, static_cast<DWORD>(kExitFinished)) << program;
  EXPECT_TRUE(boxes.empty()) << program;
}

void Uninstall() {
  std::error_code ec;
  fs::remove_all(InstallFolder(), ec);
  ASSERT_FALSE(ec) << ec.message();
  fs::remove(SystemFolder() / "ZevaTest.ini", ec);
}

// How many files of the install folder hold the second version, told by their size alone (each is
// longer than the first version's), so that a look costs little next to the run it watches.
int ChangedFiles(const Tree& second) {
  int changed = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(InstallFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    auto found = second.find(it->path().lexically_relative(InstallFolder()));
    if (found != second.end() && it->is_regular_file(ec) && it->file_size(ec) == found->second.size()) ++changed;
  }
  return changed;
}

// Whether the install folder's file `name` is the first version's (absent when it had none) or
// exactly `second`.
bool OldOrNew(const fs::path& name, const Tree& first, const Bytes& second) {
  auto now = ReadIfExists(InstallFolder() / name);
  auto old = first.find(name);
  return now == second || (old == first.end() ? !now.has_value() : now == old->second);
}

TEST(InterruptedUpdate, EveryFileIsOldOrNewAndARerunConverges) {
  const Tree first = ReadTree(kFirstPayload / "setupdir");
  const Tree second = ReadTree(kSecondPayload / "setupdir");
  const Bytes first_ini = ReadFileBytes(kFirstPayload / "windir" / "ZevaTest.ini");
  const Bytes second_ini = ReadFileBytes(kSecondPayload / "windir" / "ZevaTest.ini");

  // The tree an uninterrupted update leaves.
  Install(kFirst);
  Install(kSecond);
  const Tree updated = ReadTree(InstallFolder());
  for (const auto& [name, bytes] : second) ASSERT_EQ(updated.at(name), bytes) << name;

  const int total = static_cast<int>(second.size());
  for (int n : {1, total / 4, total / 2}) {
    SCOPED_TRACE("killed after " + std::to_string(n) + " files changed");
    Uninstall();
    Install(kFirst);

    robot::Process p = Start(kSecond, L"-s");
    bool reached = robot::WaitUntil([&] { return !p.Running() || ChangedFiles(second) >= n; }, kLong);
    ASSERT_TRUE(p.Kill());
    ASSERT_TRUE(reached);
    const int changed = ChangedFiles(second);
    EXPECT_GE(changed, n);

    for (const auto& [name, bytes] : second) {
      EXPECT_TRUE(OldOrNew(name, first, bytes)) << name << " is neither the old file nor the new one";
    }
    auto ini = ReadIfExists(SystemFolder() / "ZevaTest.ini");
    EXPECT_TRUE(ini == first_ini || ini == second_ini);

    // The next run completes and leaves what an uninterrupted run leaves, names and bytes.
    Install(kSecond);
    Tree after = ReadTree(InstallFolder());
    EXPECT_EQ(after.size(), updated.size());
    for (const auto& [name, bytes] : updated) {
      auto found = after.find(name);
      EXPECT_TRUE(found != after.end() && found->second == bytes) << name;
    }
    for (const auto& [name, bytes] : after) EXPECT_TRUE(updated.count(name)) << "left beside the files: " << name;
    EXPECT_EQ(ReadIfExists(SystemFolder() / "ZevaTest.ini"), second_ini);
  }
}

// Every thread of process pid, suspended; resumed when the list is destroyed.
class SuspendedProcess {
 public:
  explicit SuspendedProcess(DWORD pid) {
    win32::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot.get(), &entry); more; more = ::Thread32Next(snapshot.get(), &entry)) {
      if (entry.th32OwnerProcessID != pid) continue;
      win32::UniqueHandle thread(::OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID));
      if (thread && ::SuspendThread(thread.get()) != static_cast<DWORD>(-1)) threads_.push_back(std::move(thread));
    }
  }
  ~SuspendedProcess() {
    for (auto& thread : threads_) ::ResumeThread(thread.get());
  }
  bool Any() const { return !threads_.empty(); }

 private:
  std::vector<win32::UniqueHandle> threads_;
};

bool HasSideFile(const fs::path& folder) {
  WIN32_FIND_DATAW found;
  win32::UniqueFindHandle find(::FindFirstFileW((folder / L"~ezp*.tmp").c_str(), &found));
  if (!find) return false;
  do {
    if (IsSideFileName(found.cFileName)) return true;
  } while (::FindNextFileW(find.get(), &found));
  return false;
}

TEST(InterruptedUpdate, KilledWhileAFileIsWrittenLeavesNoTraceAfterTheNextRun) {
  // The run is stopped with every thread suspended while a new copy stands beside its target (the
  // large file's, above all, which takes longest to write), and killed then, so that it certainly
  // dies between writing a file and putting it in place. Should no run be caught at that moment,
  // there is nothing to look at.
  const Tree second = ReadTree(kSecondPayload / "setupdir");
  Install(kFirst);
  const Tree first_tree = ReadTree(InstallFolder());
  bool caught = false;
  for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
    robot::Process p = Start(kSecond, L"-s");
    while (!caught && p.Running()) {
      if (!HasSideFile(InstallFolder())) continue;
      SuspendedProcess stopped(p.id());
      ASSERT_TRUE(stopped.Any());
      if (HasSideFile(InstallFolder())) {
        ASSERT_TRUE(p.Kill());
        caught = true;
      }
    }
    if (!caught) {
      // The run ended first: start again from the first version.
      Uninstall();
      Install(kFirst);
    }
  }
  if (!caught) GTEST_SKIP() << "no run was seen while it wrote a file";
  ASSERT_FALSE(SideFiles(InstallFolder()).empty());
  for (const auto& [name, bytes] : second) EXPECT_TRUE(OldOrNew(name, first_tree, bytes)) << name;

  Install(kSecond);
  EXPECT_EQ(SideFiles(InstallFolder()), std::vector<fs::path>{});
  for (const auto& [name, bytes] : second) EXPECT_EQ(ReadIfExists(InstallFolder() / name), bytes) << name;
}

TEST(InterruptedUpdate, SideFilesOfAKilledWriterAreRemovedByTheNextRun) {
  // What a run killed between creating a file's new copy and putting it in place leaves: the copy,
  // whole or in part, under a name of its own beside the target.
  Install(kFirst);
  const Tree first = ReadTree(InstallFolder());
  const fs::path sub = fs::path(L"组件1");
  ASSERT_TRUE(fs::is_directory(InstallFolder() / sub));
  const std::vector<fs::path> left = {InstallFolder() / "~ezp1f4-3.tmp", InstallFolder() / sub / "~ezp1f4-a0.tmp",
                                      SystemFolder() / "~ezp2b8-1.tmp"};
  for (const fs::path& side : left) testing_support::WriteBytes(side, testing_support::BytesOf("file 00"));
  // Files of other names stay.
  const fs::path own = InstallFolder() / sub / "~ezp-notes.tmp";
  testing_support::WriteBytes(own, testing_support::BytesOf("kept"));

  Install(kSecond);
  for (const fs::path& side : left) EXPECT_FALSE(fs::exists(side)) << side;
  EXPECT_EQ(ReadIfExists(own), testing_support::BytesOf("kept"));
}

}  // namespace
