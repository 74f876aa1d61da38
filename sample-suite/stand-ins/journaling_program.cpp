// Stand-in for the outside programs the setup program starts and waits for (key-device services,
// driver installers, root-certificate import...): one program copied under each of their names. It
// records that it ran, how and where, and ends at once with 0, so that it is never in the way of
// the setup program, which ends some of these names before it installs. With VANTOR_JOURNAL_TEMP
// set it also records its temporary folder, the TEMP it was given; with VANTOR_JOURNAL_PATH set, the
// Path it was given. With VANTOR_JOURNAL_LIBRARY set
// to a library's file name it records the library directory it inherited (GetDllDirectory) and
// whether that library loads by its bare name, as a maker's tool loads its own from the folder it is
// started in. With VANTOR_JOURNAL_EXIT set to "name=code" the copy called name ends with code.
#include <cwchar>
#include <string>

#include "journal_writer.h"

namespace {

// The exit code VANTOR_JOURNAL_EXIT asks of this copy, else 0.
DWORD AskedExitCode() {
  wchar_t asked[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"VANTOR_JOURNAL_EXIT", asked, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 0;
  const std::wstring text(asked, length);
  const std::size_t equals = text.find(L'=');
  wchar_t self[MAX_PATH] = {};
  const DWORD self_length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (equals == std::wstring::npos || self_length == 0 || self_length >= MAX_PATH) return 0;
  const std::wstring path(self, self_length);
  const std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
  if (_wcsicmp(name.c_str(), text.substr(0, equals).c_str()) != 0) return 0;
  return static_cast<DWORD>(std::wcstoul(text.c_str() + equals + 1, nullptr, 0));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  journal::WriteRun();
  if (GetEnvironmentVariableW(L"VANTOR_JOURNAL_TEMP", nullptr, 0) > 0) {
    wchar_t temp[32768] = {};
    const DWORD length = GetEnvironmentVariableW(L"TEMP", temp, 32768);
    journal::Write(L"temp", {length < 32768 ? std::wstring(temp, length) : std::wstring()});
  }
  if (GetEnvironmentVariableW(L"VANTOR_JOURNAL_PATH", nullptr, 0) > 0) {
    wchar_t path[32768] = {};
    const DWORD length = GetEnvironmentVariableW(L"Path", path, 32768);
    journal::Write(L"path", {length < 32768 ? std::wstring(path, length) : std::wstring()});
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
  return static_cast<int>(AskedExitCode());
}
