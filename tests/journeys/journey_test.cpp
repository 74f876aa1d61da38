// Journeys: the whole installer as its users meet it. Each test starts ZevaUserTools.exe, the one file
// a user receives, as a person or an administrator's script would, follows the setup program it
// leaves running to its end with the robot, and then looks at what the machine holds: files, Path,
// registry, uninstall entry, the outside programs started (in the stand-ins' journal), the client
// and the shortcuts. Screenshots of the moments that matter go to the screenshot folder as
// "journey-*.png". Each test runs in a fresh Wine prefix (one CTest entry each).
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/exit_codes.h"
#include "journal.h"
#include "programs_under_test.h"
#include "res/resource.h"
#include "robot.h"
#include "test_support.h"
#include "wizard_page.h"

namespace {

namespace fs = std::filesystem;
using testing_support::JournalEntry;
using testing_support::ReadText;
using testing_support::TreePath;
using testing_support::Utf8;

const std::wstring kTitle = L"Zeva数字证书客户端软件 3.9 安装程序";
const std::wstring kCloseProgramsTitle = L"CA客户端安装/升级需要关闭如下程序";
const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZEVA数字证书客户端软件";
// The older 3.x client's key: ours but for letter case, which the registry ignores.
const wchar_t kOlderClientKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zeva数字证书客户端软件";
const wchar_t kEnvironmentKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

constexpr DWORD kShort = testing_support::kShortWait;
constexpr DWORD kLong = testing_support::kLongWait;

const std::wstring kBootstrap = TreePath(VANTOR_BOOTSTRAP_EXE).wstring();
const std::wstring kBootstrapV2 = TreePath(VANTOR_BOOTSTRAP_V2_EXE).wstring();
const fs::path kPayload = TreePath(VANTOR_SAMPLE_PAYLOAD);
const fs::path kZevaCoreV2 = TreePath(VANTOR_ZEVA_CORE_V2_DLL);
const fs::path kLegacyUninstaller = TreePath(VANTOR_LEGACY_UNINSTALLER_EXE);

// --- Places -----------------------------------------------------------------------------------

using testing_support::ExpectPayloadPartIn;
using testing_support::InstallFolder;
using testing_support::Screenshot;
using testing_support::StartSuiteProgram;
using testing_support::SystemFolder;
fs::path Folder(int csidl) {
  fs::path folder = testing_support::KnownFolder(csidl);
  EXPECT_FALSE(folder.empty()) << csidl;
  return folder;
}
fs::path Desktop() { return Folder(CSIDL_COMMON_DESKTOPDIRECTORY); }
fs::path StartMenuFolder() { return Folder(CSIDL_COMMON_PROGRAMS) / L"ZEVA"; }

// --- The installer as a user starts it ----------------------------------------------------------

robot::Process StartBootstrap(const std::wstring& bootstrap, const std::wstring& tail) {
  DWORD error = 0;
  robot::Process p = robot::Process::Start(bootstrap, tail, &error);
  EXPECT_TRUE(p.valid()) << "cannot start the bootstrap, error " << error;
  return p;
}

// The setup program a bootstrap started. The bootstrap waits for it and ends with its exit code:
// it is found by its name while the bootstrap waits, and both are waited for here.
class SetupProgram {
 public:
  explicit SetupProgram(const robot::Process& bootstrap)
      : bootstrap_(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, bootstrap.id())) {
    EXPECT_TRUE(bootstrap_) << "cannot open the bootstrap";
    std::vector<DWORD> ids;
    EXPECT_TRUE(robot::WaitUntil(
        [&] {
          ids = robot::ProcessesNamed(L"VantorSetup.exe");
          return !ids.empty() || !bootstrap.Running();
        },
        kShort))
        << "the bootstrap neither started the setup program nor ended";
    EXPECT_EQ(ids.size(), 1u) << "one setup program runs (the bootstrap ended with "
                              << bootstrap.ExitCode().value_or(0xDEAD) << ")";
    if (ids.empty()) return;
    id_ = ids[0];
    process_.reset(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, id_));
    EXPECT_TRUE(process_) << "cannot open the setup program";
  }
  // Keeps the bootstrap too, for a caller that does not outlive the run.
  explicit SetupProgram(robot::Process&& bootstrap) : SetupProgram(static_cast<const robot::Process&>(bootstrap)) {
    kept_bootstrap_ = std::move(bootstrap);
  }
  ~SetupProgram() {
    // A failed assertion leaves nothing running behind it.
    if (Running()) ::TerminateProcess(process_.get(), 1);
  }
  SetupProgram(const SetupProgram&) = delete;
  SetupProgram& operator=(const SetupProgram&) = delete;

  DWORD id() const { return id_; }
  bool Running() const { return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
  // Its exit status once it has ended within `timeout`; 0xDEAD otherwise.
  // The bootstrap then ends with the same code.
  DWORD ExitCode(DWORD timeout = kLong) const {
    if (!process_ || ::WaitForSingleObject(process_.get(), timeout) != WAIT_OBJECT_0) return 0xDEAD;
    DWORD code = 0xDEAD;
    ::GetExitCodeProcess(process_.get(), &code);
    DWORD passed_on = 0xDEAD;
    EXPECT_EQ(::WaitForSingleObject(bootstrap_.get(), kShort), WAIT_OBJECT_0)
        << "the bootstrap did not end after the setup program";
    ::GetExitCodeProcess(bootstrap_.get(), &passed_on);
    EXPECT_EQ(passed_on, code) << "the bootstrap passes the setup program's code on";
    return code;
  }
  // The wizard, once it exists with the given visibility.
  HWND Wizard(robot::Visibility visibility = robot::Visibility::kAny, DWORD timeout = kShort) const {
    return robot::FindTopWindow(kTitle, id_, timeout, visibility);
  }

 private:
  robot::Process kept_bootstrap_;
  win32::UniqueHandle bootstrap_;
  win32::UniqueHandle process_;
  DWORD id_ = 0;
};

