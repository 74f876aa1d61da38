#include <windows.h>

#include "test_support.h"

namespace testing_support {

namespace {

// The Linux path of a Windows path, through Wine's own kernel32 export.
std::string UnixPath(const fs::path& path) {
  using UnixNameCall = char*(CDECL*)(const wchar_t*);
  auto call = reinterpret_cast<UnixNameCall>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!call) return std::string();
  char* name = call(path.wstring().c_str());
  if (!name) return std::string();
  std::string result = name;
  ::HeapFree(::GetProcessHeap(), 0, name);
  return result;
}

// Runs a Linux program with a command line of Windows quoting, and waits for it.
bool RunLinux(const char* program, std::string command) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessA(program, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, 10000);
  ::CloseHandle(process.hProcess);
  return true;
}

}  // namespace

bool MakeLink(const fs::path& target, const fs::path& link) {
  const std::string from = UnixPath(target);
  const std::string to = UnixPath(link);  // Wine names a file that does not exist yet as well
  if (from.empty() || to.empty()) return false;
  if (!RunLinux("Z:\\bin\\ln", "/bin/ln -s \"" + from + "\" \"" + to + "\"")) return false;
  // A Linux program's end is not always known to Wine at once: the link is looked for a while.
  for (int look = 0; look < 100; ++look) {
    const DWORD attributes = ::GetFileAttributesW(link.wstring().c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return true;
    ::Sleep(20);
  }
  return false;
}

bool RemoveLink(const fs::path& link) {
  const std::string path = UnixPath(link);
  if (path.empty() || !RunLinux("Z:\\bin\\rm", "/bin/rm -f \"" + path + "\"")) return false;
  for (int look = 0; look < 100; ++look) {
    if (::GetFileAttributesW(link.wstring().c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    ::Sleep(20);
  }
  return false;
}

}  // namespace testing_support
