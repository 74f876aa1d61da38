// Whether a file or folder may be trusted by a program that runs elevated, often as SYSTEM: whether
// nobody but the machine's administrators can change what is there. Portable: the security of each
// place comes through SecurityReader, which the Windows build implements with the system's security
// descriptors (file_trust_win.cpp) and tests replace with descriptors of their own.
//
// A place is trusted when its owner is a trusted principal (an owner may always rewrite the access
// list) and no allow entry of its access list that applies to it gives anyone else a right that
// changes what a program started from there would run:
//   - the file itself: writing or appending data, deleting or renaming it, rewriting its access list
//     or its owner;
//   - the folder that holds it: adding files or folders (a library or a ".local" folder beside a
//     program is loaded by it), deleting or renaming what is in it or the folder itself, rewriting
//     its access list or owner;
//   - each folder above, up to the drive's root: deleting or renaming what is in it or the folder
//     itself, rewriting its access list or owner. Adding files and folders to them is allowed: every
//     drive root lets users make folders, and a new folder beside the path changes nothing on it.
// Deny entries are not counted (a deny never makes a place less trusted than its allow entries
// say), nor entries that apply only to what is made inside, nor CREATOR OWNER and CREATOR GROUP,
// which no process ever runs as.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "system/system_result.h"

// The principals that may change what an elevated program trusts, as security identifiers:
// SYSTEM, the Administrators group and TrustedInstaller.
inline constexpr char kSidSystem[] = "S-1-5-18";
inline constexpr char kSidAdministrators[] = "S-1-5-32-544";
inline constexpr char kSidTrustedInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
inline constexpr char kSidOwnerRights[] = "S-1-3-4";
inline constexpr char kSidCreatorOwner[] = "S-1-3-0";
inline constexpr char kSidCreatorGroup[] = "S-1-3-1";

// Access rights as the system's access masks carry them.
namespace rights {
inline constexpr std::uint32_t kWriteData = 0x2;        // a folder: add a file
inline constexpr std::uint32_t kAppendData = 0x4;       // a folder: add a folder
inline constexpr std::uint32_t kDeleteChild = 0x40;
inline constexpr std::uint32_t kDelete = 0x10000;
inline constexpr std::uint32_t kWriteDac = 0x40000;
inline constexpr std::uint32_t kWriteOwner = 0x80000;
inline constexpr std::uint32_t kGenericAll = 0x10000000;
inline constexpr std::uint32_t kGenericWrite = 0x40000000;
}  // namespace rights

// One allow entry of an access list.
struct AllowEntry {
  std::string sid;
  std::uint32_t mask = 0;
  bool inheritOnly = false;  // applies only to files and folders made inside
};

// What a reader finds at one path.
struct PlaceSecurity {
  bool exists = false;
  bool isFolder = false;
  bool isLink = false;          // a reparse point: a junction or symbolic link, say
  bool readable = false;        // owner and access list could be read
  std::string owner;            // a security identifier, "S-1-5-18"
  bool nullAccessList = false;  // no access list at all: everyone may do everything
  std::vector<AllowEntry> allowed;
};

enum class DriveKind { kFixed, kRemovable, kRemote, kOther, kNone };

class SecurityReader {
 public:
  virtual ~SecurityReader() = default;
  // path is a drive letter, ":" and "\" followed by components separated by one "\", no "." or
  // ".." among them; the drive's root is "X:\".
  virtual PlaceSecurity Read(const std::string& path) = 0;
  virtual DriveKind Drive(char letter) = 0;
};

// The principals trusted besides SYSTEM, Administrators and TrustedInstaller: whoever owns the
// system folder can already replace every program of the system, so trusting it gives nothing away.
// On Windows that owner is TrustedInstaller; under Wine, every file belongs to the one Wine user.
struct TrustedPrincipals {
  std::set<std::string> sids{kSidSystem, kSidAdministrators, kSidTrustedInstaller};
  bool Contains(const std::string& sid) const { return sids.count(sid) != 0; }
};

