// The client's record folder: "VantorLog" in the user's documents folder, where the suite's client
// keeps its record files. The installer hides it and clears it of everything else.
#pragma once

#include <string>

#include "win32/owners.h"

inline constexpr char kClientLogFolderName[] = "VantorLog";

// TidyClientLogFolderIn on the user's documents folder (CSIDL_PERSONAL); nothing when the system
// does not name one.
void TidyClientLogFolder();

// Tidies documentsFolder\VantorLog when it exists: the folder gets FILE_ATTRIBUTE_HIDDEN alone, every
// entry in it FILE_ATTRIBUTE_NORMAL, and every file whose name does not contain ".rec" (case-sensitive,
// anywhere in the name) is deleted. Sub-folders are neither entered nor deleted. Nothing is ever
// created and the current directory stays as it is; paths that do not fit MAX_PATH are skipped.
//
// The installer runs elevated while the folder belongs to the user, so links are never followed: a
// VantorLog that is a reparse point (a junction or symbolic link) is not tidied at all, and entries
// that are reparse points are left exactly as they are, neither changed nor deleted. The folder is
// held open (HoldFolderForTidy) for the whole tidy-up, and each entry is changed and deleted
// through a handle of its own, opened without following links and checked again once open, so that
// nothing swapped for a link after the listing is followed either.
void TidyClientLogFolderIn(const std::string& documentsFolder);

// folder opened as the tidy-up holds it: without following a link, and shared for reading and
// writing but not for deleting, so that while it is held it can be neither renamed nor removed (and
// hence not replaced by a link). Empty when folder is missing, not a folder, or a reparse point.
win32::UniqueFile HoldFolderForTidy(const std::string& folder);
