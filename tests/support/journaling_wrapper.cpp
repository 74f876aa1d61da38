// Stands in the place of a system program that cannot journal itself (regedit.exe, regsvr32.exe):
// journals its start under the program's name, then runs the real program, moved beside it as
// "<name>-real.exe", with the same tail and working directory, and ends with its exit code (127
// when it cannot be started after three attempts, journaled as "start-failed" with the error, so
// that a test shows why).
// Put in place by InstallJournalingWrapper.
#include "journal_writer.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  journal::WriteRun();

  const std::wstring self = journal::ModulePath(nullptr);
  std::wstring::size_type dot = self.find_last_of(L'.');
  std::wstring::size_type slash = self.find_last_of(L"\\/");
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) dot = self.size();
  const std::wstring real = self.substr(0, dot) + L"-real" + self.substr(dot);

  std::wstring command = L"\"" + real + L"\"";
  const std::wstring tail = journal::CommandTail();
  if (!tail.empty()) command += L" " + tail;

  STARTUPINFOW startup = {};
  GetStartupInfoW(&startup);
  startup.cb = sizeof(startup);
  startup.lpReserved = nullptr;
  startup.cbReserved2 = 0;
  startup.lpReserved2 = nullptr;
  // Wine now and then fails to bring up a new process while the machine is busy; the real
  // program is tried three times before the wrapper gives up.
  PROCESS_INFORMATION process = {};
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(real.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) break;
    if (attempt == 3) {
      journal::Write(L"start-failed", {real, std::to_wstring(GetLastError())});
      return 127;
    }
    Sleep(200);
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 127;
  if (!GetExitCodeProcess(process.hProcess, &code)) journal::Write(L"no-exit-code", {real, std::to_wstring(GetLastError())});
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
