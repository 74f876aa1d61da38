#include "system/run_program.h"

#include <windows.h>

#include <shellapi.h>

#include "system/setup_log.h"
#include "win32/owners.h"

namespace {

bool HoldsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

RunResult RunProgram(const std::string& file, const std::string& format, const std::string& directory,
                     unsigned long waitMs) {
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
  } else {
    SetupLog("\"%s\" ended after %s s", file.c_str(), SetupLogSeconds(wait.ElapsedMs()).c_str());
  }
  return RunResult::kEnded;
}
