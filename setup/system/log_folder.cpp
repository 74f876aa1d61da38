#include "system/log_folder.h"

#include <windows.h>

#include <shlobj.h>

#include <optional>

#include "win32/wide_text.h"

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

win32::UniqueFile OpenEntry(const std::wstring& path, DWORD access) {
  return win32::UniqueFile(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, kNoFollow, nullptr));
}

// Names are walked in UTF-16 as the system gives them: a name need not have a form in the program's
// text.
void TidyEntry(const std::wstring& folder, const WIN32_FIND_DATAW& found) {
  const std::wstring name = found.cFileName;
  if (name == L"." || name == L".." || IsReparsePoint(found.dwFileAttributes)) return;
  const std::wstring path = folder + L"\\" + name;
  if (path.size() >= MAX_PATH) return;
  bool remove = !IsFolder(found.dwFileAttributes) && name.find(L".rec") == std::wstring::npos;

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

namespace {

win32::UniqueFile HoldFolder(const std::wstring& folder) {
  // Sharing binds only handles with a data right, hence FILE_LIST_DIRECTORY: a handle with attribute
  // rights alone would not keep the folder from being renamed.
  const DWORD access = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  win32::UniqueFile held(::CreateFileW(folder.c_str(), access, share, nullptr, OPEN_EXISTING, kNoFollow, nullptr));
  if (!held) return {};
  std::optional<DWORD> attributes = AttributesOf(held.get());
  // Asked of the name too, which now names the held folder: Wine shows a link to a folder as a
  // reparse point only there.
  const DWORD byName = ::GetFileAttributesW(folder.c_str());
  if (!attributes || byName == INVALID_FILE_ATTRIBUTES) return {};
  if (!IsFolder(*attributes) || !IsFolder(byName) || IsReparsePoint(*attributes | byName)) return {};
  return held;
}

void TidyIn(const std::wstring& documentsFolder) {
  if (documentsFolder.empty()) return;
  std::wstring folder = documentsFolder;
  if (folder.back() != L'\\') folder += L'\\';
  folder += win32::Wide(kClientLogFolderName);
  if (folder.size() + 2 >= MAX_PATH) return;  // folder + "\*" must fit

  win32::UniqueFile held = HoldFolder(folder);
  if (!held) return;
  (void)SetAttributes(held.get(), FILE_ATTRIBUTE_HIDDEN);
  WIN32_FIND_DATAW found = {};
  win32::UniqueFindHandle listing(::FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (!listing) return;
  do {
    TidyEntry(folder, found);
  } while (::FindNextFileW(listing.get(), &found));
}

}  // namespace

win32::UniqueFile HoldFolderForTidy(const std::string& folder) {
  std::wstring wide;
  if (!win32::TextToWide(folder, &wide)) return {};
  return HoldFolder(wide);
}

void TidyClientLogFolderIn(const std::string& documentsFolder) {
  std::wstring wide;
  if (win32::TextToWide(documentsFolder, &wide)) TidyIn(wide);
}

void TidyClientLogFolder() {
  wchar_t documents[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents))) return;
  TidyIn(documents);
}
