#include "legacy/legacy_removal.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "legacy/uninstaller_answer.h"
#include "system/copy_open_file.h"
#include "system/file_trust.h"
#include "system/process_family.h"
#include "system/process_scan.h"
#include "system/registry.h"
#include "system/restart_replace.h"
#include "system/run_program.h"
#include "system/setup_log.h"
#include "system/work_folder.h"
#include "text/setup_text.h"
#include "win32/owners.h"
#include "win32/start_process.h"
#include "win32/wide_text.h"

namespace {

constexpr char kOlderClientKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zeva数字证书客户端软件";
constexpr char kSecEngineKey[] =
    "S-1-5-21-68092710-3954551908-3653655877-1000\\Software\\KinSec\\Products\\SecEngine";
constexpr const char* kSecEngineProcesses[] = {"devicemonitor.exe", "ksecserv.exe", "ktpkiegn.exe"};
// Button texts are read into this many bytes; a stuck uninstaller is given this long to answer.
constexpr int kButtonTextBuffer = 64;
constexpr UINT kAnswerTimeoutMs = 5000;

// The run's private working folder (with its separator at the end): where the earlier installation's
// uninstaller is copied to and run from, and the TEMP of every uninstaller, so that what they copy
// there is out of every other user's reach. Nothing when the run has none or it does not fit.
std::optional<std::string> WorkingFolder() {
  const std::string folder = RunWorkFolder();
  if (folder.empty() || Utf16Length(folder) >= kLegacyPathBuffer) return std::nullopt;
  return folder;
}

// A key's path as a program built the ANSI way, with its texts in code page 936, wrote it on this
// machine; "" when it is the same as key or has no such form.
std::string LegacyKey(const std::string& key) {
  const std::wstring wide = win32::Wide(key);
  const std::wstring legacy = win32::LegacyForm(wide);
  return legacy.empty() || legacy == wide ? std::string() : win32::Narrow(legacy);
}

// Whether an uninstaller may be run elevated: only one that nobody but the machine's administrators
// can have put or changed there. A refusal is told in the record.
bool MayRun(const char* what, const std::string& uninstaller) {
  const TrustVerdict verdict = CheckTrustedFileOnMachine(uninstaller);
  if (!verdict.trusted) SetupLog("refused to run %s \"%s\": %s", what, uninstaller.c_str(), verdict.reason.c_str());
  return verdict.trusted;
}

// The suite's install folder: "<Program Files>\Vantor\".
std::optional<std::string> OwnInstallFolder() {
  wchar_t programFiles[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles))) {
    return std::nullopt;
  }
  return FittingPath(win32::Narrow(programFiles) + "\\Vantor\\");
}

bool Exists(const std::string& path) {
  std::wstring wide;
  return win32::TextToWide(path, &wide) && ::PathFileExistsW(wide.c_str()) != FALSE;
}

// The uninstaller last started here and the programs it started in turn (its copy "Au_.exe" above
// all): only a process of that family counts as an uninstaller at work, never one that merely has
// the name, which any user's program can take. Nothing before the first uninstaller starts.
std::optional<ProcessFamily> g_uninstallers;

// Whether a process called name (lower case) of the last uninstaller's family runs.
bool UninstallerFamilyRuns(const std::string& name) {
  if (!g_uninstallers) return false;
  const std::vector<RunningProcess> running = RunningProcessesNamed();
  std::vector<ProcessParent> parents;
  for (const RunningProcess& process : running) parents.push_back(process.ids);
  g_uninstallers->Update(parents, [](std::uint32_t id) { return StartTimeOfProcess(id); });
  const std::wstring wanted = win32::Wide(name);
  for (const RunningProcess& process : running) {
    if (::CompareStringOrdinal(process.name.data(), static_cast<int>(process.name.size()), wanted.data(),
                               static_cast<int>(wanted.size()), TRUE) != CSTR_EQUAL) {
      continue;
    }
    if (g_uninstallers->Contains(process.ids.id, StartTimeOfProcess(process.ids.id))) return true;
  }
  return false;
}

