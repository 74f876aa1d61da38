// Entry names and paths in code page 936. A byte from 0x81 to 0xFE is a lead byte and takes the next
// byte with it, and that trail byte may be 0x5C ("\") or 0x7C ("|"): text is walked character by
// character, never byte by byte, wherever it is split or searched for separators. Both "\" and "/"
// separate folders. Usable for any narrow path of the Windows build, whose ANSI code page is 936.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "package/ezp_status.h"

// The position of the character after the one that starts at i (i < text.size()): i + 2 after a
// lead byte that has a byte after it, i + 1 otherwise.
std::size_t NextEzpChar(const std::string& text, std::size_t i);

// The components of path between its separator characters, empty ones kept: "\a\\b\" gives
// "", "a", "", "b", "". Never empty; a path without separators is one component.
std::vector<std::string> SplitEzpPath(const std::string& path);

// The position of the last separator character of path; npos when there is none.
std::size_t FindLastEzpPathSeparator(const std::string& path);

// The one rule for entry names, shared by the packer and the installer. A name is one "\", then
// components separated by "\" or "/", at most 259 bytes in all. Refused, each with its own status:
// a name not starting with exactly one "\" followed by something; an empty component; a component of
// dots (and spaces) only; a component ending in a dot or a space; ":" anywhere; < > " | ? * and bytes
// below 0x20 as whole characters (a trail byte of 0x7C is fine); a Windows device name as a component,
// in any case, with or without an extension, spaces before the dot included (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$); a lead byte without a trail byte (0x40-0x7E, 0x80-0xFE)
// after it. A name that passes names a file strictly inside the folder it is joined to.
[[nodiscard]] EzpStatus CheckEzpEntryName(const std::string& name);

// Joins a destination folder (ending in a separator) and an entry name the way the deployment does:
// the name's leading "\" is dropped and the rest appended. Refuses exactly what CheckEzpEntryName
// refuses, with its status, and leaves *path untouched then.
[[nodiscard]] EzpStatus JoinEzpEntryPath(const std::string& folder, const std::string& name, std::string* path);
