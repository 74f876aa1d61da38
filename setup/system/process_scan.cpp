#include "system/process_scan.h"

#include <unordered_map>
#include <utility>

const char SharedModuleNames[kSharedModuleNameCount][260] = {"mfc70.dll",    "msvcp60.dll", "msvcr70.dll",
                                                             "Winscard.dll", "atl100",      "OstraneShell"};

bool MatchesSharedModuleName(const std::string& path) {
  for (const char* name : SharedModuleNames) {
    if (path.find(name) != std::string::npos) return true;
  }
  return false;
}

bool SameProcess(const ProcessEntry& a, const ProcessEntry& b) {
  return a.processId == b.processId && a.startTime == b.startTime && a.exePath == b.exePath;
}

bool IsProtectedProcess(std::uint32_t id, const ProcessInfo& info, const OwnProcess& self) {
  if (id == self.id) return true;
  if (self.parentId && id == *self.parentId) {
    const bool laterThanUs = info.startTime != 0 && self.startTime != 0 && info.startTime > self.startTime;
    if (!laterThanUs) return true;
  }
  if (info.critical.value_or(true)) return true;
  if (info.service.value_or(false)) return true;
  const bool weRunInSessionZero = self.sessionId && *self.sessionId == 0;
  if (!weRunInSessionZero && info.sessionId.value_or(0) == 0) return true;
  return false;
}

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Lower-cases ASCII letters only; both bytes of a double-byte character stay as they are.
std::string AsciiLowered(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// The table promises at most kMaxProcessIds; holding it to that keeps every scan bounded.
std::vector<std::uint32_t> Capped(std::vector<std::uint32_t> ids) {
  if (ids.size() > kMaxProcessIds) ids.resize(kMaxProcessIds);
  return ids;
}

bool Listed(const ProcessList& list, std::uint32_t id) {
  for (const ProcessEntry& e : list) {
    if (e.processId == id) return true;
  }
  return false;
}

}  // namespace

bool ProcessPathMatchesName(const std::string& path, const std::string& name) {
  if (path.empty() || !IsAsciiLetter(path[0])) return false;  // empty, or "\??\..." and the like
  if (path.size() < name.size()) return false;
  std::string lowered = AsciiLowered(path);
  // The base name: after the last separator, searching down to the second character only.
  std::string base;
  for (std::size_t i = lowered.size(); i-- > 1;) {
    if (lowered[i] == '\\' || lowered[i] == '/') {
      base = lowered.substr(i + 1);
      break;
    }
  }
  return base == name;
}

bool ProcessScanner::IsProcessRunning(const std::string& name) {
  bool running = false;
  for (std::uint32_t id : Capped(table_.ProcessIds())) {
    std::optional<ProcessInfo> info = table_.Info(id);
    if (info && ProcessPathMatchesName(info->exePath, name)) running = true;
  }
  return running;
}

bool ProcessScanner::KillProcessesByName(const std::string& name) { return KillProcessesByNames({name}); }

bool ProcessScanner::KillProcessesByNames(const std::vector<std::string>& names) {
  std::vector<std::string> wanted;
  for (const std::string& name : names) {
    if (!name.empty()) wanted.push_back(name);
  }
  if (wanted.empty() || !table_.EnableDebugPrivilege()) return true;
  const OwnProcess self = table_.Self();
  ProcessList terminated;
  for (std::uint32_t id : Capped(table_.ProcessIds())) {
    ProcessInfo hit;
    bool ended = table_.TerminateIf(id, [&](const ProcessInfo& info) {
      bool named = false;
      for (const std::string& name : wanted) named = named || ProcessPathMatchesName(info.exePath, name);
      if (!named || IsProtectedProcess(id, info, self)) return false;
      hit = info;
      return true;
    });
    if (ended) terminated.push_back({hit.exePath, id, hit.startTime});
  }
  // Every instance is terminated first, so that they end side by side.
  WaitForEnd(std::move(terminated));
  return true;
}

void ProcessScanner::TerminateListed(const ProcessList& processes) {
  const OwnProcess self = table_.Self();
  ProcessList terminated;
  for (const ProcessEntry& listed : processes) {
    if (listed.exePath.empty()) continue;
    bool ended = table_.TerminateIf(listed.processId, [&](const ProcessInfo& now) {
      return SameProcess(listed, {now.exePath, listed.processId, now.startTime}) &&
             !IsProtectedProcess(listed.processId, now, self);
    });
    if (ended) terminated.push_back(listed);
  }
  WaitForEnd(std::move(terminated));
}

void ProcessScanner::WaitForEnd(ProcessList terminated) {
  const std::uint64_t began = table_.Milliseconds();
  for (;;) {
    // Terminating is only a request; a process has ended when its id no longer names a running
    // process with its start time.
    ProcessList running;
    for (ProcessEntry& entry : terminated) {
      if (table_.StartTime(entry.processId) == std::optional<std::uint64_t>(entry.startTime)) {
        running.push_back(std::move(entry));
      }
    }
    if (running.empty() || table_.Milliseconds() - began >= kEndWaitMs) return;
    terminated = std::move(running);
    table_.Pause(kEndPollMs);
  }
}