bool OnPage(HWND wizard, int page) { return testing_support::OnWizardPage(wizard, page); }

// Takes the welcome page's "安装" and follows the wizard to its finished page.
void InstallFromTheWelcomePage(HWND wizard) {
  ASSERT_TRUE(robot::WaitUntil([&] { return OnPage(wizard, 0); }, kShort));
  ASSERT_TRUE(robot::Click(wizard, IDC_INSTALL));
  ASSERT_TRUE(robot::WaitUntil([&] { return OnPage(wizard, 2); }, kLong)) << "never reached the finished page";
}

// --- What the machine holds ---------------------------------------------------------------------

// Where the installation puts the payload's `part` ("setupdir" or "windir"): one path per file.
std::vector<std::wstring> PayloadTargets(const char* part, const fs::path& target) {
  std::vector<std::wstring> paths;
  for (const auto& entry : fs::recursive_directory_iterator(kPayload / part)) {
    if (entry.is_regular_file()) {
      paths.push_back((target / entry.path().lexically_relative(kPayload / part)).make_preferred().wstring());
    }
  }
  return paths;
}

// Last-write times of the installation's files: the install folder and the payload's files in the
// system folder.
std::map<fs::path, fs::file_time_type> InstalledFileTimes() {
  std::map<fs::path, fs::file_time_type> times;
  for (const auto& entry : fs::recursive_directory_iterator(InstallFolder())) {
    if (entry.is_regular_file()) times[entry.path()] = entry.last_write_time();
  }
  for (const auto& entry : fs::recursive_directory_iterator(kPayload / "windir")) {
    if (!entry.is_regular_file()) continue;
    fs::path installed = SystemFolder() / entry.path().lexically_relative(kPayload / "windir");
    times[installed] = fs::last_write_time(installed);
  }
  return times;
}

std::wstring RegistryString(HKEY root, const wchar_t* key, const wchar_t* name) {
  std::vector<wchar_t> value(32768);
  DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (::RegGetValueW(root, key, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value.data(),
                     &size) != ERROR_SUCCESS) {
    return L"<missing>";
  }
  return value.data();
}

void SetRegistryString(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  win32::UniqueRegKey opened;
  ASSERT_EQ(::RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, opened.put(), nullptr), ERROR_SUCCESS);
  ASSERT_EQ(::RegSetValueExW(opened.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

std::wstring MachinePath() { return RegistryString(HKEY_LOCAL_MACHINE, kEnvironmentKey, L"Path"); }

std::wstring Lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text;
}

// How many entries of the machine Path name the install folder.
int InstallFolderEntriesInPath() {
  const std::wstring ours = Lower(InstallFolder().wstring());
  std::wstring path = MachinePath() + L";";
  int count = 0;
  for (std::size_t start = 0, end; (end = path.find(L';', start)) != std::wstring::npos; start = end + 1) {
    std::wstring entry = Lower(path.substr(start, end - start));
    if (!entry.empty() && entry.back() == L'\\') entry.pop_back();
    count += entry == ours ? 1 : 0;
  }
  return count;
}

// Values the sample suite's sixteen registry files left.
DWORD ImportedRegistryFiles() {
  win32::UniqueRegKey imported;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ZevaSample\\Imported", 0, KEY_READ, imported.put()) !=
      ERROR_SUCCESS) {
    return 0;
  }
  DWORD values = 0;
  ::RegQueryInfoKeyW(imported.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
  return values;
}

// The payload's files as they stand in the install and system folders, in KiB rounded up.
DWORD InstalledKiB() {
  unsigned long long bytes = 0;
  for (const auto& [package, folder] : {std::pair{"setupdir", InstallFolder()}, std::pair{"windir", SystemFolder()}}) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kPayload / package)) {
      if (!entry.is_regular_file()) continue;
      std::error_code ec;
      const auto size = fs::file_size(folder / entry.path().lexically_relative(kPayload / package), ec);
      if (!ec) bytes += size;
    }
  }
  return static_cast<DWORD>((bytes + 1023) / 1024);
}

