#include "journal.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace testing_support {

namespace {

// A TAB, CR or LF inside a field is written as its control picture (U+2409, U+240D, U+240A).
std::string Unescape(const std::string& field) {
  static const struct {
    const char* picture;
    char ch;
  } kPictures[] = {{"\xE2\x90\x89", '\t'}, {"\xE2\x90\x8D", '\r'}, {"\xE2\x90\x8A", '\n'}};
  std::string out;
  for (std::size_t i = 0; i < field.size();) {
    bool replaced = false;
    for (const auto& p : kPictures) {
      if (field.compare(i, 3, p.picture) == 0) {
        out += p.ch;
        i += 3;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += field[i++];
  }
  return out;
}

std::wstring Folder(UINT (WINAPI *get)(LPWSTR, UINT)) {
  wchar_t path[MAX_PATH] = {};
  UINT length = get(path, MAX_PATH);
  return std::wstring(path, length < MAX_PATH ? length : 0);
}

}  // namespace

bool operator==(const JournalEntry& a, const JournalEntry& b) { return a.kind == b.kind && a.fields == b.fields; }

void PrintTo(const JournalEntry& entry, std::ostream* out) {
  *out << entry.kind;
  for (const std::string& field : entry.fields) *out << " | " << field;
}

std::vector<JournalEntry> ReadJournal(const std::filesystem::path& path) {
  std::vector<JournalEntry> entries;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    JournalEntry entry;
    std::size_t start = 0;
    std::size_t tab = line.find('\t');
    entry.kind = line.substr(0, tab);
    while (tab != std::string::npos) {
      start = tab + 1;
      tab = line.find('\t', start);
      entry.fields.push_back(Unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::filesystem::path StartJournal() {
  static std::atomic<unsigned> counter{0};
  wchar_t temp[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH + 1, temp);
  std::filesystem::path path = std::filesystem::path(temp) /
      ("vantor-journal-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++) + ".log");
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  EXPECT_TRUE(::SetEnvironmentVariableW(L"VANTOR_JOURNAL", path.wstring().c_str()));
  return path;
}

void StopJournal() { ::SetEnvironmentVariableW(L"VANTOR_JOURNAL", nullptr); }

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
  return out;
}

bool InstallJournalingWrapper(const std::wstring& programPath) {
  const std::filesystem::path program(programPath);
  const std::filesystem::path real =
      program.parent_path() / (program.stem().wstring() + L"-real" + program.extension().wstring());
  if (!::MoveFileExW(program.c_str(), real.c_str(), 0)) {
    ADD_FAILURE() << "cannot move " << program.string() << " aside, error " << ::GetLastError();
    return false;
  }
  std::string wrapper_path = VANTOR_JOURNALING_WRAPPER_EXE;
#ifdef VANTOR_JOURNALING_WRAPPER_X64_EXE
  // A 64-bit system program gets the 64-bit wrapper.
  const std::wstring native = NativeSystemFolder() + L"\\";
  if (UnderWow64() && programPath.compare(0, native.size(), native) == 0) wrapper_path = VANTOR_JOURNALING_WRAPPER_X64_EXE;
#endif
  const std::wstring wrapper = std::filesystem::path(wrapper_path).wstring();
  if (!::CopyFileW(wrapper.c_str(), program.c_str(), TRUE)) {
    ADD_FAILURE() << "cannot put the wrapper in place of " << program.string() << ", error " << ::GetLastError();
    return false;
  }
  // Wine starts its own builtin program for a file of the system folder that bears a builtin's name
  // (regsvr32.exe), whatever the file holds, unless the name is overridden to the file itself.
  HKEY overrides = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &overrides, nullptr) != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot open Wine's overrides";
    return false;
  }
  const std::wstring name = program.filename().wstring();
  const wchar_t kNative[] = L"native";
  LONG status = ::RegSetValueExW(overrides, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(kNative), sizeof(kNative));
  ::RegCloseKey(overrides);
  EXPECT_EQ(status, ERROR_SUCCESS) << "override of " << program.string();
  return status == ERROR_SUCCESS;
}

std::wstring SystemRegedit() {
  const std::wstring system = Folder(::GetSystemDirectoryW) + L"\\regedit.exe";
  const DWORD attributes = ::GetFileAttributesW(system.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return system;
  return Folder(::GetWindowsDirectoryW) + L"\\regedit.exe";
}

std::wstring SystemRegsvr32() { return Folder(::GetSystemDirectoryW) + L"\\regsvr32.exe"; }

bool JournalSystemPrograms() {
  bool placed = InstallJournalingWrapper(SystemRegedit()) && InstallJournalingWrapper(SystemRegsvr32());
  if (placed && UnderWow64()) placed = InstallJournalingWrapper(NativeSystemFolder() + L"\\regsvr32.exe");
  return placed;
}

bool UnderWow64() {
  BOOL wow64 = FALSE;
  return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

bool On64BitWindows() { return sizeof(void*) == 8 || UnderWow64(); }

std::wstring NativeSystemFolder() {
  return UnderWow64() ? Folder(::GetWindowsDirectoryW) + L"\\sysnative" : Folder(::GetSystemDirectoryW);
}

std::filesystem::path AsTheSystemSeesIt(const std::filesystem::path& path) {
  wchar_t wow64[MAX_PATH] = {};
  if (!UnderWow64() || !::GetSystemWow64DirectoryW(wow64, MAX_PATH)) return path;
  const std::wstring system = Folder(::GetSystemDirectoryW) + L"\\";
  const std::wstring text = path.wstring();
  if (text.size() <= system.size() || _wcsnicmp(text.c_str(), system.c_str(), system.size()) != 0) return path;
  return std::wstring(wow64) + L"\\" + text.substr(system.size());
}

std::string RegistryFileFolder(const std::vector<JournalEntry>& journal) {
  for (const JournalEntry& e : journal) {
    if (e.kind == "run" && e.fields.size() >= 3 && e.fields[0] == "regedit.exe") return e.fields[2];
  }
  return std::string();
}

std::vector<JournalEntry> SampleSuiteInstallationJournal(const std::string& install, const std::string& system,
                                                         bool olderControl, const std::string& registryFiles) {
  std::vector<JournalEntry> j;
  // A program journals its own image path: under WoW64 one started from the system folder has its
  // image in SysWOW64, whatever name it was started by.
  auto run = [&](const std::string& name, const std::string& tail, const std::string& folder, std::string path,
                 bool native = false) {
    if (!native) path = Utf8(AsTheSystemSeesIt(std::filesystem::u8path(path)).wstring());
    j.push_back({"run", {name, tail, folder, path}});
  };
  const std::string in = install + "\\";  // the install folder as the programs were told it: "...\Vantor\"
  // Driver maintenance: the makers' tools (started without a folder of their own, so in the one the
  // installation stands in), the removal of the hardware ids and the two pre-installations.
  for (const char* tool : {"KeyDeviceSer.exe -u", "WDMonitor34_zeva.exe -u", "InstDrvZc.exe /U"}) {
    std::string t = tool;
    std::string name = t.substr(0, t.find(' '));
    run(name, t.substr(t.find(' ') + 1), system, system + "\\" + name);
  }
  for (const char* id : {"USB\\VID_04B4&PID_1234", "USB\\VID_6513&PID_0089", "USB\\VID_163C&PID_0101",
                         "USB\\VID_163C&PID_0620"}) {
    j.push_back({"call", {"DevRemove", "0", id}});
  }
  j.push_back({"call", {"DevCopyInf", in + "\\minghuaDriver\\UsbKDev.inf"}});
  j.push_back({"call", {"DevUpdate", in + "\\minghuaDriver\\UsbKDev.inf", "USB\\VID_04B4&PID_1234"}});
  j.push_back({"call", {"DevCopyInf", in + "\\woqiDriver\\wdkey.inf"}});
  for (const char* id : {"USB\\VID_6513&PID_0089", "USB\\VID_163C&PID_0101", "USB\\VID_163C&PID_0620"}) {
    j.push_back({"call", {"DevUpdate", in + "\\woqiDriver\\wdkey.inf", id}});
  }
  // The makers' steps.
  run("KeyDeviceSer.exe", "-i", system, system + "\\KeyDeviceSer.exe");
  run("WDMonitor34_zeva.exe", "-i", system, system + "\\WDMonitor34_zeva.exe");
  run("WDMonitor34_zeva.exe", "-s", system, system + "\\WDMonitor34_zeva.exe");
  if (On64BitWindows()) {
    run("DPInst64.exe", "/s", install + "\\woqiDriver\\x64", install + "\\woqiDriver\\x64\\DPInst64.exe");
  }
  run("MoAcess.exe", "", system, system + "\\MoAcess.exe");
  run("Vista98setup.exe", "/verysilent /norestart", install, install + "\\Vista98setup.exe");
  run("loginsetup0227.exe", "/verysilent /norestart", install, install + "\\loginsetup0227.exe");
  run("mhDrv35.EXE", "", install, install + "\\mhDrv35.EXE");
  run("ImportRootCert.exe", "", install, install + "\\ImportRootCert.exe");
  run("InstDrvZc.exe", "", system, system + "\\InstDrvZc.exe");
  // Registration, in its fixed order.
  const std::string regedit = Utf8(SystemRegedit()), regsvr32 = system + "\\regsvr32.exe";
  auto import = [&](const std::string& file) {
    run("regedit.exe", "/s \"" + registryFiles + "\\" + file + "\"", registryFiles, regedit);
  };
  // native: the regsvr32 of the machine's bitness, which a 64-bit program sees in system32.
  auto reg = [&](const std::string& folder, const std::string& file, const std::string& registered,
                 bool native = false) {
    run("regsvr32.exe", "/s \"" + folder + "\\\\" + file + "\"", folder, regsvr32, native);
    j.push_back({"register", {registered}});
  };
  for (const char* f : {"ZEVAREG.reg", "ft.reg", "GECSP.reg", "HaitaiCard.reg", "HKDriver.reg", "1.0 csp.reg",
                        "3.4.1 csp.reg"}) {
    import(f);
  }
  for (const char* f : {"SBZevaEnAndSign.ocx", "ZEVASOF_SM2_OCX.ocx", "KoalCertCtl.ocx", "CertType.ocx", "CertAux.ocx",
                        "CertOper.ocx"}) {
    reg(install, f, f);
  }
  // The control an older installation registered: unregistered only when it is there.
  if (olderControl) {
    run("regsvr32.exe", "/s /u \"" + system + "\\\\ZEVASOF.ocx\"", system, regsvr32);
    j.push_back({"unregister", {"ZEVASOF.ocx"}});
  }
  for (const char* f : {"reg.reg", "IdeaBank Secucard Cryptographic Provider V1.0.reg", "mh1.reg", "mh2.reg", "pkcos.reg",
                        "uninstall.reg"}) {
    import(f);
  }
  reg(system, "hbzeva.dll", "hbzeva.dll");
  import("ocx.reg");
  if (On64BitWindows()) {
    reg(install, "x64shell\\OstraneShellx64.dll", "OstraneShellx64.dll", true);
  } else {
    reg(install, "OstraneShell.dll", "OstraneShell.dll");
  }
  import("zcreg.reg");
  import("wckey2.reg");
  // The certificate-extension program, answered.
  run("Rendova.exe", "", install, install + "\\Rendova.exe");
  j.push_back({"click", {Utf8(L"确定")}});
  return j;
}

}  // namespace testing_support
