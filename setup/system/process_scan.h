// Finding and ending running programs by executable name, and finding the programs that have loaded
// files of a package. Portable: the machine's processes come through ProcessTable, which the Windows
// build implements with the process-status interface and tests replace with a table of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "package/ezp_reader.h"

// One running process: the path of its program file (its first module) as the system reports it, its
// id, and its start (creation) time. The system gives the id of an ended process to later ones, so
// only id and start time together name one process.
struct ProcessEntry {
  std::string exePath;
  std::uint32_t processId = 0;
  // As the system reports it (Windows: a FILETIME, 100 ns units since 1601); 0 when unknown.
  std::uint64_t startTime = 0;
};
// In first-found order, no id twice.
using ProcessList = std::vector<ProcessEntry>;

// Whether two entries name the same process: same id, start time and path. A later process that got
// the id of an ended one differs in its start time, even when it runs the same program. Two unknown
// start times compare equal; id and path then decide alone.
bool SameProcess(const ProcessEntry& a, const ProcessEntry& b);

// Name fragments of libraries that are shared with other software: a target path containing one
// (case-sensitive) is never retried or asked about, and never counts as held.
inline constexpr int kSharedModuleNameCount = 6;
extern const char SharedModuleNames[kSharedModuleNameCount][260];
bool MatchesSharedModuleName(const std::string& path);

inline constexpr std::size_t kMaxProcessIds = 1024;
inline constexpr std::size_t kMaxModules = 1024;
// The terminating operations wait for what they terminated to end, this long at most in all, looking
// again every kEndPollMs.
inline constexpr std::uint32_t kEndWaitMs = 5000;
inline constexpr std::uint32_t kEndPollMs = 20;
// Access rights the scans open processes with.
inline constexpr std::uint32_t kAccessQuery = 0x0410;           // query information, read memory
inline constexpr std::uint32_t kAccessQueryTerminate = 0x0411;  // and terminate

// What the table reads of one process, all through one open handle: while a handle is open the
// system does not give the id to another process, so every field belongs to the same process.
struct ProcessInfo {
  std::string exePath;          // the program file's path; "" when it cannot be read
  std::uint64_t startTime = 0;  // 0 when unknown
  std::optional<std::uint32_t> sessionId;  // the session it runs in (0: services); nothing when unknown
  // Whether ending it stops the system (Windows: break on termination); nothing when unknown. A
  // system without the notion (Wine) reports false.
  std::optional<bool> critical;
  // Whether the service control manager names it as a service's process; nothing when it could not
  // be asked.
  std::optional<bool> service;
};

// Our own process: the setup program, as the table sees it.
struct OwnProcess {
  std::uint32_t id = 0;
  std::optional<std::uint32_t> parentId;  // the id of the process that started us; nothing when unknown
  std::uint64_t startTime = 0;            // 0 when unknown
  std::optional<std::uint32_t> sessionId;
};

// Whether a process must never be listed or ended, whatever it has loaded: the setup program itself,
// the program that started it, a critical process, a service's process (in whatever session the setup
// program runs: one that runs in session 0 itself, as SYSTEM, still ends no service), and (unless the
// setup program runs there itself) any process of session 0, where the system's services run. The id
// of an ended parent may have gone to a later process; that one is known by a start time after ours.
// Whatever cannot be told counts as protected (leaving a program running costs a question, ending the
// wrong one a restart), but for the service question, which then falls back to the session.
bool IsProtectedProcess(std::uint32_t id, const ProcessInfo& info, const OwnProcess& self);

// A process's modules with its start time, read through one handle.
struct ProcessModules {
  std::uint64_t startTime = 0;  // 0 when unknown
  std::vector<std::string> paths;
};

// A process the system itself reports as using a file: its id and start time.
struct ProcessUse {
  std::uint32_t id = 0;
  std::uint64_t startTime = 0;  // 0 when unknown
};

