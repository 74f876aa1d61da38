#include "system/log_folder.h"

#include <windows.h>

#include <shlobj.h>

#include <optional>

#include "package/ezp_names.h"

namespace {

constexpr DWORD kNoFollow = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

bool IsReparsePoint(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

std::optional<DWORD> AttributesOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return info.dwFileAttributes;
}

// A file with another name elsewhere (a hard link a program of the person made in the folder) is
// not the folder's: its attributes would change for that other name too.
bool HasOtherNames(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info = {};
  return !::GetFileInformationByHandle(handle, &info) || info.nNumberOfLinks > 1;
}

bool SetAttributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic = {};  // times of 0 are left as they are
  basic.FileAttributes = attributes;
  return ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

win32::UniqueFile OpenEntry(const std::string& path, DWORD access) {
  return win32::UniqueFile(::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, kNoFollow, nullptr));
}

void TidyEntry(const std::string& folder, const WIN32_FIND_DATAA& found) {
  const std::string name = found.cFileName;
  if (name == "." || name == ".." || IsReparsePoint(found.dwFileAttributes)) return;
  const std::string path = folder + "\\" + name;
  if (path.size() >= MAX_PATH) return;
  // A byte search is a character search here: "." is below every trail byte of code page 936.
  bool remove = !IsFolder(found.dwFileAttributes) && name.find(".rec") == std::string::npos;

  const DWORD access = FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
  win32::UniqueFile entry;
  if (remove) entry = OpenEntry(path, access | DELETE);
  // A file that cannot be deleted (held open elsewhere, say) still gets its attributes cleared.
  if (!entry) {
    remove = false;
    entry = OpenEntry(path, access);
  }
  if (!entry) return;
  // What was opened may not be what was listed: asked again of the handle.
  std::optional<DWORD> attributes = AttributesOf(entry.get());
  if (!attributes || IsReparsePoint(*attributes)) return;
  if (IsFolder(*attributes)) {
    remove = false;
  } else if (HasOtherNames(entry.get())) {
    return;
  }
  (void)SetAttributes(entry.get(), FILE_ATTRIBUTE_NORMAL);
  if (remove) {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    (void)::SetFileInformationByHandle(entry.get(), FileDispositionInfo, &disposition, sizeof disposition);
  }
}

}  // namespace

win32::UniqueFile HoldFolderForTidy(const std::string& folder) {
  // Sharing binds only handles with a data right, hence FILE_LIST_DIRECTORY: a handle with attribute
  // rights alone would not keep the folder from being renamed.
  const DWORD access = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  win32::UniqueFile held(::CreateFileA(folder.c_str(), access, share, nullptr, OPEN_EXISTING, kNoFollow, nullptr));
  if (!held) return {};
  std::optional<DWORD> attributes = AttributesOf(held.get());
  // Asked of the name too, which now names the held folder: Wine shows a link to a folder as a
  // reparse point only there.
  const DWORD byName = ::GetFileAttributesA(folder.c_str());
  if (!attributes || byName == INVALID_FILE_ATTRIBUTES) return {};
  if (!IsFolder(*attributes) || !IsFolder(byName) || IsReparsePoint(*attributes | byName)) return {};
  return held;
}

void TidyClientLogFolderIn(const std::string& documentsFolder) {
  if (documentsFolder.empty()) return;
  std::string folder = documentsFolder;
  // Walked by character: a trail byte 0x5C at the end is no separator.
  if (FindLastEzpPathSeparator(folder) != folder.size() - 1) folder += '\\';
  folder += kClientLogFolderName;
  if (folder.size() + 2 >= MAX_PATH) return;  // folder + "\*" must fit

  win32::UniqueFile held = HoldFolderForTidy(folder);
  if (!held) return;
  (void)SetAttributes(held.get(), FILE_ATTRIBUTE_HIDDEN);
  WIN32_FIND_DATAA found = {};
  win32::UniqueFindHandle listing(::FindFirstFileA((folder + "\\*").c_str(), &found));
  if (!listing) return;
  do {
    TidyEntry(folder, found);
  } while (::FindNextFileA(listing.get(), &found));
}

void TidyClientLogFolder() {
  char documents[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, 0, documents))) return;
  TidyClientLogFolderIn(documents);
}
