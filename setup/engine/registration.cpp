#include "engine/registration.h"

#include <windows.h>

#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "engine/key_drivers.h"
#include "legacy/legacy_removal.h"
#include "system/process_family.h"
#include "system/reg_file.h"
#include "system/registry.h"
#include "system/run_program.h"
#include "system/setup_log.h"
#include "system/work_folder.h"
#include "text/setup_text.h"
#include "win32/owners.h"
#include "win32/start_process.h"
#include "win32/wide_text.h"

namespace {

const char kEnvironmentKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
const char kProviderKey[] = "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\";

// An entry of the Path as the system reads it for every program: variables of this program's
// environment expanded, with the 64-bit folders where this is a 32-bit program on 64-bit Windows.
std::string Expanded(const std::string& entry) {
  return ExpandAsTheSystem(entry, [](const std::string& name) -> std::optional<std::string> {
    std::wstring wideName;
    if (!win32::TextToWide(name, &wideName)) return std::nullopt;
    const DWORD needed = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (needed == 0) return std::nullopt;
    std::vector<wchar_t> value(needed);
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
    std::string text;
    if (length >= needed || !win32::WideToText(std::wstring_view(value.data(), length), &text)) return std::nullopt;
    return text;
  });
}

// Tells running programs that the environment changed, so that programs they start afterwards see
// the new Path without a new logon. A program that does not answer is not waited for.
void AnnounceEnvironmentChange() {
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                        SMTO_ABORTIFHUNG, 5000, &result);
}

enum class Action { kImport, kRegister, kUnregister, kFixProviderPaths, kDeleteOlderControl, kRegisterShell,
                    kWriteUninstallEntry };
enum class In { kInstallFolder, kSystemFolder, kNone };

struct Registration {
  Action action;
  const char* file;
  In folder;
};

// The order matters: provider paths are corrected after the files that write them, and the older
// control is unregistered before it is deleted.
const Registration kRegistrations[] = {
    {Action::kImport, "ZEVAREG.reg", In::kInstallFolder},
    {Action::kImport, "ft.reg", In::kInstallFolder},
    {Action::kImport, "GECSP.reg", In::kInstallFolder},
    {Action::kImport, "HaitaiCard.reg", In::kInstallFolder},
    {Action::kImport, "HKDriver.reg", In::kInstallFolder},
    {Action::kImport, "1.0 csp.reg", In::kInstallFolder},
    {Action::kImport, "3.4.1 csp.reg", In::kInstallFolder},
    {Action::kFixProviderPaths, nullptr, In::kNone},
    {Action::kRegister, "SBZevaEnAndSign.ocx", In::kInstallFolder},
    {Action::kRegister, "ZEVASOF_SM2_OCX.ocx", In::kInstallFolder},
    {Action::kRegister, "KoalCertCtl.ocx", In::kInstallFolder},
    {Action::kRegister, "CertType.ocx", In::kInstallFolder},
    {Action::kRegister, "CertAux.ocx", In::kInstallFolder},
    {Action::kRegister, "CertOper.ocx", In::kInstallFolder},
    {Action::kUnregister, "ZEVASOF.ocx", In::kSystemFolder},
    {Action::kDeleteOlderControl, "ZEVASOF.ocx", In::kSystemFolder},
    {Action::kImport, "reg.reg", In::kInstallFolder},
    {Action::kImport, "IdeaBank Secucard Cryptographic Provider V1.0.reg", In::kInstallFolder},
    {Action::kImport, "mh1.reg", In::kInstallFolder},
    {Action::kImport, "mh2.reg", In::kInstallFolder},
    {Action::kImport, "pkcos.reg", In::kInstallFolder},
    {Action::kImport, "uninstall.reg", In::kInstallFolder},
    {Action::kRegister, "hbzeva.dll", In::kSystemFolder},
    {Action::kImport, "ocx.reg", In::kInstallFolder},
    {Action::kRegisterShell, nullptr, In::kInstallFolder},
    {Action::kImport, "zcreg.reg", In::kInstallFolder},
    {Action::kImport, "wckey2.reg", In::kInstallFolder},
    {Action::kWriteUninstallEntry, nullptr, In::kNone},
};

// The argument text of a regedit or regsvr32 row: the switches, then the quoted file below the
// folder that RunProgram puts in place of "%s".
std::string Arguments(const char* switches, const char* file) {
  return std::string(switches) + " \"%s\\" + file + "\"";
}

