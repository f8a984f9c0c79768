/*
 * Tests the clock on a FakeClock: that the steady time of day ignores wall steps and wraps at
 * midnight, that steady seconds tick from the monotonic start reading, and that wall steps carry
 * across days, month ends and years.
 */
#include "os/clock.h"

#include <gtest/gtest.h>

namespace fizzora {
namespace {

TEST(ClockTest, TheSteadyTimeOfDayIgnoresStepsOfTheWallClock) {
  struct Case {
    const char* what;
    int64_t step;
  };
  const Case cases[] = {
      {"30 s back", -30}, {"summer time ends", -3600}, {"summer time starts", 3600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClock clock({1995, 6, 15, 12, 0, 0});
    EXPECT_EQ(clock.SteadySecondsOfDay(), 12 * 3600);
    clock.AdvanceMs(1500);
    clock.StepWall(c.step);
    clock.AdvanceMs(500);
    // After 1500 ms the wall shows 12:00:01 with 500 ms pending. It is then stepped, and the last
    // 500 ms completes a second, giving 12:00:02 plus the step.
    EXPECT_EQ(SecondsSinceMidnight(clock.Now()), 12 * 3600 + 2 + c.step);
    // The steady reading sees only the 2000 monotonic ms since its start, so the step leaves it at
    // 12:00:02.
    EXPECT_EQ(clock.SteadySecondsOfDay(), 12 * 3600 + 2);
  }
}

TEST(ClockTest, TheSteadyTimeOfDayWrapsAtMidnight) {
  FakeClock clock({1995, 12, 31, 23, 59, 58});
  EXPECT_EQ(clock.SteadyMinuteOfDay(), 1439);
  clock.AdvanceSeconds(3);
  // Started at 86398, three seconds on gives 86401, which wraps to 1.
  EXPECT_EQ(clock.SteadySecondsOfDay(), 1);
  EXPECT_EQ(clock.SteadyMinuteOfDay(), 0);
  // Set starts over: the next reading takes the wall clock afresh.
  clock.Set({1996, 1, 1, 8, 0, 0});
  EXPECT_EQ(clock.SteadySecondsOfDay(), 8 * 3600);
}

TEST(ClockTest, SteadySecondsStartOnTheMonotonicCount) {
  FakeClock clock({1995, 6, 15, 12, 0, 0});
  clock.AdvanceMs(250);
  EXPECT_EQ(clock.SteadySecondsOfDay(), 12 * 3600);  // started here, 250 ms in
  clock.AdvanceMs(1900);
  EXPECT_EQ(clock.SteadySecondStartMs(1), 250 + 2000);
  EXPECT_EQ(clock.SteadySecondStartMs(30), 250 + 31000);
}

TEST(ClockTest, WallStepsCrossDaysBothWays) {
  struct Case {
    LocalTime from;
    int64_t step;
    LocalTime to;
  };
  const Case cases[] = {
      {{1996, 1, 1, 0, 0, 10}, -30, {1995, 12, 31, 23, 59, 40}},
      {{1996, 3, 1, 0, 30, 0}, -3600, {1996, 2, 29, 23, 30, 0}},
      {{1995, 12, 31, 23, 30, 0}, 3600, {1996, 1, 1, 0, 30, 0}},
  };
  for (const Case& c : cases) {
    FakeClock clock(c.from);
    clock.StepWall(c.step);
    const LocalTime t = clock.Now();
    EXPECT_EQ(DateMmDdYyyy(t) + " " + TimeHhMmSs(t), DateMmDdYyyy(c.to) + " " + TimeHhMmSs(c.to));
    // StepWall leaves the monotonic count at zero.
    EXPECT_EQ(clock.MonotonicMs(), 0);
  }
}

}  // namespace
}  // namespace fizzora
