#include "system/file_trust.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>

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

SystemResult GiveInheritedAccess(const std::string& folder) {
  PSID administrators = nullptr;
  if (!::ConvertStringSidToSidW(win32::Wide(kSidAdministrators).c_str(), &administrators)) {
    return SystemResult::Failed("ConvertStringSidToSidW", ::GetLastError());
  }
  win32::UniqueLocalMemory owned(administrators);
  ACL empty;
  if (!::InitializeAcl(&empty, sizeof empty, ACL_REVISION)) return SystemResult::Failed("InitializeAcl", ::GetLastError());
  std::wstring path;
  if (!win32::TextToWide(folder, &path) || path.empty()) return SystemResult::Failed("the path has no UTF-16 form", 0);
  // The error comes back as the result: this call does not set the thread's last error.
  const DWORD status = ::SetNamedSecurityInfoW(&path[0], SE_FILE_OBJECT,
                                               OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                                   UNPROTECTED_DACL_SECURITY_INFORMATION,
                                               administrators, nullptr, &empty, nullptr);
  return status == ERROR_SUCCESS ? SystemResult::Done() : SystemResult::Failed("SetNamedSecurityInfoW", status);
}

namespace {

// While alive, the process may take any file as its own and set its security whatever its access
// list says, as an administrator may (SeTakeOwnershipPrivilege, SeRestorePrivilege); what it had
// before is put back.
class OwnershipRights {
 public:
  OwnershipRights() {
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token_.put())) return;
    struct {
      DWORD count;
      LUID_AND_ATTRIBUTES privileges[2];
    } wanted = {2, {}};
    if (!::LookupPrivilegeValueW(nullptr, L"SeTakeOwnershipPrivilege", &wanted.privileges[0].Luid) ||
        !::LookupPrivilegeValueW(nullptr, L"SeRestorePrivilege", &wanted.privileges[1].Luid)) {
      return;
    }
    wanted.privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    wanted.privileges[1].Attributes = SE_PRIVILEGE_ENABLED;
    DWORD size = sizeof previous_;
    adjusted_ = ::AdjustTokenPrivileges(token_.get(), FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(&wanted),
                                        sizeof previous_, reinterpret_cast<TOKEN_PRIVILEGES*>(&previous_), &size) != 0;
  }
  ~OwnershipRights() {
    if (adjusted_) {
      ::AdjustTokenPrivileges(token_.get(), FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(&previous_), 0, nullptr,
                              nullptr);
    }
  }
  OwnershipRights(const OwnershipRights&) = delete;
  OwnershipRights& operator=(const OwnershipRights&) = delete;

 private:
  win32::UniqueHandle token_;
  struct {
    DWORD count;
    LUID_AND_ATTRIBUTES privileges[2];
  } previous_ = {0, {}};
  bool adjusted_ = false;
};

// One place of the tree brought to the trusted shape; false with the reason when it cannot be.
bool ClosePlace(const std::string& path, PlaceRole role, SystemSecurityReader& reader, TreeClosing* closing) {
  PlaceSecurity place = reader.Read(path);
  if (!place.exists) return true;  // gone meanwhile: nothing to close
  TrustVerdict verdict = CheckPlace(path, place, role, MachineTrustedPrincipals());
  if (verdict.trusted) return true;
  const SystemResult reset = GiveInheritedAccess(path);
  if (!reset) {
    closing->reason = verdict.reason + "; its owner and access could not be reset: " + reset.Describe();
    return false;
  }
  ++closing->reset;
  place = reader.Read(path);
  verdict = CheckPlace(path, place, role, MachineTrustedPrincipals());
  if (!verdict.trusted) {
    closing->reason = verdict.reason + " (after its owner and access were reset)";
    return false;
  }
  return true;
}

// Closes what folder (a folder already closed) holds, folders before their content.
bool CloseInside(const std::wstring& folder, SystemSecurityReader& reader, TreeClosing* closing, int depth) {
  if (depth > 64) {
    closing->reason = "\"" + win32::Narrow(folder) + "\" lies deeper than 64 folders";
    return false;
  }
  WIN32_FIND_DATAW found = {};
  win32::UniqueFindHandle listing(::FindFirstFileW((folder + L"*").c_str(), &found));
  if (!listing) {
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    closing->reason = "\"" + win32::Narrow(folder) + "\" cannot be listed: error " + std::to_string(::GetLastError());
    return false;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + name;
    const std::string text = win32::Narrow(path);
    // Asked again of the name: what was listed may have changed since.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;
    const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // A link to a folder goes with RemoveDirectory, which removes the link alone.
      const bool gone = isFolder ? ::RemoveDirectoryW(path.c_str()) != 0 : ::DeleteFileW(path.c_str()) != 0;
      if (!gone) {
        closing->reason = "the link \"" + text + "\" cannot be removed: error " + std::to_string(::GetLastError());
        return false;
      }
      ++closing->linksRemoved;
      continue;
    }
    if (!ClosePlace(text, isFolder ? PlaceRole::kFolderOfFile : PlaceRole::kFile, reader, closing)) return false;
    if (isFolder && !CloseInside(path + L"\\", reader, closing, depth + 1)) return false;
  } while (::FindNextFileW(listing.get(), &found));
  return true;
}

}  // namespace

TreeClosing CloseTreeToOthers(const std::string& folder) {
  TreeClosing closing;
  std::wstring wide;
  if (!win32::TextToWide(folder, &wide) || wide.empty()) {
    closing.reason = "no path";
    return closing;
  }
  while (wide.size() > 3 && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
  const OwnershipRights rights;
  SystemSecurityReader reader;
  const std::string bare = win32::Narrow(wide);
  const PlaceSecurity top = reader.Read(bare);
  if (!top.exists || !top.isFolder || top.isLink) {
    closing.reason = "\"" + bare + "\" is " + (top.isLink ? "a link" : "no folder");
    return closing;
  }
  if (!ClosePlace(bare, PlaceRole::kFolderOfFile, reader, &closing)) return closing;
  if (!CloseInside(wide + L"\\", reader, &closing, 0)) return closing;
  closing.closed = true;
  return closing;
}

TrustVerdict CheckTrustedFileOnMachine(const std::string& path) {
  SystemSecurityReader reader;
  return CheckTrustedFile(path, reader, MachineTrustedPrincipals());
}

TrustVerdict CheckTrustedFolderOnMachine(const std::string& path) {
  SystemSecurityReader reader;
  return CheckTrustedFolder(path, reader, MachineTrustedPrincipals());
}
