#include "system/run_program.h"

#include <windows.h>

#include <shellapi.h>

#include "win32/owners.h"

namespace {

bool HoldsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

RunResult RunProgram(const std::string& file, const std::string& format, const std::string& directory,
                     unsigned long waitMs) {
  if (directory.size() >= kRunTextBuffer) return RunResult::kRefused;
  std::optional<std::string> parameters = ExpandRunParameters(format, directory);
  if (!parameters || HoldsNul(file) || HoldsNul(*parameters) || HoldsNul(directory)) return RunResult::kRefused;

  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.hwnd = nullptr;
  info.lpVerb = "open";
  info.lpFile = file.c_str();
  info.lpParameters = parameters->c_str();
  info.lpDirectory = directory.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExA(&info)) return RunResult::kNotStarted;
  win32::UniqueHandle process(info.hProcess);
  if (!process) return RunResult::kEnded;
  // A wait that fails says nothing about the program's end, so it counts as still running.
  return ::WaitForSingleObject(process.get(), waitMs) == WAIT_OBJECT_0 ? RunResult::kEnded : RunResult::kStillRunning;
}
