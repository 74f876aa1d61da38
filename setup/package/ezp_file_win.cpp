#include "package/ezp_file.h"

#include <windows.h>

#include <io.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <type_traits>
#include <vector>

#include "win32/wide_text.h"

namespace {

HANDLE H(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t I(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

// Hexadecimal digits of n (the wide printf family would bring in imports that Windows 7 lacks).
std::wstring Hex(unsigned long n) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(), L"0123456789abcdef"[n & 15]);
    n >>= 4;
  } while (n != 0);
  return digits;
}

// A path in the program's text as UTF-16; false when it is empty or no valid text.
bool ToWide(const std::string& text, std::wstring* wide) { return !text.empty() && win32::TextToWide(text, wide); }

// The full path of a file as a "\\?\" path, which no 260-character limit applies to, split into its
// folder (ending in "\") and its name. GetFullPathNameW normalises first: a "\\?\" path is taken
// as it stands, so a "/" or a doubled separator in it would not separate folders.
bool SplitLongPath(const std::string& path, std::wstring* folder, std::wstring* name) {
  std::wstring wide;
  if (!ToWide(path, &wide)) return false;
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return false;
  std::wstring full(size, L'\0');
  wchar_t* file_part = nullptr;
  DWORD got = GetFullPathNameW(wide.c_str(), size, &full[0], &file_part);
  if (got == 0 || got >= size || !file_part || !*file_part) return false;  // no name: a folder or a root
  *name = file_part;
  full.resize(static_cast<std::size_t>(file_part - full.data()));
  if (full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0) {
    *folder = full;  // already a path that is not parsed further
  } else if (full.compare(0, 2, L"\\\\") == 0) {
    *folder = L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
  } else {
    *folder = L"\\\\?\\" + full;
  }
  return true;
}

// Moves the open file (opened with DELETE access) to path, a "\\?\" path of the same volume, in
// place of what is there. The same rename MoveFileEx asks for, without opening the file again.
bool RenameOpenFile(HANDLE file, const std::wstring& path) {
  // The rename takes the path as the system names it: "\??\" where the Win32 form has "\\?\" or "\\.\".
  const std::wstring system_path = L"\\??\\" + path.substr(4);
  const std::size_t name_bytes = system_path.size() * sizeof(wchar_t);
  if (name_bytes > 0xFFFF) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, system_path.data(), name_bytes);
  return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

// The name Begin gives a new copy: "~ezp", the process id and a counter in hexadecimal, ".tmp".
std::wstring CopyName(unsigned long process, unsigned long counter) {
  return L"~ezp" + Hex(process) + L"-" + Hex(counter) + L".tmp";
}

// Deletes the copies in folder that writers ended before Commit (a killed process) left behind, so
// that a later run leaves no trace of an interrupted one. A copy that is still being written is open
// without sharing and cannot be deleted, so only abandoned ones go. (Another process's copy caught
// between its closing and its move in Commit would go too; that Commit then fails and leaves its
// target as it was. The setup program runs one copy at a time.) Each folder is looked through once
// a process: the copies this process abandons it deletes itself.
void RemoveAbandonedCopies(const std::wstring& folder) {
  static std::mutex lock;
  static std::set<std::wstring> swept;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!swept.insert(folder).second) return;
  }
  WIN32_FIND_DATAW found;
  struct FindCloser {
    void operator()(HANDLE h) const { FindClose(h); }
  };
  HANDLE first = FindFirstFileW((folder + L"~ezp*.tmp").c_str(), &found);
  if (first == INVALID_HANDLE_VALUE) return;
  std::unique_ptr<std::remove_pointer_t<HANDLE>, FindCloser> find(first);
  do {
    const bool copy = IsEzpCopyName(reinterpret_cast<const char16_t*>(found.cFileName));
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && copy) {
      DeleteFileW((folder + found.cFileName).c_str());
    }
  } while (FindNextFileW(find.get(), &found));
}

}  // namespace

bool EzpInputFile::Open(const std::string& path) {
  Close();
  std::wstring wide;
  if (!ToWide(path, &wide)) return false;
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = I(h);
  return true;
}

void EzpInputFile::Close() {
  if (handle_ != kEmpty) CloseHandle(H(handle_));
  handle_ = kEmpty;
}