// Starts file with parameters in folder ("" for none) and waits for it to end, for
// 10 minutes at most. A program that does not start is passed over.
void RunUninstaller(const std::string& file, const char* parameters, const std::string& folder, int show) {
  std::wstring wideFile, wideFolder;
  if (!win32::TextToWide(file, &wideFile) || !win32::TextToWide(folder, &wideFolder)) {
    SetupLog("not started the uninstaller \"%s\" %s: its name is no text of this program", file.c_str(), parameters);
    return;
  }
  const std::wstring wideParameters = win32::Wide(parameters);
  // Starting it is the system's work, counted with the wait for it.
  SetupLogWait wait(SetupWait::kOutsideProgram);
  win32::StartedProcess started = win32::StartProgram(wideFile, wideParameters, wideFolder, show);
  if (!started.process) {
    SetupLog("not started the uninstaller \"%s\" %s: error %lu", file.c_str(), parameters, started.error);
    return;
  }
  win32::UniqueHandle process = std::move(started.process);
  SetupLog("started the uninstaller \"%s\" %s (pid %lu)", file.c_str(), parameters,
           ::GetProcessId(process.get()));
  // Known by its handle, held until it has ended: what it starts in turn is its family.
  g_uninstallers.emplace(::GetProcessId(process.get()), StartTimeOf(process.get()));
  if (::WaitForSingleObject(process.get(), kLongestOutsideWaitMs) != WAIT_OBJECT_0) {
    SetupLog("the uninstaller \"%s\" still runs after %s s: left running", file.c_str(),
             SetupLogSeconds(wait.ElapsedMs()).c_str());
    return;
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) code = 0;
  SetupLog("the uninstaller \"%s\" ended with %lu after %s s", file.c_str(), code,
           SetupLogSeconds(wait.ElapsedMs()).c_str());
}

// A new file at path for the copy, opened for binary writing. What is at path is removed first and
// the file is created only when nothing is there any more, so that no link or file another program
// placed in the temporary folder is written through or run. Nothing when that cannot be done.
std::FILE* CreateFreshFile(const std::string& path) {
  std::wstring wide;
  if (!win32::TextToWide(path, &wide)) return nullptr;
  ::DeleteFileW(wide.c_str());
  int descriptor = ::_wopen(wide.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return nullptr;
  std::FILE* file = ::_fdopen(descriptor, "wb");
  if (!file) ::_close(descriptor);
  return file;
}

class WindowDesk : public UninstallerDesk {
 public:
  // A pass of waiting for the uninstaller's windows.
  void Pause(unsigned ms) override {
    SetupLogWait wait(SetupWait::kOutsideProgram);
    ::Sleep(ms);
  }
  std::uintptr_t FindFirstWindow(const std::vector<std::string>& titles) override {
    return FindFirstTopLevelWindow(titles);
  }
  void ClickConfirmButtons(std::uintptr_t window) override;
  bool IsProcessRunning(const std::string& name) override { return UninstallerFamilyRuns(name); }
};

}  // namespace

// The confirming buttons of an uninstaller built the ANSI way, as they show on this machine.
bool IsLegacyConfirmButtonText(const std::wstring& text) {
  static const std::wstring yes = win32::LegacyForm(L"是"), ok = win32::LegacyForm(L"确定");
  return (!yes.empty() && text.find(yes) != std::wstring::npos) || (!ok.empty() && text.find(ok) != std::wstring::npos);
}

// Presses child if its text confirms. The text is asked for with WM_GETTEXT, as GetWindowText does not
// ask another program's controls; both messages are given up on when the uninstaller does not answer,
// so that a click that opens another of its windows does not hold this thread while that one waits.
BOOL CALLBACK ClickConfirmButtons(HWND child, LPARAM) {
  wchar_t wide[kButtonTextBuffer] = {};
  DWORD_PTR copied = 0;
  if (!::SendMessageTimeoutW(child, WM_GETTEXT, kButtonTextBuffer, reinterpret_cast<LPARAM>(wide), SMTO_ABORTIFHUNG,
                             kAnswerTimeoutMs, &copied)) {
    return TRUE;
  }
  wide[kButtonTextBuffer - 1] = L'\0';
  const std::string text = win32::Narrow(wide);
  if (IsConfirmButtonText(text.c_str()) || IsLegacyConfirmButtonText(wide)) {
    SetupLog("pressed \"%s\" in a window of an uninstaller", text.c_str());
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(child, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &result);
  }
  return TRUE;
}

