// The sample suite's stand-ins keep the contract the setup program's tests read them by: each
// journals what happens to it (how and where a program was started, the key maker's calls, control
// registrations, the answer to Rendova.exe's prompt), and the registry files import. They are
// driven here as the setup program drives them: ShellExecuteExA with a working directory and a wait
// of 15 s, the library loaded by full path, regedit and regsvr32 by name.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "journal.h"
#include "robot.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::JournalEntry;
using testing_support::Utf8;

const fs::path kPayload = testing_support::TreePath(VANTOR_SAMPLE_PAYLOAD);
constexpr DWORD kProgramWait = 15000;  // what the setup program gives each program it starts
constexpr DWORD kNotEnded = 0xDEAD;

std::string Folder(int csidl) {
  char path[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return "(unknown)";
  return path;
}
const std::string kInstall = Folder(CSIDL_PROGRAM_FILES) + "\\Vantor";
const std::string kSystem = Folder(CSIDL_SYSTEM);

std::wstring Wide(const std::string& text, UINT codepage) {
  int size = ::MultiByteToWideChar(codepage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(size, L'\0');
  ::MultiByteToWideChar(codepage, 0, text.data(), static_cast<int>(text.size()), &out[0], size);
  return out;
}
// Texts of the tables are UTF-8 (u8 literals), as the journal holds them; the setup program hands
// its programs and the key maker's library texts of the ANSI code page.
std::string Ansi(const std::string& utf8) {
  std::wstring wide = Wide(utf8, CP_UTF8);
  int size = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &out[0], size, nullptr, nullptr);
  return out;
}

// Starts `file` (a name without folder) as the setup program does; the process, or nothing.
win32::UniqueHandle ShellStart(const std::string& file, const std::string& parameters, const std::string& folder) {
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.lpDirectory = folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  EXPECT_TRUE(::ShellExecuteExA(&info)) << file << ": error " << ::GetLastError();
  return win32::UniqueHandle(info.hProcess);
}

// Starts `file` and waits for it as the setup program does: its exit code, or kNotEnded.
DWORD ShellRun(const std::string& file, const std::string& parameters, const std::string& folder) {
  win32::UniqueHandle process = ShellStart(file, parameters, folder);
  if (!process.get() || ::WaitForSingleObject(process.get(), kProgramWait) != WAIT_OBJECT_0) return kNotEnded;
  DWORD code = kNotEnded;
  ::GetExitCodeProcess(process.get(), &code);
  return code;
}

// An exported function of a library loaded by the test, nullptr when it is missing.
template <typename Function>
Function Export(HMODULE library, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
}

JournalEntry RunLine(const std::string& name, const std::string& tail, const std::string& folder, const std::string& path) {
  return {"run", {name, tail, folder, path}};
}

// A value of the machine's 64-bit view, unexpanded: its type and text.
std::pair<DWORD, std::wstring> MachineValue(const std::wstring& key, const std::wstring& name) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) != ERROR_SUCCESS) {
    return {REG_NONE, L"(no key)"};
  }
  DWORD type = REG_NONE;
  wchar_t data[512] = {};
  DWORD size = sizeof(data) - sizeof(wchar_t);
  LONG status = ::RegQueryValueExW(opened, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  ::RegCloseKey(opened);
  if (status != ERROR_SUCCESS) return {REG_NONE, L"(no value)"};
  return {type, data};
}

// The sample suite as deployed: the payload's setupdir in the install folder, its windir in the
// system folder, and a fresh journal.
class SampleSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    fs::create_directories(kInstall);
    fs::copy(kPayload / "setupdir", kInstall, options);
    fs::copy(kPayload / "windir", kSystem, options);
    journal_ = testing_support::StartJournal();
  }
  std::vector<JournalEntry> Journal() const { return testing_support::ReadJournal(journal_); }

  fs::path journal_;
};