bool EzpInputFile::Size(std::uint64_t* size) const {
  LARGE_INTEGER li;
  if (handle_ == kEmpty || !GetFileSizeEx(H(handle_), &li)) return false;
  *size = static_cast<std::uint64_t>(li.QuadPart);
  return true;
}

bool EzpInputFile::Seek(std::uint64_t offset) {
  if (handle_ == kEmpty || offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  LARGE_INTEGER li;
  li.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(H(handle_), li, nullptr, FILE_BEGIN) != 0;
}

std::size_t EzpInputFile::ReadSome(void* buffer, std::size_t count) {
  if (handle_ == kEmpty) return 0;
  DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
  DWORD got = 0;
  if (!ReadFile(H(handle_), buffer, want, &got, nullptr)) return 0;
  return got;
}

bool EzpFileReplacer::Begin(const std::string& target) {
  Abandon();
  std::wstring folder, name;
  if (!SplitLongPath(target, &folder, &name)) return false;
  RemoveAbandonedCopies(folder);
  // A new name in the target's folder, so the final move stays on one volume and is a rename.
  // CREATE_NEW never opens what is already there, a file or a link planted under that name.
  static LONG counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring temp =
        folder + CopyName(GetCurrentProcessId(), static_cast<unsigned long>(InterlockedIncrement(&counter)));
    // DELETE: Commit moves the copy through this handle.
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = I(h);
      temp_ = temp;
      target_ = folder + name;
      return true;
    }
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

bool EzpFileReplacer::Write(const void* data, std::size_t count) {
  if (handle_ == kEmpty) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  while (count > 0) {
    DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    DWORD put = 0;
    if (!WriteFile(H(handle_), p, want, &put, nullptr) || put == 0) return false;
    p += put;
    count -= put;
  }
  return true;
}

bool EzpFileReplacer::Commit() {
  if (handle_ == kEmpty) return false;
  HANDLE copy = H(handle_);
  handle_ = kEmpty;
  // A read-only target is refused here rather than left to the rename, which Windows refuses but
  // Wine carries out; the move itself fails on a folder and on a program or library that is running.
  bool ok = true;
  DWORD attributes = GetFileAttributesW(target_.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    ok = false;
  }
  if (ok) ok = RenameOpenFile(copy, target_);
  DWORD error = GetLastError();
  // A copy that could not be closed is not reported as in place, even once moved.
  if (!CloseHandle(copy) && ok) {
    error = GetLastError();
    ok = false;
  }
  if (!ok) {
    DeleteFileW(temp_.c_str());
    SetLastError(error);
  }
  temp_.clear();
  return ok;
}

std::string EzpFileReplacer::Keep() {
  if (handle_ == kEmpty) return std::string();
  const bool closed = CloseHandle(H(handle_)) != 0;
  handle_ = kEmpty;
  std::wstring path = temp_;
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    path = L"\\\\" + path.substr(8);
  } else if (path.compare(0, 4, L"\\\\?\\") == 0) {
    path = path.substr(4);
  }
  std::string narrow;
  if (!closed || path.empty() || !win32::WideToText(path, &narrow)) {
    Abandon();
    return std::string();
  }
  temp_.clear();
  return narrow;
}

void EzpFileReplacer::Abandon() {
  if (handle_ != kEmpty) {
    CloseHandle(H(handle_));
    handle_ = kEmpty;
  }
  if (!temp_.empty()) {
    DeleteFileW(temp_.c_str());
    temp_.clear();
  }
}

bool EzpStderrIsTerminal() { return _isatty(2) != 0; }

bool EzpPages::Reserve(std::size_t size) {
  Free();
  const std::size_t room = size > 0 ? size : 1;
  void* base = ::VirtualAlloc(nullptr, room, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!base) return false;
  base_ = static_cast<std::uint8_t*>(base);
  size_ = room;
  return true;
}

void EzpPages::GiveBack(std::size_t begin, std::size_t end) {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  const std::size_t page = info.dwPageSize;
  if (end > size_) end = size_;
  begin = (begin + page - 1) / page * page;
  end = end / page * page;
  if (!base_ || begin >= end) return;
  // Decommitted pages leave the working set and the commit charge at once; the room stays reserved.
  (void)::VirtualFree(base_ + begin, end - begin, MEM_DECOMMIT);
}

void EzpPages::Free() {
  if (base_) ::VirtualFree(base_, 0, MEM_RELEASE);
  base_ = nullptr;
  size_ = 0;
}
