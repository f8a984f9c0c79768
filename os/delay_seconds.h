// The framework's pauses of a few whole seconds ("Fossil driver not initialized!" stays up for 5,
// a time-out message for 3, ...). Measured on the monotonic clock so a change of the time of day
// neither stretches nor cuts them, and spent in the waiter, so tests with a FakeClock never sleep.
#ifndef FIZZORA_OS_DELAY_SECONDS_H_
#define FIZZORA_OS_DELAY_SECONDS_H_

#include "os/clock.h"
#include "os/waiter.h"

namespace fizzora {

// Waits `count` seconds; 0 or less returns at once. A signal or a waiter that returns early does
// not shorten the pause.
void DelaySeconds(Waiter& waiter, Clock& clock, int count);

}  // namespace fizzora

#endif  // FIZZORA_OS_DELAY_SECONDS_H_