// How a place is used, which decides the rights that count as changing it.
enum class PlaceRole {
  kFile,          // the program or file itself
  kFolderOfFile,  // the folder that holds it, or a folder whose content is used
  kFolderAbove,   // a folder between the drive's root and that folder, the root included
};

// The rights of role that let their holder change what is used; see the top of this file.
std::uint32_t RightsThatChange(PlaceRole role);

struct TrustVerdict {
  bool trusted = false;
  // Why not, in a few words for the run's record: "\"D:\Kinsec\" can be written by Users (S-1-5-32-545)".
  std::string reason;
};

// Whether one place, as read, may be trusted in role; path only names it in the reason.
TrustVerdict CheckPlace(const std::string& path, const PlaceSecurity& place, PlaceRole role,
                        const TrustedPrincipals& trusted);

// Whether a file an elevated program is to run (an uninstaller, say) may be trusted: a full path on a
// local fixed drive (no network share, no relative path, no device or "\\?\" path, no "." or ".."
// and no stream name), with no link on the way, the file and every folder above it trusted in their
// roles. Backslashes and slashes both separate; runs of them count as one.
TrustVerdict CheckTrustedFile(const std::string& path, SecurityReader& reader, const TrustedPrincipals& trusted);

// Whether a folder whose content an elevated program uses may be trusted by itself (no look at the
// folders above): it exists, is a folder and no link, and is trusted as kFolderOfFile.
TrustVerdict CheckTrustedFolder(const std::string& path, SecurityReader& reader, const TrustedPrincipals& trusted);

// The components of a drive-absolute path ("X:\a\b" gives "X:", "a", "b"), or nothing when path is
// not one: UNC, device and "\\?\" paths, paths relative to a folder or a drive, "." and ".."
// components and ":" after the drive all give nothing.
std::optional<std::vector<std::string>> SplitDrivePath(const std::string& path);

// A principal's name for the record: "Users (S-1-5-32-545)" for the well-known ones, the identifier
// alone otherwise.
std::string DescribeSid(const std::string& sid);

#ifdef _WIN32

// The machine's own security: the file system's security descriptors and drive types. No call shows
// a box, not even for a drive without its disk.
class SystemSecurityReader : public SecurityReader {
 public:
  PlaceSecurity Read(const std::string& path) override;
  DriveKind Drive(char letter) override;
};

// SYSTEM, Administrators, TrustedInstaller and the owner of the system folder, read once.
const TrustedPrincipals& MachineTrustedPrincipals();

// Makes the Administrators group folder's owner and leaves it only the access it inherits from the
// folder above: every entry of its own goes, and entries that ask for nothing to be inherited stop
// doing so. What is inside inherits anew as well. Fails with the call that refused.
SystemResult GiveInheritedAccess(const std::string& folder);

// What CloseTreeToOthers did.
struct TreeClosing {
  bool closed = false;  // nothing in the tree is owned or may be changed by anyone but the trusted
  int reset = 0;        // files and folders that were given the Administrators as owner and inherited access
  int linksRemoved = 0;
  std::string reason;   // why it is not closed, for the record
};

// Closes folder and everything in it to all but the trusted principals (CheckPlace's rule, each file
// as kFile and each folder as kFolderOfFile): what another owns or may change gets the Administrators
// group as owner and only the access it inherits (GiveInheritedAccess), folders before what they
// hold, so that nobody else can add anything to a folder once it has been passed; a link inside
// (junction, symbolic link), which the installation never makes, is removed and never followed.
// Each place that was reset is checked again. The first failure ends it with the reason.
TreeClosing CloseTreeToOthers(const std::string& folder);

// CheckTrustedFile and CheckTrustedFolder on the machine.
TrustVerdict CheckTrustedFileOnMachine(const std::string& path);
TrustVerdict CheckTrustedFolderOnMachine(const std::string& path);

#endif
