#include "legacy/shortcuts.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <optional>

#include "system/setup_log.h"
#include "win32/owners.h"

namespace {

constexpr std::size_t kPathBuffer = 260;

enum class Group { kDesktop, kStartMenu };

struct Shortcut {
  Group group;
  const char* linkName;
  const char* targetSuffix;  // follows the install folder as it was given
};

// In the order they are made; the last of each group is the one announced to the shell.
constexpr Shortcut kShortcuts[] = {
    {Group::kDesktop, "数字证书客户端软件.lnk", "\\VantorShell.exe"},
    {Group::kDesktop, "证书助手.lnk", "\\ZAVezaza.exe"},
    {Group::kDesktop, "数字证书应用快速通道.lnk", "\\Marrowby.exe"},
    {Group::kStartMenu, "数字证书客户端软件.lnk", "\\VantorShell.exe"},
    {Group::kStartMenu, "证书助手.lnk", "\\ZAVezaza.exe"},
    {Group::kStartMenu, "卸载数字证书客户端软件.lnk", "\\uninstall.exe"},
};

bool FitsPathBuffer(const std::string& path) { return path.size() < kPathBuffer; }

// Where the last backslash or slash of path is, walking whole double-byte characters so that a
// trail byte equal to '\\' is not taken for one; a separator in the first position does not count.
std::optional<std::size_t> LastSeparator(const std::string& path) {
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < path.size();) {
    if (::IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < path.size()) {
      i += 2;
      continue;
    }
    if (i > 0 && (path[i] == '\\' || path[i] == '/')) last = i;
    ++i;
  }
  return last;
}

// path without its last component; the whole path when it has no separator.
std::string FolderOf(const std::string& path) {
  std::optional<std::size_t> separator = LastSeparator(path);
  return separator ? path.substr(0, *separator) : path;
}

bool EndsWithBackslash(const std::string& path) {
  std::optional<std::size_t> separator = LastSeparator(path);
  return separator && *separator + 1 == path.size() && path.back() == '\\';
}

class SystemShortcutDesk : public ShortcutDesk {
 public:
  std::optional<std::string> CommonFolder(int csidl) override {
    char folder[kPathBuffer] = {};
    if (!::SHGetSpecialFolderPathA(nullptr, folder, csidl, FALSE) || folder[0] == '\0') return std::nullopt;
    std::string path = folder;
    if (!EndsWithBackslash(path)) path += '\\';
    return path;
  }
  // By its full path, so that the current directory stays.
  void MakeFolder(const std::string& path) override { ::CreateDirectoryA(path.c_str(), nullptr); }
  bool MakeLink(const std::string& linkPath, const std::string& target) override {
    return CreateShellLink(linkPath, target);
  }
  void Notify(const std::string& linkPath) override { NotifyShellOfLink(linkPath); }
};

}  // namespace

bool CreateShellLink(const std::string& linkPath, const std::string& target) {
  if (linkPath.empty() || !FitsPathBuffer(linkPath) || !FitsPathBuffer(target)) return false;
  wchar_t wideLinkPath[kPathBuffer] = {};
  if (::MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wideLinkPath, static_cast<int>(kPathBuffer)) == 0) {
    return false;
  }

  // Declared first so that the interfaces are released before COM is left. A thread that is in
  // another apartment already goes on in it.
  win32::ComInit com;
  win32::ComPtr<IShellLinkA> link;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.put_void()))) {
    return false;
  }
  if (FAILED(link->SetPath(target.c_str()))) return false;
  if (FAILED(link->SetWorkingDirectory(FolderOf(target).c_str()))) return false;
  win32::ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.put_void()))) return false;
  return SUCCEEDED(file->Save(wideLinkPath, TRUE));
}

void NotifyShellOfLink(const std::string& path) {
  ::SHChangeNotify(SHCNE_CREATE | SHCNE_INTERRUPT, SHCNF_PATHA | SHCNF_FLUSH, path.c_str(), nullptr);
  const std::string folder = FolderOf(path);
  ::SHChangeNotify(SHCNE_UPDATEDIR | SHCNE_INTERRUPT, SHCNF_PATHA | SHCNF_FLUSH, folder.c_str(), nullptr);
}

void CreateShortcuts(const std::string& installFolder, bool onDesktop) {
  SystemShortcutDesk desk;
  CreateShortcuts(desk, installFolder, onDesktop);
}

void CreateShortcuts(ShortcutDesk& desk, const std::string& installFolder, bool onDesktop) {
  std::optional<std::string> desktop = onDesktop ? desk.CommonFolder(CSIDL_COMMON_DESKTOPDIRECTORY) : std::nullopt;
  std::optional<std::string> menu = desk.CommonFolder(CSIDL_COMMON_PROGRAMS);
  if (menu) {
    *menu += "ZEVA";
    // An existing folder is reused.
    if (FitsPathBuffer(*menu)) desk.MakeFolder(*menu);
    *menu += '\\';
  }

  for (Group group : {Group::kDesktop, Group::kStartMenu}) {
    if (group == Group::kDesktop && !onDesktop) continue;
    const std::optional<std::string>& folder = group == Group::kDesktop ? desktop : menu;
    // Without the folder no link is made, but the group is still announced.
    const std::string base = folder ? *folder : group == Group::kDesktop ? "\\" : "\\ZEVA\\";
    std::string last;
    for (const Shortcut& shortcut : kShortcuts) {
      if (shortcut.group != group) continue;
      last = base + shortcut.linkName;
      if (!folder || !FitsPathBuffer(last)) continue;
      const std::string target = installFolder + shortcut.targetSuffix;
      if (desk.MakeLink(last, target)) {
        SetupLog("shortcut \"%s\" to \"%s\"", last.c_str(), target.c_str());
      } else {
        SetupLog("shortcut \"%s\" could not be made", last.c_str());
      }
    }
    desk.Notify(last);
  }
}
