// Tidying the client's record folder under Wine: what stays, what goes, what is never touched, and
// links, which are never followed.
//
// Wine 8 makes neither junctions (FSCTL_SET_REPARSE_POINT fails with ERROR_NOT_SUPPORTED) nor
// symbolic links (CreateSymbolicLinkW reports success and creates nothing). It does show a Unix
// symbolic link to a folder as a folder with FILE_ATTRIBUTE_REPARSE_POINT, though only by name
// (GetFileAttributes, FindFirstFile; a handle opened on it reaches the target), so the links here are
// Unix links, made with the system's ln, which Wine starts like any program. Wine shows a link to a
// file as the file itself: such links cannot be told apart under Wine and are not tested.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "robot.h"
#include "system/log_folder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::N;
using testing_support::P;

// The attributes the tidy-up sets or clears; Wine adds FILE_ATTRIBUTE_ARCHIVE to every file.
constexpr DWORD kShown = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

DWORD Attributes(const fs::path& path) { return GetFileAttributesW(path.c_str()); }

void MakeFile(const fs::path& path, DWORD attributes = 0) {
  testing_support::WriteBytes(path, {'x'});
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL));
}

void MakeFolder(const fs::path& path, DWORD attributes = 0) {
  ASSERT_TRUE(fs::create_directory(path));
  if (attributes) {
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), attributes));
  }
}

std::wstring CurrentFolder() {
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  return folder;
}

class LogFolderTest : public testing::Test {
 protected:
  std::string Documents() const { return N(documents_.path()); }
  testing_support::TempDir documents_;
  const fs::path log_ = documents_.path() / "VantorLog";
};

TEST_F(LogFolderTest, ClearsEverythingButRecordFilesAndHidesTheFolder) {
  struct Entry {
    const char* name;  // code page 936
    bool folder;
    DWORD attributes;
    bool stays;
  } entries[] = {
      {"a.rec", false, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, true},
      {"a.record", false, 0, true},
      {"old.rec.bak", false, FILE_ATTRIBUTE_SYSTEM, true},
      {"记录.rec", false, FILE_ATTRIBUTE_READONLY, true},
      {"乗.rec", false, 0, true},  // a trail byte 0x5C in the name
      {"B.REC", false, 0, false},
      {"rec", false, 0, false},
      {"notes.txt", false, 0, false},
      {"readonly.log", false, FILE_ATTRIBUTE_READONLY, false},
      {"hidden.dat", false, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false},
      {"日志.txt", false, 0, false},
      {"乗.log", false, 0, false},
      {"sub", true, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, true},
      {"old.log", true, FILE_ATTRIBUTE_HIDDEN, true},  // folders stay, whatever their name
  };
  MakeFolder(log_, FILE_ATTRIBUTE_SYSTEM);
  for (const Entry& e : entries) {
    if (e.folder) {
      MakeFolder(log_ / P(e.name), e.attributes);
    } else {
      MakeFile(log_ / P(e.name), e.attributes);
    }
  }
  MakeFile(log_ / "sub" / "inner.txt", FILE_ATTRIBUTE_HIDDEN);
  const std::wstring current = CurrentFolder();

  TidyClientLogFolderIn(Documents());

  EXPECT_EQ(Attributes(log_) & (kShown | FILE_ATTRIBUTE_DIRECTORY),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY));
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    const DWORD attributes = Attributes(log_ / P(e.name));
    if (!e.stays) {
      EXPECT_EQ(attributes, INVALID_FILE_ATTRIBUTES) << "not deleted";
      continue;
    }
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "deleted";
    EXPECT_EQ(attributes & kShown, 0u) << "attributes not cleared";
  }
  EXPECT_EQ(Attributes(log_ / "sub" / "inner.txt") & kShown, static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN))
      << "a sub-folder was entered";
  EXPECT_EQ(CurrentFolder(), current);
}

