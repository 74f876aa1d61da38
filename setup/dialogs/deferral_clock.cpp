#include "dialogs/deferral_clock.h"

#include <ctime>

namespace {

class MachineClock : public DeferralClock {
 public:
  std::int64_t Now() override { return static_cast<std::int64_t>(std::time(nullptr)); }
};

}  // namespace

DeferralClock& SystemClock() {
  static MachineClock clock;
  return clock;
}
