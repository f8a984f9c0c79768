/*
 * Pauses whole seconds by a monotonic deadline, waiting again after each early wake-up until it
 * passes.
 */
#include "os/delay_seconds.h"

namespace fizzora {

void DelaySeconds(Waiter& waiter, Clock& clock, int count) {
  if (count <= 0) return;
  const int64_t deadline = clock.MonotonicMs() + int64_t{count} * 1000;
  while (clock.MonotonicMs() < deadline) waiter.WaitUntil({}, deadline);
}

}  // namespace fizzora
