#include "system/file_trust.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "win32/owners.h"
#include "win32/wide_text.h"

namespace {

// Keeps the system from asking for a disk while it is alive.
class NoDiskBoxes {
 public:
  NoDiskBoxes() : set_(::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_) != FALSE) {}
  ~NoDiskBoxes() {
    if (set_) ::SetThreadErrorMode(previous_, nullptr);
  }
  NoDiskBoxes(const NoDiskBoxes&) = delete;
  NoDiskBoxes& operator=(const NoDiskBoxes&) = delete;

 private:
  DWORD previous_ = 0;
  bool set_;
};

std::string SidText(PSID sid) {
  if (!sid || !::IsValidSid(sid)) return std::string();
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return std::string();
  win32::UniqueLocalMemory owned(text);
  return win32::Narrow(text);
}

// The allow entries of dacl. An allow entry whose layout is not the plain one (object entries, which
// file systems do not use) counts as granting its rights to someone unknown.
std::vector<AllowEntry> AllowEntries(PACL dacl) {
  std::vector<AllowEntry> entries;
  ACL_SIZE_INFORMATION size = {};
  if (!::GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) {
    entries.push_back({"", rights::kGenericAll, false});
    return entries;
  }
  for (DWORD i = 0; i < size.AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) {
      entries.push_back({"", rights::kGenericAll, false});
      continue;
    }
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    const bool inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
    switch (header->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        entries.push_back({SidText(const_cast<DWORD*>(&allowed->SidStart)), allowed->Mask, inheritOnly});
        break;
      }
      case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
        entries.push_back({"", static_cast<const ACCESS_ALLOWED_OBJECT_ACE*>(ace)->Mask, inheritOnly});
        break;
      default: break;  // deny and audit entries
    }
  }
  return entries;
}

}  // namespace

PlaceSecurity SystemSecurityReader::Read(const std::string& path) {
  NoDiskBoxes quiet;
  PlaceSecurity place;
  std::wstring wide;
  if (!win32::TextToWide(path, &wide)) {
    // Not a name the system could have given: something stands there that cannot be read.
    place.exists = true;
    return place;
  }
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return place;
  place.exists = true;
  place.isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  place.isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (place.isLink) return place;

  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return place;
  }
  win32::UniqueLocalMemory owned(descriptor);
  place.owner = SidText(owner);
  place.readable = !place.owner.empty();
  place.nullAccessList = dacl == nullptr;
  if (dacl) place.allowed = AllowEntries(dacl);
  return place;
}

DriveKind SystemSecurityReader::Drive(char letter) {
  NoDiskBoxes quiet;
  const wchar_t root[] = {static_cast<wchar_t>(static_cast<unsigned char>(letter)), L':', L'\\', L'\0'};
  switch (::GetDriveTypeW(root)) {
    case DRIVE_FIXED: return DriveKind::kFixed;
    case DRIVE_REMOVABLE: return DriveKind::kRemovable;
    case DRIVE_REMOTE: return DriveKind::kRemote;
    case DRIVE_NO_ROOT_DIR: return DriveKind::kNone;
    default: return DriveKind::kOther;
  }
}

const TrustedPrincipals& MachineTrustedPrincipals() {
  static const TrustedPrincipals principals = [] {
    TrustedPrincipals p;
    const std::string system = win32::SystemFolder(::GetSystemDirectoryW);
    if (!system.empty()) {
      SystemSecurityReader reader;
      PlaceSecurity folder = reader.Read(system);
      if (folder.readable) p.sids.insert(folder.owner);
    }
    return p;
  }();
  return principals;
}

bool GiveInheritedAccess(const std::string& folder) {
  PSID administrators = nullptr;
  if (!::ConvertStringSidToSidW(win32::Wide(kSidAdministrators).c_str(), &administrators)) return false;
  win32::UniqueLocalMemory owned(administrators);
  ACL empty;
  if (!::InitializeAcl(&empty, sizeof empty, ACL_REVISION)) return false;
  std::wstring path;
  if (!win32::TextToWide(folder, &path) || path.empty()) return false;
  return ::SetNamedSecurityInfoW(&path[0], SE_FILE_OBJECT,
                                 OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                     UNPROTECTED_DACL_SECURITY_INFORMATION,
                                 administrators, nullptr, &empty, nullptr) == ERROR_SUCCESS;
}

TrustVerdict CheckTrustedFileOnMachine(const std::string& path) {
  SystemSecurityReader reader;
  return CheckTrustedFile(path, reader, MachineTrustedPrincipals());
}

TrustVerdict CheckTrustedFolderOnMachine(const std::string& path) {
  SystemSecurityReader reader;
  return CheckTrustedFolder(path, reader, MachineTrustedPrincipals());
}
