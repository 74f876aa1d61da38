// A started program and the programs it starts in turn: which running processes descend from it.
// Portable: the machine's processes come in as ids, parent ids and start times.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

// One running process and the id of the process that started it, as the system lists them. The id
// of an ended process is given to later ones, so a parent id may now name a stranger.
struct ProcessParent {
  std::uint32_t id = 0;
  std::uint32_t parentId = 0;
};

class ProcessFamily {
 public:
  // The start time of the process that has an id now (0 when unknown or none).
  using StartTimeOf = std::function<std::uint64_t(std::uint32_t)>;

  // rootStart: the started program's start time, read through a handle held on it for the family's
  // whole life (so its id names no other process meanwhile). 0 (unknown) makes a family of none.
  ProcessFamily(std::uint32_t rootId, std::uint64_t rootStart);

  // Learns the descendants among the processes running now. A process joins when its parent is a
  // member and it started no earlier than that member; when the member has ended and a stranger now
  // holds its id, only a process older than the stranger joins. An unknown start time never joins.
  // Members stay known after they end, so that what they started still counts.
  void Update(const std::vector<ProcessParent>& running, const StartTimeOf& startTimeOf);

  // Whether the process with this id and start time is the root or a descendant.
  bool Contains(std::uint32_t id, std::uint64_t startTime) const;

 private:
  std::map<std::uint32_t, std::uint64_t> members_;  // id -> start time
};

#ifdef _WIN32

#include <string>

// The machine's processes as they run now, each with its parent and its program's file name (as
// the system lists it); none when they cannot be listed.
struct RunningProcess {
  ProcessParent ids;
  std::wstring name;
};
std::vector<RunningProcess> RunningProcessesNamed();
std::vector<ProcessParent> RunningProcesses();

// The creation time of an opened process as a FILETIME value; 0 when it cannot be read.
std::uint64_t StartTimeOf(void* process);
// The start time of the process that has the id now; 0 when there is none, it cannot be opened, or
// it has ended and is only held open.
std::uint64_t StartTimeOfProcess(std::uint32_t id);

#endif
