#include "system/process_family.h"

ProcessFamily::ProcessFamily(std::uint32_t rootId, std::uint64_t rootStart) {
  if (rootStart != 0) members_[rootId] = rootStart;
}

void ProcessFamily::Update(const std::vector<ProcessParent>& running, const StartTimeOf& startTimeOf) {
  // Start times are read once per process and Update, only for the processes that need one.
  std::map<std::uint32_t, std::uint64_t> starts;
  auto start = [&](std::uint32_t id) {
    auto found = starts.find(id);
    if (found != starts.end()) return found->second;
    const std::uint64_t time = startTimeOf(id);
    starts.emplace(id, time);
    return time;
  };
  std::map<std::uint32_t, bool> isRunning;
  for (const ProcessParent& p : running) isRunning[p.id] = true;

  // Until a pass adds nobody: a grandchild may come before its parent in the list.
  for (bool added = true; added;) {
    added = false;
    for (const ProcessParent& p : running) {
      auto parent = members_.find(p.parentId);
      if (parent == members_.end() || p.id == p.parentId) continue;
      const std::uint64_t mine = start(p.id);
      if (mine == 0 || mine < parent->second) continue;
      auto known = members_.find(p.id);
      if (known != members_.end() && known->second == mine) continue;
      if (isRunning.count(p.parentId)) {
        const std::uint64_t holder = start(p.parentId);
        if (holder != parent->second && mine >= holder) continue;  // the stranger's child
      }
      members_[p.id] = mine;
      added = true;
    }
  }
}

bool ProcessFamily::Contains(std::uint32_t id, std::uint64_t startTime) const {
  auto member = members_.find(id);
  return startTime != 0 && member != members_.end() && member->second == startTime;
}
