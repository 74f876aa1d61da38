#include "system/run_program.h"

#include <windows.h>

#include <initializer_list>

#include "system/setup_log.h"
#include "text/setup_text.h"
#include "win32/owners.h"
#include "win32/start_process.h"
#include "win32/wide_text.h"

namespace {

bool HoldsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

RunResult Start(const std::string& file, const std::string& format, const std::string& directory,
                unsigned long waitMs, unsigned long* exitCode);

}  // namespace

bool IsFilePresent(const std::string& path) {
  if (path.empty() || HoldsNul(path)) return false;
  std::wstring wide;
  if (!win32::TextToWide(path, &wide)) return false;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string SystemProgramPath(const char* name) {
  for (UINT(WINAPI * get)(LPWSTR, UINT) : {::GetSystemDirectoryW, ::GetWindowsDirectoryW}) {
    const std::string folder = win32::SystemFolder(get);
    if (folder.empty()) continue;
    const std::string path = ProgramInFolder(name, folder);
    if (IsFilePresent(path)) return path;
  }
  return std::string();
}

bool RunsUnderWow64() {
  BOOL wow64 = FALSE;
  return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

std::optional<std::string> PathInSystemFolder(const std::string& path) {
  std::wstring folder, wide;
  if (!win32::TextToWide(win32::SystemFolder(::GetSystemDirectoryW), &folder) || folder.empty() ||
      !win32::TextToWide(path, &wide)) {
    return std::nullopt;
  }
  folder += L'\\';
  if (wide.size() <= folder.size() ||
      ::CompareStringOrdinal(wide.data(), static_cast<int>(folder.size()), folder.data(), static_cast<int>(folder.size()),
                             TRUE) != CSTR_EQUAL) {
    return std::nullopt;
  }
  return win32::Narrow(wide.substr(folder.size()));
}

std::string NativeSystemFolder() {
  if (!RunsUnderWow64()) return win32::SystemFolder(::GetSystemDirectoryW);
  // "sysnative" is no folder on disk: the WoW64 file system maps it to the 64-bit system folder for
  // 32-bit programs only, so it is named here and never listed.
  const std::string folder = win32::SystemFolder(::GetWindowsDirectoryW);
  return folder.empty() ? std::string() : folder + "\\sysnative";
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
  if (Utf16Length(directory) < kRunTextBuffer) parameters = ExpandRunParameters(format, directory);
  if (!parameters || HoldsNul(file) || HoldsNul(*parameters) || HoldsNul(directory)) {
    SetupLog("not started \"%s\": its parameters or folder do not fit", file.c_str());
    return RunResult::kRefused;
  }

  std::wstring wideFile, wideParameters, wideDirectory;
  if (!win32::TextToWide(file, &wideFile) || !win32::TextToWide(*parameters, &wideParameters) ||
      !win32::TextToWide(directory, &wideDirectory)) {
    SetupLog("not started \"%s\": its name, parameters or folder are no text of this program", file.c_str());
    return RunResult::kRefused;
  }
  // Starting a program is the system's work, counted with the wait for it.
  SetupLogWait wait(SetupWait::kOutsideProgram);
  win32::StartedProcess started = win32::StartProgram(wideFile, wideParameters, wideDirectory, SW_SHOWNORMAL);
  if (!started.process) {
    SetupLog("not started \"%s\"%s%s in \"%s\": error %lu", file.c_str(), parameters->empty() ? "" : " ",
             parameters->c_str(), directory.c_str(), started.error);
    return RunResult::kNotStarted;
  }
  win32::UniqueHandle process = std::move(started.process);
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
