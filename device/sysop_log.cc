#include "device/sysop_log.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace fizzora {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  // Two opens of one terminal are separate inodes only on a different mount of /dev; the device
  // number is what makes them the same line.
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool MayBeCallersDescriptor(int fd, const std::vector<int>& callerFds) {
  struct stat own {};
  if (fd < 0 || fstat(fd, &own) != 0) return true;
  for (int caller : callerFds) {
    struct stat other {};
    if (caller < 0 || fstat(caller, &other) != 0) continue;
    if (caller == fd || SameFile(own, other)) return true;
  }
  return false;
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