// Nothing to tidy: nothing is created, and a file of the folder's name is left as it is.
TEST_F(LogFolderTest, WithoutTheFolderNothingHappens) {
  TidyClientLogFolderIn(Documents());
  EXPECT_FALSE(fs::exists(log_));

  MakeFile(log_, FILE_ATTRIBUTE_READONLY);
  TidyClientLogFolderIn(Documents());
  EXPECT_EQ(Attributes(log_) & kShown, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

// The documents folder as the system may give it: with a separator at its end, or ending in a
// character whose trail byte is 0x5C, which is no separator.
TEST_F(LogFolderTest, FindsTheFolderBelowEveryDocumentsSpelling) {
  struct Row {
    const char* folder;  // code page 936
    const char* suffix;
  } rows[] = {{"docs", ""}, {"docs", "\\"}, {"乗", ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.folder) + row.suffix);
    const fs::path documents = documents_.path() / P(row.folder);
    fs::create_directories(documents / "VantorLog");
    MakeFile(documents / "VantorLog" / "x.txt");
    TidyClientLogFolderIn(N(documents) + row.suffix);
    EXPECT_FALSE(fs::exists(documents / "VantorLog" / "x.txt"));
  }
}

// A VantorLog that links to another folder (think of the system folder): nothing there is touched.
TEST_F(LogFolderTest, LeavesAFolderLinkAndWhatItLinksToAlone) {
  const fs::path target = documents_.path() / "elsewhere";
  MakeFolder(target, FILE_ATTRIBUTE_SYSTEM);
  MakeFile(target / "victim.dll", FILE_ATTRIBUTE_READONLY);
  MakeFile(target / "victim.rec", FILE_ATTRIBUTE_HIDDEN);
  MakeFolder(target / "inner", FILE_ATTRIBUTE_HIDDEN);
  robot::FolderLink link;
  ASSERT_TRUE(link.Make(log_, target));
  const std::vector<fs::path> watched = {log_, target, target / "victim.dll", target / "victim.rec", target / "inner"};
  std::vector<DWORD> before;
  for (const fs::path& path : watched) before.push_back(Attributes(path));

  TidyClientLogFolderIn(Documents());

  for (std::size_t i = 0; i < watched.size(); ++i) {
    EXPECT_EQ(Attributes(watched[i]), before[i]) << watched[i].string();
  }
}

// Links inside the folder are neither followed nor changed, while the rest is tidied.
TEST_F(LogFolderTest, LeavesLinksInsideTheFolderAlone) {
  const fs::path outside = documents_.path() / "outside";
  MakeFolder(outside, FILE_ATTRIBUTE_HIDDEN);
  MakeFile(outside / "victim.txt", FILE_ATTRIBUTE_READONLY);
  MakeFolder(log_);
  robot::FolderLink link;
  ASSERT_TRUE(link.Make(log_ / "linked", outside));
  MakeFile(log_ / "x.txt");

  TidyClientLogFolderIn(Documents());

  EXPECT_FALSE(fs::exists(log_ / "x.txt")) << "the folder was not tidied";
  EXPECT_NE(Attributes(log_ / "linked") & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(Attributes(outside) & kShown, static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN)) << "changed through the link";
  EXPECT_EQ(Attributes(outside / "victim.txt") & kShown, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

// A file of the folder that has another name elsewhere (a hard link a program of the person made to a
// file it cannot change itself) is passed over: clearing its attributes or deleting it would reach
// that other name too.
TEST_F(LogFolderTest, PassesOverFilesWithOtherNames) {
  const fs::path outside = documents_.path() / "protected.dll";
  MakeFile(outside, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  MakeFolder(log_);
  ASSERT_TRUE(CreateHardLinkW((log_ / "planted.txt").c_str(), outside.c_str(), nullptr));
  ASSERT_TRUE(CreateHardLinkW((log_ / "planted.rec").c_str(), outside.c_str(), nullptr));
  MakeFile(log_ / "x.txt");

  TidyClientLogFolderIn(Documents());

  EXPECT_FALSE(fs::exists(log_ / "x.txt")) << "the folder was not tidied";
  EXPECT_TRUE(fs::exists(log_ / "planted.txt")) << "deleted";
  EXPECT_EQ(Attributes(outside) & kShown, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN))
      << "changed through another name";
}

// While held, the folder can be neither renamed nor removed, so it cannot be swapped for a link.
TEST_F(LogFolderTest, HeldFolderCannotBeRenamedOrRemoved) {
  MakeFolder(log_);
  const fs::path moved = documents_.path() / "moved";
  win32::UniqueFile held = HoldFolderForTidy(N(log_));
  ASSERT_TRUE(held);
  EXPECT_FALSE(MoveFileW(log_.c_str(), moved.c_str()));
  EXPECT_FALSE(RemoveDirectoryW(log_.c_str()));
  held.reset();
  EXPECT_TRUE(MoveFileW(log_.c_str(), moved.c_str())) << "the folder could not be renamed even when free";
}

TEST_F(LogFolderTest, HoldsOnlyPlainFolders) {
  MakeFile(documents_.path() / "file");
  MakeFolder(documents_.path() / "target");
  robot::FolderLink link;
  ASSERT_TRUE(link.Make(documents_.path() / "link", documents_.path() / "target"));
  for (const char* name : {"missing", "file", "link"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(HoldFolderForTidy(N(documents_.path() / name)));
  }
  EXPECT_TRUE(HoldFolderForTidy(N(documents_.path() / "target")));
}

// The installer's call tidies the record folder in the user's documents folder.
TEST(TidyClientLogFolder, TidiesTheFolderInTheUsersDocuments) {
  char documents[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, 0, documents), S_OK);
  const fs::path log = P(documents) / "VantorLog";
  ASSERT_TRUE(fs::create_directories(log));
  MakeFile(log / "x.txt");
  MakeFile(log / "y.rec");
  TidyClientLogFolder();
  EXPECT_FALSE(fs::exists(log / "x.txt"));
  EXPECT_TRUE(fs::exists(log / "y.rec"));
  EXPECT_EQ(Attributes(log) & kShown, static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
}

}  // namespace