// Stops at the first top-level window whose title holds both "SecEngine安全引擎" and "安装".
BOOL CALLBACK FindSecEngineInstaller(HWND window, LPARAM found) {
  wchar_t title[kLegacyPathBuffer] = {};
  const int length = ::InternalGetWindowText(window, title, static_cast<int>(kLegacyPathBuffer));
  const std::wstring text(title, length > 0 ? static_cast<std::size_t>(length) : 0);
  // As its installer shows it, built the Unicode or the ANSI way.
  static const std::wstring name = L"SecEngine安全引擎", setup = L"安装";
  static const std::wstring legacyName = win32::LegacyForm(name), legacySetup = win32::LegacyForm(setup);
  const bool shown = text.find(name) != std::wstring::npos && text.find(setup) != std::wstring::npos;
  const bool shownLegacy = !legacyName.empty() && text.find(legacyName) != std::wstring::npos &&
                           text.find(legacySetup) != std::wstring::npos;
  if (!shown && !shownLegacy) return TRUE;
  *reinterpret_cast<bool*>(found) = true;
  return FALSE;
}

namespace {

// The top-level windows in their order from the top, each with its title as the system keeps it. The
// titles are read without a message to the window (no wait on a program that does not answer).
struct TitledWindow {
  HWND window;
  std::wstring title;
};

// A title longer than any looked for is read cut one character past that length, so it cannot equal one.
BOOL CALLBACK CollectTitledWindow(HWND window, LPARAM list) {
  wchar_t title[kLegacyPathBuffer + 2] = {};
  const int length = ::InternalGetWindowText(window, title, static_cast<int>(kLegacyPathBuffer) + 2);
  reinterpret_cast<std::vector<TitledWindow>*>(list)->push_back({window, std::wstring(title, length > 0 ? length : 0)});
  return TRUE;
}

}  // namespace

// One walk over the windows for all titles instead of one per title (the SecEngine list has 198,
// each walk asks the system for every window's title): a title is compared as FindWindow compares
// it, as UTF-16 and ignoring case, in its own form and in the form an uninstaller built the ANSI way
// shows on this machine; the first title with a window wins, and of its windows the topmost.
std::uintptr_t FindFirstTopLevelWindow(const std::vector<std::string>& titles) {
  std::vector<TitledWindow> windows;
  ::EnumWindows(CollectTitledWindow, reinterpret_cast<LPARAM>(&windows));
  for (const std::string& title : titles) {
    std::wstring wanted;
    if (!win32::TextToWide(title, &wanted)) continue;
    const std::wstring legacy = win32::LegacyForm(wanted);
    const std::wstring* const forms[] = {&wanted, &legacy};
    for (const TitledWindow& seen : windows) {
      for (const std::wstring* form : forms) {
        // Longer than any title a window can be found by here.
        if (form->empty() || form->size() > kLegacyPathBuffer) continue;
        if (::CompareStringOrdinal(seen.title.data(), static_cast<int>(seen.title.size()), form->data(),
                                   static_cast<int>(form->size()), TRUE) == CSTR_EQUAL) {
          return reinterpret_cast<std::uintptr_t>(seen.window);
        }
      }
    }
  }
  return 0;
}

void WindowDesk::ClickConfirmButtons(std::uintptr_t window) {
  ::EnumChildWindows(reinterpret_cast<HWND>(window), ::ClickConfirmButtons, 0);
}

void AnswerUninstaller(const std::vector<std::string>& titles) {
  WindowDesk desk;
  AnswerUninstaller(desk, titles);
}

void RemovePreviousInstall(bool quiet) {
  std::optional<std::string> folder = OwnInstallFolder();
  if (!folder) return;
  std::optional<std::string> uninstaller = FittingPath(*folder + "uninstall.exe");
  if (!uninstaller || !Exists(*uninstaller)) return;
  if (!MayRun("the earlier installation's uninstaller", *uninstaller)) return;
  std::optional<std::string> working = WorkingFolder();
  if (!working) {
    SetupLog("refused to run \"%s\": there is no private working folder to copy it to", uninstaller->c_str());
    return;
  }
  std::optional<std::string> copy = FittingPath(*working + "\\ca_uninstall.exe");
  if (!copy) return;

  std::FILE* source = ::_wfopen(win32::Wide(*uninstaller).c_str(), L"rb");
  if (!source) return;
  // CopyOpenFile closes both streams, the source too when there is no copy to write.
  const SystemResult copied = CopyOpenFile(source, CreateFreshFile(*copy));
  if (!copied) {
    SetupLog("refused to run \"%s\": it could not be copied to \"%s\": %s", uninstaller->c_str(), copy->c_str(),
             copied.Describe().c_str());
    return;
  }
  RunUninstaller(*copy, "/s", *working, quiet ? SW_HIDE : SW_SHOWNORMAL);
}