void ExpectUninstallEntryOfThisSuite() {
  EXPECT_EQ(RegistryString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayName"), L"Zeva数字证书客户端软件 3.9.8.4");
  EXPECT_EQ(RegistryString(HKEY_LOCAL_MACHINE, kUninstallKey, L"UninstallString"),
            L"\"" + (InstallFolder() / L"uninstall.exe").wstring() + L"\"");
  EXPECT_EQ(RegistryString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayIcon"), (InstallFolder() / L"Vantor.exe").wstring());
  EXPECT_EQ(RegistryString(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation"), InstallFolder().wstring() + L"\\");
  DWORD size = 0, length = sizeof size;
  EXPECT_EQ(::RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, L"EstimatedSize", RRF_RT_REG_DWORD, nullptr, &size, &length),
            ERROR_SUCCESS);
  EXPECT_EQ(size, InstalledKiB());
  EXPECT_GT(size, 0u);
}

// The uninstall entry's DisplayVersion in one registry view (KEY_WOW64_32KEY or KEY_WOW64_64KEY).
std::wstring DisplayVersionInView(REGSAM view) {
  win32::UniqueRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_QUERY_VALUE | view, key.put()) != ERROR_SUCCESS) {
    return L"<missing>";
  }
  return RegistryString(key.get(), nullptr, L"DisplayVersion");
}

// Where this build puts things on this Windows, told apart by place rather than by the name a
// program of the same bitness sees: the 32-bit build on 64-bit Windows puts its folder in
// "Program Files (x86)", the system-folder files in SysWOW64 (none in the 64-bit system folder), the
// uninstall entry in the 32-bit registry view (WOW6432Node), and its folder on the Path that 64-bit
// programs read. The 64-bit build and the 32-bit one on 32-bit Windows have one of each.
void ExpectPlacesOfThisBuildOnThisWindows() {
  using testing_support::NativeSystemFolder;
  using testing_support::UnderWow64;
  const bool wow64 = UnderWow64();
  SCOPED_TRACE(wow64 ? "32-bit build on 64-bit Windows" : sizeof(void*) == 8 ? "64-bit build" : "32-bit Windows");
  if (wow64) {
    EXPECT_EQ(Lower(InstallFolder().wstring()), Lower((Folder(CSIDL_PROGRAM_FILESX86) / L"Vantor").wstring()));
    EXPECT_NE(InstallFolder().wstring().find(L"(x86)"), std::wstring::npos) << Utf8(InstallFolder().wstring());
  }
  wchar_t wow64_system[MAX_PATH] = {};
  const bool has_wow64_folder = ::GetSystemWow64DirectoryW(wow64_system, MAX_PATH) != 0;
  EXPECT_EQ(has_wow64_folder, testing_support::On64BitWindows());
  for (const auto& entry : fs::recursive_directory_iterator(kPayload / "windir")) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = entry.path().lexically_relative(kPayload / "windir");
    const fs::path native = fs::path(NativeSystemFolder()) / relative;
    if (wow64) {
      EXPECT_EQ(ReadText(fs::path(wow64_system) / relative), ReadText(entry.path())) << Utf8(relative.wstring());
      EXPECT_FALSE(fs::exists(native)) << Utf8(native.wstring()) << " is in the 64-bit system folder";
    } else {
      EXPECT_EQ(ReadText(native), ReadText(entry.path())) << Utf8(relative.wstring());
    }
  }
  if (testing_support::On64BitWindows()) {
    const bool ours32 = sizeof(void*) == 4;
    EXPECT_EQ(DisplayVersionInView(KEY_WOW64_32KEY), ours32 ? L"3.9.8.4" : L"<missing>");
    EXPECT_EQ(DisplayVersionInView(KEY_WOW64_64KEY), ours32 ? L"<missing>" : L"3.9.8.4");
  } else {
    EXPECT_EQ(DisplayVersionInView(0), L"3.9.8.4");
  }
  // The Path as a 64-bit program reads it names the folder where the suite is.
  win32::UniqueRegKey environment;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, environment.put()),
            ERROR_SUCCESS);
  EXPECT_NE(Lower(RegistryString(environment.get(), nullptr, L"Path")).find(Lower(InstallFolder().wstring())),
            std::wstring::npos);
}

// The full path of the program that shows a top-level window titled `title`; empty when none.
fs::path ProgramOfWindow(const std::wstring& title) {
  HWND window = robot::FindTopWindow(title, 0, kShort);
  if (!window) return {};
  win32::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, robot::ProcessIdOf(window)));
  wchar_t image[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  if (!process || !::QueryFullProcessImageNameW(process.get(), 0, image, &size)) return {};
  return fs::path(image);
}

