// The bound on a run nobody watches. Every wait of the installation on an outside program or a person
// has an end of its own, but a run can still be held without one: a read that an opportunistic lock
// of another program holds up, a call into a program that never answers. A run that has made no
// progress (written no line of its record, and not been waiting for a person's answer) for
// kStallLimitMs is ended by its watch, so that the tool that started it gets an answer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Longer than the longest wait with nothing to say: an outside program is waited for 10 minutes at
// most, and so is an unanswered box in an unattended run.
inline constexpr std::uint64_t kStallLimitMs = 30ull * 60 * 1000;

class StallWatch {
 public:
  // idleMs says how long the run has made no progress; onStall is called once, on the watch's
  // thread, with that time, when it reaches limitMs. The watch looks every checkMs.
  StallWatch(std::function<std::uint64_t()> idleMs, std::uint64_t limitMs, std::uint64_t checkMs,
             std::function<void(std::uint64_t)> onStall);
  // Stops the watch; onStall is not called after.
  ~StallWatch();
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  // One look, as the watch's thread takes it: true when it called onStall now.
  bool Check();

 private:
  void Watch();

  std::function<std::uint64_t()> idleMs_;
  std::uint64_t limitMs_;
  std::uint64_t checkMs_;
  std::function<void(std::uint64_t)> onStall_;
  std::atomic<bool> fired_{false};
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};