TEST_F(SampleSuite, ProgramsJournalHowTheyWereStarted) {
  const std::string kDpinst = kInstall + "\\woqiDriver\\x64";
  const struct {
    std::string folder;       // where the program is
    const char* file;
    const char* parameters;   // UTF-8
    std::string working;      // the working directory it is given
    const char* tail;         // what it journals as its tail
  } kCases[] = {
      {kSystem, "KeyDeviceSer.exe", u8"", kSystem, u8""},
      {kSystem, "WDMonitor34_zeva.exe", u8"-install", kSystem, u8"-install"},
      // Leading blanks go, inner ones and quotes stay; code page 936 arrives as the same characters.
      {kSystem, "MoAcess.exe", u8"  /s  \"C:\\Program Files\\Vantor\\证书工具\"  x", kSystem,
       u8"/s  \"C:\\Program Files\\Vantor\\证书工具\"  x"},
      // In both folders; the one of the working directory runs.
      {kSystem, "InstDrvZc.exe", u8"", kSystem, u8""},
      {kInstall, "InstDrvZc.exe", u8"/u", kInstall, u8"/u"},
      {kInstall, "Vista98setup.exe", u8"", kInstall, u8""},
      {kInstall, "loginsetup0227.exe", u8"", kInstall, u8""},
      {kInstall, "mhDrv35.EXE", u8"/S", kInstall, u8"/S"},
      {kInstall, "ImportRootCert.exe", u8"\"C:\\Program Files\\Vantor\\root.cer\"", kInstall,
       u8"\"C:\\Program Files\\Vantor\\root.cer\""},
      {kDpinst, "DPInst64.exe", u8"/S /SE /SW", kDpinst, u8"/S /SE /SW"},
      // Found on the system's path; the working directory is the one given, not the program's.
      {kSystem, "KeyDeviceSer.exe", u8"", kInstall, u8""},
  };
  std::vector<JournalEntry> expected;
  for (const auto& c : kCases) {
    EXPECT_EQ(ShellRun(c.file, Ansi(c.parameters), c.working), 0u) << c.file;
    expected.push_back(RunLine(c.file, c.tail, c.working, c.folder + "\\" + c.file));
  }
  EXPECT_EQ(Journal(), expected);
}

TEST_F(SampleSuite, KeyMakerLibraryJournalsItsCallsAndFailsOnlyWhereAsked) {
  HMODULE library = ::LoadLibraryA((kInstall + "\\woqiDriver\\WDSetupAPI.dll").c_str());
  ASSERT_NE(library, nullptr);
  auto copy_inf = Export<int(WINAPI*)(const char*)>(library, "DevCopyInf");
  auto remove = Export<int(WINAPI*)(int, const char*)>(library, "DevRemove");
  auto update = Export<int(WINAPI*)(const char*, const char*)>(library, "DevUpdate");
  ASSERT_TRUE(copy_inf && remove && update);

  const std::string minghua = kInstall + "\\minghuaDriver\\UsbKDev.inf";
  const std::string woqi = kInstall + "\\woqiDriver\\wdkey.inf";
  ASSERT_TRUE(fs::exists(minghua) && fs::exists(woqi));
  const struct {
    const wchar_t* fail;  // VANTOR_WDSETUP_FAIL, nullptr: not set
    std::string inf;
    int result;
  } kCases[] = {
      {nullptr, minghua, 0},
      {L"minghuaDriver", minghua, 1},
      {L"minghuaDriver", woqi, 0},
      {L"MINGHUADRIVER", minghua, 1},  // paths are compared without regard to case
      {L"", minghua, 0},               // an empty value is no value
  };
  std::vector<JournalEntry> expected;
  for (const auto& c : kCases) {
    ::SetEnvironmentVariableW(L"VANTOR_WDSETUP_FAIL", c.fail);
    EXPECT_EQ(copy_inf(c.inf.c_str()), c.result) << c.inf << " with " << (c.fail ? Utf8(c.fail) : "nothing");
    expected.push_back({"call", {"DevCopyInf", c.inf}});
  }
  ::SetEnvironmentVariableW(L"VANTOR_WDSETUP_FAIL", nullptr);

  const std::string hardware = "USB\\VID_1234&PID_5678";
  const std::string chinese = u8"C:\\Program Files\\Vantor\\证书工具\\驱动.inf";
  EXPECT_EQ(remove(0, hardware.c_str()), 0);
  EXPECT_EQ(update(woqi.c_str(), hardware.c_str()), 0);
  EXPECT_EQ(update(Ansi(chinese).c_str(), hardware.c_str()), 0);
  expected.push_back({"call", {"DevRemove", "0", hardware}});
  expected.push_back({"call", {"DevUpdate", woqi, hardware}});
  expected.push_back({"call", {"DevUpdate", chinese, hardware}});
  EXPECT_EQ(Journal(), expected);
  ::FreeLibrary(library);
}

