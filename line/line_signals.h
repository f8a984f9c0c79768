// The signals by which a BBS tells a door its caller is gone. On hang-up the BBS sends SIGHUP (and
// SIGTERM a little later before it gives up on the door); both count as loss of carrier. The
// handlers only record the signal: the door serves the loss between two steps of whatever runs,
// never from inside a handler.
//
// A write to a peer that has gone must fail with EPIPE rather than end the program, so SIGPIPE is
// ignored.
#ifndef FIZZORA_LINE_LINE_SIGNALS_H_
#define FIZZORA_LINE_LINE_SIGNALS_H_

namespace fizzora {

// Installs the SIGHUP and SIGTERM handlers and ignores SIGPIPE. main calls it once, before the
// line is opened; calling it again does nothing.
void InstallLineSignalHandlers();

// The first of SIGHUP/SIGTERM that arrived since the handlers were installed, or 0. It stays set:
// the caller does not come back, and a line reopened afterwards must see the loss too.
int LineHangupSignal();

// Read end of a pipe the handlers write a byte to, or -1 before InstallLineSignalHandlers().
// Waiting code polls it beside its own descriptors, so a signal that arrives just before poll()
// still ends the wait at once instead of at the deadline.
int LineSignalWakeFd();

// Empties the wake pipe once its byte has done its job, so later waits do not return at once.
void DrainLineSignalWake();

}  // namespace fizzora

#endif  // FIZZORA_LINE_LINE_SIGNALS_H_
