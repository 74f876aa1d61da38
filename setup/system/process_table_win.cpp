// The machine's processes through the process-status interface.
#include <windows.h>

#include <psapi.h>
#include <restartmanager.h>
#include <winternl.h>

#include <set>
#include <string>

#include "system/run_program.h"
#include "system/setup_log.h"
#include "win32/owners.h"
#include "win32/wide_text.h"
#include "system/process_scan.h"

namespace {

// The path of an opened process's image as the system names it; "" when it cannot be read.
std::string ImageOf(HANDLE process) {
  // Most paths fit MAX_PATH; a longer one is asked again with room for any path (32,767 units).
  for (DWORD room : {static_cast<DWORD>(MAX_PATH + 1), static_cast<DWORD>(32768)}) {
    std::wstring path(room, L'\0');
    DWORD size = room;
    if (::QueryFullProcessImageNameW(process, 0, &path[0], &size) && size < room) {
      path.resize(size);
      return win32::Narrow(path);
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
  }
  return std::string();
}

// The path of a module of an opened process; "" when it cannot be read whole.
std::string ModulePathOf(HANDLE process, HMODULE module) {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD length = ::GetModuleFileNameExW(process, module, path, MAX_PATH + 1);
  // The call cuts a longer path to the buffer: one that fills it is not taken.
  if (length == 0 || length > MAX_PATH) return std::string();
  return win32::Narrow(std::wstring_view(path, length));
}

// The path of an opened process's program file; "" when it cannot be read. The system names the image
// in one request; the loader's list of modules (whose first entry is the same file) is read out of the
// process's memory, several reads a module, and is only asked when the image has no name to give.
std::string ProgramPathOf(HANDLE process) {
  std::string image = ImageOf(process);
  if (!image.empty()) return image;
  HMODULE first = nullptr;
  DWORD needed = 0;
  if (!::EnumProcessModules(process, &first, sizeof first, &needed)) return std::string();
  return ModulePathOf(process, first);
}

// The creation time of an opened process as a FILETIME value; 0 when it cannot be read.
std::uint64_t StartTimeOf(HANDLE process) {
  FILETIME created = {}, exited = {}, kernel = {}, user = {};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// NtQueryInformationProcess, looked up at run time: ntdll.dll is in every process, and no library of
// ours links against it.
using NtQueryInformationProcessCall = LONG(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
NtQueryInformationProcessCall NtQueryInformationProcessOf() {
  static const auto call = reinterpret_cast<NtQueryInformationProcessCall>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  return call;
}

constexpr LONG kStatusNotImplemented = static_cast<LONG>(0xC0000002);
constexpr LONG kStatusInvalidInfoClass = static_cast<LONG>(0xC0000003);

// Whether the system stops when the process ends (it was marked critical).
std::optional<bool> CriticalOf(HANDLE process) {
  NtQueryInformationProcessCall query = NtQueryInformationProcessOf();
  if (!query) return std::nullopt;
  ULONG breakOnTermination = 0;
  LONG status = query(process, ProcessBreakOnTermination, &breakOnTermination, sizeof breakOnTermination, nullptr);
  if (status >= 0) return breakOnTermination != 0;
  // Windows answers for every process opened with query access; a system that does not know the
  // flag at all (Wine) has no critical processes.
  if (status == kStatusInvalidInfoClass || status == kStatusNotImplemented) return false;
  return std::nullopt;
}

std::optional<std::uint32_t> SessionOf(std::uint32_t id) {
  DWORD session = 0;
  if (!::ProcessIdToSessionId(id, &session)) return std::nullopt;
  return session;
}

// The id must be the opened process's: the open handle keeps the system from giving it to another.
ProcessInfo InfoOf(HANDLE process, std::uint32_t id) {
  ProcessInfo info;
  info.exePath = ProgramPathOf(process);
  info.startTime = StartTimeOf(process);
  info.sessionId = SessionOf(id);
  info.critical = CriticalOf(process);
  return info;
}

// The Restart Manager's calls, from the system folder's rstrtmgr.dll (never found by a search), looked
// up once and kept for the life of the program; nullptr where the system has no Restart Manager.
struct RestartManagerCalls {
  decltype(&::RmStartSession) start;
  decltype(&::RmRegisterResources) add_files;
  decltype(&::RmGetList) list;
  decltype(&::RmEndSession) end;
};
const RestartManagerCalls* RestartManager() {
  static const RestartManagerCalls* const calls = []() -> const RestartManagerCalls* {
    wchar_t system[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    static win32::UniqueModule library;
    library.reset(::LoadLibraryW((std::wstring(system, length) + L"\\rstrtmgr.dll").c_str()));
    if (!library) return nullptr;
    auto find = [](const char* name) { return reinterpret_cast<void (*)()>(::GetProcAddress(library.get(), name)); };
    static RestartManagerCalls found = {
        reinterpret_cast<decltype(&::RmStartSession)>(find("RmStartSession")),
        reinterpret_cast<decltype(&::RmRegisterResources)>(find("RmRegisterResources")),
        reinterpret_cast<decltype(&::RmGetList)>(find("RmGetList")),
        reinterpret_cast<decltype(&::RmEndSession)>(find("RmEndSession"))};
    if (!found.start || !found.add_files || !found.list || !found.end) return nullptr;
    return &found;
  }();
  return calls;
}

// A Restart Manager session, ended with its owner.
class RestartManagerSession {
 public:
  explicit RestartManagerSession(const RestartManagerCalls& calls) : calls_(calls) {
    wchar_t key[CCH_RM_SESSION_KEY + 1] = {};
    started_ = calls_.start(&handle_, 0, key) == ERROR_SUCCESS;
  }
  ~RestartManagerSession() {
    if (started_) calls_.end(handle_);
  }
  RestartManagerSession(const RestartManagerSession&) = delete;
  RestartManagerSession& operator=(const RestartManagerSession&) = delete;
  bool started() const { return started_; }
  DWORD handle() const { return handle_; }

 private:
  const RestartManagerCalls& calls_;
  DWORD handle_ = 0;
  bool started_ = false;
};

// The program's text as UTF-16; nothing when it does not convert.
std::optional<std::wstring> Wide(const std::string& text) {
  std::wstring wide;
  if (!win32::TextToWide(text, &wide)) return std::nullopt;
  return wide;
}

std::optional<std::vector<ProcessUse>> RestartManagerUsers(const std::vector<std::string>& paths) {
  const RestartManagerCalls* calls = RestartManager();
  if (!calls || paths.empty()) return std::nullopt;
  std::vector<std::wstring> files;
  for (const std::string& path : paths) {
    std::optional<std::wstring> wide = Wide(path);
    if (!wide) return std::nullopt;
    files.push_back(std::move(*wide));
  }
  std::vector<LPCWSTR> names;
  for (const std::wstring& file : files) names.push_back(file.c_str());

  RestartManagerSession session(*calls);
  if (!session.started()) return std::nullopt;
  if (calls->add_files(session.handle(), static_cast<UINT>(names.size()), names.data(), 0, nullptr, 0, nullptr) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The list can grow between the call that sizes it and the one that fills it.
  std::vector<RM_PROCESS_INFO> infos;
  DWORD status = ERROR_MORE_DATA;
  UINT count = 0;
  for (int attempt = 0; attempt < 4 && status == ERROR_MORE_DATA; ++attempt) {
    UINT needed = 0;
    DWORD reasons = 0;
    count = static_cast<UINT>(infos.size());
    status = calls->list(session.handle(), &needed, &count, infos.empty() ? nullptr : infos.data(), &reasons);
    if (status == ERROR_MORE_DATA) infos.resize(needed + 8);
  }
  if (status != ERROR_SUCCESS) return std::nullopt;
  if (count < infos.size()) infos.resize(count);
  std::vector<ProcessUse> users;
  for (const RM_PROCESS_INFO& info : infos) {
    const FILETIME& start = info.Process.ProcessStartTime;
    users.push_back({info.Process.dwProcessId,
                     (static_cast<std::uint64_t>(start.dwHighDateTime) << 32) | start.dwLowDateTime});
  }
  return users;
}

// The ids of the processes the service control manager runs services in (drivers aside); nothing
// when it cannot be asked.
std::optional<std::set<std::uint32_t>> ServiceProcessIds() {
  win32::UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
  if (!manager) return std::nullopt;
  std::set<std::uint32_t> ids;
  std::vector<unsigned char> buffer(64 * 1024);
  DWORD resume = 0;
  for (int round = 0; round < 64; ++round) {
    DWORD needed = 0, count = 0;
    const BOOL done = ::EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_ACTIVE,
                                              buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count,
                                              &resume, nullptr);
    if (!done && ::GetLastError() != ERROR_MORE_DATA) return std::nullopt;
    const auto* services = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
      if (services[i].ServiceStatusProcess.dwProcessId != 0) ids.insert(services[i].ServiceStatusProcess.dwProcessId);
    }
    if (done) return ids;
    if (needed > buffer.size()) buffer.resize(needed);
  }
  return std::nullopt;
}

class Win32ProcessTable : public ProcessTable {
 public:
  std::vector<std::uint32_t> ProcessIds() override {
    DWORD ids[kMaxProcessIds] = {};
    DWORD bytes = 0;
    // The services are asked for with every listing: one may have started since the last.
    services_ = ServiceProcessIds();
    servicesAsked_ = true;
    if (!::EnumProcesses(ids, sizeof ids, &bytes)) return {};
    return std::vector<std::uint32_t>(ids, ids + bytes / sizeof(DWORD));
  }

  std::optional<ProcessInfo> Info(std::uint32_t id) override {
    win32::UniqueHandle process(::OpenProcess(kAccessQuery, FALSE, id));
    if (!process) return std::nullopt;
    ProcessInfo info = InfoOf(process.get(), id);
    if (!servicesAsked_) {
      services_ = ServiceProcessIds();
      servicesAsked_ = true;
    }
    if (services_) info.service = services_->count(id) != 0;
    return info;
  }

  std::optional<ProcessModules> Modules(std::uint32_t id) override {
    win32::UniqueHandle process(::OpenProcess(kAccessQuery, FALSE, id));
    if (!process) return std::nullopt;
    ProcessModules result;
    result.startTime = StartTimeOf(process.get());
    std::vector<HMODULE> modules(kMaxModules);
    DWORD bytes = 0;
    if (!::EnumProcessModules(process.get(), modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)),
                              &bytes)) {
      // A 32-bit program cannot list a 64-bit program's modules. Its image is the one known: a
      // program running from a file of the suite holds that file, whatever the Restart Manager says.
      // The system gives a 64-bit image's path as it is: one in the system folder is in the 64-bit
      // system folder, not in the one this program's "system32" stands for.
      std::string image = ImageOf(process.get());
      if (!image.empty() && !PathInSystemFolder(image)) result.paths.push_back(std::move(image));
      return result;
    }
    std::size_t count = bytes / sizeof(HMODULE);
    if (count > modules.size()) count = modules.size();
    for (std::size_t i = 0; i < count; ++i) {
      std::string path = ModulePathOf(process.get(), modules[i]);
      if (!path.empty()) result.paths.push_back(std::move(path));
    }
    return result;
  }

  std::optional<std::uint64_t> StartTime(std::uint32_t id) override {
    win32::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id));
    if (!process) return std::nullopt;
    // An ended process stays openable while anyone holds a handle to it; it is gone all the same.
    if (::WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) return std::nullopt;
    return StartTimeOf(process.get());
  }

