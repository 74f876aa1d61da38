// Text between the program and Windows. Inside, text is UTF-8 (narrow literals are compiled as
// UTF-8); every call into Windows takes and gives UTF-16, so nothing depends on the machine's ANSI
// code page. The few byte forms that cross the edge name
// their code page: code page 936 for the package's entry names and the older programs of the suite,
// the machine's ANSI code page only for interfaces that are ANSI by nature.
//
// Strict forms refuse what does not convert exactly (ill-formed UTF-8, an unpaired surrogate, bytes
// the code page cannot decode, a character it has no form for) and leave their output empty; lossy
// forms put U+FFFD in its place (a code page's own default character when writing bytes) and are
// for texts that are only shown or recorded.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace win32 {

inline constexpr unsigned kCodePage936 = 936;
inline constexpr unsigned kCodePageUtf8 = 65001;

// The program's narrow text.
inline constexpr unsigned kTextCodePage = kCodePageUtf8;

// The program's text and UTF-16.
[[nodiscard]] bool TextToWide(std::string_view text, std::wstring* wide);
[[nodiscard]] bool WideToText(std::wstring_view wide, std::string* text);
std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view wide);

// Bytes of a named code page (never CP_ACP by accident: pass GetACP() where the machine's is meant).
// No best-fit mapping: a character without a form of its own in the page is refused, not replaced
// by a look-alike ("ü" by "u").
[[nodiscard]] bool CodePageToWide(unsigned codePage, std::string_view bytes, std::wstring* wide);
[[nodiscard]] bool WideToCodePage(unsigned codePage, std::wstring_view wide, std::string* bytes);

// What a program built the ANSI way with its texts in code page 936 shows and writes on this machine:
// the text's 936 bytes read in the machine's ANSI code page. The same text on a 936 machine; on
// another, the garbled form an older program of the suite left behind. Empty when 936 has no form
// for the text.
std::wstring LegacyForm(std::wstring_view text);
// The same for a chosen ANSI code page (what the machine would use), for tests and records.
std::wstring LegacyFormIn(unsigned ansiCodePage, std::wstring_view text);

// A folder of the system as the program's text, from a call that writes it into a buffer the way
// GetSystemDirectoryW does (the length without its NUL, or the room needed when it does not fit);
// "" when the call fails.
std::string SystemFolder(UINT(WINAPI* call)(LPWSTR buffer, UINT size));

// The full path of a module of this process (nullptr: the program) as the program's text; "" when it
// cannot be had whole.
std::string ModuleFileName(HMODULE module);

}  // namespace win32
