#include "win32/private_folder.h"

#include <windows.h>

#include <sddl.h>
#include <winternl.h>

#include <cstdio>

#include "win32/wide_text.h"

namespace win32 {

namespace {

constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035L);  // STATUS_OBJECT_NAME_COLLISION
constexpr ULONG kCreateNew = 2;                                           // FILE_CREATE
constexpr ULONG kDirectoryFile = 0x1;                                     // FILE_DIRECTORY_FILE
constexpr ULONG kSynchronousIo = 0x20;                                    // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG kOpenReparsePoint = 0x200000;                             // FILE_OPEN_REPARSE_POINT
// Sharing binds only handles with a data right, hence the listing right: a handle without one would
// not keep the folder from being renamed.
constexpr DWORD kHoldAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
constexpr DWORD kHoldSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr int kNameAttempts = 64;

using NtCreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                          ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);

NtCreateFileCall NtCreateFileOfTheSystem() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return nullptr;
  return reinterpret_cast<NtCreateFileCall>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtCreateFile")));
}

// The system's own name of a full path: "\??\C:\..." or "\??\UNC\server\share\...".
std::wstring NtName(const std::wstring& wide) {
  if (wide.size() < 3) return std::wstring();
  if (wide.compare(0, 2, L"\\\\") == 0) {
    if (wide.compare(0, 4, L"\\\\?\\") == 0 || wide.compare(0, 4, L"\\\\.\\") == 0) return std::wstring();
    return L"\\??\\UNC\\" + wide.substr(2);
  }
  if (wide[1] != L':' || wide[2] != L'\\') return std::wstring();
  return L"\\??\\" + wide;
}

std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder;
}

// Eight hexadecimal digits that differ from run to run and from try to try.
std::string NewNameDigits() {
  static LONG counter = 0;
  LARGE_INTEGER now = {};
  ::QueryPerformanceCounter(&now);
  unsigned long long x = static_cast<unsigned long long>(now.QuadPart) ^
                         (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32) ^ ::GetTickCount() ^
                         (static_cast<unsigned long long>(::InterlockedIncrement(&counter)) << 48);
  // splitmix64's finaliser spreads every bit of x over the digits.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08lx", static_cast<unsigned long>(x & 0xFFFFFFFFu));
  return digits;
}

constexpr NTSTATUS kInvalidOwner = static_cast<NTSTATUS>(0xC000005AL);  // STATUS_INVALID_OWNER

NTSTATUS CreateWithSecurity(NtCreateFileCall create, std::wstring& name, const char* security, HANDLE* handle) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(Wide(security).c_str(), SDDL_REVISION_1, &descriptor,
                                                               nullptr)) {
    return static_cast<NTSTATUS>(0xC0000001L);  // STATUS_UNSUCCESSFUL
  }
  UniqueLocalMemory ownedDescriptor(descriptor);
  UNICODE_STRING unicode;
  unicode.Buffer = &name[0];
  unicode.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  unicode.MaximumLength = unicode.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &unicode, OBJ_CASE_INSENSITIVE, nullptr, descriptor);
  IO_STATUS_BLOCK io = {};
  return create(handle, kHoldAccess, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, kHoldSharing, kCreateNew,
                kDirectoryFile | kSynchronousIo | kOpenReparsePoint, nullptr, 0);
}

