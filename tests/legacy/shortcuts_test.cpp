// The suite's shortcuts under Wine: the link files in the common desktop and Start-menu folders,
// read back through the shell's own link object.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "legacy/shortcuts.h"
#include "test_support.h"
#include "win32/owners.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// What a link file starts and where.
struct LinkSettings {
  std::wstring target;
  std::wstring workingDirectory;
};

std::optional<LinkSettings> ReadLink(const fs::path& link) {
  win32::ComInit com;
  win32::ComPtr<IShellLinkW> shell;
  win32::ComPtr<IPersistFile> file;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, shell.put_void())) ||
      FAILED(shell->QueryInterface(IID_IPersistFile, file.put_void())) ||
      FAILED(file->Load(link.wstring().c_str(), STGM_READ))) {
    return std::nullopt;
  }
  wchar_t target[MAX_PATH] = {}, folder[MAX_PATH] = {};
  if (FAILED(shell->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) ||
      FAILED(shell->GetWorkingDirectory(folder, MAX_PATH))) {
    return std::nullopt;
  }
  return LinkSettings{target, folder};
}

fs::path CommonFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  EXPECT_TRUE(::SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE)) << csidl;
  return path;
}

// The .lnk files of a folder by name; none when it does not exist.
std::set<std::wstring> LinksIn(const fs::path& folder) {
  std::set<std::wstring> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().extension() == L".lnk") names.insert(entry.path().filename().wstring());
  }
  return names;
}

// The target that a suffix gives in the install folder (narrow, as the caller gives it). The shell
// keeps a target as a full path, so a doubled separator comes back single.
fs::path TargetIn(const std::string& installFolder, const wchar_t* suffix) {
  return fs::path(P(installFolder).wstring() + suffix).lexically_normal();
}

class Shortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = CommonFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
    menu_ = CommonFolder(CSIDL_COMMON_PROGRAMS) / L"ZEVA";
    Clear();
  }
  void TearDown() override { Clear(); }

  void Clear() {
    for (const std::wstring& name : LinksIn(desktop_)) fs::remove(desktop_ / name);
    std::error_code ec;
    fs::remove_all(menu_, ec);
  }

  // Expects exactly the links `names` (with their targets) in folder.
  void ExpectLinks(const fs::path& folder, const std::string& installFolder,
                   std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> names) {
    std::set<std::wstring> expected;
    for (const auto& [name, suffix] : names) {
      expected.insert(name);
      std::optional<LinkSettings> link = ReadLink(folder / name);
      ASSERT_TRUE(link.has_value()) << (folder / name);
      EXPECT_EQ(fs::path(link->target).lexically_normal(), TargetIn(installFolder, suffix))
          << (folder / name);
      // The program's own folder exactly as the caller gave it, separator and all.
      EXPECT_EQ(link->workingDirectory, P(installFolder).wstring()) << (folder / name);
    }
    EXPECT_EQ(LinksIn(folder), expected) << folder;
  }

  void ExpectStartMenu(const std::string& installFolder) {
    ExpectLinks(menu_, installFolder,
                {{L"数字证书客户端软件.lnk", L"\\VantorShell.exe"},
                 {L"证书助手.lnk", L"\\ZAVezaza.exe"},
                 {L"卸载数字证书客户端软件.lnk", L"\\uninstall.exe"}});
  }
  void ExpectDesktop(const std::string& installFolder) {
    ExpectLinks(desktop_, installFolder,
                {{L"数字证书客户端软件.lnk", L"\\VantorShell.exe"},
                 {L"证书助手.lnk", L"\\ZAVezaza.exe"},
                 {L"数字证书应用快速通道.lnk", L"\\Marrowby.exe"}});
  }

  fs::path desktop_, menu_;
};

TEST_F(Shortcuts, StartMenuAlwaysAndTheDesktopOnRequest) {
  // The programs are not there: their links are made all the same.
  TempDir install;
  const std::string folder = N(install.path() / P("数字证书"));
  wchar_t before[MAX_PATH] = {}, after[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, before);
  struct Case {
    bool onDesktop;
    std::string installFolder;
  } cases[] = {{true, folder}, {false, folder}, {true, folder + "\\"}, {false, folder + "\\"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installFolder + (c.onDesktop ? " with desktop" : " without desktop"));
    Clear();
    CreateShortcuts(c.installFolder, c.onDesktop);
    ExpectStartMenu(c.installFolder);
    if (c.onDesktop) {
      ExpectDesktop(c.installFolder);
    } else {
      EXPECT_TRUE(LinksIn(desktop_).empty());
    }
    ::GetCurrentDirectoryW(MAX_PATH, after);
    EXPECT_STREQ(after, before) << "the current directory stays";
  }
}

TEST_F(Shortcuts, SecondRunRewritesTheLinksAndKeepsTheFolder) {
  TempDir first, second;
  CreateShortcuts(N(first.path()), true);
  WriteBytes(menu_ / L"readme.txt", BytesOf("kept"));
  CreateShortcuts(N(second.path()), true);
  ExpectDesktop(N(second.path()));
  ExpectStartMenu(N(second.path()));
  EXPECT_EQ(ReadText(menu_ / L"readme.txt"), "kept");
}

