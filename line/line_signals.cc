#include "line/line_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace fizzora {

namespace {

volatile sig_atomic_t hangupSignal = 0;
// Written by InstallLineSignalHandlers before the handlers exist; read-only afterwards.
int wakeReadFd = -1;
int wakeWriteFd = -1;

extern "C" void OnHangupSignal(int signal) {
  const int savedErrno = errno;
  if (hangupSignal == 0) hangupSignal = signal;
  if (wakeWriteFd >= 0) {
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing is lost when this write fails.
    [[maybe_unused]] ssize_t ignored = write(wakeWriteFd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

void InstallLineSignalHandlers() {
  if (wakeReadFd >= 0) return;
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    wakeReadFd = fds[0];
    wakeWriteFd = fds[1];
  }

  struct sigaction action {};
  action.sa_handler = OnHangupSignal;
  sigemptyset(&action.sa_mask);
  // Restarting keeps blocking file and process calls elsewhere in the door unaffected; poll() is
  // never restarted, so a waiting input loop still wakes up.
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  // A file that outgrows the size limit must fail its write (EFBIG, the error trap) rather than
  // end the door before it can say so.
  sigaction(SIGXFSZ, &ignore, nullptr);
}

int LineHangupSignal() { return hangupSignal; }

int LineSignalWakeFd() { return wakeReadFd; }

void DrainLineSignalWake() {
  if (wakeReadFd < 0) return;
  char buffer[64];
  while (read(wakeReadFd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace fizzora