// Creates and opens the folder at path in one step, with the private security. ERROR_ALREADY_EXISTS
// when anything is at the name.
UniqueFile CreateAndOpen(const std::wstring& path, DWORD* error) {
  *error = ERROR_INVALID_FUNCTION;
  NtCreateFileCall create = NtCreateFileOfTheSystem();
  std::wstring name = NtName(path);
  if (!create || name.empty() || name.size() * sizeof(wchar_t) >= 0xFFFF) return UniqueFile();
  HANDLE handle = nullptr;
  NTSTATUS status = CreateWithSecurity(create, name, kPrivateFolderSecurity, &handle);
  // An account that may not name the Administrators as owner gets the folder as its own, which is
  // SYSTEM or the Administrators for every account this program runs elevated as.
  if (status == kInvalidOwner) status = CreateWithSecurity(create, name, kPrivateFolderAccess, &handle);
  if (status < 0) {
    *error = status == kNameCollision ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED;
    return UniqueFile();
  }
  *error = ERROR_SUCCESS;
  return UniqueFile(handle);
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

void Schedule(const std::wstring& path, FolderRemoval* result) {
  if (::MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    ++result->scheduled;
  } else {
    ++result->failed;
  }
}

// Walked in UTF-16 as the system gives the names: a name need not have a form in the program's text.
void RemoveInside(const std::wstring& folder, FolderRemoval* result) {
  WIN32_FIND_DATAW found = {};
  UniqueFindHandle listing(::FindFirstFileW((folder + L"*").c_str(), &found));
  if (!listing) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + name;
    // Asked again of the name: what was listed may have changed since.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;
    const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (isFolder && !isLink) RemoveInside(path + L"\\", result);
    if (!isLink && (attributes & FILE_ATTRIBUTE_READONLY)) ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    // A link to a folder goes with RemoveDirectory, which removes the link alone.
    const bool gone = isFolder ? ::RemoveDirectoryW(path.c_str()) != 0 : ::DeleteFileW(path.c_str()) != 0;
    if (gone) {
      ++result->removed;
    } else {
      Schedule(path, result);
    }
  } while (::FindNextFileW(listing.get(), &found));
}

// The path without its trailing separators (a drive's root keeps its own).
std::wstring Bare(const std::string& path) {
  std::wstring bare;
  if (!TextToWide(path, &bare)) return std::wstring();
  while (bare.size() > 3 && (bare.back() == L'\\' || bare.back() == L'/')) bare.pop_back();
  return bare;
}

}  // namespace

std::optional<PrivateFolder> CreatePrivateFolderAt(const std::string& path) {
  const std::wstring bare = Bare(path);
  if (bare.empty() || bare.size() + 1 >= MAX_PATH) return std::nullopt;
  DWORD error = 0;
  UniqueFile held = CreateAndOpen(bare, &error);
  if (!held) return std::nullopt;
  return PrivateFolder{WithSeparator(Narrow(bare)), std::move(held)};
}

std::optional<PrivateFolder> MakePrivateFolder(const std::string& parent) {
  if (parent.empty()) return std::nullopt;
  const std::string base = WithSeparator(parent) + kPrivateFolderPrefix;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string path = base + NewNameDigits();
    std::wstring wide;
    if (!TextToWide(path, &wide) || wide.size() + 1 >= MAX_PATH) return std::nullopt;
    DWORD error = 0;
    UniqueFile held = CreateAndOpen(wide, &error);
    if (held) return PrivateFolder{path + "\\", std::move(held)};
    if (error != ERROR_ALREADY_EXISTS) return std::nullopt;
  }
  return std::nullopt;
}

bool IsPrivateFolderName(const std::string& name) {
  const std::string prefix = kPrivateFolderPrefix;
  if (name.size() != prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    if (!IsHexDigit(name[i])) return false;
  }
  return true;
}

UniqueFile HoldFolder(const std::string& path) {
  std::wstring wide;
  if (!TextToWide(path, &wide)) return UniqueFile();
  UniqueFile held(::CreateFileW(wide.c_str(), kHoldAccess, kHoldSharing, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!held) return held;
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(held.get(), &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return UniqueFile();
  }
  return held;
}

FolderRemoval RemoveFolderTree(const std::string& folder) {
  FolderRemoval result;
  const std::wstring bare = Bare(folder);
  if (bare.empty()) return result;
  const DWORD attributes = ::GetFileAttributesW(bare.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return result;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) RemoveInside(bare + L"\\", &result);
  if (::RemoveDirectoryW(bare.c_str())) {
    ++result.removed;
  } else {
    Schedule(bare, &result);
  }
  return result;
}

}  // namespace win32
