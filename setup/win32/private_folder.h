// Folders of a run's own: made in the Windows folder's "Temp", where every user may add files and
// folders but only administrators may rename or remove what others made, usable only by SYSTEM and
// the Administrators group, held so that nothing can take their place while the run uses them, and
// removed through what the run holds, never through a path looked up again.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "win32/owners.h"

namespace win32 {

// A private folder's name: this prefix and eight hexadecimal digits.
inline constexpr char kPrivateFolderPrefix[] = "VantorSetup-";
// Owned by the Administrators group; SYSTEM and Administrators may do everything, nobody else
// anything, and nothing is inherited from the folder above.
inline constexpr char kPrivateFolderSecurity[] = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
inline constexpr char kPrivateFolderAccess[] = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// The folder every elevated run makes its private folder in, whoever started it: the Windows
// folder's "Temp" (of the system, not of a terminal-server user), without a trailing separator. A
// person's own temporary folder is not used: the person's unelevated programs control it, and the
// TEMP and TMP that lead there come from the person's profile. "" when it cannot be had.
std::string AdministratorsTemporaryFolder();

struct PrivateFolder {
  std::string path;  // with its trailing separator
  // The folder, open without delete sharing: while it is held nobody can rename or remove it. What
  // is in it is removed through this handle.
  UniqueFile hold;
};

// Makes a new private folder in parent (a folder, with or without its trailing separator), under a
// name nobody can foresee. The folder is created and opened in one step, so nothing can stand in its
// place in between, and the step fails when anything at all is at the name: another name is tried
// then. Nothing when no folder could be made (parent missing or unwritable, the path too long for
// 260 bytes).
std::optional<PrivateFolder> MakePrivateFolder(const std::string& parent);

// Creates the private folder path (no trailing separator needed) and holds it; nothing when anything
// is at path already or it cannot be made.
std::optional<PrivateFolder> CreatePrivateFolderAt(const std::string& path);

// Whether name (a file name, no folder) is the name MakePrivateFolder gives.
bool IsPrivateFolderName(const std::string& name);

// Opens the folder at path, a private folder that another program of the run made and holds, without
// following a link: empty when path is no folder, or a link. Its maker's handle keeps it from being
// renamed or removed; this one keeps it while the maker's lets go.
UniqueFile HoldFolder(const std::string& path);

struct FolderRemoval {
  int removed = 0;     // files, folders and links removed
  int scheduled = 0;   // left for Windows to remove when it next starts (a program still running, say)
  int failed = 0;      // neither removed nor scheduled
};

// Removes a private folder with all it holds, through its hold: every entry is opened relative to the
// handle of the folder that holds it, without following a link, and deleted through its own handle;
// a link (junction, symbolic link) is removed itself, never what it leads to. The folder itself is
// deleted once its hold is let go, and only when what is at its name then is the folder that was
// held. What cannot be removed now (a program still running from it) is scheduled for removal when
// Windows next starts, contents before the folder.
FolderRemoval RemovePrivateFolder(PrivateFolder& folder);

// Removes what the held folder holds, as RemovePrivateFolder does, but not the folder itself and
// without scheduling anything: what cannot be removed now is counted as failed and left to the
// folder's maker. path names the folder for what must be asked by name (links).
FolderRemoval EmptyHeldFolder(HANDLE folder, const std::string& path);

// Opens folder (a full path) as RemovePrivateFolder's hold and removes it so; a link at folder is
// removed itself.
FolderRemoval RemoveFolderTree(const std::string& folder);

// Takes back every removal at the next start that names folder or what is inside it
// ("PendingFileRenameOperations"), once it is gone: a user could make a new folder or a link at its
// name, which the removal at the start would follow. Other entries are kept as they are. The number
// of entries taken back.
int ForgetRemovalsAtNextStart(const std::string& folder);

}  // namespace win32
