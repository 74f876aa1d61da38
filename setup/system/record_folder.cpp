#include "system/record_folder.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "system/file_trust.h"
#include "system/system_result.h"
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

// The security descriptor written as text; the caller frees it.
SystemResult DescriptorOf(const char* security, PSECURITY_DESCRIPTOR* descriptor) {
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(win32::Wide(security).c_str(), SDDL_REVISION_1,
                                                               descriptor, nullptr)) {
    return SystemResult::Failed("ConvertStringSecurityDescriptorToSecurityDescriptorW", ::GetLastError());
  }
  return SystemResult::Done();
}

// Makes folder with the security given as text.
SystemResult MakeWith(const std::wstring& folder, const char* security) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const SystemResult described = DescriptorOf(security, &descriptor);
  if (!described) return described;
  win32::UniqueLocalMemory owned(descriptor);
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  if (!::CreateDirectoryW(folder.c_str(), &attributes)) return SystemResult::Failed("CreateDirectoryW", ::GetLastError());
  return SystemResult::Done();
}

// Gives folder the record folder's owner and access.
SystemResult CloseToOthers(const std::wstring& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const SystemResult described = DescriptorOf(kRecordFolderSecurity, &descriptor);
  if (!described) return described;
  win32::UniqueLocalMemory owned(descriptor);
  PSID owner = nullptr;
  BOOL defaulted = FALSE, present = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
      !::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
    return SystemResult::Failed("GetSecurityDescriptorOwner/Dacl", ::GetLastError());
  }
  std::wstring path = folder;
  // The error comes back as the result: this call does not set the thread's last error.
  const DWORD status = ::SetNamedSecurityInfoW(&path[0], SE_FILE_OBJECT,
                                               OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                                   PROTECTED_DACL_SECURITY_INFORMATION,
                                               owner, nullptr, dacl, nullptr);
  return status == ERROR_SUCCESS ? SystemResult::Done() : SystemResult::Failed("SetNamedSecurityInfoW", status);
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
  const SystemResult made = MakeWith(wide, kRecordFolderSecurity);
  if (!made && made.error() != ERROR_ALREADY_EXISTS) {
    // An account that may not name the Administrators as owner makes it its own. Whether a folder
    // is there in the end, and fit for the record, is asked of the folder itself below.
    (void)MakeWith(wide, kRecordFolderAccess);
  }
  TrustVerdict verdict = CheckTrustedFolderOnMachine(folder);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  const bool isLink = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (!verdict.trusted && attributes != INVALID_FILE_ATTRIBUTES && !isLink) {
    const std::string before = verdict.reason;
    const SystemResult closed = CloseToOthers(wide);
    if (closed) {
      verdict = CheckTrustedFolderOnMachine(folder);
    } else {
      verdict.reason += "; its owner and access could not be set: " + closed.Describe();
    }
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
