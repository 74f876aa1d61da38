// Stand-in for the outside programs the setup program starts and waits for (key-device services,
// driver installers, root-certificate import...): one program copied under each of their names. It
// records that it ran, how and where, and ends at once with 0, so that it is never in the way of
// the setup program, which ends some of these names before it installs. With VANTOR_JOURNAL_TEMP
// set it also records its temporary folder, the TEMP it was given.
#include "journal_writer.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  journal::WriteRun();
  if (GetEnvironmentVariableW(L"VANTOR_JOURNAL_TEMP", nullptr, 0) > 0) {
    wchar_t temp[32768] = {};
    const DWORD length = GetEnvironmentVariableW(L"TEMP", temp, 32768);
    journal::Write(L"temp", {length < 32768 ? std::wstring(temp, length) : std::wstring()});
  }
  return 0;
}
