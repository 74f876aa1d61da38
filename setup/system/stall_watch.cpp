#include "system/stall_watch.h"

#include <chrono>
#include <utility>

StallWatch::StallWatch(std::function<std::uint64_t()> idleMs, std::uint64_t limitMs, std::uint64_t checkMs,
                       std::function<void(std::uint64_t)> onStall)
    : idleMs_(std::move(idleMs)), limitMs_(limitMs), checkMs_(checkMs), onStall_(std::move(onStall)) {
  thread_ = std::thread([this] { Watch(); });
}

StallWatch::~StallWatch() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool StallWatch::Check() {
  const std::uint64_t idle = idleMs_();
  if (idle < limitMs_ || fired_.exchange(true)) return false;
  onStall_(idle);
  return true;
}

void StallWatch::Watch() {
  std::unique_lock<std::mutex> guard(lock_);
  while (!stopping_) {
    if (wake_.wait_for(guard, std::chrono::milliseconds(checkMs_), [this] { return stopping_; })) break;
    guard.unlock();
    (void)Check();
    guard.lock();
  }
}
