#include "system/run_program.h"

#include <windows.h>

#include <shellapi.h>

#include <initializer_list>

#include "system/setup_log.h"
#include "win32/owners.h"

namespace {

bool HoldsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

RunResult Start(const std::string& file, const std::string& format, const std::string& directory,
                unsigned long waitMs, unsigned long* exitCode);

}  // namespace

bool IsFilePresent(const std::string& path) {
  if (path.empty() || HoldsNul(path)) return false;
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string SystemProgramPath(const char* name) {
  char folder[MAX_PATH] = {};
  for (UINT (WINAPI* get)(LPSTR, UINT) : {::GetSystemDirectoryA, ::GetWindowsDirectoryA}) {
    const UINT length = get(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) continue;
    const std::string path = ProgramInFolder(name, std::string(folder, length));
    if (IsFilePresent(path)) return path;
  }
  return std::string();
}

bool RunsUnderWow64() {
  BOOL wow64 = FALSE;
  return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

std::optional<std::string> PathInSystemFolder(const std::string& path) {
  char system[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryA(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  const std::string folder = std::string(system, length) + "\\";
  if (path.size() <= folder.size() ||
      ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path.data(), static_cast<int>(folder.size()), folder.data(),
                       static_cast<int>(folder.size())) != CSTR_EQUAL) {
    return std::nullopt;
  }
  return path.substr(folder.size());
}

std::string NativeSystemFolder() {
  char folder[MAX_PATH] = {};
  if (!RunsUnderWow64()) {
    const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::string() : std::string(folder, length);
  }
  // "sysnative" is no folder on disk: the WoW64 file system maps it to the 64-bit system folder for
  // 32-bit programs only, so it is named here and never listed.
  const UINT length = ::GetWindowsDirectoryA(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH - sizeof "\\sysnative") return std::string();
  return std::string(folder, length) + "\\sysnative";
}

std::string NativeSystemProgramPath(const char* name) {
  if (!RunsUnderWow64()) return SystemProgramPath(name);
  const std::string folder = NativeSystemFolder();
  const std::string path = folder.empty() ? std::string() : ProgramInFolder(name, folder);
  return IsFilePresent(path) ? path : std::string();
}

RunResult RunProgram(const std::string& file, const std::string& format, const std::string& directory,
                     unsigned long waitMs, unsigned long* exitCode) {
  const std::string program = ProgramInFolder(file, directory);
  if (!IsFullProgramPath(program) || !IsFilePresent(program)) {
    SetupLog("skipped: file absent: \"%s\"", program.c_str());
    return RunResult::kAbsent;
  }
  return Start(program, format, directory, waitMs, exitCode);
}

RunResult RunProgramFor(const std::string& file, const std::string& program, const std::string& format,
                        const std::string& directory) {
  if (!IsFullProgramPath(file) || !IsFilePresent(file)) {
    SetupLog("skipped: file absent: \"%s\"", file.c_str());
    return RunResult::kAbsent;
  }
  if (program.empty()) {
    SetupLog("skipped: file absent: the program for \"%s\" is in neither the system folder nor the Windows folder",
             file.c_str());
    return RunResult::kAbsent;
  }
  return RunProgram(program, format, directory, kRunProgramWaitMs);
}

namespace {

RunResult Start(const std::string& file, const std::string& format, const std::string& directory,
                unsigned long waitMs, unsigned long* exitCode) {
  std::optional<std::string> parameters;
  if (directory.size() < kRunTextBuffer) parameters = ExpandRunParameters(format, directory);
  if (!parameters || HoldsNul(file) || HoldsNul(*parameters) || HoldsNul(directory)) {
    SetupLog("not started \"%s\": its parameters or folder do not fit", file.c_str());
    return RunResult::kRefused;
  }

  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.hwnd = nullptr;
  info.lpVerb = "open";
  info.lpFile = file.c_str();
  info.lpParameters = parameters->c_str();
  info.lpDirectory = directory.c_str();
  info.nShow = SW_SHOWNORMAL;
  // Starting a program is the system's work, counted with the wait for it.
  SetupLogWait wait(SetupWait::kOutsideProgram);
  if (!::ShellExecuteExA(&info)) {
    SetupLog("not started \"%s\"%s%s in \"%s\": error %lu", file.c_str(), parameters->empty() ? "" : " ",
             parameters->c_str(), directory.c_str(), ::GetLastError());
    return RunResult::kNotStarted;
  }
  win32::UniqueHandle process(info.hProcess);
  if (!process) {
    SetupLog("started \"%s\"%s%s in \"%s\": the shell gave no process to wait for", file.c_str(),
             parameters->empty() ? "" : " ", parameters->c_str(), directory.c_str());
    return RunResult::kEnded;
  }
  SetupLog("started \"%s\"%s%s in \"%s\" (pid %lu)", file.c_str(), parameters->empty() ? "" : " ",
           parameters->c_str(), directory.c_str(), ::GetProcessId(process.get()));
  // A wait that fails says nothing about the program's end, so it counts as still running.
  if (::WaitForSingleObject(process.get(), waitMs) != WAIT_OBJECT_0) {
    SetupLog("\"%s\" still runs after %s s: left running", file.c_str(), SetupLogSeconds(wait.ElapsedMs()).c_str());
    return RunResult::kStillRunning;
  }
  DWORD code = 0;
  if (::GetExitCodeProcess(process.get(), &code)) {
    SetupLog("\"%s\" ended with %lu after %s s", file.c_str(), code, SetupLogSeconds(wait.ElapsedMs()).c_str());
    if (exitCode) *exitCode = code;
  } else {
    SetupLog("\"%s\" ended after %s s", file.c_str(), SetupLogSeconds(wait.ElapsedMs()).c_str());
  }
  return RunResult::kEnded;
}

}  // namespace
