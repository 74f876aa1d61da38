// Writing beside a target and moving the new file into its place.
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include "package/ezp_file.h"
#include "test_support.h"

namespace {

using namespace testing_support;

[[maybe_unused]] bool Replace(const std::string& target, const Bytes& content) {
  EzpFileReplacer replacer;
  return replacer.Begin(target) && replacer.Write(content.data(), content.size()) && replacer.Commit();
}

#ifdef _WIN32

// A folder below base whose path is exactly `length` bytes, made with a "\\?\" path because plain
// calls make no folder longer than 247 bytes.
std::string MakeFolderOfLength(const std::string& base, std::size_t length) {
  std::string folder = base;
  while (length - folder.size() > 61) folder += "\\" + std::string(50, 'd');
  folder += "\\" + std::string(length - folder.size() - 1, 'e');
  fs::create_directories(fs::path(L"\\\\?\\") += P(folder));
  return folder;
}

// Windows's temporary-name call takes no folder above 246 bytes, Wine's none above 247; a target
// of 259 bytes fits in 260 whatever its folder.
TEST(EzpFileReplacer, WritesEveryTargetOfUpTo259Bytes) {
  struct Case {
    const char* what;
    std::size_t folder;
    bool doubled;  // the folder text ends "\\" twice and the name follows a "/"
  } cases[] = {
      {"folder of 247 bytes", 247, false},
      {"folder of 248 bytes", 248, false},
      {"folder of 252 bytes", 252, false},
      {"two separators in a row and a slash", 246, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string folder = MakeFolderOfLength(N(dir.path()), c.folder);
    ASSERT_TRUE(fs::is_directory(fs::path(L"\\\\?\\") += P(folder))) << c.what;
    std::string text = folder;
    if (c.doubled) text.insert(text.rfind('\\'), "\\");
    // 259 UTF-16 units, the most a path buffer of 260 holds: 乗 is one unit (and three UTF-8 bytes).
    std::string name = "乗" + std::string(259 - text.size() - 6, 'n') + ".dll";
    const std::string target = text + (c.doubled ? "/" : "\\") + name;
    ASSERT_EQ(fs::u8path(target).wstring().size(), 259u) << c.what;
    const fs::path real = fs::path(L"\\\\?\\") += P(folder + "\\" + name);

    Bytes first = MakeContent(5000, 1), second = MakeContent(700, 2);
    ASSERT_TRUE(Replace(target, first)) << c.what << ": new target";
    EXPECT_EQ(ReadBytes(real), first) << c.what;
    ASSERT_TRUE(Replace(target, second)) << c.what << ": replacing it";
    EXPECT_EQ(ReadBytes(real), second) << c.what;

    // Read-only targets are still refused.
    SetReadOnly(real, true);
    EXPECT_FALSE(Replace(target, first)) << c.what;
    EXPECT_EQ(ReadBytes(real), second) << c.what;
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(fs::path(L"\\\\?\\") += P(folder))) files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << c.what << ": no side file left behind";
    SetReadOnly(real, false);
  }
}

// A process killed between Begin and Commit leaves its new copy beside the target; the next writer
// in that folder deletes it, but never a copy that is still being written, nor files of other names.
TEST(EzpFileReplacer, AbandonedCopiesGoButOneBeingWrittenStays) {
  TempDir dir;
  WriteBytes(dir / "~ezp1f4-3.tmp", BytesOf("abandoned"));
  WriteBytes(dir / "~ezp-notes.tmp", BytesOf("kept"));
  WriteBytes(dir / "other.tmp", BytesOf("kept"));
  const Bytes first = MakeContent(3000, 3), second = MakeContent(200, 4);
  // Another process's copy, still being written: open, and shared with nobody.
  const fs::path others = dir / "~ezp2a-1.tmp";
  HANDLE held = ::CreateFileW(others.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  EzpFileReplacer writing;
  ASSERT_TRUE(writing.Begin(N(dir / "first.dll")));
  EXPECT_TRUE(fs::exists(others)) << "a copy still being written was deleted";
  ::CloseHandle(held);
  ASSERT_TRUE(fs::remove(others));
  ASSERT_TRUE(writing.Write(first.data(), 1000));
  ASSERT_TRUE(Replace(N(dir / "second.dll"), second));
  ASSERT_TRUE(writing.Write(first.data() + 1000, first.size() - 1000));
  ASSERT_TRUE(writing.Commit());

  EXPECT_EQ(ListFiles(dir.path()), (std::vector<std::string>{"first.dll", "other.tmp", "second.dll", "~ezp-notes.tmp"}));
  EXPECT_EQ(ReadBytes(dir / "first.dll"), first);
  EXPECT_EQ(ReadBytes(dir / "second.dll"), second);
}

#endif

}  // namespace
