// Stand-in for the outside programs the setup program starts and waits for (key-device services,
// driver installers, root-certificate import...): one program copied under each of their names. It
// records that it ran, how and where, and ends at once with 0, so that it is never in the way of
// the setup program, which ends some of these names before it installs. With VANTOR_JOURNAL_TEMP
// set it also records its temporary folder, the TEMP it was given. With VANTOR_JOURNAL_LIBRARY set
// to a library's file name it records the library directory it inherited (GetDllDirectory) and
// whether that library loads by its bare name, as a maker's tool loads its own from the folder it is
// started in.
#include "journal_writer.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  journal::WriteRun();
  if (GetEnvironmentVariableW(L"VANTOR_JOURNAL_TEMP", nullptr, 0) > 0) {
    wchar_t temp[32768] = {};
    const DWORD length = GetEnvironmentVariableW(L"TEMP", temp, 32768);
    journal::Write(L"temp", {length < 32768 ? std::wstring(temp, length) : std::wstring()});
  }
  wchar_t library[MAX_PATH] = {};
  const DWORD named = GetEnvironmentVariableW(L"VANTOR_JOURNAL_LIBRARY", library, MAX_PATH);
  if (named > 0 && named < MAX_PATH) {
    wchar_t directory[MAX_PATH] = {};
    const DWORD length = GetDllDirectoryW(MAX_PATH, directory);
    const HMODULE loaded = LoadLibraryW(library);
    journal::Write(L"library", {length < MAX_PATH ? std::wstring(directory, length) : std::wstring(L"(too long)"),
                                loaded ? L"loaded" : L"not loaded"});
    if (loaded) FreeLibrary(loaded);
  }
  return 0;
}
