// The clock the update-deferral dialog keeps its deadline on.
#pragma once

#include <cstdint>

// The wall clock in whole seconds since 1970 (UTC), as an interface so that a test can let the
// minutes of a postponed update pass without waiting for them.
class DeferralClock {
 public:
  virtual ~DeferralClock() = default;
  virtual std::int64_t Now() = 0;
};
// The machine's clock: what std::time gives.
DeferralClock& SystemClock();
