// Starting the outside programs of the install sequence (driver installers and tools of the suite).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The parameters and the folder a program is started with each fit a buffer of this many bytes,
// terminating NUL included; anything longer is refused, never cut.
inline constexpr std::size_t kRunTextBuffer = 260;
// How long RunProgram waits for a started program by default.
inline constexpr unsigned long kRunProgramWaitMs = 15000;
// The longest the installation waits for any outside program it is meant to wait for until it ends
// (an uninstaller, a maker's tool): one that is still running then is left running, so that a run
// nobody watches always ends.
inline constexpr unsigned long kLongestOutsideWaitMs = 10 * 60 * 1000;

// The parameters for format: its first "%s" replaced by directory, textually (no other percent sign
// means anything: "%d" and "100%" stay as they are), or format as it is when it holds no "%s".
// Nothing when the result with its NUL does not fit kRunTextBuffer.
std::optional<std::string> ExpandRunParameters(const std::string& format, const std::string& directory);

// The program a run starts: file when it is a full path ("C:\..." or "\\server\..."), otherwise
// file in directory (a separator put between them when directory ends without one). Never a bare
// name: that would be looked for along the search path, where any user may have put a program.
std::string ProgramInFolder(const std::string& file, const std::string& directory);
// Whether path is a full path: a drive letter, ":" and a separator, or "\\" and a share.
bool IsFullProgramPath(const std::string& path);

#ifdef _WIN32

enum class RunResult {
  kEnded,         // the program ended within the wait, or the shell gave no process to wait for
  kStillRunning,  // the wait ran out; the program keeps running
  kNotStarted,    // the shell could not start it; no box was shown
  kRefused,       // the parameters or the directory did not fit; nothing was started
  kAbsent,        // the program, or the file it was to be given, is not there; nothing was started
};

// Starts ProgramInFolder(file, directory) through the shell ("open", shown normally, no owner window
// and no error box) with the parameters ExpandRunParameters makes of format and directory, in
// directory (which also has to fit kRunTextBuffer), then waits for it at most waitMs. A program still
// running then keeps running; its exit code goes only to the run's record. A text holding a NUL is
// refused as well, as the shell would see it cut. A program that is not there as a file is not
// started: the record says "skipped: file absent". exitCode, when given, receives the exit code of a
// program that ended within the wait and is left alone otherwise.
RunResult RunProgram(const std::string& file, const std::string& format, const std::string& directory,
                     unsigned long waitMs = kRunProgramWaitMs, unsigned long* exitCode = nullptr);

// RunProgram for a program of Windows (a full path) that is to be given file, a full path that its
// parameters name: nothing is started when file is not there ("skipped: file absent").
RunResult RunProgramFor(const std::string& file, const std::string& program, const std::string& format,
                        const std::string& directory);

// A program of Windows, such as "regedit.exe" or "regsvr32.exe", by its full path: from the system
// folder where it is there, else from the Windows folder, where the system looks for it after its
// program's own folder and the current folder (neither of which is looked at here); "" when it is in
// neither.
std::string SystemProgramPath(const char* name);

// Whether this is a 32-bit program on 64-bit Windows (WoW64): its "system32" is then the 32-bit
// SysWOW64, and its registry view of HKLM\SOFTWARE the 32-bit one.
bool RunsUnderWow64();

// The system folder of the machine's own bitness, as this program reaches it: "%windir%\sysnative"
// for a 32-bit program on 64-bit Windows (where the 64-bit system's programs and kernel drivers
// are), the system folder otherwise. "" when neither can be told.
std::string NativeSystemFolder();

// What follows the system folder (as this program names it) and a separator in path, matched
// without regard to case; nothing when path is not in the system folder or it cannot be told.
std::optional<std::string> PathInSystemFolder(const std::string& path);

// SystemProgramPath for the program of the machine's own bitness: on 64-bit Windows the 64-bit one,
// whatever this program is (the 64-bit regsvr32 is the one that can load a 64-bit library).
std::string NativeSystemProgramPath(const char* name);

// Whether path names a file (not a folder) that is there.
bool IsFilePresent(const std::string& path);

#endif
