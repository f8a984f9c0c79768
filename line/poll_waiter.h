// The real Waiter: one poll() over the watched descriptors and the hang-up wake pipe, bounded by
// the deadline. An idle door spends its time asleep in here, and a caller's byte ends the sleep
// the moment it arrives.
#ifndef FIZZORA_LINE_POLL_WAITER_H_
#define FIZZORA_LINE_POLL_WAITER_H_

#include <poll.h>

#include <vector>

#include "os/clock.h"
#include "os/waiter.h"

namespace fizzora {

class PollWaiter : public Waiter {
 public:
  // REQUIRES: `clock` outlives the waiter and is the clock the deadlines are taken from.
  explicit PollWaiter(Clock& clock) : clock_(clock) {}

  // A descriptor that is not open (POLLNVAL) is left out rather than ending the wait, so a stale
  // number cannot turn the input loop into a spin.
  void WaitUntil(const std::vector<int>& fds, int64_t deadlineMs) override;
  bool SawQuiet(int fd) const override;

 private:
  Clock& clock_;
  std::vector<pollfd> watched_;  // kept between waits: a wait allocates nothing
  bool polled_ = false;          // watched_ holds the answer of the last wait's poll()
};

}  // namespace fizzora

#endif  // FIZZORA_LINE_POLL_WAITER_H_