const char* const kRegistryFiles[] = {
    "ZEVAREG.reg", "ft.reg", "GECSP.reg", "HaitaiCard.reg", "HKDriver.reg", "1.0 csp.reg", "3.4.1 csp.reg", "reg.reg",
    "IdeaBank Secucard Cryptographic Provider V1.0.reg", "mh1.reg", "mh2.reg", "pkcos.reg", "uninstall.reg", "ocx.reg",
    "zcreg.reg", "wckey2.reg"};

TEST(SampleSuitePayload, RegistryFilesAreRegedit4WithCrLf) {
  for (const char* name : kRegistryFiles) {
    const std::string text = testing_support::ReadText(kPayload / "setupdir" / name);
    EXPECT_EQ(text.rfind("REGEDIT4\r\n\r\n", 0), 0u) << name;
    for (std::size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', lf + 1)) {
      ASSERT_TRUE(lf > 0 && text[lf - 1] == '\r') << name << ": a line ends without CR at byte " << lf;
    }
  }
}

TEST_F(SampleSuite, RegistryFilesImportThroughRegedit) {
  ASSERT_TRUE(testing_support::InstallJournalingWrapper(testing_support::SystemRegedit()));
  std::vector<JournalEntry> expected;
  for (const char* name : kRegistryFiles) {
    const std::string parameters = "/s \"" + kInstall + "\\" + name + "\"";
    EXPECT_EQ(ShellRun("regedit.exe", parameters, kInstall), 0u) << name;
    expected.push_back(RunLine("regedit.exe", parameters, kInstall, Utf8(testing_support::SystemRegedit())));
  }
  EXPECT_EQ(Journal(), expected);

  // Each file left its mark.
  for (const char* name : kRegistryFiles) {
    EXPECT_EQ(MachineValue(L"SOFTWARE\\ZevaSample\\Imported", Wide(name, CP_ACP)), std::make_pair(DWORD{REG_SZ}, std::wstring(L"1")))
        << name;
  }
  // A code page 936 text reads back as the same characters.
  EXPECT_EQ(MachineValue(L"SOFTWARE\\ZevaSample\\Client", L"Name"),
            std::make_pair(DWORD{REG_SZ}, std::wstring(L"Zeva数字证书客户端软件")));
  EXPECT_EQ(MachineValue(L"SOFTWARE\\ZevaSample\\Client", L"Tools"),
            std::make_pair(DWORD{REG_EXPAND_SZ}, std::wstring(L"%ProgramFiles%\\工具")));

  // The providers' paths that the setup program corrects when Windows is not on drive C:, and one
  // that names its folder through %SystemRoot% and stays as it is.
  const std::wstring kProviders = L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\";
  const struct {
    const wchar_t* provider;
    const wchar_t* value;
    DWORD type;
    const wchar_t* data;
  } kValues[] = {
      {L"IdeaBank Secucard Cryptographic Provider V1.0", L"Image Path", REG_SZ, L"C:\\Windows\\system32\\IBCSP10.dll"},
      {L"IdeaBank Secucard Cryptographic Provider V1.0", L"SKFImagePath", REG_SZ, L"C:\\Windows\\system32\\IBSKF10.dll"},
      {L"HaiTai Cryptographic Service Provider For ZEVA", L"realPath", REG_SZ, L"C:\\Windows\\system32\\HTCSPZEVA.dll"},
      {L"HaiTai Cryptographic Service Provider For ZEVA", L"Image Path", REG_SZ, L"C:\\Windows\\system32\\HTCSPLDR.dll"},
      {L"HaiTai Cryptographic Service Provider For ZEVA", L"SKFImagePath", REG_SZ, L"C:\\Windows\\system32\\HTSKFZEVA.dll"},
      {L"EnterSafe ePass3003 CSP For ZEVA v1.0", L"Image Path", REG_SZ, L"C:\\Windows\\system32\\ep3kcspz.dll"},
      {L"EnterSafe ePass3003 CSP For ZEVA v1.0", L"SKFImagePath", REG_SZ, L"C:\\Windows\\system32\\ep3kskfz.dll"},
      {L"Watchdata CSP v3.4 For ZEVA", L"Image Path", REG_SZ, L"C:\\Windows\\system32\\WDCSP34Z.dll"},
      {L"Watchdata CSP v3.4 For ZEVA", L"SKFImagePath", REG_EXPAND_SZ, L"%SystemRoot%\\system32\\WDSKF34Z.dll"},
      {L"WatchData Cryptographic Provider v1.0 For ZEVA", L"Image Path", REG_SZ, L"C:\\Windows\\system32\\WDCSP10Z.dll"},
  };
  for (const auto& v : kValues) {
    EXPECT_EQ(MachineValue(kProviders + v.provider, v.value), std::make_pair(v.type, std::wstring(v.data)))
        << Utf8(v.provider) << " " << Utf8(v.value);
  }
}

