// Entry names in code page 936, the bytes the package format fixes. A byte from 0x81 to 0xFE is a
// lead byte and takes the next byte with it, and that trail byte may be 0x5C ("\") or 0x7C ("|"):
// an entry name is walked character by character, never byte by byte, wherever it is split or
// searched for separators. Both "\" and "/" separate folders. The walk is for entry names only: the
// program's own text, machine paths included, is UTF-8, and JoinEzpEntryPath is where a name
// becomes one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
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

// Code page 936 bytes as UTF-8 and back, with code page 936 named whatever the machine's code page
// is; false when a character has no form in the other (never a look-alike in its place).
[[nodiscard]] bool EzpNameToText(std::string_view cp936, std::string* text);
[[nodiscard]] bool EzpNameFromText(std::string_view text, std::string* cp936);
// An entry name for records and messages: what code page 936 does not define shows as U+FFFD.
std::string EzpNameForDisplay(std::string_view cp936);

// Joins a destination folder (UTF-8, ending in a separator) and an entry name the way the deployment
// does: the name's leading "\" is dropped and the rest appended as UTF-8, component by component,
// separators as they are. Refuses exactly what CheckEzpEntryName refuses, with its status, and a
// name whose components do not convert (kNameUndefinedCharacter) or that, converted, would break
// the same rule; leaves *path untouched then.
[[nodiscard]] EzpStatus JoinEzpEntryPath(const std::string& folder, const std::string& name, std::string* path);