namespace {

// Answers the windows of an uninstaller of this suite's kind (the older client's, or this suite's own
// run by the previous-installation branch) and deletes the copy it left in its temporary folder, the
// run's own working folder; a link in the copy's place is removed, never followed.
void AnswerOlderClientUninstaller() {
  AnswerUninstaller(OlderClientTitles());
  std::optional<std::string> working = WorkingFolder();
  if (!working) return;
  if (std::optional<std::string> copies = FittingPath(*working + "\\~nsu.tmp")) {
    const DWORD attributes = ::GetFileAttributesW(win32::Wide(*copies).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      if (std::optional<std::string> leftover = FittingPath(*copies + "\\Au_.exe")) {
        ::DeleteFileW(win32::Wide(*leftover).c_str());
      }
    }
  }
}

// Whether what this suite's uninstaller, run to its end, handed over to ("Au_.exe") runs or asks
// within a second.
bool OwnUninstallerAsks() {
  WindowDesk desk;
  for (int pass = 0; pass < 10; ++pass) {
    if (desk.IsProcessRunning(kUninstallerProcess) || desk.FindFirstWindow(OlderClientTitles()) != 0) return true;
    desk.Pause(kAnswerPassMs);
  }
  return false;
}

}  // namespace

void RemoveOlderClient() {
  // An older client built the ANSI way wrote its key's name in the machine's code page: on a machine
  // whose code page is not 936 the key is found under that form.
  std::string command = ReadRegString(HKEY_LOCAL_MACHINE, kOlderClientKey, "UninstallString");
  const std::string legacyKey = LegacyKey(kOlderClientKey);
  if (command.empty() && !legacyKey.empty()) command = ReadRegString(HKEY_LOCAL_MACHINE, legacyKey, "UninstallString");
  if (command.empty()) return;
  // The registry does not tell the older client's key from this suite's, whose uninstaller the
  // previous-installation branch has already run to its end: whatever that handed over to ("Au_.exe")
  // runs by now, and its windows are answered as the older client's are. When nothing of it runs or
  // asks within a second, there is nothing to wait for.
  std::optional<std::string> ownFolder = OwnInstallFolder();
  if (ownFolder && NamesOwnUninstaller(command, *ownFolder)) {
    if (!OwnUninstallerAsks()) {
      SetupLog("the uninstall entry names this suite's own uninstaller: no older client to remove");
      return;
    }
    SetupLog("the uninstall entry names this suite's own uninstaller: no older client to remove; the windows of "
             "its uninstaller are answered");
    AnswerOlderClientUninstaller();
    return;
  }
  // The entry is run as the file it names, by its full path: the whole text, without the quotes
  // that may stand around it.
  const std::string uninstaller = UnquotedCommand(command);
  if (!MayRun("the older client's uninstaller", uninstaller)) return;
  std::optional<std::string> working = WorkingFolder();
  if (!working) {
    SetupLog("refused to run \"%s\": there is no private working folder for it", uninstaller.c_str());
    return;
  }
  RunUninstaller(uninstaller, "/silent", *working, SW_SHOWNORMAL);
  AnswerOlderClientUninstaller();
}

void RemoveLegacyTwinOfOwnEntry(const std::string& ownKey, const std::string& installFolder) {
  const std::string twin = LegacyKey(ownKey);
  if (twin.empty()) return;
  const std::string command = ReadRegString(HKEY_LOCAL_MACHINE, twin, "UninstallString");
  if (command.empty()) return;
  if (!NamesOwnUninstaller(command, installFolder)) {
    SetupLog("left the uninstall entry \"%s\": it names another uninstaller", twin.c_str());
    return;
  }
  // DeleteRegKeyTree says in the record whether the key went; a twin that stays only shows the suite
  // twice among the installed programs.
  (void)DeleteRegKeyTree(HKEY_LOCAL_MACHINE, twin);
}

namespace {

// A path as a registry value gives it, for comparison: without the quotes around it and the
// separators at its end.
std::wstring ComparablePath(std::wstring text) {
  while (!text.empty() && (text.back() == L' ' || text.back() == L'"')) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && (text[start] == L' ' || text[start] == L'"')) ++start;
  text.erase(0, start);
  while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  return text;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return !a.empty() && ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// A text value of an open key, or "" when it is none.
std::wstring TextValue(HKEY key, const wchar_t* name) {
  DWORD type = 0, size = 0;
  if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0 || size > 65536) {
    return std::wstring();
  }
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value[0]), &size) != ERROR_SUCCESS) {
    return std::wstring();
  }
  value.resize(size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return value;
}