TEST_F(SampleSuite, ControlsJournalRegistrationThroughRegsvr32) {
  ASSERT_TRUE(testing_support::InstallJournalingWrapper(testing_support::SystemRegsvr32()));
  const std::string regsvr32 = Utf8(testing_support::SystemRegsvr32());
  const struct {
    std::string folder;
    const char* file;
  } kControls[] = {
      {kInstall, "SBZevaEnAndSign.ocx"}, {kInstall, "ZEVASOF_SM2_OCX.ocx"}, {kInstall, "KoalCertCtl.ocx"},
      {kInstall, "CertType.ocx"},        {kInstall, "CertAux.ocx"},         {kInstall, "CertOper.ocx"},
      {kInstall, "OstraneShell.dll"},    {kInstall + "\\x64shell", "OstraneShellx64.dll"},
      {kSystem, "hbzeva.dll"},
  };
  std::vector<JournalEntry> expected;
  for (const auto& c : kControls) {
    const std::string quoted = "\"" + c.folder + "\\" + c.file + "\"";
    EXPECT_EQ(ShellRun("regsvr32.exe", "/s " + quoted, c.folder), 0u) << c.file;
    EXPECT_EQ(ShellRun("regsvr32.exe", "/s /u " + quoted, c.folder), 0u) << c.file;
    expected.push_back(RunLine("regsvr32.exe", "/s " + quoted, c.folder, regsvr32));
    expected.push_back({"register", {c.file}});
    expected.push_back(RunLine("regsvr32.exe", "/s /u " + quoted, c.folder, regsvr32));
    expected.push_back({"unregister", {c.file}});
  }
  // ZEVASOF.ocx is never in the payload: the setup program only unregisters and deletes it.
  EXPECT_FALSE(fs::exists(kInstall + "\\ZEVASOF.ocx"));
  EXPECT_FALSE(fs::exists(kSystem + "\\ZEVASOF.ocx"));

  // The wrapper ends with the real program's failure.
  const DWORD real = ShellRun("regsvr32-real.exe", "/s missing.ocx", kInstall);
  EXPECT_NE(real, 0u);
  EXPECT_EQ(ShellRun("regsvr32.exe", "/s missing.ocx", kInstall), real);
  expected.push_back(RunLine("regsvr32.exe", "/s missing.ocx", kInstall, regsvr32));
  EXPECT_EQ(Journal(), expected);
}

