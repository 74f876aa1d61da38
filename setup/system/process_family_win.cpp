#include "system/process_family.h"

#include <windows.h>

#include <tlhelp32.h>

#include "win32/owners.h"

std::vector<RunningProcess> RunningProcessesNamed() {
  std::vector<RunningProcess> running;
  win32::UniqueFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return running;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    running.push_back({{entry.th32ProcessID, entry.th32ParentProcessID}, entry.szExeFile});
  }
  return running;
}

std::vector<ProcessParent> RunningProcesses() {
  std::vector<ProcessParent> running;
  for (const RunningProcess& process : RunningProcessesNamed()) running.push_back(process.ids);
  return running;
}

std::uint64_t StartTimeOf(void* process) {
  FILETIME created = {}, exited = {}, kernel = {}, user = {};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::uint64_t StartTimeOfProcess(std::uint32_t id) {
  win32::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  if (!process) return 0;
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code) || code != STILL_ACTIVE) return 0;
  return StartTimeOf(process.get());
}
