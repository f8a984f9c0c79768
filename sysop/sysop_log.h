// Where the door tells the sysop, in words, why it stopped. The error log KESTRX.ERR keeps its
// terse numbered line; beside it goes one readable line that names the file and the reason, to
// the places a sysop looks: the system log (ident "fizzora") and standard error, but standard
// error only when it cannot be the caller's line. A BBS may hand a door its caller's pty or
// socket as standard error too, and a caller must never see the sysop's diagnostics.
#ifndef FIZZORA_SYSOP_SYSOP_LOG_H_
#define FIZZORA_SYSOP_SYSOP_LOG_H_

#include <string>
#include <vector>

#include "os/clock.h"

namespace fizzora {

// The readable lines' own file in the door directory, beside KESTRX.ERR: a machine without a
// system log daemon (no journald, no rsyslog) still keeps them.
inline constexpr const char* kSysopLogFileName = "fizzora-errors.log";

// Whether `fd` may reach the caller: it is closed (when in doubt, yes), or it names the same open
// file, pipe, socket or terminal device as one of `callerFds`. Descriptors in `callerFds` that
// are negative or closed are skipped.
bool MayBeCallersDescriptor(int fd, const std::vector<int>& callerFds);

// Writes `line` (no line ending) to the system log, and to standard error unless that may be the
// caller's line (`callerFds` as above).
void LogForSysop(const std::string& line, const std::vector<int>& callerFds);

// Appends "mm-dd-yyyy hh:mm:ss fizzora[<pid>]: <line>" to kSysopLogFileName in `dir`, created
// with SharedFileMode. Returns false when it cannot be written; the door carries on regardless.
bool AppendSysopLogFile(const std::string& dir, const std::string& line, const LocalTime& when);

}  // namespace fizzora

#endif  // FIZZORA_SYSOP_SYSOP_LOG_H_
