// The wizard's text rules that need no window: the command-line switches, the version in the title,
// the status box, the damaged-package message, the package files' temporary paths and the minutes of
// the update-deferral dialog. Portable, so they are tested natively.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The suite's version; the title shows its first two parts, the uninstall entry all of it.
inline constexpr char kSuiteVersion[] = "3.9.8.4";

// The command-line tail as the program's start-up code gives it: the text after the program name,
// without the blanks in front. A quoted program name ends at its closing quote.
std::string CommandLineTail(const std::string& command_line);

struct StartFlags {
  bool unattended = false;
  bool silent = false;
  bool uninstall = false;  // the installed suite is removed, not installed
};
// The tail is compared whole and case-sensitively: "-fix" and "-fixfile" start unattended, "-s" and
// "-S" unattended and silent, "-uninstall -s" and "-uninstall -S" the removal, unattended and
// silent; anything else, a second word or a trailing blank included, is interactive.
StartFlags ParseStartFlags(const std::string& tail);

// Splits at any character of delimiters, dropping empty pieces.
std::vector<std::string> SplitByAny(const std::string& text, const std::string& delimiters);

// "3.9.8.4" gives "3.9"; fewer than two pieces give "".
std::string MajorMinorVersion(const std::string& version);

// "Zeva数字证书客户端软件 <major.minor> 安装程序".
std::string WizardTitle(const std::string& version);

// The length of the longest start of UTF-8 text, at most limit bytes, that ends between characters:
// a cut never splits one, and half a character at the end of text is left out.
std::size_t Utf8Cut(std::string_view text, std::size_t limit);

// How many UTF-16 units UTF-8 text takes: what the system's path and text buffers count. A stray
// byte counts as the one unit it is replaced by.
std::size_t Utf16Length(std::string_view text);

// The status box keeps the newest line on top: text, "\r\n", then what the box held, cut to the
// first kStatusKeepBytes bytes at a character's end.
inline constexpr std::size_t kStatusKeepBytes = 59999;
std::string ComposeStatusText(const std::string& line, const std::string& previous);

// "安装程序被损坏,请重新下载!\nCode=<code>"
std::string CorruptPackageMessage(int code);

// Where the four package files are written for the record: the run's working folder (with its
// trailing separator) followed by the file name. All four are empty when the folder is unknown, not
// an absolute path with its trailing separator, or when a path would not fit in 260 UTF-16 units: never a
// bare name relative to whatever the current folder is.
struct PackageTempPaths {
  std::string setupIndex;  // "setupdir.ezpi"
  std::string setupStore;  // "setupdir.ezps"
  std::string winIndex;    // "windir.ezpi"
  std::string winStore;    // "windir.ezps"
};
PackageTempPaths MakePackageTempPaths(const std::string& tempFolder);

// The minutes of the update-deferral dialog, from its field's text: digits, with blanks around them
// allowed. Empty, unreadable or negative text counts as 0; anything above kMaxDeferralMinutes, a
// number too large for an int included, counts as kMaxDeferralMinutes.
inline constexpr int kMaxDeferralMinutes = 120;
int ParseDeferralMinutes(const std::string& text);

// A variable of the program's environment: its value, or nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;
// text with each "%name%" replaced as the system replaces it when it builds the environment of every
// program from the machine's settings: a name that is not set stays as written, percent signs and
// all. A 32-bit program on 64-bit Windows is given the (x86) folders under the names
// "ProgramFiles" and "CommonProgramFiles"; the system, and every 64-bit program, reads them as the
// 64-bit folders, which that program finds under "ProgramW6432" and "CommonProgramW6432": those are
// taken first where they are set (64-bit Windows only). Names compare ignoring ASCII letter case.
std::string ExpandAsTheSystem(const std::string& text, const EnvironmentLookup& environment);

// The machine Path: entries separated by ";". An entry names folder when, as written or with its
// environment variables expanded by expand, it equals folder ignoring the case of ASCII letters,
// enclosing double quotes and one trailing separator. A longer folder name that merely begins
// with folder ("...\Vantor2") does not count.
bool PathListNamesFolder(const std::string& pathValue, const std::string& folder,
                         const std::function<std::string(const std::string&)>& expand);
// pathValue with folder appended as one more entry (its trailing separator dropped).
std::string AppendToPathList(const std::string& pathValue, const std::string& folder);
