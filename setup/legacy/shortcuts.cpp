#include "legacy/shortcuts.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdint>
#include <optional>

#include "system/setup_log.h"
#include "win32/owners.h"
#include "win32/wide_text.h"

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

// A path as the system takes it, when it fits a path buffer of kPathBuffer units with its NUL.
std::optional<std::wstring> FittingWide(const std::string& path) {
  std::wstring wide;
  if (!win32::TextToWide(path, &wide) || wide.size() >= kPathBuffer) return std::nullopt;
  return wide;
}

bool FitsPathBuffer(const std::string& path) { return FittingWide(path).has_value(); }

// path without its last component (a separator in the first position does not count); the whole
// path when it has no separator. Walked in UTF-16, where a separator is never part of a character.
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos || separator == 0 ? path : path.substr(0, separator);
}

class SystemShortcutDesk : public ShortcutDesk {
 public:
  std::optional<std::string> CommonFolder(int csidl) override {
    wchar_t folder[kPathBuffer] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, folder, csidl, FALSE) || folder[0] == L'\0') return std::nullopt;
    std::wstring path = folder;
    if (path.size() < 2 || path.back() != L'\\') path += L'\\';
    return win32::Narrow(path);
  }
  // By its full path, so that the current directory stays.
  void MakeFolder(const std::string& path) override {
    if (std::optional<std::wstring> wide = FittingWide(path)) ::CreateDirectoryW(wide->c_str(), nullptr);
  }
  SystemResult MakeLink(const std::string& linkPath, const std::string& target) override {
    return CreateShellLink(linkPath, target);
  }
  void Notify(const std::string& linkPath) override { NotifyShellOfLink(linkPath); }
  void RemoveLink(const std::string& linkPath) override {
    const std::optional<std::wstring> wide = FittingWide(linkPath);
    if (!wide) return;
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      return;
    }
    if (::DeleteFileW(wide->c_str())) {
      SetupLog("deleted \"%s\", the form an earlier installation gave a link's name", linkPath.c_str());
    }
  }
};

}  // namespace

SystemResult CreateShellLink(const std::string& linkPath, const std::string& target) {
  const std::optional<std::wstring> wideLinkPath = FittingWide(linkPath);
  const std::optional<std::wstring> wideTarget = FittingWide(target);
  if (linkPath.empty() || !wideLinkPath || !wideTarget) {
    return SystemResult::Failed("the link's path or its target does not fit a path buffer", 0);
  }

  // Declared first so that the interfaces are released before COM is left. A thread that is in
  // another apartment already goes on in it.
  win32::ComInit com;
  win32::ComPtr<IShellLinkW> link;
  auto failed = [](const char* what, HRESULT result) {
    return SystemResult::Failed(what, static_cast<unsigned long>(static_cast<std::uint32_t>(result)));
  };
  HRESULT result =
      ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void());
  if (FAILED(result)) return failed("CoCreateInstance(ShellLink)", result);
  if (FAILED(result = link->SetPath(wideTarget->c_str()))) return failed("IShellLinkW::SetPath", result);
  if (FAILED(result = link->SetWorkingDirectory(FolderOf(*wideTarget).c_str()))) {
    return failed("IShellLinkW::SetWorkingDirectory", result);
  }
  win32::ComPtr<IPersistFile> file;
  if (FAILED(result = link->QueryInterface(IID_IPersistFile, file.put_void()))) {
    return failed("QueryInterface(IPersistFile)", result);
  }
  if (FAILED(result = file->Save(wideLinkPath->c_str(), TRUE))) return failed("IPersistFile::Save", result);
  return SystemResult::Done();
}

void NotifyShellOfLink(const std::string& path) {
  const std::wstring wide = win32::Wide(path);
  ::SHChangeNotify(SHCNE_CREATE | SHCNE_INTERRUPT, SHCNF_PATHW | SHCNF_FLUSH, wide.c_str(), nullptr);
  const std::wstring folder = FolderOf(wide);
  ::SHChangeNotify(SHCNE_UPDATEDIR | SHCNE_INTERRUPT, SHCNF_PATHW | SHCNF_FLUSH, folder.c_str(), nullptr);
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
      const SystemResult made = desk.MakeLink(last, target);
      if (made) {
        SetupLog("shortcut \"%s\" to \"%s\"", last.c_str(), target.c_str());
      } else {
        SetupLog("shortcut \"%s\" could not be made: %s", last.c_str(), made.Describe().c_str());
      }
      const std::wstring name = win32::Wide(shortcut.linkName);
      const std::wstring legacy = win32::LegacyForm(name);
      if (!legacy.empty() && legacy != name) desk.RemoveLink(base + win32::Narrow(legacy));
    }
    desk.Notify(last);
  }
}

bool DesktopShortcutWanted() {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder))) return true;
  const std::wstring uninstaller = std::wstring(folder) + L"\\Vantor\\uninstall.exe";
  if (!::PathFileExistsW(uninstaller.c_str())) return true;
  // An earlier installation: keep the person's earlier choice, seen in the all-users desktop link to
  // the client. An earlier installation by a program built the ANSI way, on a machine of another
  // code page, named the link in that code page's reading of its bytes.
  wchar_t desktop[MAX_PATH] = {};
  if (!::SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_COMMON_DESKTOPDIRECTORY, FALSE)) return true;
  std::wstring base = desktop;
  if (base.empty() || base.back() != L'\\') base += L'\\';
  static_assert(kShortcuts[0].group == Group::kDesktop, "the desktop's link to the client comes first");
  const std::wstring name = win32::Wide(kShortcuts[0].linkName);
  for (const std::wstring& form : {name, win32::LegacyForm(name)}) {
    if (!form.empty() && ::PathFileExistsW((base + form).c_str())) return true;
  }
  return false;
}