TEST_F(Shortcuts, InstallFolderTooLongForATargetMakesNoCutLink) {
  // A target fits a 260-byte path buffer with its NUL up to 259 bytes. After a folder of 245 bytes
  // "\VantorShell.exe" gives 261, "\ZAVezaza.exe" and "\Marrowby.exe" 258, "\uninstall.exe" 259.
  const std::string base = N(fs::temp_directory_path()) + "\\";
  ASSERT_LT(base.size(), 245u);
  const std::string folder = base + std::string(245 - base.size(), 'a');
  CreateShortcuts(folder, true);
  ExpectLinks(desktop_, folder, {{L"证书助手.lnk", L"\\ZAVezaza.exe"}, {L"数字证书应用快速通道.lnk", L"\\Marrowby.exe"}});
  ExpectLinks(menu_, folder, {{L"证书助手.lnk", L"\\ZAVezaza.exe"}, {L"卸载数字证书客户端软件.lnk", L"\\uninstall.exe"}});

  Clear();
  CreateShortcuts(base + std::string(400, 'b'), true);
  EXPECT_TRUE(LinksIn(desktop_).empty());
  EXPECT_TRUE(LinksIn(menu_).empty());
}

// A system of the test's making, which may lack the common desktop or programs folder: what is made
// and what the shell is told.
class RecordingDesk : public ShortcutDesk {
 public:
  RecordingDesk(bool hasDesktop, bool hasPrograms) : hasDesktop_(hasDesktop), hasPrograms_(hasPrograms) {}
  std::optional<std::string> CommonFolder(int csidl) override {
    if (csidl == CSIDL_COMMON_DESKTOPDIRECTORY && hasDesktop_) return std::string("D:\\Desktop\\");
    if (csidl == CSIDL_COMMON_PROGRAMS && hasPrograms_) return std::string("D:\\Programs\\");
    return std::nullopt;
  }
  void MakeFolder(const std::string& path) override { folders.push_back(path); }
  SystemResult MakeLink(const std::string& linkPath, const std::string&) override {
    links.push_back(linkPath);
    return SystemResult::Done();
  }
  void Notify(const std::string& linkPath) override { notified.push_back(linkPath); }
  void RemoveLink(const std::string& linkPath) override { removed.push_back(linkPath); }

  std::vector<std::string> folders, links, notified, removed;

 private:
  bool hasDesktop_, hasPrograms_;
};

// Each group made is announced by its last link, also where the system lacks its folder.
TEST(CreateShortcuts, AnnouncesEachGroupAlsoWithoutItsFolder) {
  const std::string lastOnDesktop = "数字证书应用快速通道.lnk";
  const std::string lastInMenu = "卸载数字证书客户端软件.lnk";
  struct Case {
    const char* what;
    bool onDesktop, hasDesktop, hasPrograms;
    std::size_t links;
    std::vector<std::string> notified;
  } cases[] = {
      {"both folders", true, true, true, 6, {"D:\\Desktop\\" + lastOnDesktop, "D:\\Programs\\ZEVA\\" + lastInMenu}},
      {"no desktop asked for", false, true, true, 3, {"D:\\Programs\\ZEVA\\" + lastInMenu}},
      {"no programs folder", true, true, false, 3, {"D:\\Desktop\\" + lastOnDesktop, "\\ZEVA\\" + lastInMenu}},
      {"no desktop folder", true, false, true, 3, {"\\" + lastOnDesktop, "D:\\Programs\\ZEVA\\" + lastInMenu}},
      {"neither folder", false, false, false, 0, {"\\ZEVA\\" + lastInMenu}},
  };
  for (const Case& c : cases) {
    RecordingDesk desk(c.hasDesktop, c.hasPrograms);
    CreateShortcuts(desk, "C:\\Vantor\\", c.onDesktop);
    EXPECT_EQ(desk.links.size(), c.links) << c.what;
    EXPECT_EQ(desk.notified, c.notified) << c.what;
    EXPECT_EQ(desk.folders, c.hasPrograms ? std::vector<std::string>{"D:\\Programs\\ZEVA"} : std::vector<std::string>{})
        << c.what;
  }
}

TEST(CreateShellLink, DoneOnlyForALinkThatWasSaved) {
  TempDir dir;
  const std::string folder = N(dir.path());
  const std::string longName = folder + "\\" + std::string(259 - folder.size() - 1, 'x');  // 259 bytes
  const char* const kDoesNotFit = "the link's path or its target does not fit a path buffer";
  struct Case {
    const char* what;
    std::string link;
    std::string target;
    const char* failed;             // what CreateShellLink names; nullptr when the link is saved
    std::wstring workingDirectory;  // when saved
  } cases[] = {
      // The second byte of 誠 in code page 936 is a backslash: the folder still ends before the name.
      {"double-byte name", folder + "\\程序.lnk", folder + "\\誠.exe", nullptr, dir.path().wstring()},
      {"folder of the link missing", folder + "\\missing\\a.lnk", folder + "\\a.exe", "IPersistFile::Save", L""},
      {"link path of 259 bytes", longName, folder + "\\a.exe", nullptr, dir.path().wstring()},
      {"link path of 260 bytes", longName + "y", folder + "\\a.exe", kDoesNotFit, L""},
      {"target of 260 bytes", folder + "\\long.lnk", longName + "y", kDoesNotFit, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SystemResult made = CreateShellLink(c.link, c.target);
    EXPECT_STREQ(made.what(), c.failed ? c.failed : "");
    EXPECT_EQ(fs::exists(P(c.link)), c.failed == nullptr);
    if (c.failed) continue;
    std::optional<LinkSettings> link = ReadLink(P(c.link));
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->workingDirectory, c.workingDirectory);
  }
}

}  // namespace
