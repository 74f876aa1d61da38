#include "win32/start_process.h"

#include <cwchar>
#include <mutex>
#include <string_view>
#include <vector>

namespace win32 {

namespace {

constexpr std::size_t kLongestCommandLine = 32767;

// The command line for program and parameters, or nothing (error set) when it cannot be one.
bool CommandLine(const std::wstring& program, const std::wstring& parameters, std::vector<wchar_t>* line,
                 DWORD* error) {
  if (program.empty() || program.find(L'"') != std::wstring::npos) {
    *error = ERROR_INVALID_NAME;
    return false;
  }
  std::wstring text = L"\"" + program + L"\"";
  if (!parameters.empty()) text += L" " + parameters;
  if (text.size() >= kLongestCommandLine) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  // CreateProcess may write into the command line it is given.
  line->assign(text.begin(), text.end());
  line->push_back(L'\0');
  return true;
}

std::mutex g_ownProgramsLock;
std::wstring g_ownPrograms;

std::wstring WithoutSeparator(std::wstring folder) {
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder;
}

bool IsNamed(std::wstring_view entry, std::wstring_view name) {
  return entry.size() > name.size() && entry[name.size()] == L'=' &&
         ::CompareStringOrdinal(entry.data(), static_cast<int>(name.size()), name.data(),
                                static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

// This program's environment with Path in place of its own.
std::vector<wchar_t> EnvironmentWithPath(const std::wstring& path) {
  std::vector<wchar_t> block;
  bool replaced = false;
  const std::wstring entry = L"Path=" + path;
  if (LPWCH strings = ::GetEnvironmentStringsW()) {
    for (const wchar_t* at = strings; *at; at += std::wcslen(at) + 1) {
      const std::wstring_view variable(at);
      // Names start after their first character: "=C:=C:\\..." is a name of its own.
      if (IsNamed(variable, L"Path")) {
        if (replaced) continue;
        block.insert(block.end(), entry.begin(), entry.end());
        replaced = true;
      } else {
        block.insert(block.end(), variable.begin(), variable.end());
      }
      block.push_back(L'\0');
    }
    ::FreeEnvironmentStringsW(strings);
  }
  if (!replaced) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// No standard handle of this program is passed on: a tool that waits for this program's output to
// end (a pipe a management agent reads) must not wait for every program it started.
STARTUPINFOW StartupShowing(int show) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = static_cast<WORD>(show);
  startup.hStdInput = nullptr;
  startup.hStdOutput = nullptr;
  startup.hStdError = nullptr;
  return startup;
}

}  // namespace

std::wstring ProgramPath(const std::wstring& program) {
  std::wstring path;
  wchar_t folder[MAX_PATH] = {};
  UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  const std::wstring system = length > 0 && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
  length = ::GetSystemWindowsDirectoryW(folder, MAX_PATH);
  const std::wstring windows = length > 0 && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
  if (!system.empty()) path = system;
  if (!windows.empty()) path += (path.empty() ? L"" : L";") + WithoutSeparator(windows);
  if (!system.empty()) path += L";" + system + L"\\Wbem";
  std::lock_guard<std::mutex> guard(g_ownProgramsLock);
  const std::wstring& own = g_ownPrograms;
  if (!own.empty() && program.size() > own.size() + 1 &&
      ::CompareStringOrdinal(program.data(), static_cast<int>(own.size()), own.data(), static_cast<int>(own.size()),
                             TRUE) == CSTR_EQUAL &&
      (program[own.size()] == L'\\' || program[own.size()] == L'/')) {
    path += L";" + own;
  }
  return path;
}

void SetOwnProgramsFolder(const std::wstring& folder) {
  std::lock_guard<std::mutex> guard(g_ownProgramsLock);
  g_ownPrograms = WithoutSeparator(folder);
}

StartedProcess StartProgram(const std::wstring& program, const std::wstring& parameters, const std::wstring& folder,
                            int show) {
  StartedProcess started;
  std::vector<wchar_t> line;
  if (!CommandLine(program, parameters, &line, &started.error)) return started;
  STARTUPINFOW startup = StartupShowing(show);
  PROCESS_INFORMATION info = {};
  // The program's own name is given apart from the command line, so that nothing is searched for.
  std::vector<wchar_t> environment = EnvironmentWithPath(ProgramPath(program));
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
    started.error = ::GetLastError();
    return started;
  }
  ::CloseHandle(info.hThread);
  started.process.reset(info.hProcess);
  return started;
}

StartedAsDesktopUser StartAsDesktopUser(const std::wstring& program, const std::wstring& parameters,
                                        const std::wstring& folder, int show) {
  StartedAsDesktopUser result;
  std::vector<wchar_t> line;
  if (!CommandLine(program, parameters, &line, &result.started.error)) return result;
  const HWND shellWindow = ::GetShellWindow();
  if (!shellWindow || !::GetWindowThreadProcessId(shellWindow, &result.shell) || result.shell == 0) {
    result.started.error = ERROR_NOT_FOUND;
    return result;
  }
  DWORD ownSession = 0, shellSession = 0;
  if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &ownSession) ||
      !::ProcessIdToSessionId(result.shell, &shellSession) || ownSession != shellSession) {
    result.started.error = ERROR_INVALID_WORKSTATION;
    return result;
  }
  UniqueHandle shell(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, result.shell));
  UniqueHandle shellToken;
  UniqueHandle token;
  if (!shell || !::OpenProcessToken(shell.get(), TOKEN_DUPLICATE | TOKEN_QUERY, shellToken.put()) ||
      !::DuplicateTokenEx(shellToken.get(),
                          TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_ADJUST_DEFAULT |
                              TOKEN_ADJUST_SESSIONID,
                          nullptr, SecurityImpersonation, TokenPrimary, token.put())) {
    result.started.error = ::GetLastError();
    return result;
  }
  STARTUPINFOW startup = StartupShowing(show);
  PROCESS_INFORMATION info = {};
  // The person's own environment, not this program's (whose TEMP is the run's private folder).
  if (!::CreateProcessWithTokenW(token.get(), LOGON_WITH_PROFILE, program.c_str(), line.data(),
                                 CREATE_UNICODE_ENVIRONMENT, nullptr, folder.empty() ? nullptr : folder.c_str(),
                                 &startup, &info)) {
    result.started.error = ::GetLastError();
    return result;
  }
  ::CloseHandle(info.hThread);
  result.started.process.reset(info.hProcess);
  return result;
}

}  // namespace win32
