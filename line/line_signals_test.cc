#include "line/line_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>

#include "os/clock.h"
#include "line/descriptor_line.h"
#include "line/line_test_support.h"
#include "line/poll_waiter.h"

namespace fizzora {
namespace {

// Ends a death-test child: 0 when `ok`, else 1 after naming the check that failed.
void Require(bool ok, const char* check) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", check);
    std::_Exit(1);
  }
}

// What the door sees after the BBS signals a hang-up. Run in a child process: the recorded
// signal stays set for the rest of the process, as it must for the real door.
void HangUpBy(int signal) {
  InstallLineSignalHandlers();
  int sv[2];
  Require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0, "socketpair");
  Fd peer(sv[1]);
  auto line = OpenHandleLine(sv[0]);
  Require(!line->CarrierLost(), "carrier before the signal");

  raise(signal);
  Require(LineHangupSignal() == signal, "signal recorded");
  Require(line->TakeCarrierEvent(), "event raised");
  Require(!line->TakeCarrierEvent(), "event raised only once");
  Require(line->CarrierLost(), "carrier stays lost");
  line->Send("after the hang-up");
  char byte;
  Require(recv(peer.Get(), &byte, 1, MSG_DONTWAIT) < 0, "nothing sent after the loss");

  // The caller does not come back when the line is opened again (the idle port refresh).
  auto reopened = OpenHandleLine(sv[0]);
  Require(reopened->CarrierLost(), "a reopened line sees the loss");

  // The signal arrived before this wait began; the wake pipe still ends it at once instead of
  // at the deadline.
  SystemClock clock;
  PollWaiter waiter(clock);
  const int64_t start = clock.MonotonicMs();
  waiter.WaitUntil({sv[0]}, start + 20 * 1000);
  Require(clock.MonotonicMs() - start < 10 * 1000, "wait ended by the signal");
  // Once served, the wake-up is used up: the next wait lasts until its deadline.
  const int64_t deadline = clock.MonotonicMs() + 30;
  waiter.WaitUntil({}, deadline);
  Require(clock.MonotonicMs() >= deadline, "later waits last to their deadline");
  std::_Exit(0);
}

TEST(LineSignalsDeathTest, SighupIsCarrierLoss) {
  EXPECT_EXIT(HangUpBy(SIGHUP), ::testing::ExitedWithCode(0), "");
}

TEST(LineSignalsDeathTest, SigtermIsCarrierLoss) {
  EXPECT_EXIT(HangUpBy(SIGTERM), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace fizzora
