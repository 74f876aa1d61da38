// Private folders under Wine: made with an access list of their own and held against renaming,
// never made where something already is, and removed whole without following a link out of them.
#include <windows.h>


#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "robot.h"
#include "journal.h"
#include "test_support.h"
#include "win32/owners.h"
#include "win32/private_folder.h"

namespace {

using namespace testing_support;

TEST(PrivateFolder, OnlySystemAndAdministratorsMayUseIt) {
  TempDir parent;
  std::optional<win32::PrivateFolder> folder = win32::MakePrivateFolder(N(parent.path()));
  ASSERT_TRUE(folder);
  const fs::path made = fs::path(folder->path).parent_path();
  EXPECT_EQ(made.parent_path(), parent.path());
  EXPECT_TRUE(win32::IsPrivateFolderName(made.filename().string())) << folder->path;
  EXPECT_EQ(folder->path.back(), '\\');
  // Wine keeps an access list as the Linux permissions of the folder: SYSTEM, Administrators and
  // the Wine user (who is both under Wine), nothing for Everyone. A folder made plainly beside it
  // lets Everyone read.
  const std::string access = robot::AccessListOf(made);
  EXPECT_EQ(access.find(";WD)"), std::string::npos) << access;
  EXPECT_NE(access.find(";SY)"), std::string::npos) << access;
  fs::create_directory(parent.path() / "plain");
  EXPECT_NE(robot::AccessListOf(parent.path() / "plain").find(";WD)"), std::string::npos) << "the comparison shows something";
}

TEST(PrivateFolder, IsHeldAgainstRenamingUntilLetGo) {
  TempDir parent;
  std::optional<win32::PrivateFolder> folder = win32::MakePrivateFolder(N(parent.path()));
  ASSERT_TRUE(folder);
  const fs::path made = fs::path(folder->path).parent_path();
  EXPECT_FALSE(::MoveFileW(made.wstring().c_str(), (parent.path() / "elsewhere").wstring().c_str()));
  folder->hold.reset();
  EXPECT_TRUE(::MoveFileW(made.wstring().c_str(), (parent.path() / "elsewhere").wstring().c_str()));
}

TEST(PrivateFolder, IsNeverMadeWhereSomethingIs) {
  TempDir parent;
  struct {
    const char* what;
    void (*plant)(const fs::path& at);
  } cases[] = {
      {"a folder", [](const fs::path& at) {
         fs::create_directory(at);
         WriteBytes(at / "planted.dll", BytesOf("planted"));
       }},
      {"a file", [](const fs::path& at) { WriteBytes(at, BytesOf("planted")); }},
  };
  const fs::path at = parent.path() / (std::string(win32::kPrivateFolderPrefix) + "0badf00d");
  for (const auto& c : cases) {
    std::error_code ec;
    fs::remove_all(at, ec);
    c.plant(at);
    EXPECT_FALSE(win32::CreatePrivateFolderAt(N(at))) << c.what;
    EXPECT_NE(::GetFileAttributesW(at.wstring().c_str()), INVALID_FILE_ATTRIBUTES) << c.what << ": it stays";
  }
  std::error_code ec;
  fs::remove_all(at, ec);
  fs::create_directory(parent.path() / "target");
  robot::FolderLink link;
  ASSERT_TRUE(link.Make(at, parent.path() / "target"));
  EXPECT_FALSE(win32::CreatePrivateFolderAt(N(at))) << "a link to a folder";
  EXPECT_TRUE(fs::is_empty(parent.path() / "target"));
}

TEST(PrivateFolder, NamesOfPrivateFolders) {
  struct {
    const char* name;
    bool ours;
  } cases[] = {{"VantorSetup-0123abcd", true}, {"VantorSetup-0123ABCD", false}, {"VantorSetup-0123abc", false},
               {"VantorSetup-0123abcde", false}, {"VantorSetup.exe", false}, {"Vantor", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(win32::IsPrivateFolderName(c.name), c.ours) << c.name;
}

TEST(RemoveFolderTree, RemovesEverythingButFollowsNoLink) {
  TempDir parent;
  const fs::path victim = parent.path() / "victim";
  fs::create_directories(victim / "inner");
  WriteBytes(victim / "keep.dll", BytesOf("not ours"));
  WriteBytes(victim / "inner" / "keep.txt", BytesOf("not ours"));

  const fs::path tree = parent.path() / "tree";
  fs::create_directories(tree / "a" / "b");
  WriteBytes(tree / "a" / "b" / "deep.bin", BytesOf("x"));
  WriteBytes(tree / "read-only.exe", BytesOf("x"));
  SetReadOnly(tree / "read-only.exe", true);
  // Names the program's own text has no form for are removed as well.
  fs::create_directories(tree / L"\xD55C\xAE00");
  WriteBytes(tree / L"\xD55C\xAE00" / L"\xD834\xDD1E.dll", BytesOf("x"));
  // A junction's stand-in (links to files cannot be shown under Wine).
  robot::FolderLink link;
  ASSERT_TRUE(link.Make(tree / "a" / "link-to-folder", victim));

  win32::FolderRemoval removal = win32::RemoveFolderTree(N(tree) + "\\");
  EXPECT_EQ(removal.failed, 0);
  // Windows removes a junction with its folder; Wine cannot remove a Linux link that way, so the
  // link and the folders that hold it wait for the next start there.
  EXPECT_LE(removal.scheduled, 3);
  EXPECT_FALSE(fs::exists(tree / "read-only.exe"));
  EXPECT_FALSE(fs::exists(tree / "a" / "b"));
  EXPECT_FALSE(fs::exists(tree / L"\xD55C\xAE00"));
  EXPECT_EQ(ReadText(victim / "keep.dll"), "not ours");
  EXPECT_EQ(ReadText(victim / "inner" / "keep.txt"), "not ours");
}

TEST(RemoveFolderTree, WhatIsInUseIsLeftForTheNextStart) {
  TempDir parent;
  const fs::path tree = parent.path() / "tree";
  fs::create_directories(tree);
  WriteBytes(tree / "running.exe", BytesOf("x"));
  WriteBytes(tree / "done.txt", BytesOf("x"));
  {
    win32::UniqueFile inUse(::CreateFileW((tree / "running.exe").wstring().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(inUse);
    win32::FolderRemoval removal = win32::RemoveFolderTree(N(tree));
    EXPECT_EQ(removal.removed, 1);
    EXPECT_EQ(removal.scheduled, 2) << "the file, then its folder";
    EXPECT_FALSE(fs::exists(tree / "done.txt"));
  }
  // Windows removes them, in this order, when it next starts.
  const std::vector<fs::path> pending = robot::PendingRemovals();
  auto file = std::find(pending.begin(), pending.end(), tree / "running.exe");
  auto folder = std::find(pending.begin(), pending.end(), tree);
  ASSERT_NE(file, pending.end());
  ASSERT_NE(folder, pending.end());
  EXPECT_LT(file, folder);
}

// The bootstrap makes the folder and holds it; the setup program it starts there holds it too,
// empties it when it ends (its own running file stays), and the bootstrap removes the rest through its
// hold. Nothing is left for the next start.
TEST(RemovePrivateFolder, EmptiedByTheProgramItStartedThenRemovedByItsMaker) {
  TempDir parent;
  std::optional<win32::PrivateFolder> made = win32::MakePrivateFolder(N(parent.path()));
  ASSERT_TRUE(made);
  const fs::path folder = fs::path(made->path).parent_path();
  win32::UniqueFile adopted = win32::HoldFolder(N(folder));
  ASSERT_TRUE(adopted) << "the maker's hold keeps the program it started from holding the folder";
  fs::create_directories(folder / "nsu" / "deeper");
  WriteBytes(folder / "nsu" / "deeper" / "Au_.exe", BytesOf("x"));
  WriteBytes(folder / "setupdir.ezpi", BytesOf("x"));
  WriteBytes(folder / "VantorSetup.exe", BytesOf("x"));
  {
    win32::UniqueFile running(::CreateFileW((folder / "VantorSetup.exe").wstring().c_str(), GENERIC_READ,
                                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(running);
    const win32::FolderRemoval emptied = win32::EmptyHeldFolder(adopted.get(), N(folder));
    EXPECT_EQ(emptied.removed, 4);
    EXPECT_EQ(emptied.failed, 1) << "its own running file";
    EXPECT_EQ(emptied.scheduled, 0);
    EXPECT_TRUE(fs::exists(folder / "VantorSetup.exe"));
    EXPECT_FALSE(fs::exists(folder / "nsu"));
  }
  adopted.reset();
  const win32::FolderRemoval removal = win32::RemovePrivateFolder(*made);
  EXPECT_EQ(removal.removed, 2);
  EXPECT_EQ(removal.scheduled + removal.failed, 0);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(made->hold);
  for (const fs::path& pending : robot::PendingRemovals()) {
    EXPECT_NE(pending.parent_path(), folder) << pending;
    EXPECT_NE(pending, folder);
  }
}

// What Windows is to do at its next start: only removals of the folder and of what it holds are taken
// back, every other entry stays as it was, in its order.
TEST(ForgetRemovalsAtNextStart, TakesBackOnlyTheFoldersOwnRemovals) {
  constexpr wchar_t kKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
  constexpr wchar_t kValue[] = L"PendingFileRenameOperations";
  const std::wstring folder = L"C:\\windows\\Temp\\VantorSetup-0123abcd";
  struct Pair {
    std::wstring from, to;
  };
  const struct {
    const char* what;
    Pair pair;
    bool kept;
  } cases[] = {
      {"another program's removal", {L"\\??\\C:\\Program Files\\Other\\old.dll", L""}, true},
      {"the folder's own file", {L"\\??\\" + folder + L"\\VantorSetup.exe", L""}, false},
      {"a replacement into the folder", {L"\\??\\C:\\x.new", L"!\\??\\" + folder + L"\\x"}, true},
      {"a file in a folder whose name begins alike", {L"\\??\\" + folder + L"0\\x", L""}, true},
      {"a replacement of a file of the folder", {L"\\??\\" + folder + L"\\a", L"!\\??\\C:\\b"}, true},
      {"the folder, named in capitals", {L"\\??\\C:\\WINDOWS\\TEMP\\VANTORSETUP-0123ABCD", L""}, false},
  };
  std::wstring data;
  std::wstring expected;
  for (const auto& c : cases) {
    const std::wstring pair = c.pair.from + L'\0' + c.pair.to + L'\0';
    data += pair;
    if (c.kept) expected += pair;
  }
  data += L'\0';
  expected += L'\0';
  win32::UniqueRegKey key;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(::RegSetValueExW(key.get(), kValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size() * sizeof(wchar_t))),
            ERROR_SUCCESS);

  EXPECT_EQ(win32::ForgetRemovalsAtNextStart(testing_support::Utf8(folder) + "\\"), 2);
  auto read = [&] {
    DWORD size = 0;
    if (::RegQueryValueExW(key.get(), kValue, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return std::wstring();
    std::wstring value(size / sizeof(wchar_t), L'\0');
    ::RegQueryValueExW(key.get(), kValue, nullptr, nullptr, reinterpret_cast<BYTE*>(&value[0]), &size);
    return value;
  };
  EXPECT_EQ(read(), expected);
  EXPECT_EQ(win32::ForgetRemovalsAtNextStart(testing_support::Utf8(folder)), 0) << "nothing more to take back";
  EXPECT_EQ(read(), expected);

  // When only the folder's own entries were there, the value goes.
  const std::wstring own = L"\\??\\" + folder + L"\\VantorSetup.exe" + L'\0' + L'\0' + L"\\??\\" + folder + L'\0' +
                           L'\0' + L'\0';
  ASSERT_EQ(::RegSetValueExW(key.get(), kValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(own.data()),
                             static_cast<DWORD>(own.size() * sizeof(wchar_t))),
            ERROR_SUCCESS);
  EXPECT_EQ(win32::ForgetRemovalsAtNextStart(testing_support::Utf8(folder)), 2);
  EXPECT_EQ(::RegQueryValueExW(key.get(), kValue, nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
}

}  // namespace
