#include "system/file_trust.h"

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

const char* DescribeRole(PlaceRole role) {
  switch (role) {
    case PlaceRole::kFile: return "";
    case PlaceRole::kFolderOfFile: return " (the folder it is in)";
    case PlaceRole::kFolderAbove: return " (a folder above it)";
  }
  return "";
}

// Entries that never apply to a process: their principals are replaced by the creator when they
// are inherited.
bool NeverApplies(const AllowEntry& entry) {
  return entry.inheritOnly || entry.sid == kSidCreatorOwner || entry.sid == kSidCreatorGroup;
}

}  // namespace

std::uint32_t RightsThatChange(PlaceRole role) {
  using namespace rights;
  const std::uint32_t always = kDelete | kWriteDac | kWriteOwner | kGenericAll;
  switch (role) {
    case PlaceRole::kFile: return always | kWriteData | kAppendData | kGenericWrite;
    case PlaceRole::kFolderOfFile: return always | kWriteData | kAppendData | kDeleteChild | kGenericWrite;
    case PlaceRole::kFolderAbove: return always | kDeleteChild;
  }
  return always;
}

TrustVerdict CheckPlace(const std::string& path, const PlaceSecurity& place, PlaceRole role,
                        const TrustedPrincipals& trusted) {
  const std::string where = Quoted(path) + DescribeRole(role);
  if (!place.exists) return {false, where + " is not there"};
  if (place.isLink) return {false, where + " is a link"};
  if (role == PlaceRole::kFile && place.isFolder) return {false, where + " is a folder"};
  if (role != PlaceRole::kFile && !place.isFolder) return {false, where + " is not a folder"};
  if (!place.readable) return {false, "the security of " + where + " cannot be read"};
  if (!trusted.Contains(place.owner)) {
    return {false, where + " belongs to " + DescribeSid(place.owner) +
                       ", not to SYSTEM, Administrators or TrustedInstaller"};
  }
  if (place.nullAccessList) return {false, where + " has no access list: anyone may change it"};
  const std::uint32_t changing = RightsThatChange(role);
  for (const AllowEntry& entry : place.allowed) {
    if (NeverApplies(entry) || (entry.mask & changing) == 0) continue;
    // OWNER RIGHTS are the owner's, who is trusted by now.
    if (trusted.Contains(entry.sid) || entry.sid == kSidOwnerRights) continue;
    return {false, where + " can be changed by " + DescribeSid(entry.sid)};
  }
  return {true, ""};
}

std::optional<std::vector<std::string>> SplitDrivePath(const std::string& path) {
  if (path.size() < 3 || !IsAsciiLetter(path[0]) || path[1] != ':' || (path[2] != '\\' && path[2] != '/')) {
    return std::nullopt;
  }
  // A byte walk is a character walk in UTF-8: every byte of a character beyond ASCII is 0x80 or above.
  std::vector<std::string> components{path.substr(0, 2)};
  std::string part;
  for (std::size_t i = 3; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '\\' && path[i] != '/') {
      part += path[i];
      continue;
    }
    if (part.empty()) continue;
    if (part == "." || part == ".." || part.find(':') != std::string::npos) return std::nullopt;
    components.push_back(std::move(part));
    part.clear();
  }
  return components;
}

TrustVerdict CheckTrustedFile(const std::string& path, SecurityReader& reader, const TrustedPrincipals& trusted) {
  if (path.compare(0, 2, "\\\\") == 0 || path.compare(0, 2, "//") == 0) {
    return {false, Quoted(path) + " is on a network share or a device"};
  }
  std::optional<std::vector<std::string>> components = SplitDrivePath(path);
  if (!components) return {false, Quoted(path) + " is not a full path on a drive"};
  if (components->size() < 2) return {false, Quoted(path) + " names no file"};
  const char letter = path[0];
  switch (reader.Drive(letter)) {
    case DriveKind::kFixed: break;
    case DriveKind::kRemote: return {false, Quoted(path) + " is on a network drive"};
    case DriveKind::kRemovable: return {false, Quoted(path) + " is on a removable drive"};
    case DriveKind::kOther:
    case DriveKind::kNone: return {false, Quoted(path) + " is not on a fixed local drive"};
  }
  std::string place = (*components)[0] + "\\";
  for (std::size_t i = 0; i < components->size(); ++i) {
    if (i > 0) place += (i > 1 ? "\\" : "") + (*components)[i];
    const PlaceRole role = i + 1 == components->size()   ? PlaceRole::kFile
                           : i + 2 == components->size() ? PlaceRole::kFolderOfFile
                                                         : PlaceRole::kFolderAbove;
    TrustVerdict verdict = CheckPlace(place, reader.Read(place), role, trusted);
    if (!verdict.trusted) return verdict;
  }
  return {true, ""};
}

TrustVerdict CheckTrustedFolder(const std::string& path, SecurityReader& reader, const TrustedPrincipals& trusted) {
  return CheckPlace(path, reader.Read(path), PlaceRole::kFolderOfFile, trusted);
}

std::string DescribeSid(const std::string& sid) {
  static const struct {
    const char* sid;
    const char* name;
  } kKnown[] = {
      {"S-1-1-0", "Everyone"},
      {"S-1-5-11", "Authenticated Users"},
      {"S-1-5-4", "INTERACTIVE"},
      {"S-1-5-32-545", "Users"},
      {"S-1-5-32-546", "Guests"},
      {"S-1-5-32-547", "Power Users"},
      {"S-1-5-7", "ANONYMOUS LOGON"},
      {"S-1-5-19", "LOCAL SERVICE"},
      {"S-1-5-20", "NETWORK SERVICE"},
      {"S-1-15-2-1", "ALL APPLICATION PACKAGES"},
      {kSidSystem, "SYSTEM"},
      {kSidAdministrators, "Administrators"},
      {kSidTrustedInstaller, "TrustedInstaller"},
  };
  if (sid.empty()) return "nobody that can be named";
  for (const auto& known : kKnown) {
    if (sid == known.sid) return std::string(known.name) + " (" + sid + ")";
  }
  return sid;
}