// The machine's processes, as the scans see them.
class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // Process ids in enumeration order, at most kMaxProcessIds.
  virtual std::vector<std::uint32_t> ProcessIds() = 0;
  // What can be read of the process (opened with kAccessQuery); nothing when it cannot be opened.
  virtual std::optional<ProcessInfo> Info(std::uint32_t id) = 0;
  // The paths of all its modules (at most kMaxModules) in the order the system lists them: nothing
  // when the process cannot be opened; only its image's path, or none, when the modules cannot be
  // listed (a 64-bit process seen from a 32-bit one).
  virtual std::optional<ProcessModules> Modules(std::uint32_t id) = 0;
  // The start time of the process the id names now (0 when unknown): nothing when no running process
  // has the id, it cannot be opened, or it has ended (even while others still hold it open).
  virtual std::optional<std::uint64_t> StartTime(std::uint32_t id) = 0;
  // Opens the process once (kAccessQueryTerminate), reads its Info and terminates it (exit code 0)
  // only when still_the_one accepts what was read. True when it was terminated.
  virtual bool TerminateIf(std::uint32_t id, const std::function<bool(const ProcessInfo&)>& still_the_one) = 0;
  // The processes the system knows to use one of paths, in its order: on Windows the Restart
  // Manager, which also sees programs of the other bitness (a 32-bit program cannot list a 64-bit
  // one's modules) and files opened as data. Nothing when the system cannot tell.
  virtual std::optional<std::vector<ProcessUse>> ProcessesUsing(const std::vector<std::string>& paths) = 0;
  // Whether the system says no process holds the file at path: there is no file there (nor the
  // folder it would be in), or it opens for writing without sharing, which the system refuses while
  // any process has the file open, runs it or has it loaded as a module. A file it cannot tell about
  // (one we may not write, say) may be held.
  virtual bool NobodyHolds(const std::string& path) {
    (void)path;
    return false;
  }
  // Enables the debug privilege in our own token; false when it is not held.
  virtual bool EnableDebugPrivilege() = 0;
  // Our own process.
  virtual OwnProcess Self() = 0;
  // A clock in milliseconds that never goes back, and a pause of the calling thread.
  virtual std::uint64_t Milliseconds() = 0;
  virtual void Pause(std::uint32_t ms) = 0;
};

// The scans over one process table, with the module cache: a process's module list is read once and
// kept while its id names that process (the same start time); a later process with the id is read
// anew. No operation lists or ends a protected process (IsProtectedProcess). Not for use from two
// threads at once.
class ProcessScanner {
 public:
  explicit ProcessScanner(ProcessTable& table) : table_(table) {}

  // Names are given in lower case; a name with a capital letter never matches.

  // Whether a process whose executable is called name is running, protected or not.
  bool IsProcessRunning(const std::string& name);
  // Terminates every process whose executable is called name, then waits until they have ended (at
  // most kEndWaitMs in all); the result carries no information.
  bool KillProcessesByName(const std::string& name);
  // The same for several names at once, in one pass over the processes: every process called one
  // of names (empty names are passed over) is terminated, then all are waited for together.
  bool KillProcessesByNames(const std::vector<std::string>& names);
  // The processes that have loaded modulePath (compared ignoring the case of ASCII letters), then
  // those only the table's ProcessesUsing names.
  ProcessList FindProcessesUsingModule(const std::string& modulePath);
  // The processes that have loaded one of the index's ".dll" or ".exe" files from folder (which ends
  // with a separator), each once, ordered by the entry that revealed it first, then by enumeration;
  // then, in the table's order, those that only the table's ProcessesUsing names for these files.
  ProcessList FindProcessesHoldingFiles(const std::string& folder, const EzpIndex& index);
  // Terminates each listed process that is still the one listed (SameProcess with what its id names
  // now), then waits until they have ended (at most kEndWaitMs in all). Entries without a path are
  // passed over, since nothing tells them from a later process.
  void TerminateListed(const ProcessList& processes);
  // The module list of the process the id names now, from the cache or read through the table.
  std::vector<std::string> ListProcessModules(std::uint32_t id);

 private:
  struct CachedModules {
    std::uint64_t startTime = 0;
    std::vector<std::string> paths;
    std::vector<std::string> lowered;  // ASCII letters lower-cased, made on first use
    bool loweredMade = false;
  };
  // The cache's entry for the process the id names now; nullptr when it cannot be opened.
  CachedModules* Cached(std::uint32_t id);
  const std::vector<std::string>& LoweredModules(CachedModules& cached);
  // Waits until none of the processes runs any more (a later process with the same id does not count),
  // at most kEndWaitMs in all.
  void WaitForEnd(ProcessList terminated);
  // The entry of the process the id names now, when it is the one whose modules were matched and may
  // be listed.
  std::optional<ProcessEntry> EntryIfStill(std::uint32_t id, std::uint64_t startTime, const OwnProcess& self);
  // Adds to found the processes the table's ProcessesUsing names for paths that are not in it yet.
  void AddProcessesTheSystemNames(const std::vector<std::string>& paths, const OwnProcess& self, ProcessList& found);

  ProcessTable& table_;
  std::map<std::uint32_t, CachedModules> ModuleCache;
};

// Whether an executable path names a program called name (lower case): the path's first byte must
// be an ASCII letter; its ASCII letters are lower-cased; its base name follows the last "\" or "/"
// after the first character.
bool ProcessPathMatchesName(const std::string& path, const std::string& name);

// The machine's processes, and the scanner over them that the whole program shares (Windows only).
ProcessTable& SystemProcessTable();
ProcessScanner& SystemProcessScanner();

// The whole program's operations, over SystemProcessScanner().
bool IsProcessRunning(const std::string& name);
void KillProcessesByName(const std::string& name);
void KillProcessesByNames(const std::vector<std::string>& names);
ProcessList FindProcessesUsingModule(const std::string& modulePath);
ProcessList FindProcessesHoldingFiles(const std::string& folder, const EzpIndex& index);