struct Link {
  fs::path link;
  const wchar_t* program;
};
std::vector<Link> DesktopLinks() {
  return {{Desktop() / L"数字证书客户端软件.lnk", L"VantorShell.exe"},
          {Desktop() / L"证书助手.lnk", L"ZAVezaza.exe"},
          {Desktop() / L"数字证书应用快速通道.lnk", L"Marrowby.exe"}};
}
std::vector<Link> StartMenuLinks() {
  return {{StartMenuFolder() / L"数字证书客户端软件.lnk", L"VantorShell.exe"},
          {StartMenuFolder() / L"证书助手.lnk", L"ZAVezaza.exe"},
          {StartMenuFolder() / L"卸载数字证书客户端软件.lnk", L"uninstall.exe"}};
}

void ExpectLinksStartTheirPrograms(const std::vector<Link>& links) {
  for (const Link& s : links) {
    auto read = robot::ReadShortcut(s.link);
    ASSERT_TRUE(read.has_value()) << Utf8(s.link.wstring());
    EXPECT_EQ(read->target, InstallFolder() / s.program) << Utf8(s.link.wstring());
    EXPECT_EQ((fs::path(read->folder) / "").lexically_normal(), InstallFolder() / "") << Utf8(s.link.wstring());
  }
}

// --- The journal of outside programs -------------------------------------------------------------

// What one installation of the sample suite starts and asks, in order, after the removal of earlier
// products; no older control is there to be unregistered.
// What the installation must have journalled; seen gives the registry files' folder, the run's
// working folder, whose name is the run's own.
std::vector<JournalEntry> InstallationJournal(const std::vector<JournalEntry>& seen) {
  const std::string install = Utf8(InstallFolder().wstring());
  const std::string registryFiles = testing_support::RegistryFileFolder(seen);
  EXPECT_NE(registryFiles, "");
  EXPECT_EQ(registryFiles.find(install), std::string::npos) << "the REGEDIT4 files were imported as the payload has them";
  return testing_support::SampleSuiteInstallationJournal(install, Utf8(SystemFolder().wstring()), false, registryFiles);
}

// The journal as far as these tests compare it: the time a click came is not theirs to check.
std::vector<JournalEntry> ReadJournalWithoutTimes(const fs::path& journal) {
  std::vector<JournalEntry> entries = testing_support::ReadJournal(journal);
  for (JournalEntry& e : entries) {
    if (e.kind == "click") e.fields.resize(1);
  }
  return entries;
}

void ExpectJournal(const std::vector<JournalEntry>& entries, const std::vector<JournalEntry>& expected) {
  EXPECT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < std::min(entries.size(), expected.size()); ++i) {
    EXPECT_EQ(entries[i], expected[i]) << "line " << i + 1;
  }
}