  bool TerminateIf(std::uint32_t id, const std::function<bool(const ProcessInfo&)>& still_the_one) override {
    win32::UniqueHandle process(::OpenProcess(kAccessQueryTerminate, FALSE, id));
    if (!process) return false;
    // Judged through the same handle that terminates: a process that ended and whose id was given
    // to another program in between cannot be hit.
    ProcessInfo info = InfoOf(process.get(), id);
    // Asked anew: a service may have started since the list was made.
    if (const std::optional<std::set<std::uint32_t>> services = ServiceProcessIds()) {
      info.service = services->count(id) != 0;
    }
    if (!still_the_one(info)) return false;
    if (!::TerminateProcess(process.get(), 0)) {
      SetupLog("could not end \"%s\" (pid %lu): error %lu", info.exePath.c_str(), static_cast<unsigned long>(id),
               ::GetLastError());
      return false;
    }
    SetupLog("ended \"%s\" (pid %lu)", info.exePath.c_str(), static_cast<unsigned long>(id));
    return true;
  }

  std::optional<std::vector<ProcessUse>> ProcessesUsing(const std::vector<std::string>& paths) override {
    return RestartManagerUsers(paths);
  }

  bool NobodyHolds(const std::string& path) override {
    // Write access without any sharing: refused while any handle of any process is open on the file,
    // whatever it shares, and while the file is mapped as an image (a program running from it, a
    // library loaded from it). Nothing is written; the handle is closed at once.
    win32::UniqueFile file(
        ::CreateFileW(win32::Wide(path).c_str(), FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                      nullptr));
    if (file) return true;
    // A file being deleted while open, one we may not write or look at, or one in use is held.
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  bool EnableDebugPrivilege() override {
    win32::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, token.put())) return false;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    ::SetLastError(ERROR_SUCCESS);
    if (!::LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &privileges.Privileges[0].Luid)) return false;
    ::AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
    // Also ERROR_NOT_ALL_ASSIGNED: the privilege is not held, so nothing may be scanned or ended.
    return ::GetLastError() == ERROR_SUCCESS;
  }

  std::uint64_t Milliseconds() override { return ::GetTickCount64(); }

  // Only ever a wait for programs to end.
  void Pause(std::uint32_t ms) override {
    SetupLogWait wait(SetupWait::kOutsideProgram);
    ::Sleep(ms);
  }

  OwnProcess Self() override {
    OwnProcess self;
    self.id = ::GetCurrentProcessId();
    self.startTime = StartTimeOf(::GetCurrentProcess());
    self.sessionId = SessionOf(self.id);
    PROCESS_BASIC_INFORMATION basic = {};
    NtQueryInformationProcessCall query = NtQueryInformationProcessOf();
    if (query && query(::GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, nullptr) >= 0) {
      self.parentId = static_cast<std::uint32_t>(basic.InheritedFromUniqueProcessId);
    }
    return self;
  }

 private:
  // The services' processes as the last listing found them; nothing when the manager could not say.
  std::optional<std::set<std::uint32_t>> services_;
  bool servicesAsked_ = false;
};

}  // namespace

ProcessTable& SystemProcessTable() {
  static Win32ProcessTable table;
  return table;
}

ProcessScanner& SystemProcessScanner() {
  static ProcessScanner scanner(SystemProcessTable());
  return scanner;
}

bool IsProcessRunning(const std::string& name) { return SystemProcessScanner().IsProcessRunning(name); }

void KillProcessesByName(const std::string& name) { SystemProcessScanner().KillProcessesByName(name); }

void KillProcessesByNames(const std::vector<std::string>& names) { SystemProcessScanner().KillProcessesByNames(names); }

ProcessList FindProcessesUsingModule(const std::string& modulePath) {
  return SystemProcessScanner().FindProcessesUsingModule(modulePath);
}

ProcessList FindProcessesHoldingFiles(const std::string& folder, const EzpIndex& index) {
  return SystemProcessScanner().FindProcessesHoldingFiles(folder, index);
}
