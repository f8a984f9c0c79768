// Where the door tells the sysop, in words, why it stopped. The error log KESTRX.ERR keeps its
// terse numbered line; beside it goes one readable line that names the file and the reason, to
// the places a sysop looks: the system log (ident "fizzora") and standard error, but standard
// error only when it cannot be the caller's line. A BBS may hand a door its caller's pty or
// socket as standard error too, and a caller must never see the sysop's diagnostics.
#ifndef FIZZORA_SYSOP_SYSOP_LOG_H_
#define FIZZORA_SYSOP_SYSOP_LOG_H_

#include <string>
#include <vector>

namespace fizzora {

// Whether `fd` may reach the caller: it is closed (when in doubt, yes), or it names the same open
// file, pipe, socket or terminal device as one of `callerFds`. Descriptors in `callerFds` that
// are negative or closed are skipped.
bool MayBeCallersDescriptor(int fd, const std::vector<int>& callerFds);

// Writes `line` (no line ending) to the system log, and to standard error unless that may be the
// caller's line (`callerFds` as above).
void LogForSysop(const std::string& line, const std::vector<int>& callerFds);

}  // namespace fizzora

#endif  // FIZZORA_SYSOP_SYSOP_LOG_H_