// The lines of the status box, top (newest) first.
std::vector<std::wstring> StatusLines(HWND wizard) {
  std::vector<std::wstring> lines;
  std::wstring text = robot::ControlText(wizard, IDC_STATUS);
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(L"\r\n", start);
    if (end == std::wstring::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// --- Journeys -------------------------------------------------------------------------------------

TEST(Journey, FirstInteractiveInstallation) {
  // regedit and regsvr32 cannot journal themselves: wrappers in their places do.
  ASSERT_TRUE(testing_support::JournalSystemPrograms());
  const fs::path journal = testing_support::StartJournal();
  // The client is started with the token of the desktop's shell, as a person's Explorer would.
  testing_support::DesktopShell shell;
  ASSERT_TRUE(shell.made());

  // The bootstrap's notice is up only while it writes and starts the setup program: look without
  // pause. It handles no messages meanwhile, and under Wine its line is not on the screen in time to
  // be pictured: its window and text are what is checked. On a busy machine the few milliseconds
  // it stands can pass between two looks, so a notice not seen is only noted here; the bootstrap's
  // own tests hold it up with a runtime package and check it every time.
  robot::Process bootstrap = StartBootstrap(kBootstrap, L"");
  HWND notice = nullptr;
  while (!notice && bootstrap.Running()) {
    for (HWND window : robot::TopWindowsOf(bootstrap.id())) {
      if (::IsWindowVisible(window) && ::FindWindowExW(window, nullptr, L"Static", L"初始化安装环境...")) notice = window;
    }
    ::Sleep(1);
  }
  if (!notice) std::printf("note: the bootstrap's notice came and went between two looks\n");
  SetupProgram setup(bootstrap);
  HWND w = setup.Wizard(robot::Visibility::kVisible);
  ASSERT_NE(w, nullptr);

  // The welcome page, waiting for the person.
  ASSERT_TRUE(robot::WaitUntil([&] { return OnPage(w, 0); }, kShort));
  EXPECT_EQ(robot::ControlText(w, IDC_TITLE), L"欢迎使用Zeva数字证书客户端软件");
  EXPECT_EQ(robot::ControlText(w, IDC_INSTALL), L"安装");
  EXPECT_EQ(robot::ControlText(w, IDC_CANCEL_FINISH), L"取消");
  Screenshot(w, "journey-1-welcome.png");

  // "安装": the installing page, its status lines and its progress bar moving until the end.
  ASSERT_TRUE(robot::Click(w, IDC_INSTALL));
  ASSERT_TRUE(robot::WaitUntil([&] { return OnPage(w, 1); }, kShort));
  std::set<int> positions;
  bool installing_shot = false;
  ASSERT_TRUE(robot::WaitUntil(
      [&] {
        if (OnPage(w, 2)) return true;
        int position = robot::ProgressPos(w, IDC_PROGRESS);
        positions.insert(position);
        if (!installing_shot && position >= 51 && OnPage(w, 1)) {
          installing_shot = true;
          Screenshot(w, "journey-1-installing.png");
        }
        return false;
      },
      kLong))
      << "never reached the finished page";
  EXPECT_TRUE(installing_shot) << "the installing page was never seen past 50";
  // The bar runs through the files (0 to 50), then the steps' own stops; a look can fall anywhere on
  // that way but nowhere else, and the registration at 99 lasts long enough to be seen every time.
  int between = 0;
  for (int position : positions) {
    between += position > 0 && position < 100 ? 1 : 0;
    const bool stop = position <= 50 || position == 51 || position == 70 || position == 80 || position == 85 ||
                      position == 90 || position == 97 || position == 99 || position == 100;
    EXPECT_TRUE(stop) << "the progress bar stood at " << position;
  }
  EXPECT_GE(between, 1) << "the progress bar was never seen on its way";
  EXPECT_EQ(robot::ProgressPos(w, IDC_PROGRESS), 100);
  // The steps' lines, newest on top, and a line for every file of both packages.
  std::vector<std::wstring> steps, files;
  for (const std::wstring& line : StatusLines(w)) {
    if (line.find(L":\\") != std::wstring::npos) {
      files.push_back(line);
    } else if (!line.empty()) {
      steps.push_back(line);
    }
  }
  const std::vector<std::wstring> expected_steps = {
      L"安装证书延期控件...", L"注册组件...",     L"安装中钞驱动...", L"安装明华驱动...",  L"安装恒宝驱动...",
      L"安装飞天驱动...",     L"安装握奇驱动...", L"设置环境变量...", L"检查系统目录...", L"检查安装目录..."};
  EXPECT_EQ(steps, expected_steps);
  std::vector<std::wstring> expected_files = PayloadTargets("setupdir", InstallFolder());
  for (const std::wstring& file : PayloadTargets("windir", SystemFolder())) expected_files.push_back(file);
  std::sort(files.begin(), files.end());
  std::sort(expected_files.begin(), expected_files.end());
  EXPECT_EQ(files, expected_files);

  // The finished page: both boxes checked on a first installation.
  EXPECT_EQ(robot::ControlText(w, IDC_TITLE), L"安装完成!");
  EXPECT_EQ(robot::CheckState(w, IDC_RUN_CLIENT), BST_CHECKED);
  EXPECT_EQ(robot::CheckState(w, IDC_DESKTOP_SHORTCUT), BST_CHECKED);
  Screenshot(w, "journey-1-finished.png");
  ASSERT_TRUE(robot::Click(w, IDC_CANCEL_FINISH));
  EXPECT_EQ(setup.ExitCode(), static_cast<DWORD>(kExitFinished));

  // What the machine holds now.
  ExpectPayloadPartIn(kPayload, "setupdir", InstallFolder());
  ExpectPayloadPartIn(kPayload, "windir", SystemFolder());
  EXPECT_EQ(InstallFolderEntriesInPath(), 1) << Utf8(MachinePath());
  EXPECT_EQ(ImportedRegistryFiles(), 16u);
  EXPECT_EQ(RegistryString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ZevaSample\\Client", L"Name"), L"Zeva数字证书客户端软件");
  ExpectUninstallEntryOfThisSuite();
  ExpectPlacesOfThisBuildOnThisWindows();
  const std::vector<JournalEntry> entries = ReadJournalWithoutTimes(journal);
  ExpectJournal(entries, InstallationJournal(entries));
  EXPECT_EQ(Lower(ProgramOfWindow(L"VantorShell").wstring()), Lower((InstallFolder() / L"VantorShell.exe").wstring()))
      << "the client was not started from the install folder";
  ExpectLinksStartTheirPrograms(StartMenuLinks());
  ExpectLinksStartTheirPrograms(DesktopLinks());
}

// The journeys that go on from a first installation start from the one the installed_suite fixture
// made, "ZevaUserTools.exe -fix" as a script runs it; its finish action left the client running, so
// they start it again where a running client is part of the machine they meet.

TEST(Journey, RepeatInstallationOverIt) {
  ASSERT_TRUE(testing_support::SuiteInstalledHere());
  robot::Process client = StartSuiteProgram(L"VantorShell.exe");
  // The person removed the client's desktop link since, and the uninstall entry is gone.
  ASSERT_TRUE(fs::remove(DesktopLinks()[0].link));
  ASSERT_EQ(::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kUninstallKey), ERROR_SUCCESS);
  const std::map<fs::path, fs::file_time_type> before = InstalledFileTimes();
  const std::wstring path_before = MachinePath();

  robot::Process bootstrap = StartBootstrap(kBootstrap, L"");
  SetupProgram setup(bootstrap);
  HWND w = setup.Wizard(robot::Visibility::kVisible);
  ASSERT_NE(w, nullptr);
  InstallFromTheWelcomePage(w);
  EXPECT_EQ(robot::CheckState(w, IDC_RUN_CLIENT), BST_CHECKED);
  EXPECT_EQ(robot::CheckState(w, IDC_DESKTOP_SHORTCUT), BST_UNCHECKED) << "the earlier decision is kept";
  Screenshot(w, "journey-2-repeat-finished.png");
  ASSERT_TRUE(robot::Click(w, IDC_CANCEL_FINISH));
  EXPECT_EQ(setup.ExitCode(), static_cast<DWORD>(kExitFinished));

  const std::map<fs::path, fs::file_time_type> after = InstalledFileTimes();
  for (const auto& [file, time] : before) {
    auto found = after.find(file);
    ASSERT_NE(found, after.end()) << Utf8(file.wstring()) << " is gone";
    EXPECT_TRUE(found->second == time) << Utf8(file.wstring()) << " was written again";
  }
  EXPECT_EQ(MachinePath(), path_before) << "the Path was changed";
  EXPECT_EQ(InstallFolderEntriesInPath(), 1);
  ExpectUninstallEntryOfThisSuite();
  EXPECT_FALSE(fs::exists(DesktopLinks()[0].link)) << "the removed desktop link came back";
  ExpectLinksStartTheirPrograms(StartMenuLinks());
}

// What the runs so far wrote to the record administrators read, in UTF-8.
std::string Record() { return ReadText(testing_support::SetupRecordPath()); }

// The record's word that the program with this id was ended.
std::string EndedLine(const fs::path& program, DWORD id) {
  return "ended \"" + Utf8(program.wstring()) + "\" (pid " + std::to_string(id) + ")";
}

TEST(Journey, UnattendedRunsEndTheSuitesProgramsAndFinishByThemselves) {
  ASSERT_TRUE(testing_support::SuiteInstalledHere());
  const wchar_t* const programs[] = {L"VantorShell.exe", L"VantorGui.exe", L"Update.exe", L"DeviceMonitor.exe"};
  struct Case {
    const wchar_t* tail;
    robot::Visibility wizard;
    const char* screenshot;
  } cases[] = {{L"-fix", robot::Visibility::kVisible, "journey-3-fix-installing.png"},
               {L"-s", robot::Visibility::kHidden, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.tail));
    std::vector<robot::Process> running;
    for (const wchar_t* name : programs) running.push_back(StartSuiteProgram(name));

    robot::Process bootstrap = StartBootstrap(kBootstrap, c.tail);
    SetupProgram setup(bootstrap);
    HWND w = setup.Wizard(c.wizard);
    ASSERT_NE(w, nullptr);
    if (c.screenshot) {
      // No click needed; the installing page goes on with its cancel button disabled.
      EXPECT_TRUE(robot::WaitUntil([&] { return OnPage(w, 1) && robot::ProgressPos(w, IDC_PROGRESS) >= 51; }, kLong));
      EXPECT_FALSE(robot::IsControlEnabled(w, IDC_CANCEL_FINISH));
      Screenshot(w, c.screenshot);
    }
    EXPECT_EQ(setup.ExitCode(), static_cast<DWORD>(kExitFinished));
    const std::string record = Record();
    for (std::size_t i = 0; i < running.size(); ++i) {
      EXPECT_FALSE(running[i].Running()) << Utf8(programs[i]) << " still runs";
      // The administrator reads which programs the run ended, in the step that ended them.
      std::size_t step = record.rfind("step 6: end the suite's programs");
      std::size_t ended = record.find(EndedLine(InstallFolder() / programs[i], running[i].id()));
      EXPECT_NE(ended, std::string::npos) << Utf8(programs[i]);
      EXPECT_LT(step, ended) << Utf8(programs[i]);
    }
    EXPECT_EQ(record.substr(record.size() - 2), "\r\n");
    EXPECT_NE(record.rfind("exit 0 (finished) after "), std::string::npos);
    ExpectUninstallEntryOfThisSuite();
  }
}

// Starts the suite's CertHelper (which keeps the core library loaded) and a silent update that must
// replace that library. Returns the helper; the update waits in the update-deferral dialog, `deferral`.
robot::Process HoldAndUpdateSilently(std::unique_ptr<SetupProgram>& update, HWND& deferral) {
  robot::Process helper = StartSuiteProgram(L"CertHelper.exe");
  update = std::make_unique<SetupProgram>(StartBootstrap(kBootstrapV2, L"-s"));
  deferral = robot::FindDialog(L"需要更新", update->id(), kLong);
  EXPECT_NE(deferral, nullptr) << "no update-deferral dialog";
  return helper;
}

// Types the minutes into the deferral dialog and presses "推迟".
void Postpone(HWND deferral, const wchar_t* minutes) {
  HWND field = robot::Control(deferral, IDC_MINUTES);
  DWORD_PTR result = 0;
  ASSERT_NE(::SendMessageTimeoutW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(minutes), SMTO_ABORTIFHUNG, kShort,
                                  &result),
            0);
  ASSERT_EQ(robot::ControlText(deferral, IDC_MINUTES), minutes);
  ASSERT_TRUE(robot::Click(deferral, IDCANCEL));
}

