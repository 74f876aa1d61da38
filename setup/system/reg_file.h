// The payload's registry files as regedit is to import them on any machine. A "REGEDIT4" file is
// ANSI text: regedit reads it, and the string bytes of its hex(2) and hex(7) data, in the machine's
// ANSI code page. The payload's files are code page 936, so on any other machine their Chinese
// values would land garbled. Such a file is imported as the same content in the Unicode form
// ("Windows Registry Editor Version 5.00", UTF-16 text), which regedit reads the same everywhere and,
// on a code page 936 machine, to the same values as the original.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Whether bytes are a "REGEDIT4" registry file: that header as the whole first line.
bool IsRegedit4File(std::string_view bytes);

// The content of a REGEDIT4 file of code page 936 text as a "Windows Registry Editor Version 5.00"
// file, in UTF-8 (the caller writes it as UTF-16): the header replaced, lines ending in "\r\n", every
// other line as it was but for the text's form; hex(2) (expandable string) and hex(7) (multi-string)
// data, which are the 936 bytes of strings in such a file, become the UTF-16LE bytes of the same
// strings. Other hex data (binary, hex(1) among them) are bytes and stay as they are. Nothing, and
// the reason in *problem, when the text is not code page 936 or such data is not a list of bytes.
std::optional<std::string> Regedit4AsUnicodeFile(std::string_view bytes, std::string* problem);

// UTF-8 text as UTF-16LE bytes, for writing the file. Valid UTF-8 is expected; a stray byte gives
// U+FFFD.
std::string Utf16LeBytes(std::string_view utf8);
