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
// *present is false when nothing is scheduled at all; a value that is no list is a failure.
SystemResult ReadPending(HKEY key, std::u16string* value, bool* present) {
  *present = false;
  DWORD type = 0;
  for (DWORD size = 4096;;) {
    value->assign(size / sizeof(char16_t) + 1, u'\0');
    DWORD got = size;
    const LONG read = ::RegQueryValueExW(key, kPending, nullptr, &type, reinterpret_cast<BYTE*>(&(*value)[0]), &got);
    if (read == ERROR_MORE_DATA) {
      size = got;
      continue;
    }
    if (read == ERROR_FILE_NOT_FOUND) {
      value->clear();
      return SystemResult::Done();
    }
    if (read != ERROR_SUCCESS) return SystemResult::Failed("RegQueryValueExW", static_cast<unsigned long>(read));
    if (type != REG_MULTI_SZ) return SystemResult::Failed("PendingFileRenameOperations is no REG_MULTI_SZ list", 0);
    value->resize(got / sizeof(char16_t));
    *present = true;
    return SystemResult::Done();
  }
}

// The session manager's list as it stands; false when it could not be read.
bool ReadPendingList(PendingRenames* renames) {
  win32::UniqueRegKey key;
  std::u16string value;
  bool present = false;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return false;
  if (!ReadPending(key.get(), &value, &present)) return false;
  if (present) *renames = SplitMultiString(value);
  return true;
}

}  // namespace

// A list that cannot be read stays unknown: every target may be named in it.
EarlierReplacements::EarlierReplacements() { known_ = ReadPendingList(&renames_); }

DeletionsAtNextStart::DeletionsAtNextStart() { (void)ReadPendingList(&renames_); }

bool DeletionsAtNextStart::Deletes(const std::string& file) const {
  return !renames_.empty() && DeletesAtNextStart(renames_, Wide(PathAsTheSystemSeesIt(file)), SamePath);
}

bool EarlierReplacements::MayName(const std::string& file) const {
  if (!known_) return true;
  if (renames_.empty()) return false;
  return HoldsReplacementOf(renames_, Wide(PathAsTheSystemSeesIt(file)), SamePath);
}

SystemResult ForgetEarlierReplacements(const std::string& file) {
  const std::string target = PathAsTheSystemSeesIt(file);
  win32::UniqueRegKey key;
  const LSTATUS opened =
      ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.put());
  if (opened != ERROR_SUCCESS) return SystemResult::Failed("RegOpenKeyExW", static_cast<unsigned long>(opened));
  std::u16string value;
  bool present = false;
  const SystemResult read = ReadPending(key.get(), &value, &present);
  if (!read || !present) return read;
  PendingRenames renames = SplitMultiString(value);
  const std::vector<std::u16string> taken = TakeOutReplacementsOf(renames, Wide(target), SamePath);
  if (taken.empty()) return SystemResult::Done();
  const std::u16string joined = JoinMultiString(renames);
  const LONG written =
      renames.empty() ? ::RegDeleteValueW(key.get(), kPending)
                      : ::RegSetValueExW(key.get(), kPending, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(joined.data()),
                                         static_cast<DWORD>(joined.size() * sizeof(char16_t)));
  if (written != ERROR_SUCCESS) {
    return SystemResult::Failed(renames.empty() ? "RegDeleteValueW" : "RegSetValueExW", static_cast<unsigned long>(written));
  }
  for (const std::u16string& copy : taken) {
    const std::wstring path(copy.begin(), copy.end());
    if (::DeleteFileW(path.c_str())) {
      SetupLog("an earlier run's replacement of \"%s\" at the next start is taken back: \"%s\" deleted", file.c_str(),
               Narrow(copy).c_str());
    } else {
      // No longer scheduled, the copy replaces nothing: it is only left over.
      const SystemResult deleted = SystemResult::Failed("DeleteFileW", ::GetLastError());
      SetupLog("an earlier run's replacement of \"%s\" at the next start is taken back: \"%s\" could not be deleted: %s",
               file.c_str(), Narrow(copy).c_str(), deleted.Describe().c_str());
    }
  }
  return SystemResult::Done();
}

SystemResult ReplaceAtNextStart(const std::string& copy, const std::string& target) {
  const SystemResult forgotten = ForgetEarlierReplacements(target);
  if (!forgotten) return forgotten;
  std::wstring from, to;
  if (!win32::TextToWide(PathAsTheSystemSeesIt(copy), &from) || !win32::TextToWide(PathAsTheSystemSeesIt(target), &to)) {
    return SystemResult::Failed("a path has no UTF-16 form", 0);
  }
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) {
    return SystemResult::Failed("MoveFileExW", ::GetLastError());
  }
  return SystemResult::Done();
}