// The program an uninstall entry's command starts: the quoted part, or everything up to ".exe".
std::wstring ProgramOfCommand(const std::wstring& command) {
  std::wstring text = command;
  const std::size_t start = text.find_first_not_of(L' ');
  if (start == std::wstring::npos) return std::wstring();
  text.erase(0, start);
  if (text[0] == L'"') {
    const std::size_t end = text.find(L'"', 1);
    return end == std::wstring::npos ? std::wstring() : text.substr(1, end - 1);
  }
  for (std::size_t at = 0; at + 4 <= text.size(); ++at) {
    if (::CompareStringOrdinal(text.data() + at, 4, L".exe", 4, TRUE) == CSTR_EQUAL) return text.substr(0, at + 4);
  }
  return text;
}

// Whether HKEY_LOCAL_MACHINE, in either registry view, says SecEngine is installed in folder: its
// product key's "setupdir" names the folder, or an uninstall entry of SecEngine runs its uninst.exe.
bool MachineRecordsSecEngineAt(const std::string& folder) {
  std::wstring wide;
  if (!win32::TextToWide(folder, &wide)) return false;
  const std::wstring wantedFolder = ComparablePath(wide);
  const std::wstring wantedUninstaller = wantedFolder + L"\\uninst.exe";
  for (const REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    win32::UniqueRegKey product;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KinSec\\Products\\SecEngine", 0, KEY_QUERY_VALUE | view,
                        product.put()) == ERROR_SUCCESS &&
        SamePath(ComparablePath(TextValue(product.get(), L"setupdir")), wantedFolder)) {
      return true;
    }
    win32::UniqueRegKey entries;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                        KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | view, entries.put()) != ERROR_SUCCESS) {
      continue;
    }
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
      DWORD length = 256;
      const LONG got = ::RegEnumKeyExW(entries.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (got == ERROR_MORE_DATA) continue;
      if (got != ERROR_SUCCESS) break;
      win32::UniqueRegKey entry;
      if (::RegOpenKeyExW(entries.get(), name, 0, KEY_QUERY_VALUE | view, entry.put()) != ERROR_SUCCESS) continue;
      if (TextValue(entry.get(), L"DisplayName").find(L"SecEngine") == std::wstring::npos) continue;
      if (SamePath(ComparablePath(ProgramOfCommand(TextValue(entry.get(), L"UninstallString"))), wantedUninstaller)) {
        return true;
      }
    }
  }
  return false;
}

// Whether path lies on a local fixed drive, asked of its drive letter alone: nothing on a share is
// looked at (as SYSTEM that hands the machine's credentials to its host), nor on a drive that may
// ask for its disk.
bool OnLocalFixedDrive(const std::string& path) {
  if (path.size() < 3 || path[1] != ':' || (path[2] != '\\' && path[2] != '/')) return false;
  SystemSecurityReader reader;
  return reader.Drive(path[0]) == DriveKind::kFixed;
}

}  // namespace

void UninstallSecEngineAt(const std::string& folder, SecEngineSource source) {
  bool installerRuns = false;
  ::EnumWindows(FindSecEngineInstaller, reinterpret_cast<LPARAM>(&installerRuns));
  if (installerRuns) return;
  // The uninstaller by its full path, with folder as its working directory: the setup program's own
  // current directory stays as it is.
  const bool separated = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
  std::optional<std::string> uninstaller = FittingPath(folder + (separated ? "" : "\\") + "uninst.exe");
  if (!uninstaller || !FittingPath(folder)) return;
  // A folder read from one user's settings, or found on any drive, may be anyone's: an uninstaller
  // there is run only where nobody but administrators can have put it, and when it is refused
  // SecEngine's programs are left running too. A path on a share or relative to some folder is
  // refused before it is even looked at: as SYSTEM, looking at a share hands the machine's
  // credentials to its host.
  if (!SplitDrivePath(*uninstaller) || !OnLocalFixedDrive(*uninstaller)) {
    (void)MayRun("SecEngine's uninstaller", *uninstaller);
    return;
  }
  const bool present = Exists(*uninstaller);
  if (present && !MayRun("SecEngine's uninstaller", *uninstaller)) return;
  if (source == SecEngineSource::kUserSettings && !MachineRecordsSecEngineAt(folder)) {
    SetupLog("left SecEngine alone: \"%s\" comes from one user's settings, and no record under HKEY_LOCAL_MACHINE "
             "says SecEngine is installed there",
             folder.c_str());
    return;
  }
  for (const char* name : kSecEngineProcesses) KillProcessesByName(name);
  if (!present) return;
  RunUninstaller(*uninstaller, "/S", folder, SW_SHOWNORMAL);
  AnswerUninstaller(SecEngineTitles());
}

