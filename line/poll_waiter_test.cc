#include "line/poll_waiter.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "line/line_test_support.h"

namespace fizzora {
namespace {

// Deadlines far enough away that returning before them can only mean the descriptor woke the
// waiter.
constexpr int64_t kFarMs = 60 * 1000;

class PollWaiterTest : public ::testing::Test {
 protected:
  SystemClock clock_;
  PollWaiter waiter_{clock_};
};

TEST_F(PollWaiterTest, ReturnsWhenAWatchedDescriptorHasNews) {
  const struct {
    const char* what;
    bool write;   // a byte is waiting
    bool hangUp;  // the writing side has gone
  } cases[] = {
      {"byte waiting", true, false},
      {"peer hung up", false, true},
  };
  for (const auto& c : cases) {
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    Fd readEnd(p[0]), writeEnd(p[1]);
    if (c.write) {
      ASSERT_TRUE(WriteAll(writeEnd.Get(), "k"));
    }
    if (c.hangUp) writeEnd.Reset();
    const int64_t deadline = clock_.MonotonicMs() + kFarMs;
    waiter_.WaitUntil({-1, readEnd.Get(), -1}, deadline);
    EXPECT_LT(clock_.MonotonicMs(), deadline) << c.what;
  }
}

TEST_F(PollWaiterTest, PassedDeadlineReturnsAtOnce) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  Fd readEnd(p[0]), writeEnd(p[1]);
  const int64_t start = clock_.MonotonicMs();
  waiter_.WaitUntil({readEnd.Get()}, start - 5);
  waiter_.WaitUntil({readEnd.Get()}, start);
  EXPECT_LT(clock_.MonotonicMs() - start, kFarMs);
}

// Nothing to report: the wait lasts until the deadline and not less, even when the list holds a
// descriptor number that is not open (which poll() reports at once, every time).
TEST_F(PollWaiterTest, WaitsForTheDeadlineWhenNothingHappens) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  Fd readEnd(p[0]), writeEnd(p[1]);
  const std::vector<std::vector<int>> lists = {
      {},
      {readEnd.Get()},
      {UnusedDescriptorNumber(), -1, readEnd.Get()},
  };
  for (const auto& fds : lists) {
    const int64_t deadline = clock_.MonotonicMs() + 30;
    waiter_.WaitUntil(fds, deadline);
    EXPECT_GE(clock_.MonotonicMs(), deadline) << ::testing::PrintToString(fds);
  }
}

// What the last wait saw on each descriptor: only a watched one that stayed silent is "quiet";
// one with news, one not watched, and any before a wait has polled are not known to be.
TEST_F(PollWaiterTest, SawQuietOnlyForAWatchedSilentDescriptor) {
  int a[2], b[2];
  ASSERT_EQ(pipe2(a, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(b, O_CLOEXEC), 0);
  Fd quietRead(a[0]), quietWrite(a[1]), busyRead(b[0]), busyWrite(b[1]);
  EXPECT_FALSE(waiter_.SawQuiet(quietRead.Get())) << "before any wait";
  ASSERT_TRUE(WriteAll(busyWrite.Get(), "k"));
  waiter_.WaitUntil({quietRead.Get(), busyRead.Get()}, clock_.MonotonicMs() + kFarMs);
  EXPECT_TRUE(waiter_.SawQuiet(quietRead.Get()));
  EXPECT_FALSE(waiter_.SawQuiet(busyRead.Get())) << "it ended the wait";
  EXPECT_FALSE(waiter_.SawQuiet(quietWrite.Get())) << "not watched";
  EXPECT_FALSE(waiter_.SawQuiet(-1));
  // A wait whose deadline has passed polls nothing and so knows nothing.
  waiter_.WaitUntil({quietRead.Get()}, clock_.MonotonicMs() - 1);
  EXPECT_FALSE(waiter_.SawQuiet(quietRead.Get()));
}

}  // namespace
}  // namespace fizzora
