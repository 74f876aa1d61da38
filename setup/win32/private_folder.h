// Folders of a run's own: made in a folder that other programs may write to (the temporary folder),
// but usable only by SYSTEM and the Administrators group, and held so that nothing can take their
// place while the run uses them.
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

struct PrivateFolder {
  std::string path;  // with its trailing separator
  // The folder, open without delete sharing: while it is held nobody can rename or remove it.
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

// Opens the folder at path without delete sharing and without following a link: empty when path is
// no folder, or a link.
UniqueFile HoldFolder(const std::string& path);

struct FolderRemoval {
  int removed = 0;     // files, folders and links removed
  int scheduled = 0;   // left for Windows to remove when it next starts (a program still running, say)
  int failed = 0;      // neither removed nor scheduled
};

// Removes folder with all it holds. A link (junction, symbolic link) is removed itself, never what it
// leads to, and a folder is entered only when it is none. What cannot be removed now is scheduled for
// removal when Windows next starts, contents before the folder that holds them.
FolderRemoval RemoveFolderTree(const std::string& folder);

}  // namespace win32
