#include <windows.h>

#include "system/restart_replace.h"
#include "system/run_program.h"
#include "system/setup_log.h"
#include "win32/owners.h"
#include "win32/wide_text.h"

namespace {

constexpr wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPending[] = L"PendingFileRenameOperations";

std::u16string Wide(const std::string& text) {
  const std::wstring wide = win32::Wide(text);
  return std::u16string(wide.begin(), wide.end());
}

std::string Narrow(const std::u16string& text) { return win32::Narrow(std::wstring(text.begin(), text.end())); }

bool SamePath(const std::u16string& a, const std::u16string& b) {
  const std::wstring wa(a.begin(), a.end()), wb(b.begin(), b.end());
  return ::CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(), static_cast<int>(wb.size()), TRUE) ==
         CSTR_EQUAL;
}

// The path the session manager must be given for a file of this program. The list is carried out
// at the start by the 64-bit system, which sees no redirection: a 32-bit program's system32 is
// SysWOW64, so its files there are named by that folder.
std::string PathAsTheSystemSeesIt(const std::string& path) {
  if (!RunsUnderWow64()) return path;
  const std::optional<std::string> inside = PathInSystemFolder(path);
  const std::string wow64 = win32::SystemFolder(::GetSystemWow64DirectoryW);
  if (!inside || wow64.empty()) return path;
  return wow64 + "\\" + *inside;
}

// The whole value, however long: it is written back, and a cut one would lose other programs' work.
// ERROR_SUCCESS with *value the list, ERROR_FILE_NOT_FOUND when nothing is scheduled at all, or the
// error (ERROR_INVALID_DATA for a value that is not a list).
LONG ReadPending(HKEY key, std::u16string* value) {
  DWORD type = 0;
  for (DWORD size = 4096;;) {
    value->assign(size / sizeof(char16_t) + 1, u'\0');
    DWORD got = size;
    const LONG read = ::RegQueryValueExW(key, kPending, nullptr, &type, reinterpret_cast<BYTE*>(&(*value)[0]), &got);
    if (read == ERROR_MORE_DATA) {
      size = got;
      continue;
    }
    if (read != ERROR_SUCCESS) return read;
    if (type != REG_MULTI_SZ) return ERROR_INVALID_DATA;
    value->resize(got / sizeof(char16_t));
    return ERROR_SUCCESS;
  }
}

}  // namespace

EarlierReplacements::EarlierReplacements() {
  win32::UniqueRegKey key;
  std::u16string value;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return;
  const LONG read = ReadPending(key.get(), &value);
  if (read == ERROR_FILE_NOT_FOUND) {
    known_ = true;
  } else if (read == ERROR_SUCCESS) {
    renames_ = SplitMultiString(value);
    known_ = true;
  }
}

bool EarlierReplacements::MayName(const std::string& file) const {
  if (!known_) return true;
  if (renames_.empty()) return false;
  return HoldsReplacementOf(renames_, Wide(PathAsTheSystemSeesIt(file)), SamePath);
}

bool ForgetEarlierReplacements(const std::string& file) {
  const std::string target = PathAsTheSystemSeesIt(file);
  win32::UniqueRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.put()) !=
      ERROR_SUCCESS) {
    return false;
  }
  std::u16string value;
  const LONG read = ReadPending(key.get(), &value);
  if (read == ERROR_FILE_NOT_FOUND) return true;  // nothing scheduled at all
  if (read != ERROR_SUCCESS) return false;
  PendingRenames renames = SplitMultiString(value);
  const std::vector<std::u16string> taken = TakeOutReplacementsOf(renames, Wide(target), SamePath);
  if (taken.empty()) return true;
  const std::u16string joined = JoinMultiString(renames);
  const LONG written =
      renames.empty() ? ::RegDeleteValueW(key.get(), kPending)
                      : ::RegSetValueExW(key.get(), kPending, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(joined.data()),
                                         static_cast<DWORD>(joined.size() * sizeof(char16_t)));
  if (written != ERROR_SUCCESS) return false;
  for (const std::u16string& copy : taken) {
    const std::wstring path(copy.begin(), copy.end());
    ::DeleteFileW(path.c_str());
    SetupLog("an earlier run's replacement of \"%s\" at the next start is taken back: \"%s\" deleted", file.c_str(),
             Narrow(copy).c_str());
  }
  return true;
}

bool ReplaceAtNextStart(const std::string& copy, const std::string& target) {
  if (!ForgetEarlierReplacements(target)) return false;
  std::wstring from, to;
  if (!win32::TextToWide(PathAsTheSystemSeesIt(copy), &from) || !win32::TextToWide(PathAsTheSystemSeesIt(target), &to)) {
    return false;
  }
  return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != FALSE;
}
