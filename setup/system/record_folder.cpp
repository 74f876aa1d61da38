#include "system/record_folder.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "system/file_trust.h"
#include "win32/owners.h"
#include "win32/private_folder.h"
#include "win32/wide_text.h"

namespace {

constexpr char kRecordFolderSecurity[] = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)";
constexpr char kRecordFolderAccess[] = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)";

std::string WindowsFolder() {
  std::string windows = win32::SystemFolder(::GetSystemWindowsDirectoryW);
  if (!windows.empty() && windows.back() != '\\') windows += '\\';
  return windows;
}

// Makes folder with the security given as text; true when it is made.
bool MakeWith(const std::wstring& folder, const char* security) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(win32::Wide(security).c_str(), SDDL_REVISION_1,
                                                               &descriptor, nullptr)) {
    return false;
  }
  win32::UniqueLocalMemory owned(descriptor);
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  return ::CreateDirectoryW(folder.c_str(), &attributes) != FALSE;
}

// Gives folder the record folder's owner and access; true when it has them.
bool CloseToOthers(const std::wstring& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(win32::Wide(kRecordFolderSecurity).c_str(),
                                                               SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  win32::UniqueLocalMemory owned(descriptor);
  PSID owner = nullptr;
  BOOL defaulted = FALSE, present = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
      !::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
    return false;
  }
  std::wstring path = folder;
  return ::SetNamedSecurityInfoW(&path[0], SE_FILE_OBJECT,
                                 OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                     PROTECTED_DACL_SECURITY_INFORMATION,
                                 owner, nullptr, dacl, nullptr) == ERROR_SUCCESS;
}

}  // namespace

RecordFolder PrepareRecordFolder() {
  RecordFolder result;
  const std::string windows = WindowsFolder();
  if (windows.empty()) return result;
  const std::string folder = windows + kRecordFolderTail;
  const std::wstring wide = win32::Wide(folder);
  // "Logs" is the Windows folder's own; an older Windows may lack it.
  ::CreateDirectoryW(win32::Wide(windows + "Logs").c_str(), nullptr);
  if (!MakeWith(wide, kRecordFolderSecurity) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    // An account that may not name the Administrators as owner makes it its own.
    (void)MakeWith(wide, kRecordFolderAccess);
  }
  TrustVerdict verdict = CheckTrustedFolderOnMachine(folder);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  const bool isLink = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (!verdict.trusted && attributes != INVALID_FILE_ATTRIBUTES && !isLink) {
    const std::string before = verdict.reason;
    if (CloseToOthers(wide)) verdict = CheckTrustedFolderOnMachine(folder);
    if (verdict.trusted) result.note = "the record's folder was open to others (" + before + "): it is closed to them";
  }
  if (verdict.trusted) {
    result.path = folder + "\\";
    return result;
  }
  result.path = win32::AdministratorsTemporaryFolder();
  if (!result.path.empty()) result.path += "\\";
  result.note = "the record's folder \"" + folder + "\" cannot be used (" + verdict.reason + "): the record is kept here";
  return result;
}
