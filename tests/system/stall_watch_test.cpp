// The watch over a run nobody watches: it ends the run once, when no progress was made for its
// limit, and never when the run moves on; stopping it ends its thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "system/stall_watch.h"

namespace {

TEST(StallWatch, FiresOnceWhenNothingMovesForItsLimit) {
  std::atomic<std::uint64_t> idle{0};
  std::vector<std::uint64_t> fired;
  // A watch that looks only when told: its own thread looks once an hour.
  StallWatch watch([&] { return idle.load(); }, 1000, 3600 * 1000, [&](std::uint64_t ms) { fired.push_back(ms); });
  const struct {
    std::uint64_t idle;
    bool fires;
  } looks[] = {{0, false}, {999, false}, {1000, true}, {5000, false}, {0, false}, {2000, false}};
  for (const auto& look : looks) {
    idle = look.idle;
    EXPECT_EQ(watch.Check(), look.fires) << look.idle;
  }
  EXPECT_EQ(fired, std::vector<std::uint64_t>{1000}) << "once, with the time that passed";
}

TEST(StallWatch, ItsThreadLooksAndStopsWithIt) {
  std::atomic<int> fired{0};
  std::atomic<int> looked{0};
  {
    StallWatch watch([&] { return ++looked >= 3 ? std::uint64_t{60000} : std::uint64_t{0}; }, 60000, 1,
                     [&](std::uint64_t) { ++fired; });
    while (fired.load() == 0) {
    }
  }
  EXPECT_EQ(fired.load(), 1);
  EXPECT_GE(looked.load(), 3);
}

}  // namespace
