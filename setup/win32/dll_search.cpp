#include "win32/dll_search.h"

#include "win32/wide_text.h"

namespace win32 {

namespace {

using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
SetDefaultDllDirectoriesCall SetDefaultDllDirectoriesOfTheSystem() {
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return nullptr;
  return reinterpret_cast<SetDefaultDllDirectoriesCall>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
}

}  // namespace

LibrarySearchCalls SystemLibrarySearchCalls() { return {SetDefaultDllDirectoriesOfTheSystem(), ::SetDllDirectoryW}; }

void LoadLibrariesOnlyFromTheSystem(const LibrarySearchCalls& calls) {
  if (calls.set_default_directories && calls.set_default_directories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  calls.set_dll_directory(L"");
}

HMODULE LoadLibraryWithItsFolder(const char* path) {
  // The LOAD_LIBRARY_SEARCH flags come with SetDefaultDllDirectories; without them the altered search
  // path still looks in the library's folder before the system's.
  std::wstring wide;
  if (!TextToWide(path, &wide)) return nullptr;
  if (SetDefaultDllDirectoriesOfTheSystem()) {
    return ::LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  return ::LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace win32
