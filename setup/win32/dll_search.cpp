#include "win32/dll_search.h"

namespace win32 {

namespace {

// SetDefaultDllDirectories, where the system has it.
using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
SetDefaultDllDirectoriesCall SetDefaultDllDirectoriesOfTheSystem() {
  HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  if (!kernel) return nullptr;
  return reinterpret_cast<SetDefaultDllDirectoriesCall>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
}

}  // namespace

void LoadLibrariesOnlyFromTheSystem() {
  ::SetDllDirectoryA("");
  if (SetDefaultDllDirectoriesCall set_default = SetDefaultDllDirectoriesOfTheSystem()) {
    set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
}

HMODULE LoadLibraryWithItsFolder(const char* path) {
  // The LOAD_LIBRARY_SEARCH flags come with SetDefaultDllDirectories; without them the altered search
  // path still looks in the library's folder before the system's.
  if (SetDefaultDllDirectoriesOfTheSystem()) {
    return ::LoadLibraryExA(path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  return ::LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace win32
