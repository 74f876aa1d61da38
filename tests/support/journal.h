// Reading the journal of the sample suite's stand-ins (sample-suite/stand-ins/journal_writer.h) and making
// the system's own programs journal their starts too (Windows only).
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace testing_support {

// One line of the journal: its kind ("run", "call", "register", "unregister", "click") and its
// fields, UTF-8. A "run" has the program's file name, its command-line tail, its working directory
// and its full path.
struct JournalEntry {
  std::string kind;
  std::vector<std::string> fields;
};
bool operator==(const JournalEntry& a, const JournalEntry& b);
inline bool operator!=(const JournalEntry& a, const JournalEntry& b) { return !(a == b); }
void PrintTo(const JournalEntry& entry, std::ostream* out);

// Every line, in order; nothing when the file does not exist.
std::vector<JournalEntry> ReadJournal(const std::filesystem::path& path);

// Points VANTOR_JOURNAL of this process (and so of every program it starts from now on) at a new
// file name in the temporary folder, where nothing exists yet, and returns it.
std::filesystem::path StartJournal();
// Removes VANTOR_JOURNAL from this process: what it starts from now on journals nothing.
void StopJournal();

// UTF-8 of a wide text, as the journal holds it.
std::string Utf8(const std::wstring& text);

// Puts the journaling wrapper in the place of `programPath` (a system program that cannot journal
// itself) and the program beside it as "<name>-real.exe". The wrapper journals a "run" under the
// program's own name, then runs the real one with the same tail and working directory and returns
// its exit code. Under Wine the program's name is also set to load as native, so that the wrapper,
// not Wine's builtin program, starts from the system folder. False when anything cannot be placed.
bool InstallJournalingWrapper(const std::wstring& programPath);

// The regedit and regsvr32 the setup program of this test's bitness starts: the one in the system
// folder where it is there, else the Windows folder's (regedit under wine64 is only there). For the
// 32-bit build on 64-bit Windows the system folder is SysWOW64 behind the name system32.
std::wstring SystemRegedit();
std::wstring SystemRegsvr32();

// Wrappers in the places of the regedit and regsvr32 the setup program starts: SystemRegedit,
// SystemRegsvr32 and, for the 32-bit build on 64-bit Windows, the 64-bit regsvr32 (sysnative's,
// with a 64-bit wrapper). False when one cannot be placed.
bool JournalSystemPrograms();

// Whether this test runs on 64-bit Windows (as a 64-bit program, or a 32-bit one under WoW64), and
// whether it is a 32-bit program there.
bool On64BitWindows();
bool UnderWow64();
// The system folder of the machine's bitness as this test reaches it: sysnative under WoW64.
std::wstring NativeSystemFolder();
// A path as the system itself names it: under WoW64 a path in the system folder is in SysWOW64,
// where the redirection takes this test's "system32"; any other path as it is.
std::filesystem::path AsTheSystemSeesIt(const std::filesystem::path& path);

// What one installation of the sample suite starts and asks, in order, after the removal of earlier
// products: the key makers' driver maintenance and tools (DPInst64 on 64-bit Windows only), the
// registration (registry files, controls, the older control unregistered when olderControl says it
// is there, the shell extension of the machine's bitness) and the certificate-extension program, its
// window answered. Paths in UTF-8; the time a click came is not part of it. A program started from
// the system folder journals its image path, SysWOW64's under WoW64; the 64-bit shell extension is
// registered by the 64-bit regsvr32, whose image a 64-bit program sees in system32. registryFiles:
// the folder regedit is given the registry files in (RegistryFileFolder).
std::vector<JournalEntry> SampleSuiteInstallationJournal(const std::string& install, const std::string& system,
                                                         bool olderControl, const std::string& registryFiles);

// The folder the first regedit of a journal was started in, where the installation put the registry
// files it imports: the run's working folder, which holds their Unicode form. "" when none ran.
std::string RegistryFileFolder(const std::vector<JournalEntry>& journal);

}  // namespace testing_support