void RemoveSecEngine() {
  const std::string setupdir = ReadRegString(HKEY_USERS, kSecEngineKey, "setupdir");
  if (!setupdir.empty()) {
    UninstallSecEngineAt(setupdir, SecEngineSource::kUserSettings);
    return;
  }
  // An empty removable drive must not make the system ask for a disk.
  DWORD previousMode = 0;
  const bool modeSet = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previousMode) != FALSE;
  std::string found;
  for (char drive = 'C'; drive <= 'Z' && found.empty(); ++drive) {
    const std::string folder = std::string(1, drive) + ":\\Program Files\\Kinsec\\SecEngine\\";
    if (OnLocalFixedDrive(folder) && Exists(folder + "uninst.exe")) found = folder;
  }
  if (modeSet) ::SetThreadErrorMode(previousMode, nullptr);
  if (!found.empty()) UninstallSecEngineAt(found);
}

void RemoveLegacyProducts(bool quiet) {
  RemovePreviousInstall(quiet);
  RemoveOlderClient();
  RemoveSecEngine();
}

namespace {

// The entry's key is there (in the program's own view of the registry).
bool KeyExists(const std::string& key) {
  std::wstring wide;
  if (!win32::TextToWide(key, &wide)) return false;
  win32::UniqueRegKey opened;
  return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide.c_str(), 0, KEY_QUERY_VALUE, opened.put()) == ERROR_SUCCESS;
}

// What is left in folder (with its separator at the end) and below: every file and link, a link to
// a folder never entered; those that deletions removes at the next start apart.
struct LeftFiles {
  std::vector<std::string> kept;
  std::size_t deletedAtNextStart = 0;
};
void CollectLeftFiles(const std::string& folder, const DeletionsAtNextStart& deletions, LeftFiles* left, int depth = 0) {
  WIN32_FIND_DATAW found;
  win32::UniqueFindHandle find(::FindFirstFileExW(win32::Wide(folder + "*").c_str(), FindExInfoBasic, &found,
                                                  FindExSearchNameMatch, nullptr, 0));
  if (!find) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::string path = folder + win32::Narrow(name);
    const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link && depth < 64) {
      CollectLeftFiles(path + "\\", deletions, left, depth + 1);
    } else if (deletions.Deletes(path)) {
      ++left->deletedAtNextStart;
    } else {
      left->kept.push_back(path);
    }
  } while (::FindNextFileW(find.get(), &found));
}

}  // namespace

SuiteRemoval RemoveInstalledSuite(const std::string& entryKey) {
  const std::optional<std::string> folder = OwnInstallFolder();
  const bool entry = KeyExists(entryKey);
  const bool uninstaller = folder && Exists(*folder + "uninstall.exe");
  if (!entry && !uninstaller) return {};
  if (uninstaller) {
    RemovePreviousInstall(true);
    if (OwnUninstallerAsks()) {
      SetupLog("the uninstaller handed over to a copy of itself: its windows are answered");
      AnswerOlderClientUninstaller();
    }
  } else {
    SetupLog("the uninstall entry is there without its uninstaller");
  }

  SuiteRemoval removal;
  LeftFiles left;
  if (folder) CollectLeftFiles(*folder, DeletionsAtNextStart(), &left);
  std::string what;
  if (KeyExists(entryKey)) what = "the uninstall entry";
  if (!left.kept.empty()) {
    if (!what.empty()) what += " and ";
    what += std::to_string(left.kept.size()) + (left.kept.size() == 1 ? " file" : " files") + ", the first \"" +
            left.kept.front() + "\"";
  }
  if (!what.empty()) {
    removal.end = SuiteRemovalEnd::kLeftBehind;
    removal.left = what;
  } else if (left.deletedAtNextStart != 0) {
    removal.end = SuiteRemovalEnd::kRemovedAtNextStart;
    removal.left = std::to_string(left.deletedAtNextStart) + (left.deletedAtNextStart == 1 ? " file" : " files") +
                   " deleted when Windows next starts";
  } else {
    removal.end = SuiteRemovalEnd::kRemoved;
  }
  return removal;
}
