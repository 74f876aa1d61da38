#include "win32/private_folder.h"

#include <windows.h>

#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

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
constexpr DWORD kAnySharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ULONG kOpenExisting = 1;  // FILE_OPEN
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

// NtCreateFile of name (relative to root, when given) with the rest of its parameters.
NTSTATUS CreateNamed(NtCreateFileCall create, HANDLE root, std::wstring& name, PSECURITY_DESCRIPTOR security,
                     ACCESS_MASK access, ULONG sharing, ULONG disposition, ULONG options, HANDLE* handle) {
  UNICODE_STRING unicode;
  unicode.Buffer = &name[0];
  unicode.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  unicode.MaximumLength = unicode.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &unicode, OBJ_CASE_INSENSITIVE, root, security);
  IO_STATUS_BLOCK io = {};
  return create(handle, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, sharing, disposition, options,
                nullptr, 0);
}

NTSTATUS CreateWithSecurity(NtCreateFileCall create, std::wstring& name, const char* security, HANDLE* handle) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(Wide(security).c_str(), SDDL_REVISION_1, &descriptor,
                                                               nullptr)) {
    return static_cast<NTSTATUS>(0xC0000001L);  // STATUS_UNSUCCESSFUL
  }
  UniqueLocalMemory ownedDescriptor(descriptor);
  return CreateNamed(create, nullptr, name, descriptor, kHoldAccess, kHoldSharing, kCreateNew,
                     kDirectoryFile | kSynchronousIo | kOpenReparsePoint, handle);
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

// What is left of an entry that could not be removed now: scheduled, or only counted.
void Leave(const std::wstring& path, bool schedule, FolderRemoval* result) {
  if (schedule) {
    Schedule(path, result);
  } else {
    ++result->failed;
  }
}

struct Entry {
  std::wstring name;
  DWORD attributes = 0;
};

// What the held folder holds, listed through its handle.
std::vector<Entry> ListHeld(HANDLE folder) {
  std::vector<Entry> entries;
  alignas(8) unsigned char buffer[16 * 1024];
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  while (::GetFileInformationByHandleEx(folder, kind, buffer, sizeof buffer)) {
    kind = FileIdBothDirectoryInfo;
    const unsigned char* at = buffer;
    for (;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") entries.push_back({std::move(name), info->FileAttributes});
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
  return entries;
}

// Opens name in the held folder, not following a link; empty when it cannot be opened.
UniqueFile OpenInside(HANDLE folder, const std::wstring& name, DWORD access) {
  NtCreateFileCall create = NtCreateFileOfTheSystem();
  if (!create || name.empty() || name.size() * sizeof(wchar_t) >= 0xFFFF) return UniqueFile();
  std::wstring buffer = name;
  HANDLE handle = nullptr;
  const NTSTATUS status = CreateNamed(create, folder, buffer, nullptr, access | SYNCHRONIZE, kAnySharing,
                                      kOpenExisting, kSynchronousIo | kOpenReparsePoint, &handle);
  return status < 0 ? UniqueFile() : UniqueFile(handle);
}

// Marks what handle holds for deletion when it is closed, its read-only attribute cleared first.
bool DeleteThrough(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  if (::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) return true;
  FILE_BASIC_INFO basic = {};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
    return false;
  }
  basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) &&
         ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

// Removes what the held folder at path (with its trailing separator) holds. Entries are opened
// relative to the folder's handle; only a link, which is removed and never entered, is named by
// path (its folder is held and closed to others, so the name is the one listed).
void RemoveInside(HANDLE folder, const std::wstring& path, bool schedule, FolderRemoval* result) {
  for (const Entry& entry : ListHeld(folder)) {
    const std::wstring full = path + entry.name;
    if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // A link to a folder goes with RemoveDirectory, which removes the link alone.
      const bool gone = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(full.c_str()) != 0
                                                                       : ::DeleteFileW(full.c_str()) != 0;
      if (gone) {
        ++result->removed;
      } else {
        Leave(full, schedule, result);
      }
      continue;
    }
    const bool isFolder = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    UniqueFile item = OpenInside(folder, entry.name,
                                 DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES |
                                     (isFolder ? FILE_LIST_DIRECTORY | FILE_TRAVERSE : 0));
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!item || !::GetFileInformationByHandle(item.get(), &info)) {
      Leave(full, schedule, result);
      continue;
    }
    // What was listed as a folder and opened as one is entered; anything else is not.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != isFolder) {
      ++result->failed;
      continue;
    }
    if (isFolder) RemoveInside(item.get(), full + L"\\", schedule, result);
    if (DeleteThrough(item.get())) {
      ++result->removed;
    } else {
      item.reset();
      Leave(full, schedule, result);
    }
  }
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
  UniqueFile held(::CreateFileW(wide.c_str(), kHoldAccess, kAnySharing, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!held) return held;
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(held.get(), &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return UniqueFile();
  }
  return held;
}