// After the deferral: the close-running-programs dialog lists the helper, "自动关闭" ends it and the
// update replaces the library and finishes.
void CloseTheHelperAndFinish(SetupProgram& update, robot::Process& helper, const char* screenshot) {
  HWND dialog = robot::FindDialog(kCloseProgramsTitle, update.id(), kLong);
  ASSERT_NE(dialog, nullptr);
  if (screenshot) Screenshot(dialog, screenshot);
  ASSERT_TRUE(robot::Click(dialog, IDC_AUTO_CLOSE));
  EXPECT_TRUE(helper.Wait(kShort)) << "自动关闭 ended the helper";
  EXPECT_EQ(update.ExitCode(), static_cast<DWORD>(kExitFinished));
  EXPECT_EQ(ReadText(InstallFolder() / L"ZevaCore.dll"), ReadText(kZevaCoreV2)) << "the library was replaced";
}

TEST(Journey, SilentUpdatePostponedByNoTimeGoesOnAtTheNextTick) {
  ASSERT_TRUE(testing_support::SuiteInstalledHere());
  robot::Process client = StartSuiteProgram(L"VantorShell.exe");
  std::unique_ptr<SetupProgram> update;
  HWND deferral = nullptr;
  robot::Process helper = HoldAndUpdateSilently(update, deferral);
  ASSERT_NE(deferral, nullptr);
  EXPECT_EQ(robot::ControlText(deferral, IDC_MINUTES), L"10");
  Screenshot(deferral, "journey-4-deferral.png");
  Postpone(deferral, L"0");
  EXPECT_TRUE(robot::WaitUntil([&] { return !::IsWindow(deferral); }, kShort)) << "the dialog did not end";
  const DWORD helperId = helper.id();
  CloseTheHelperAndFinish(*update, helper, "journey-4-close-programs.png");
  // The record tells the whole story in order.
  const std::string record = Record();
  std::size_t at = 0;
  for (const std::string& line :
       {Utf8(L"dialog \"需要更新\" shown"), Utf8(L"the update is put off for 0 minutes (\"推迟\")"),
        std::string("the update goes on: the time it was put off for has passed"),
        Utf8(L"dialog \"CA客户端安装/升级需要关闭如下程序\" shown, listing 1 programs"),
        std::string("the listed programs are ended: the person pressed the button"),
        EndedLine(InstallFolder() / L"CertHelper.exe", helperId),
        "wrote \"" + Utf8((InstallFolder() / L"ZevaCore.dll").wstring()) + "\"", std::string("exit 0 (finished)")}) {
    std::size_t found = record.find(line, at);
    EXPECT_NE(found, std::string::npos) << line;
    if (found != std::string::npos) at = found;
  }
}

