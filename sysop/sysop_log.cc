#include "sysop/sysop_log.h"

#include "sysop/sysop_terminal.h"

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
  while (done < text.size()) {
    ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

}  // namespace fizzora