std::string AdministratorsTemporaryFolder() {
  const std::string windows = SystemFolder(::GetSystemWindowsDirectoryW);
  if (windows.empty()) return std::string();
  std::string folder = windows;
  while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  if (folder.back() != '\\') folder += '\\';
  folder += "Temp";
  // Named as the file system names it, so that paths of the run read as Windows shows them.
  std::wstring wide;
  if (!TextToWide(folder, &wide)) return std::string();
  wchar_t named[MAX_PATH] = {};
  const DWORD length = ::GetLongPathNameW(wide.c_str(), named, MAX_PATH);
  std::string text;
  if (length > 0 && length < MAX_PATH && WideToText(std::wstring_view(named, length), &text)) return text;
  return folder;
}

FolderRemoval EmptyHeldFolder(HANDLE folder, const std::string& path) {
  FolderRemoval result;
  const std::wstring bare = Bare(path);
  if (bare.empty() || folder == INVALID_HANDLE_VALUE || !folder) return result;
  RemoveInside(folder, bare + L"\\", false, &result);
  return result;
}

FolderRemoval RemovePrivateFolder(PrivateFolder& folder) {
  FolderRemoval result;
  const std::wstring bare = Bare(folder.path);
  if (bare.empty() || !folder.hold) return result;
  RemoveInside(folder.hold.get(), bare + L"\\", true, &result);
  // The hold may not delete the folder: a handle with that right would keep every program started
  // there from taking the folder as its working folder. So the folder is opened once more, for
  // deletion, after the hold is let go, and deleted only when it is the very folder held.
  BY_HANDLE_FILE_INFORMATION held = {};
  const bool known = ::GetFileInformationByHandle(folder.hold.get(), &held) != 0;
  folder.hold.reset();
  UniqueFile again(::CreateFileW(bare.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kHoldSharing, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION found = {};
  const bool same = known && again && ::GetFileInformationByHandle(again.get(), &found) &&
                    found.dwVolumeSerialNumber == held.dwVolumeSerialNumber &&
                    found.nFileIndexHigh == held.nFileIndexHigh && found.nFileIndexLow == held.nFileIndexLow &&
                    !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (!same) {
    // Whatever stands at the name now is not the folder: nothing is done to it.
    if (!again && ::GetLastError() == ERROR_SHARING_VIOLATION) {
      Schedule(bare, &result);
    } else {
      ++result.failed;
    }
    return result;
  }
  if (DeleteThrough(again.get())) {
    ++result.removed;
  } else {
    again.reset();
    Schedule(bare, &result);
  }
  return result;
}

FolderRemoval RemoveFolderTree(const std::string& folder) {
  FolderRemoval result;
  const std::wstring bare = Bare(folder);
  if (bare.empty()) return result;
  const DWORD attributes = ::GetFileAttributesW(bare.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return result;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (::RemoveDirectoryW(bare.c_str())) {
      ++result.removed;
    } else {
      Schedule(bare, &result);
    }
    return result;
  }
  PrivateFolder held{Narrow(bare) + "\\", HoldFolder(Narrow(bare))};
  if (!held.hold) {
    Schedule(bare, &result);
    return result;
  }
  return RemovePrivateFolder(held);
}

namespace {

constexpr wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingRenames[] = L"PendingFileRenameOperations";

// Whether the system's name of a path ("\\??\\C:\\...") is folder or lies inside it.
bool NamesFolderOrInside(std::wstring_view name, const std::wstring& folder) {
  constexpr std::wstring_view kPrefix = L"\\??\\";
  if (name.substr(0, kPrefix.size()) == kPrefix) name.remove_prefix(kPrefix.size());
  if (name.size() < folder.size()) return false;
  if (::CompareStringOrdinal(name.data(), static_cast<int>(folder.size()), folder.data(),
                             static_cast<int>(folder.size()), TRUE) != CSTR_EQUAL) {
    return false;
  }
  return name.size() == folder.size() || name[folder.size()] == L'\\';
}

}  // namespace

int ForgetRemovalsAtNextStart(const std::string& folder) {
  const std::wstring bare = Bare(folder);
  if (bare.size() <= 3) return 0;
  UniqueRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.put()) !=
      ERROR_SUCCESS) {
    return 0;
  }
  // Read whole: the value grows while others add to it.
  std::vector<wchar_t> data;
  bool whole = false;
  for (int attempt = 0; attempt < 4 && !whole; ++attempt) {
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key.get(), kPendingRenames, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return 0;
    data.assign(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    const LONG read = ::RegQueryValueExW(key.get(), kPendingRenames, nullptr, &type,
                                         reinterpret_cast<BYTE*>(data.data()), &size);
    if (read == ERROR_MORE_DATA) continue;
    if (read != ERROR_SUCCESS || type != REG_MULTI_SZ || size % sizeof(wchar_t) != 0) return 0;
    data.resize(size / sizeof(wchar_t));
    whole = true;
  }
  if (!whole) return 0;
  // Pairs of names, each ended by a NUL: what is moved or removed, then where to ("" to remove it).
  std::vector<wchar_t> kept;
  int forgotten = 0;
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t sourceEnd = std::find(data.begin() + at, data.end(), L'\0') - data.begin();
    if (sourceEnd == at || sourceEnd >= data.size()) break;  // the list's closing NUL
    const std::size_t targetEnd = std::find(data.begin() + sourceEnd + 1, data.end(), L'\0') - data.begin();
    if (targetEnd >= data.size()) break;  // a pair cut short: kept as it was, below
    const std::wstring_view source(data.data() + at, sourceEnd - at);
    if (targetEnd == sourceEnd + 1 && NamesFolderOrInside(source, bare)) {
      ++forgotten;
    } else {
      kept.insert(kept.end(), data.begin() + at, data.begin() + targetEnd + 1);
    }
    at = targetEnd + 1;
  }
  if (forgotten == 0) return 0;
  // Whatever followed the last whole pair stays as it was.
  kept.insert(kept.end(), data.begin() + at, data.end());
  const bool onlyNuls = std::all_of(kept.begin(), kept.end(), [](wchar_t c) { return c == L'\0'; });
  if (onlyNuls) {
    if (::RegDeleteValueW(key.get(), kPendingRenames) != ERROR_SUCCESS) return 0;
    return forgotten;
  }
  if (kept.back() != L'\0' || kept.size() < 2 || kept[kept.size() - 2] != L'\0') kept.push_back(L'\0');
  if (::RegSetValueExW(key.get(), kPendingRenames, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()),
                       static_cast<DWORD>(kept.size() * sizeof(wchar_t))) != ERROR_SUCCESS) {
    return 0;
  }
  return forgotten;
}

}  // namespace win32