// A regedit or regsvr32 row: the program from the system's own folders, and only when the file it is
// given is there (as the argument text names it: folder, a separator, the file).
void RunWithFile(const std::string& program, const char* switches, const char* file, const std::string& folder) {
  (void)RunProgramFor(folder + "\\" + file, program, Arguments(switches, file), folder);
}
void RunWithFile(const char* program, const char* switches, const char* file, const std::string& folder) {
  RunWithFile(SystemProgramPath(program), switches, file, folder);
}

// The whole of a small file; nothing when it cannot be read or is larger than a registry file of the
// payload ever is.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  constexpr DWORD kMostBytes = 4 << 20;
  win32::UniqueFile file(::CreateFileW(win32::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size = {};
  if (!file || !::GetFileSizeEx(file.get(), &size) || size.QuadPart > kMostBytes) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!bytes.empty() && (!::ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                         read != bytes.size())) {
    return std::nullopt;
  }
  return bytes;
}

// UTF-8 text written as a UTF-16 file with its byte-order mark, as regedit reads a Unicode
// registry file. A file that could not be written whole is removed.
bool WriteUtf16File(const std::string& path, const std::string& utf8) {
  const std::wstring widePath = win32::Wide(path);
  const std::string bytes = "\xFF\xFE" + Utf16LeBytes(utf8);
  bool written = false;
  {
    win32::UniqueFile file(::CreateFileW(widePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD done = 0;
    written = file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
              done == bytes.size();
  }
  if (!written) (void)::DeleteFileW(widePath.c_str());
  return written;
}

// A registry file of the payload imported by regedit. A REGEDIT4 file is imported as its Unicode
// form, written to the run's working folder under the same name, so that its values are the same on
// every machine; it is imported as it is when that cannot be made, which the record says.
void ImportRegistryFile(const char* file, const std::string& folder) {
  const std::string original = folder + "\\" + file;
  const std::optional<std::string> bytes = ReadSmallFile(original);
  if (bytes && IsRegedit4File(*bytes)) {
    std::string problem;
    const std::optional<std::string> unicode = Regedit4AsUnicodeFile(*bytes, &problem);
    std::string work = RunWorkFolder();
    if (!work.empty()) work.pop_back();  // its separator
    if (!unicode) {
      SetupLog("\"%s\" imported as it is: %s", original.c_str(), problem.c_str());
    } else if (work.empty() || !WriteUtf16File(work + "\\" + file, *unicode)) {
      SetupLog("\"%s\" imported as it is: its Unicode form could not be written", original.c_str());
    } else {
      RunWithFile("regedit.exe", "/s", file, work);
      return;
    }
  }
  RunWithFile("regedit.exe", "/s", file, folder);
}

// The providers and their values whose file paths carry the system drive.
const struct {
  const char* provider;
  const char* value;
} kProviderPaths[] = {
    {"IdeaBank Secucard Cryptographic Provider V1.0", "Image Path"},
    {"IdeaBank Secucard Cryptographic Provider V1.0", "SKFImagePath"},
    {"HaiTai Cryptographic Service Provider For ZEVA", "realPath"},
    {"HaiTai Cryptographic Service Provider For ZEVA", "Image Path"},
    {"HaiTai Cryptographic Service Provider For ZEVA", "SKFImagePath"},
    {"EnterSafe ePass3003 CSP For ZEVA v1.0", "Image Path"},
    {"EnterSafe ePass3003 CSP For ZEVA v1.0", "SKFImagePath"},
    {"Watchdata CSP v3.4 For ZEVA", "Image Path"},
    {"Watchdata CSP v3.4 For ZEVA", "SKFImagePath"},
    {"WatchData Cryptographic Provider v1.0 For ZEVA", "Image Path"},
};

// The prompt's texts as they show: the program may be built the ANSI way, and then shows them in
// the machine's code page.
struct PromptTexts {
  std::wstring title = L"操作提示";
  std::wstring legacyTitle = win32::LegacyForm(L"操作提示");
  std::wstring button = L"确定";
  std::wstring legacyButton = win32::LegacyForm(L"确定");
};

struct PromptSearch {
  const ProcessFamily* family;
  const PromptTexts* texts;
  HWND found;
};

// Stops at the first top-level "操作提示" window of a process of the family. The title is read as the
// system keeps it, without a message to the window.
BOOL CALLBACK FindPromptOfFamily(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<PromptSearch*>(param);
  wchar_t title[64] = {};
  const int length = ::InternalGetWindowText(window, title, 64);
  const std::wstring shown(title, length > 0 ? static_cast<std::size_t>(length) : 0);
  if (shown != search->texts->title && shown != search->texts->legacyTitle) return TRUE;
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (!search->family->Contains(owner, StartTimeOfProcess(owner))) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

const char* DescribePathChange(PathChange change) {
  switch (change) {
    case PathChange::kAdded: return "added";
    case PathChange::kAlreadyNamed: return "already on the Path";
    case PathChange::kNoPath:
      return "left as it is: no Path text of less than 32,768 bytes to add the install folder to (the folder is "
             "not on the Path)";
    case PathChange::kTooLong:
      return "left as it is: with the install folder it would pass 32,767 bytes, more than Windows gives a program "
             "(the folder is not on the Path)";
    case PathChange::kCannotWrite: return "the Path cannot be written";
  }
  return "unknown";
}

PathChange AddInstallFolderToPath(const std::string& installFolder) {
  std::optional<RegText> path = ReadRegText(HKEY_LOCAL_MACHINE, kEnvironmentKey, "Path");
  if (!path || path->text.empty() || (path->type != REG_SZ && path->type != REG_EXPAND_SZ)) return PathChange::kNoPath;
  if (PathListNamesFolder(path->text, installFolder, Expanded)) return PathChange::kAlreadyNamed;
  std::string extended = AppendToPathList(path->text, installFolder);
  if (Utf16Length(extended) + 1 > kRegStringBuffer) return PathChange::kTooLong;
  if (!WriteRegString(HKEY_LOCAL_MACHINE, kEnvironmentKey, "Path", extended, REG_EXPAND_SZ)) {
    return PathChange::kCannotWrite;
  }
  AnnounceEnvironmentChange();
  return PathChange::kAdded;
}

void RegisterComponents(const std::string& installFolder, const std::string& systemFolder,
                         unsigned long long installedBytes) {
  for (const Registration& r : kRegistrations) {
    const std::string& folder = r.folder == In::kSystemFolder ? systemFolder : installFolder;
    switch (r.action) {
      case Action::kImport:
        ImportRegistryFile(r.file, folder);
        break;
      case Action::kRegister:
        RunWithFile("regsvr32.exe", "/s", r.file, folder);
        break;
      case Action::kUnregister:
        RunWithFile("regsvr32.exe", "/s /u", r.file, folder);
        break;
      case Action::kRegisterShell:
        // The 64-bit extension is registered by the 64-bit regsvr32 (from sysnative when this is the
        // 32-bit build): the 32-bit one cannot load it, and its registration would land in the
        // 32-bit view, where the 64-bit Explorer never looks.
        if (IsSystem64Bit()) {
          RunWithFile(NativeSystemProgramPath("regsvr32.exe"), "/s", "x64shell\\OstraneShellx64.dll", folder);
        } else {
          RunWithFile("regsvr32.exe", "/s", "OstraneShell.dll", folder);
        }
        break;
      case Action::kFixProviderPaths:
        FixProviderDriveLetters();
        break;
      case Action::kDeleteOlderControl:
        if (::DeleteFileW(win32::Wide(folder + r.file).c_str())) SetupLog("deleted \"%s%s\"", folder.c_str(), r.file);
        break;
      case Action::kWriteUninstallEntry:
        WriteUninstallEntry(installFolder, installedBytes);
        break;
    }
  }
}

void FixProviderDriveLetters() {
  const std::string system = win32::SystemFolder(::GetSystemDirectoryW);
  if (system.empty()) return;
  FixProviderDriveLetters(system[0]);
}

void FixProviderDriveLetters(char systemDrive) {
  if (systemDrive == 'C') return;
  for (const auto& p : kProviderPaths) SetRegStringFirstChar(std::string(kProviderKey) + p.provider, p.value, systemDrive);
}

void WriteUninstallEntry(const std::string& installFolder, unsigned long long installedBytes) {
  // Each write says in the record what it wrote or what failed. A value of the entry that could not
  // be written stops nothing: the suite is installed, and only the entry's view of it is the poorer.
  (void)WriteRegString(HKEY_LOCAL_MACHINE, kSuiteUninstallKey, "UninstallString",
                       "\"" + ProgramInFolder("uninstall.exe", installFolder) + "\"");
  (void)WriteRegString(HKEY_LOCAL_MACHINE, kSuiteUninstallKey, "DisplayIcon", ProgramInFolder("Vantor.exe", installFolder));
  (void)WriteRegString(HKEY_LOCAL_MACHINE, kSuiteUninstallKey, "DisplayVersion", kSuiteVersion);
  (void)WriteRegString(HKEY_LOCAL_MACHINE, kSuiteUninstallKey, "DisplayName",
                       std::string("Zeva数字证书客户端软件 ") + kSuiteVersion);
  (void)WriteRegString(HKEY_LOCAL_MACHINE, kSuiteUninstallKey, "InstallLocation", installFolder);
  (void)WriteRegString(HKEY_LOCAL_MACHINE, kSuiteUninstallKey, "Publisher", "Zeva");
  SYSTEMTIME today = {};
  ::GetLocalTime(&today);
  char date[16] = {};
  std::snprintf(date, sizeof date, "%04u%02u%02u", static_cast<unsigned>(today.wYear), static_cast<unsigned>(today.wMonth),
                static_cast<unsigned>(today.wDay));
  (void)WriteRegString(HKEY_LOCAL_MACHINE, kSuiteUninstallKey, "InstallDate", date);
  const unsigned long long kib = installedBytes / 1024 + (installedBytes % 1024 != 0);
  (void)WriteRegDword(HKEY_LOCAL_MACHINE, kSuiteUninstallKey, "EstimatedSize",
                      static_cast<unsigned long>(kib > 0xFFFFFFFFull ? 0xFFFFFFFFull : kib));
  (void)WriteRegDword(HKEY_LOCAL_MACHINE, kSuiteUninstallKey, "NoModify", 1);
  (void)WriteRegDword(HKEY_LOCAL_MACHINE, kSuiteUninstallKey, "NoRepair", 1);
  RemoveLegacyTwinOfOwnEntry(kSuiteUninstallKey, installFolder);
}

CertExtension StartCertExtensionControl(const std::string& installFolder) {
  const std::string rendova = ProgramInFolder("Rendova.exe", installFolder);
  if (!IsFilePresent(rendova)) {
    SetupLog("skipped: file absent: \"%s\"", rendova.c_str());
    return CertExtension::kNotStarted;
  }
  const std::wstring wideProgram = win32::Wide(rendova);
  const std::wstring wideFolder = win32::Wide(installFolder);
  // Nothing started, nothing can answer: no reason to look for its window.
  // Starting it is the system's work, counted with the wait for it.
  SetupLogWait wait(SetupWait::kOutsideProgram);
  win32::StartedProcess started = win32::StartProgram(wideProgram, std::wstring(), wideFolder, SW_SHOW);
  if (!started.process) {
    SetupLog("not started \"%s\" in \"%s\"", rendova.c_str(), installFolder.c_str());
    return CertExtension::kNotStarted;
  }
  win32::UniqueHandle program = std::move(started.process);
  SetupLog("started \"%s\" in \"%s\" (pid %lu)", rendova.c_str(), installFolder.c_str(), ::GetProcessId(program.get()));

  // Only a window of the program started here, or of a program it started in turn, is answered:
  // another program's "操作提示" (another user's above all) is not ours to confirm. The program may
  // hand over to another and end before that one asks: its family is followed for the whole 20 s,
  // also once none of it seems to run (a program just started may not be listed yet).
  ProcessFamily family(::GetProcessId(program.get()), StartTimeOf(program.get()));
  const PromptTexts texts;
  for (int round = 0; round < 200; ++round) {
    ::Sleep(100);
    family.Update(RunningProcesses(), [](std::uint32_t id) { return StartTimeOfProcess(id); });
    PromptSearch search{&family, &texts, nullptr};
    ::EnumWindows(FindPromptOfFamily, reinterpret_cast<LPARAM>(&search));
    if (!search.found) continue;
    HWND button = ::FindWindowExW(search.found, nullptr, L"Button", texts.button.c_str());
    if (!button) button = ::FindWindowExW(search.found, nullptr, L"Button", texts.legacyButton.c_str());
    if (!button) button = ::FindWindowExW(search.found, nullptr, L"Button", L"OK");
    if (!button) continue;
    // The program's answer to the click may take its time; the installation does not wait on it.
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    return CertExtension::kClicked;
  }
  return CertExtension::kNoButton;
}
