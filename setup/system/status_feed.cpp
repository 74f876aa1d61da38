#include "system/status_feed.h"

#include <utility>

bool StatusFeed::AddLine(std::string line) {
  std::lock_guard<std::mutex> guard(lock_);
  pending_.lines.push_back(std::move(line));
  return !std::exchange(told_, true);
}

bool StatusFeed::SetProgress(int percent) {
  std::lock_guard<std::mutex> guard(lock_);
  pending_.progress = percent;
  return !std::exchange(told_, true);
}

StatusFeed::Taken StatusFeed::Take() {
  std::lock_guard<std::mutex> guard(lock_);
  told_ = false;
  return std::exchange(pending_, Taken{});
}
