/*
 * Writes the sysop's readable diagnostic lines. LogForSysop sends each line to the system log,
 * then to standard error only when MayBeCallersDescriptor, through IsCallersLine, rules out the
 * caller's line. AppendSysopLogFile appends a timestamped line to a file in the door directory.
 */
#include "sysop/sysop_log.h"

#include "os/files.h"
#include "sysop/sysop_terminal.h"

#include <fcntl.h>

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace fizzora {

bool MayBeCallersDescriptor(int fd, const std::vector<int>& callerFds) {
  // Whose descriptor this is is decided in one place, for the sysop's terminal as for this log.
  CallerWhereabouts caller;
  caller.lineFds = callerFds;
  return IsCallersLine(fd, caller);
}

void LogForSysop(const std::string& line, const std::vector<int>& callerFds) {
  openlog("fizzora", LOG_PID, LOG_USER);
  syslog(LOG_ERR, "%s", line.c_str());
  closelog();
  if (MayBeCallersDescriptor(STDERR_FILENO, callerFds)) return;
  const std::string text = "fizzora: " + line + "\n";
  size_t done = 0;
  // A short write resumes at the unwritten remainder; an error or a zero-byte write ends the
  // attempt silently.
  while (done < text.size()) {
    ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

bool AppendSysopLogFile(const std::string& dir, const std::string& line, const LocalTime& when) {
  // An empty or "." directory gives the bare name; "/bbs" gives "/bbs/fizzora-errors.log".
  const std::string path = (dir.empty() || dir == "." ? std::string() : dir + "/") + kSysopLogFileName;
  const std::string text = DateMmDdYyyy(when) + " " + TimeHhMmSs(when) + " fizzora[" +
                           std::to_string(getpid()) + "]: " + line + "\n";
  const int fd = OpenSharedFile(path, O_WRONLY | O_APPEND);
  if (fd < 0) return false;
  // One write: the lines of several nodes never interleave.
  const bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Reports failure when the write was short or close fails.
  return close(fd) == 0 && whole;
}

}  // namespace fizzora
