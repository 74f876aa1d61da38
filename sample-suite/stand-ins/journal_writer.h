// The stand-ins' journal: what happens to each stand-in, one line per event, appended to the file
// that VANTOR_JOURNAL names, so that tests can read what the setup program started and called, in
// which order. Without the variable nothing is written: an installed sample suite keeps no journal.
//
// A line is UTF-8: the kind, then its fields, separated by TABs, ended by CR LF. A TAB, CR or LF
// inside a field is written as its control picture (U+2409, U+240D, U+240A), so that a line stays
// one line.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

namespace journal {

// Appends one line with a single write (open, append, close), so that lines of programs that run
// one after another never mix.
void Write(const wchar_t* kind, std::initializer_list<std::wstring> fields);

// "run": this program's file name, its command-line tail, its working directory and its full path.
void WriteRun();

// The command line after the program's name, leading blanks removed, quotes kept.
std::wstring CommandTail();
std::wstring CurrentFolder();
// The full path of a module (nullptr: this program).
std::wstring ModulePath(HMODULE module);
// "a.dll" for "C:\x\a.dll".
std::wstring FileNameOf(const std::wstring& path);
// A text of the ANSI code page (936 on the target systems) as UTF-16; "(null)" for nullptr.
std::wstring FromAnsi(const char* text);

}  // namespace journal
