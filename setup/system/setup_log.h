// The setup program's record of a run, for the administrators who roll the suite out: "VantorSetup.log"
// in the temporary folder, plain text in UTF-8 (with a byte-order mark, so that Notepad and
// PowerShell of every supported Windows read its Chinese), one line a thing:
//
//   2026-12-12 22:30:01.123 +0.412 wrote "C:\Program Files\Vantor\core.dll" (81920 bytes)
//
// local time, seconds since the run began, then the line. Texts given to it are UTF-8, as everything
// else the program handles; what is not valid UTF-8 shows as U+FFFD.
//
// The record never changes what the run does: a record that cannot be opened, or whose writing
// fails, is simply not written from then on, and no call here ever fails or throws. It is bounded:
// one file holds at most kSetupLogLimit bytes; a run that finds the file past kSetupLogKeep bytes
// moves it to "VantorSetup.old.log" (replacing the one before) and starts a new one, and a run that
// fills the file writes one line saying so and then only its last line.
//
// The program runs elevated while the temporary folder belongs to the user, so the record is never
// written through a link: a name that is a link, a folder or a file with other names (a hard link)
// is put out of the way first, and the file opened is checked once more through its handle.
#pragma once

#include <cstdint>
#include <string>

#include "system/system_result.h"

inline constexpr char kSetupLogName[] = "VantorSetup.log";
inline constexpr char kSetupLogOldName[] = "VantorSetup.old.log";
inline constexpr std::uint32_t kSetupLogLimit = 1024 * 1024;
inline constexpr std::uint32_t kSetupLogKeep = 256 * 1024;
// The longest text of one line, in bytes of the program's code page; a longer one is cut at a
// character and says how long it was.
inline constexpr std::size_t kSetupLogLineText = 2000;

// Starts the record in folder (with or without its trailing separator); the clock of the run starts
// here. With rotate false (a second copy of the program, which must not move the first one's
// record), an existing record is only appended to. Done when the record is being written; otherwise
// what failed, which only the caller can tell anyone of, as there is no record.
SystemResult OpenSetupLog(const std::string& folder, bool rotate = true);
// The record's path, "" when none is being written.
std::string SetupLogPath();
// Writes the last line and closes the record; nothing is written after it.
void CloseSetupLog(const std::string& lastLine);

// One line, formatted with printf's rules. Line breaks in the text become " | ", other control
// characters spaces, so that a line is always one thing.
void SetupLog(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

// What a run waits for rather than works at, added up for the record's last line.
enum class SetupWait { kOutsideProgram, kPause, kPerson };
inline constexpr int kSetupWaitKinds = 3;

// Adds the time from its making to its end to kind (on any thread).
class SetupLogWait {
 public:
  explicit SetupLogWait(SetupWait kind);
  ~SetupLogWait();
  SetupLogWait(const SetupLogWait&) = delete;
  SetupLogWait& operator=(const SetupLogWait&) = delete;
  // Milliseconds since it was made.
  std::uint64_t ElapsedMs() const;

 private:
  SetupWait kind_;
  std::int64_t start_;
};

// Milliseconds since the last line was written (since OpenSetupLog before the first) or the last wait
// for a person ended; 0 while the run waits for a person.
std::uint64_t SetupLogIdleMs();

// Milliseconds since OpenSetupLog, and waited in all for kind.
std::uint64_t SetupLogElapsedMs();
std::uint64_t SetupLogWaitedMs(SetupWait kind);

// "%.3f"-style seconds for lines: "1.234".
std::string SetupLogSeconds(std::uint64_t ms);
