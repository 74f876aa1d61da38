// Stand-in for the suite's own uninstaller, uninstall.exe in the install folder, which the setup
// program runs (through a temporary copy) over an earlier installation. It journals its start and how
// it was asked to show itself, and ends at once with 0, uninstalling nothing.
#include <string>

#include "journal_writer.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  journal::WriteRun();
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  // The show state the starter gave; "-" when it gave none.
  journal::Write(L"shown", {(startup.dwFlags & STARTF_USESHOWWINDOW) ? std::to_wstring(startup.wShowWindow) : L"-"});
  return 0;
}
