// Shows an unattended installation the way a person would see it, and says what it left behind:
// starts ZevaUserTools.exe -fix, takes pictures of the wizard while it works and when it is done,
// waits for the setup program to end, then reports the files in the install and system folders,
// the uninstall entry, the Path, the shortcuts and the client program that was started.
//
// Usage: show_installation BOOTSTRAP_EXE PAYLOAD_DIR SCREENSHOT_DIR
// Run by scripts/main.sh in a fresh Wine prefix; prints UTF-8. Exit 0 when the installation finished
// and everything above is in place, 1 otherwise.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "robot.h"
#include "win32/owners.h"

namespace {

namespace fs = std::filesystem;

const std::wstring kWizardTitle = L"Zeva数字证书客户端软件 3.9 安装程序";
constexpr int kFinishButton = 1002;  // "取消" while installing, "完成" at the end
constexpr DWORD kInstallation = 180000;

std::string Utf8(const std::wstring& text) {
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
  return out;
}

void Say(const std::wstring& line) {
  std::string text = Utf8(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

bool all_well = true;
void Check(bool ok, const std::wstring& line) {
  Say(std::wstring(ok ? L"  ok    " : L"  MISSING ") + line);
  if (!ok) all_well = false;
}

std::wstring ShellFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (!::SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE)) return L"";
  return path;
}

std::optional<std::wstring> MachineText(const wchar_t* key, const wchar_t* name) {
  wchar_t value[32768] = {};
  DWORD size = sizeof value;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value,
                     &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

// Every file below `folder`, as paths relative to it.
std::vector<fs::path> FilesBelow(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), folder));
  }
  return files;
}

void Picture(HWND window, const fs::path& folder, const char* name) {
  if (window && robot::ScreenshotWindow(window, folder / name)) Say(L"  picture " + (folder / name).wstring());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    Say(L"usage: show_installation BOOTSTRAP_EXE PAYLOAD_DIR SCREENSHOT_DIR");
    return 2;
  }
  const fs::path bootstrap = argv[1], payload = argv[2], pictures = argv[3];
  fs::create_directories(pictures);

  Say(L"Starting " + bootstrap.filename().wstring() + L" -fix (an unattended installation, the wizard visible).");
  DWORD error = 0;
  robot::Process started = robot::Process::Start(bootstrap.wstring(), L"-fix", &error);
  if (!started.valid()) {
    Say(L"It could not be started (error " + std::to_wstring(error) + L").");
    return 1;
  }
  HWND wizard = robot::FindTopWindow(kWizardTitle, 0, 60000, robot::Visibility::kVisible);
  if (!wizard) {
    Say(L"The wizard never showed.");
    return 1;
  }
  Say(L"The wizard shows \"" + kWizardTitle + L"\" and installs:");
  Picture(wizard, pictures, "main-installing.png");
  if (robot::WaitUntil([&] { return robot::ControlText(wizard, kFinishButton) == L"完成"; }, kInstallation)) {
    Picture(wizard, pictures, "main-finished.png");
  }

  std::vector<DWORD> setups = robot::ProcessesNamed(L"VantorSetup.exe");
  DWORD code = 0xDEAD;
  if (!setups.empty()) {
    win32::UniqueHandle setup(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, setups[0]));
    if (setup && ::WaitForSingleObject(setup.get(), kInstallation) == WAIT_OBJECT_0) ::GetExitCodeProcess(setup.get(), &code);
  }
  Say(L"");
  Say(code == 0 ? L"The installation finished by itself (exit status 0)."
                : L"The installation did not finish as it should (exit status " + std::to_wstring(code) + L").");
  if (code != 0) all_well = false;

  const fs::path install = fs::path(ShellFolder(CSIDL_PROGRAM_FILES)) / L"Vantor";
  const std::vector<fs::path> installed = FilesBelow(install);
  const std::vector<fs::path> expected = FilesBelow(payload / "setupdir");
  std::size_t present = 0;
  for (const fs::path& file : expected) present += fs::exists(install / file) ? 1 : 0;
  Say(L"");
  Say(L"Install folder " + install.wstring() + L":");
  Check(present == expected.size(), std::to_wstring(present) + L" of the payload's " + std::to_wstring(expected.size()) +
                                        L" files are there (" + std::to_wstring(installed.size()) + L" files in all)");
  for (const wchar_t* file : {L"VantorShell.exe", L"ZevaCore.dll", L"uninstall.exe", L"casetup_bk.exe"}) {
    Check(fs::exists(install / file), file);
  }

  const fs::path system = ShellFolder(CSIDL_SYSTEM);
  Say(L"System folder " + system.wstring() + L":");
  for (const fs::path& file : FilesBelow(payload / "windir")) Check(fs::exists(system / file), file.wstring());

  const wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZEVA数字证书客户端软件";
  Say(L"Uninstall entry (Programs and Features):");
  for (const wchar_t* name : {L"DisplayName", L"DisplayVersion", L"UninstallString", L"DisplayIcon"}) {
    std::optional<std::wstring> value = MachineText(kUninstall, name);
    Check(value.has_value(), std::wstring(name) + L" = " + value.value_or(L"(none)"));
  }

  Say(L"Search path (machine Path):");
  std::optional<std::wstring> path =
      MachineText(L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", L"Path");
  const std::wstring folder = install.wstring();
  bool on_path = path && path->find(folder) != std::wstring::npos;
  Check(on_path, on_path ? L"holds " + folder : L"does not hold " + folder);

  Say(L"Shortcuts for all users:");
  const fs::path desktop = ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY), menu = fs::path(ShellFolder(CSIDL_COMMON_PROGRAMS)) / L"ZEVA";
  for (const fs::path& link : {desktop / L"数字证书客户端软件.lnk", desktop / L"证书助手.lnk", desktop / L"数字证书应用快速通道.lnk",
                               menu / L"数字证书客户端软件.lnk", menu / L"证书助手.lnk", menu / L"卸载数字证书客户端软件.lnk"}) {
    std::optional<robot::Shortcut> read = robot::ReadShortcut(link);
    std::wstring target = read ? read->target.wstring() : L"";
    Check(!target.empty(), link.wstring() + L" -> " + (target.empty() ? L"(none)" : target));
  }

  Say(L"The client program:");
  HWND client = robot::FindTopWindow(L"VantorShell", 0, 10000);
  Check(client != nullptr, L"VantorShell.exe was started and shows its window");

  Say(L"Pictures of the wizard and of the desktop afterwards:");
  if (robot::ScreenshotScreen(pictures / "main-desktop-after.png")) Say(L"  picture " + (pictures / "main-desktop-after.png").wstring());
  Say(L"");
  Say(all_well ? L"Everything is in place." : L"Something is missing: see the lines marked MISSING.");
  return all_well ? 0 : 1;
}