ProcessScanner::CachedModules* ProcessScanner::Cached(std::uint32_t id) {
  auto cached = ModuleCache.find(id);
  if (cached != ModuleCache.end()) {
    // A list is kept only while the id still names the process it was read from; an unknown start
    // time cannot show that, so such a list is read anew.
    std::optional<std::uint64_t> start = table_.StartTime(id);
    if (start && *start != 0 && *start == cached->second.startTime) return &cached->second;
    ModuleCache.erase(cached);
  }
  std::optional<ProcessModules> modules = table_.Modules(id);
  if (!modules) return nullptr;  // not opened: nothing stored, the next scan asks again
  if (modules->paths.size() > kMaxModules) modules->paths.resize(kMaxModules);
  CachedModules& stored = ModuleCache[id];
  stored.startTime = modules->startTime;
  stored.paths = std::move(modules->paths);
  return &stored;
}

std::vector<std::string> ProcessScanner::ListProcessModules(std::uint32_t id) {
  CachedModules* cached = Cached(id);
  return cached ? cached->paths : std::vector<std::string>();
}

const std::vector<std::string>& ProcessScanner::LoweredModules(CachedModules& cached) {
  if (!cached.loweredMade) {
    cached.lowered = cached.paths;
    for (std::string& m : cached.lowered) m = AsciiLowered(m);
    cached.loweredMade = true;
  }
  return cached.lowered;
}

std::optional<ProcessEntry> ProcessScanner::EntryIfStill(std::uint32_t id, std::uint64_t startTime,
                                                         const OwnProcess& self) {
  std::optional<ProcessInfo> info = table_.Info(id);
  // Another start time: the id changed hands after the modules were read, and the list that matched
  // was another process's.
  if (!info || info->startTime != startTime) return std::nullopt;
  if (IsProtectedProcess(id, *info, self)) return std::nullopt;
  return ProcessEntry{info->exePath, id, info->startTime};
}

void ProcessScanner::AddProcessesTheSystemNames(const std::vector<std::string>& paths, const OwnProcess& self,
                                                ProcessList& found) {
  std::optional<std::vector<ProcessUse>> users = table_.ProcessesUsing(paths);
  if (!users) return;
  for (const ProcessUse& user : *users) {
    if (Listed(found, user.id)) continue;
    // Judged like a module match: still the process the system named, and not protected.
    if (std::optional<ProcessEntry> entry = EntryIfStill(user.id, user.startTime, self)) found.push_back(*entry);
  }
}

ProcessList ProcessScanner::FindProcessesUsingModule(const std::string& modulePath) {
  ProcessList found;
  if (!table_.EnableDebugPrivilege()) return found;
  const std::string wanted = AsciiLowered(modulePath);
  const OwnProcess self = table_.Self();
  for (std::uint32_t id : Capped(table_.ProcessIds())) {
    CachedModules* cached = Cached(id);
    if (!cached || Listed(found, id)) continue;
    for (const std::string& module : LoweredModules(*cached)) {
      if (module != wanted) continue;
      if (std::optional<ProcessEntry> entry = EntryIfStill(id, cached->startTime, self)) found.push_back(*entry);
      break;  // a module listed twice still lists its process once
    }
  }
  AddProcessesTheSystemNames({modulePath}, self, found);
  return found;
}

ProcessList ProcessScanner::FindProcessesHoldingFiles(const std::string& folder, const EzpIndex& index) {
  ProcessList found;
  // The candidate paths first, so that nothing is asked of the table when none qualifies.
  std::vector<std::string> candidates, paths;
  for (const auto& kv : index) {
    std::string candidate;
    // A name the deployment refuses is never written, so nobody can hold it.
    if (JoinEzpEntryPath(folder, kv.first, &candidate) != EzpStatus::kOk) continue;
    if (MatchesSharedModuleName(candidate)) continue;
    if (candidate.find(".dll") == std::string::npos && candidate.find(".exe") == std::string::npos) continue;
    // A file that is not there, or that nothing has open or loaded, is not looked for: a first
    // installation, and a repeat while none of the suite's programs runs, have nothing to look for.
    if (table_.NobodyHolds(candidate)) continue;
    candidates.push_back(AsciiLowered(candidate));
    paths.push_back(std::move(candidate));
  }
  if (candidates.empty() || !table_.EnableDebugPrivilege()) return found;

  // Asking every process about every candidate is processes x modules x candidates comparisons;
  // looking each module up among the candidates gives the same result and order at a fraction.
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < candidates.size(); ++i) position.emplace(candidates[i], i);
  struct Holder {
    std::uint32_t id;
    std::uint64_t startTime;  // of the process whose modules matched
  };
  std::vector<std::vector<Holder>> holders(candidates.size());
  for (std::uint32_t id : Capped(table_.ProcessIds())) {
    CachedModules* cached = Cached(id);
    if (!cached) continue;
    for (const std::string& module : LoweredModules(*cached)) {
      auto hit = position.find(module);
      if (hit == position.end()) continue;
      std::vector<Holder>& ids = holders[hit->second];
      if (ids.empty() || ids.back().id != id) ids.push_back({id, cached->startTime});
    }
  }
  const OwnProcess self = table_.Self();
  for (const std::vector<Holder>& ids : holders) {
    for (const Holder& holder : ids) {
      if (Listed(found, holder.id)) continue;
      if (std::optional<ProcessEntry> entry = EntryIfStill(holder.id, holder.startTime, self)) found.push_back(*entry);
    }
  }
  AddProcessesTheSystemNames(paths, self, found);
  return found;
}
