// A process table of the test's own making, counting what the scans ask of it.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "system/process_scan.h"

struct FakeProcess {
  std::uint32_t id = 0;
  std::string exe;  // first module
  std::vector<std::string> modules;
  std::uint64_t start = 0;       // creation time; Add and Reuse give each process its own
  bool openable = true;          // OpenProcess succeeds
  bool path_readable = true;     // the first-module path can be read
  bool modules_listable = true;  // EnumProcessModules succeeds (not for a 64-bit process seen from a 32-bit one)
  std::optional<std::uint32_t> session = 1;
  std::optional<bool> critical = false;
  std::optional<bool> service = false;
  bool terminated = false;
  std::uint64_t terminated_at = 0;  // the table's clock when it was terminated
  // How long it runs on after it was terminated (kNeverEnds: for good).
  std::uint64_t end_delay_ms = 0;
};

inline constexpr std::uint64_t kNeverEnds = ~std::uint64_t{0};

class FakeProcessTable : public ProcessTable {
 public:
  std::vector<FakeProcess> processes;
  bool privilege = true;
  // Whether the system itself names the users of files (the Restart Manager): it sees every module
  // of every process, listable or not. Off by default, as under Wine, whose Restart Manager names none.
  bool system_names_users = false;
  int system_queries = 0;  // ProcessesUsing calls
  // Called after the system has named the users, before the scan judges them.
  std::function<void()> after_system_query;
  // Paths the system says nobody holds (NobodyHolds: no file there, or one nothing has open or
  // loaded); every other path may be held.
  std::set<std::string> unheld_files;
  int module_reads = 0;       // Modules calls that found the process
  int start_time_queries = 0;  // StartTime calls
  int id_listings = 0;         // ProcessIds calls
  // The test program's own process: by default an id no test gives a process of the table, in an
  // ordinary session, started after every process of the table.
  OwnProcess self{999999, std::nullopt, ~std::uint64_t{0} / 2, 1};
  // The clock, in milliseconds; only Pause moves it.
  std::uint64_t now_ms = 0;
  // Called at the end of each Pause: a chance to change the table while a scan waits.
  std::function<void()> after_pause;
  // Called after each module list is read, before the scan goes on: a chance to change the table
  // in the middle of a scan.
  std::function<void(std::uint32_t id)> after_modules_read;

  FakeProcess& Add(std::uint32_t id, const std::string& exe, std::vector<std::string> extra_modules = {}) {
    FakeProcess p;
    p.id = id;
    p.start = NextStart();
    p.exe = exe;
    p.modules.push_back(exe);
    for (auto& m : extra_modules) p.modules.push_back(m);
    position_[id] = processes.size();
    processes.push_back(p);
    return processes.back();
  }
  // The process with this id ends by itself and a later one, started now, gets the id.
  FakeProcess& Reuse(std::uint32_t id, const std::string& exe, std::vector<std::string> extra_modules = {}) {
    FakeProcess& p = processes.at(position_.at(id));
    p = FakeProcess();
    p.id = id;
    p.start = NextStart();
    p.exe = exe;
    p.modules.push_back(exe);
    for (auto& m : extra_modules) p.modules.push_back(m);
    return p;
  }
  // The running process with this id, if any: one that was terminated runs until its end delay is over.
  FakeProcess* Find(std::uint32_t id) {
    auto at = position_.find(id);
    if (at == position_.end()) return nullptr;
    FakeProcess& p = processes[at->second];
    return Running(p) ? &p : nullptr;
  }
  std::vector<std::uint32_t> Terminated() const {
    std::vector<std::uint32_t> ids;
    for (const auto& p : processes) {
      if (p.terminated) ids.push_back(p.id);
    }
    return ids;
  }
  // The entry a scan lists for a running process.
  ProcessEntry EntryOf(std::uint32_t id) {
    FakeProcess& p = *Find(id);
    return {p.exe, p.id, p.start};
  }

  std::vector<std::uint32_t> ProcessIds() override {
    ++id_listings;
    std::vector<std::uint32_t> ids;
    for (const auto& p : processes) {
      if (Running(p)) ids.push_back(p.id);
    }
    return ids;
  }
  std::optional<ProcessInfo> Info(std::uint32_t id) override {
    FakeProcess* p = Find(id);
    if (!p || !p->openable) return std::nullopt;
    return InfoOf(*p);
  }
  std::optional<ProcessModules> Modules(std::uint32_t id) override {
    FakeProcess* p = Find(id);
    if (!p || !p->openable) return std::nullopt;
    ++module_reads;
    ProcessModules result;
    result.startTime = p->start;
    if (p->modules_listable) result.paths = p->modules;
    if (after_modules_read) after_modules_read(id);
    return result;
  }
  bool NobodyHolds(const std::string& path) override { return unheld_files.count(path) != 0; }
  std::optional<std::uint64_t> StartTime(std::uint32_t id) override {
    ++start_time_queries;
    FakeProcess* p = Find(id);
    if (!p || !p->openable) return std::nullopt;
    return p->start;
  }
  bool TerminateIf(std::uint32_t id, const std::function<bool(const ProcessInfo&)>& still_the_one) override {
    FakeProcess* p = Find(id);
    if (!p || !p->openable || p->terminated) return false;
    if (!still_the_one(InfoOf(*p))) return false;
    p->terminated = true;
    p->terminated_at = now_ms;
    return true;
  }
  std::optional<std::vector<ProcessUse>> ProcessesUsing(const std::vector<std::string>& paths) override {
    ++system_queries;
    if (!system_names_users) return std::nullopt;
    auto lowered = [](std::string text) {
      for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      return text;
    };
    std::vector<ProcessUse> users;
    for (const auto& p : processes) {
      if (!Running(p)) continue;
      bool uses = false;
      for (const auto& m : p.modules) {
        for (const auto& path : paths) uses = uses || lowered(m) == lowered(path);
      }
      if (uses) users.push_back({p.id, p.start});
    }
    if (after_system_query) after_system_query();
    return users;
  }
  bool EnableDebugPrivilege() override { return privilege; }
  OwnProcess Self() override { return self; }
  std::uint64_t Milliseconds() override { return now_ms; }
  void Pause(std::uint32_t ms) override {
    now_ms += ms;
    if (after_pause) after_pause();
  }

 private:
  static ProcessInfo InfoOf(const FakeProcess& p) {
    ProcessInfo info;
    info.exePath = p.path_readable ? p.exe : std::string();
    info.startTime = p.start;
    info.sessionId = p.session;
    info.critical = p.critical;
    info.service = p.service;
    return info;
  }
  bool Running(const FakeProcess& p) const {
    return !p.terminated || (p.end_delay_ms == kNeverEnds || now_ms - p.terminated_at < p.end_delay_ms);
  }
  std::uint64_t NextStart() { return next_start_ += 1000; }

  std::unordered_map<std::uint32_t, std::size_t> position_;
  std::uint64_t next_start_ = 0;
};
