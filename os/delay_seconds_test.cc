#include "os/delay_seconds.h"

#include <gtest/gtest.h>

namespace fizzora {
namespace {

TEST(DelaySecondsTest, WaitsWholeSecondsOnTheMonotonicClock) {
  const struct {
    int count;
    int64_t elapsedMs;
    int waits;
  } cases[] = {
      {0, 0, 0}, {-3, 0, 0}, {1, 1000, 1}, {3, 3000, 1}, {5, 5000, 1},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    FakeClockWaiter waiter(clock);
    DelaySeconds(waiter, clock, c.count);
    EXPECT_EQ(clock.MonotonicMs(), c.elapsedMs) << "count " << c.count;
    EXPECT_EQ(waiter.Waits(), c.waits) << "count " << c.count;
  }
}

// A wait cut short (a signal, a byte from the caller) does not shorten the pause.
TEST(DelaySecondsTest, EarlyWakeUpsDoNotShortenThePause) {
  class ChoppyWaiter : public Waiter {
   public:
    explicit ChoppyWaiter(FakeClock& clock) : clock_(clock) {}
    void WaitUntil(const std::vector<int>&, int64_t) override { clock_.AdvanceMs(700); }

   private:
    FakeClock& clock_;
  };
  FakeClock clock;
  ChoppyWaiter waiter(clock);
  DelaySeconds(waiter, clock, 3);
  EXPECT_EQ(clock.MonotonicMs(), 3500);  // the first wake-up at or past 3000 ms
}

}  // namespace
}  // namespace fizzora