TEST(Journey, SilentUpdatePostponedByAMinuteWaitsForIt) {
  ASSERT_TRUE(testing_support::SuiteInstalledHere());
  robot::Process client = StartSuiteProgram(L"VantorShell.exe");
  std::unique_ptr<SetupProgram> update;
  HWND deferral = nullptr;
  robot::Process helper = HoldAndUpdateSilently(update, deferral);
  ASSERT_NE(deferral, nullptr);
  const std::string installed_library = ReadText(InstallFolder() / L"ZevaCore.dll");
  Postpone(deferral, L"1");
  ASSERT_TRUE(robot::WaitUntil([&] { return !::IsWindowVisible(deferral); }, kShort)) << "the dialog stays visible";
  // The hidden dialog's timer goes on: it ends the suite's update program each time it starts. Not
  // StartSuiteProgram, which waits for a window the program may not live to show.
  robot::Process suite_update = robot::Process::Start((InstallFolder() / L"Update.exe").wstring(), L"");
  ASSERT_TRUE(suite_update.valid());
  EXPECT_TRUE(suite_update.Wait(kShort)) << "Update.exe still runs while the update waits";
  // The record says so after the postponement, and names the program it ended.
  const std::string postponed = Utf8(L"the update is put off for 1 minutes (\"推迟\")");
  const std::string ending = "ending the suite's update program while the update waits";
  const std::string ended = EndedLine(InstallFolder() / L"Update.exe", suite_update.id());
  EXPECT_TRUE(robot::WaitUntil(
      [&] {
        const std::string record = Record();
        const std::size_t at = record.find(ending, record.find(postponed));
        return at != std::string::npos && record.find(ended, at) != std::string::npos;
      },
      kShort))
      << postponed << ", then " << ending << ", then " << ended;
  // Still waiting, hidden, and nothing of the update has happened.
  EXPECT_TRUE(::IsWindow(deferral)) << "the dialog ended before its minute";
  EXPECT_FALSE(::IsWindowVisible(deferral));
  EXPECT_TRUE(update->Running());
  EXPECT_EQ(robot::FindDialog(kCloseProgramsTitle, update->id(), 0), nullptr) << "the update went on";
  EXPECT_TRUE(helper.Running());
  EXPECT_EQ(ReadText(InstallFolder() / L"ZevaCore.dll"), installed_library);
  // The minute is not waited for here: the update going on at its deadline is shown in milliseconds
  // by the dialog's own tests (UpdateDeferral.PostponingHidesAndWaitsForTheDeadline, on a clock of
  // their own), and the run going on from there the usual way by
  // SilentUpdatePostponedByNoTimeGoesOnAtTheNextTick. This run is ended instead, and nothing of it
  // may stay behind.
  update.reset();
  EXPECT_TRUE(robot::WaitUntil([] { return robot::ProcessesNamed(L"VantorSetup.exe").empty(); }, kShort))
      << "the setup program still runs";
}

