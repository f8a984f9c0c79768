// Waiting without spinning. The input loop, a full line and DelaySeconds all wait here: until one
// of the watched descriptors is readable, or the deadline on the monotonic clock passes, whichever
// comes first. Tests give the door a waiter that moves a FakeClock instead of sleeping.
#ifndef FIZZORA_DEVICE_WAITER_H_
#define FIZZORA_DEVICE_WAITER_H_

#include <cstdint>
#include <vector>

namespace fizzora {

class Waiter {
 public:
  virtual ~Waiter() = default;
  // Returns when a descriptor in `fds` (entries of -1 are ignored) is readable or has hung up,
  // when a signal arrives, or at `deadlineMs` on the clock's MonotonicMs(), whichever is first.
  virtual void WaitUntil(const std::vector<int>& fds, int64_t deadlineMs) = 0;
};

}  // namespace fizzora

#endif  // FIZZORA_DEVICE_WAITER_H_
