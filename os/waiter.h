// Waiting without spinning. The input loop, a full line and DelaySeconds all wait here: until one
// of the watched descriptors is readable, or the deadline on the monotonic clock passes, whichever
// comes first. Tests give the door a waiter that moves a FakeClock instead of sleeping.
#ifndef FIZZORA_OS_WAITER_H_
#define FIZZORA_OS_WAITER_H_

#include <cstdint>
#include <vector>

#include "os/clock.h"

namespace fizzora {

class Waiter {
 public:
  virtual ~Waiter() = default;
  // Returns when a descriptor in `fds` (entries of -1 are ignored) is readable or has hung up,
  // when a signal arrives, or at `deadlineMs` on the clock's MonotonicMs(), whichever is first.
  virtual void WaitUntil(const std::vector<int>& fds, int64_t deadlineMs) = 0;
  // True only when the last wait watched `fd` and found nothing on it when it ended. A waiter
  // that cannot tell says false, and the caller looks for itself.
  virtual bool SawQuiet(int fd) const {
    (void)fd;
    return false;
  }
};

// The waiter of tests: nothing ever arrives, and the FakeClock jumps straight to the deadline.
class FakeClockWaiter : public Waiter {
 public:
  explicit FakeClockWaiter(FakeClock& clock) : clock_(clock) {}
  void WaitUntil(const std::vector<int>&, int64_t deadlineMs) override {
    ++waits_;
    const int64_t now = clock_.MonotonicMs();
    if (deadlineMs > now) clock_.AdvanceMs(deadlineMs - now);
  }
  int Waits() const { return waits_; }

 private:
  FakeClock& clock_;
  int waits_ = 0;
};

}  // namespace fizzora

#endif  // FIZZORA_OS_WAITER_H_