TEST_F(SampleSuite, RendovaWaitsForItsButtonAndJournalsTheClick) {
  const struct {
    const wchar_t* button;  // VANTOR_RENDOVA_BUTTON
    const wchar_t* delay;   // VANTOR_RENDOVA_DELAY_MS
    DWORD earliest;         // ms before the prompt may be there
    const wchar_t* text;
  } kCases[] = {
      {nullptr, nullptr, 0, L"确定"},
      {L"OK", L"800", 800, L"OK"},
  };
  std::vector<JournalEntry> expected;
  for (const auto& c : kCases) {
    SCOPED_TRACE(Utf8(c.text));
    ::SetEnvironmentVariableW(L"VANTOR_RENDOVA_BUTTON", c.button);
    ::SetEnvironmentVariableW(L"VANTOR_RENDOVA_DELAY_MS", c.delay);
    const DWORD start = ::GetTickCount();
    win32::UniqueHandle process = ShellStart("Rendova.exe", "", kInstall);
    ASSERT_TRUE(process.get());
    HWND prompt = robot::FindTopWindow(L"操作提示", ::GetProcessId(process.get()), 10000, robot::Visibility::kVisible);
    ASSERT_NE(prompt, nullptr);
    EXPECT_GE(::GetTickCount() - start, c.earliest);
    HWND button = ::FindWindowExW(prompt, nullptr, L"Button", c.text);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(::GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
    EXPECT_EQ(::WaitForSingleObject(process.get(), 300), static_cast<DWORD>(WAIT_TIMEOUT)) << "ended unanswered";

    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    ASSERT_EQ(::WaitForSingleObject(process.get(), 5000), static_cast<DWORD>(WAIT_OBJECT_0)) << "still running";
    DWORD code = kNotEnded;
    ::GetExitCodeProcess(process.get(), &code);
    EXPECT_EQ(code, 0u);
    expected.push_back(RunLine("Rendova.exe", "", kInstall, kInstall + "\\Rendova.exe"));
    expected.push_back({"click", {Utf8(c.text)}});
  }
  // A click carries the milliseconds its window had been up as well: a number, left out here.
  std::vector<testing_support::JournalEntry> journal = Journal();
  for (auto& entry : journal) {
    if (entry.kind != "click") continue;
    ASSERT_EQ(entry.fields.size(), 2u);
    EXPECT_EQ(entry.fields[1].find_first_not_of("0123456789"), std::string::npos) << entry.fields[1];
    entry.fields.pop_back();
  }
  EXPECT_EQ(journal, expected);
}

TEST_F(SampleSuite, NothingIsJournaledWithoutTheVariable) {
  testing_support::StopJournal();
  char temp[MAX_PATH + 1] = {};
  ::GetTempPathA(MAX_PATH + 1, temp);
  const std::vector<std::string> temp_before = testing_support::ListFiles(temp);
  const std::vector<std::string> install_before = testing_support::ListFiles(kInstall);

  EXPECT_EQ(ShellRun("KeyDeviceSer.exe", "", temp), 0u);
  HMODULE library = ::LoadLibraryA((kInstall + "\\woqiDriver\\WDSetupAPI.dll").c_str());
  ASSERT_NE(library, nullptr);
  auto copy_inf = Export<int(WINAPI*)(const char*)>(library, "DevCopyInf");
  ASSERT_NE(copy_inf, nullptr);
  EXPECT_EQ(copy_inf((kInstall + "\\minghuaDriver\\UsbKDev.inf").c_str()), 0);
  HMODULE control = ::LoadLibraryA((kInstall + "\\KoalCertCtl.ocx").c_str());
  ASSERT_NE(control, nullptr);
  auto register_server = Export<HRESULT(WINAPI*)()>(control, "DllRegisterServer");
  ASSERT_NE(register_server, nullptr);
  EXPECT_EQ(register_server(), S_OK);

  EXPECT_FALSE(fs::exists(journal_));
  EXPECT_EQ(testing_support::ListFiles(temp), temp_before);
  EXPECT_EQ(testing_support::ListFiles(kInstall), install_before);
}

}  // namespace