TEST(Journey, UpgradeRemovesTheEarlierInstallationAndTheOlderClientFirst) {
  ASSERT_TRUE(testing_support::SuiteInstalledHere());
  robot::Process client = StartSuiteProgram(L"VantorShell.exe");
  ASSERT_TRUE(testing_support::JournalSystemPrograms());
  // An older 3.x client in a folder of its own, whose uninstall entry (the same key as ours, but for
  // letter case) names its uninstaller.
  const fs::path older = Folder(CSIDL_PROGRAM_FILES) / L"ZevaOld" / L"uninst-zeva.exe";
  fs::create_directories(older.parent_path());
  fs::copy_file(kLegacyUninstaller, older, fs::copy_options::overwrite_existing);
  SetRegistryString(HKEY_LOCAL_MACHINE, kOlderClientKey, L"UninstallString", older.wstring());
  const fs::path journal = testing_support::StartJournal();

  robot::Process bootstrap = StartBootstrap(kBootstrapV2, L"");
  SetupProgram setup(bootstrap);
  HWND w = setup.Wizard(robot::Visibility::kVisible);
  ASSERT_NE(w, nullptr);
  InstallFromTheWelcomePage(w);
  EXPECT_EQ(robot::CheckState(w, IDC_DESKTOP_SHORTCUT), BST_CHECKED) << "the earlier installation made the desktop link";
  Screenshot(w, "journey-5-upgrade-finished.png");
  ASSERT_TRUE(robot::Click(w, IDC_CANCEL_FINISH));
  EXPECT_EQ(setup.ExitCode(), static_cast<DWORD>(kExitFinished));

  // First the earlier installation, through the temporary copy of its uninstaller, shown to the
  // person; then the older client, whose uninstaller's copy asks and is answered with "是"; then the
  // new installation.
  std::vector<JournalEntry> entries = ReadJournalWithoutTimes(journal);
  for (JournalEntry& e : entries) {
    if (e.kind == "run" && (e.fields[0] == "ca_uninstall.exe" || e.fields[0] == "uninst-zeva.exe" ||
                            e.fields[0] == "Au_.exe")) {
      e.fields.resize(2);  // where they ran is the removal's own business
    }
  }
  std::vector<JournalEntry> expected = {{"run", {"ca_uninstall.exe", "/s"}},
                                        {"shown", {"1"}},
                                        {"run", {"uninst-zeva.exe", "/silent"}},
                                        {"run", {"Au_.exe", ""}},
                                        {"click", {Utf8(L"是")}}};
  for (const JournalEntry& e : InstallationJournal(entries)) expected.push_back(e);
  ExpectJournal(entries, expected);
  EXPECT_TRUE(robot::ProcessesNamed(L"Au_.exe").empty()) << "the older uninstaller still runs";

  EXPECT_EQ(ReadText(InstallFolder() / L"ZevaCore.dll"), ReadText(kZevaCoreV2)) << "the new library is in place";
  ExpectUninstallEntryOfThisSuite();
  EXPECT_EQ(InstallFolderEntriesInPath(), 1);
}

}  // namespace
