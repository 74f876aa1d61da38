// The machine's processes through the process-status interface.
#include <windows.h>

#include <psapi.h>

#include "win32/owners.h"
#include "system/process_scan.h"

namespace {

// The first module's path of an opened process; "" when it cannot be read.
std::string FirstModuleOf(HANDLE process) {
  HMODULE first = nullptr;
  DWORD needed = 0;
  char path[MAX_PATH] = {};
  if (!::EnumProcessModules(process, &first, sizeof first, &needed)) return std::string();
  if (!::GetModuleFileNameExA(process, first, path, MAX_PATH)) return std::string();
  return path;
}

// The creation time of an opened process as a FILETIME value; 0 when it cannot be read.
std::uint64_t StartTimeOf(HANDLE process) {
  FILETIME created = {}, exited = {}, kernel = {}, user = {};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

ProcessInfo InfoOf(HANDLE process) {
  ProcessInfo info;
  info.exePath = FirstModuleOf(process);
  info.startTime = StartTimeOf(process);
  return info;
}

class Win32ProcessTable : public ProcessTable {
 public:
  std::vector<std::uint32_t> ProcessIds() override {
    DWORD ids[kMaxProcessIds] = {};
    DWORD bytes = 0;
    if (!::EnumProcesses(ids, sizeof ids, &bytes)) return {};
    return std::vector<std::uint32_t>(ids, ids + bytes / sizeof(DWORD));
  }

  std::optional<ProcessInfo> Info(std::uint32_t id) override {
    win32::UniqueHandle process(::OpenProcess(kAccessQuery, FALSE, id));
    if (!process) return std::nullopt;
    return InfoOf(process.get());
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
      return result;
    }
    std::size_t count = bytes / sizeof(HMODULE);
    if (count > modules.size()) count = modules.size();
    for (std::size_t i = 0; i < count; ++i) {
      char path[MAX_PATH] = {};
      if (::GetModuleFileNameExA(process.get(), modules[i], path, MAX_PATH)) result.paths.push_back(path);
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
    if (!still_the_one(InfoOf(process.get()))) return false;
    return ::TerminateProcess(process.get(), 0) != FALSE;
  }

  bool EnableDebugPrivilege() override {
    win32::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, token.put())) return false;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    ::SetLastError(ERROR_SUCCESS);
    if (!::LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &privileges.Privileges[0].Luid)) return false;
    ::AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
    // Also ERROR_NOT_ALL_ASSIGNED: the privilege is not held, so nothing may be scanned or ended.
    return ::GetLastError() == ERROR_SUCCESS;
  }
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

ProcessList FindProcessesUsingModule(const std::string& modulePath) {
  return SystemProcessScanner().FindProcessesUsingModule(modulePath);
}

ProcessList FindProcessesHoldingFiles(const std::string& folder, const EzpIndex& index) {
  return SystemProcessScanner().FindProcessesHoldingFiles(folder, index);
}
