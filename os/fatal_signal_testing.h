// For tests of what survives a crash: a child process that dies of SIGSEGV hands back the
// terminals and descriptors the door changed, as main's handler does, then dies of the signal.
#ifndef FIZZORA_OS_FATAL_SIGNAL_TESTING_H_
#define FIZZORA_OS_FATAL_SIGNAL_TESTING_H_

#include <signal.h>

#include "os/terminal_state.h"

namespace fizzora {

inline void RestoreTerminalsOnSegv() {
  struct sigaction action {};
  action.sa_handler = [](int sig) {
    RestoreTerminalsFromSignal();
    signal(sig, SIG_DFL);
    raise(sig);
  };
  sigaction(SIGSEGV, &action, nullptr);
}

}  // namespace fizzora

#endif  // FIZZORA_OS_FATAL_SIGNAL_TESTING_H_
