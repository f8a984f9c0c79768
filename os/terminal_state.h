// Terminals and descriptors the door changes (raw mode, non-blocking flags, a socket's limit on
// its send queue) are put back exactly
// as they were found on every way out: normal return, exit() and fatal signals.
#ifndef FIZZORA_OS_TERMINAL_STATE_H_
#define FIZZORA_OS_TERMINAL_STATE_H_

#include <termios.h>

namespace fizzora {

// Descriptors whose state must be put back on every way out. RememberDescriptor records what
// `fd` was found as: its terminal settings (`settings`, null for none), its file status flags
// (`fileFlags`, negative to leave them alone) and, for a TCP socket, its limit on bytes queued
// and not yet sent (`unsentLimit`, TCP_NOTSENT_LOWAT; negative to leave it alone), and returns a
// slot, or -1 when all slots are taken; ForgetTerminal drops it again once the descriptor is back
// to normal. The first call arranges for the remembered descriptors to be restored at exit().
int RememberDescriptor(int fd, const termios* settings, int fileFlags, int unsentLimit = -1);
inline int RememberTerminal(int fd, const termios& settings, int fileFlags) {
  return RememberDescriptor(fd, &settings, fileFlags);
}
void ForgetTerminal(int slot);

// Puts every remembered descriptor back; terminal settings only where the door may touch the
// terminal (see MayTouchTerminal). Async-signal-safe (tcgetpgrp, getpgrp, tcsetattr, fcntl and
// setsockopt only): meant for the handlers of fatal signals, before the signal is raised again.
void RestoreTerminalsFromSignal();

// False when `fd` is the door's controlling terminal and the door is not in its foreground
// process group: changing, reading or (with TOSTOP) writing it would stop the door. True for any
// other terminal. Async-signal-safe.
bool MayTouchTerminal(int fd);

}  // namespace fizzora

#endif  // FIZZORA_OS_TERMINAL_STATE_H_
