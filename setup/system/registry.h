// Reading and writing registry strings for the install sequence. No call asks for a registry view:
// the shipped program is 32-bit and works in the 32-bit view on a 64-bit system.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>

#include "system/system_result.h"

// The longest value these functions read or write, in UTF-16 units (the registry's own), terminating
// NUL included.
inline constexpr std::size_t kRegStringBuffer = 32768;

struct RegText {
  unsigned long type;  // REG_SZ, REG_EXPAND_SZ, ... as stored; not examined
  std::string text;    // the value up to its first NUL
};

// The value name of root\subkey. Nothing when the key or the value is missing, when the value does
// not fit kRegStringBuffer, or when it has no exact form in the program's text: a caller that writes
// a value back never writes a shortened or altered one. Values are read through the wide functions,
// never in the machine's code page; any type is read as text (a REG_DWORD of 1 gives "\x01").
std::optional<RegText> ReadRegText(HKEY root, const std::string& subkey, const std::string& name);
// The text of ReadRegText; "" when it gives nothing.
std::string ReadRegString(HKEY root, const std::string& subkey, const std::string& name);

// Writes text as value name of root\subkey, creating the key when needed, with its terminating NUL
// counted in the stored size. type is REG_SZ or REG_EXPAND_SZ. Fails for any other type, and for a
// text that holds a NUL, has no exact UTF-16 form or does not fit kRegStringBuffer with its NUL, and
// for a value name without a UTF-16 form: nothing is created or written then. Either way the record
// gets a line, a failure's with what failed.
SystemResult WriteRegString(HKEY root, const std::string& subkey, const std::string& name, const std::string& text,
                            unsigned long type = REG_SZ);

// Writes value as the REG_DWORD name of root\subkey, creating the key when needed, and says in the
// record how that went.
SystemResult WriteRegDword(HKEY root, const std::string& subkey, const std::string& name, unsigned long value);

// Deletes root\subkey with everything in it, and says so in the record. Fails when it is not there
// (RegDeleteTreeW with ERROR_FILE_NOT_FOUND, which the record does not mention), when it cannot be
// deleted (a line with what failed), and for an empty subkey, which would name everything below root.
SystemResult DeleteRegKeyTree(HKEY root, const std::string& subkey);

// Moves a path value of HKEY_LOCAL_MACHINE\subkey to drive c (an ASCII letter): a REG_SZ or
// REG_EXPAND_SZ value whose text begins with an ASCII letter and ":" gets c as its first character and
// keeps its type. Every other value ("%SystemRoot%\x.dll", "", other types, one too long to read) and
// every other c leave the registry exactly as it is; no key or value is ever created.
void SetRegStringFirstChar(const std::string& subkey, const std::string& name, char c);
