#include "os/terminal_state.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace fizzora {

namespace {

// The registry is a fixed table so that a signal handler can walk it without locks or
// allocation. A slot is filled before it is marked in use and marked free before it is reused.
struct Remembered {
  std::atomic<bool> inUse{false};
  int fd = -1;
  bool hasSettings = false;
  termios settings{};
  int fileFlags = -1;
  int unsentLimit = -1;
};

constexpr int kSlots = 8;
Remembered slots[kSlots];
std::atomic<bool> claimed[kSlots];
std::atomic<bool> atExitArmed{false};

void RestoreAtExit() { RestoreTerminalsFromSignal(); }

}  // namespace

int RememberDescriptor(int fd, const termios* settings, int fileFlags, int unsentLimit) {
  if (!atExitArmed.exchange(true)) atexit(RestoreAtExit);
  for (int i = 0; i < kSlots; ++i) {
    if (claimed[i].exchange(true)) continue;
    slots[i].fd = fd;
    slots[i].hasSettings = settings != nullptr;
    if (settings != nullptr) slots[i].settings = *settings;
    slots[i].fileFlags = fileFlags;
    slots[i].unsentLimit = unsentLimit;
    slots[i].inUse.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

void ForgetTerminal(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  slots[slot].inUse.store(false, std::memory_order_release);
  claimed[slot].store(false);
}

void RestoreTerminalsFromSignal() {
  int savedErrno = errno;
  for (Remembered& r : slots) {
    if (!r.inUse.load(std::memory_order_acquire)) continue;
    if (r.hasSettings && MayTouchTerminal(r.fd)) tcsetattr(r.fd, TCSANOW, &r.settings);
    if (r.fileFlags >= 0) fcntl(r.fd, F_SETFL, r.fileFlags);
    if (r.unsentLimit >= 0) {
      setsockopt(r.fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &r.unsentLimit, sizeof r.unsentLimit);
    }
  }
  errno = savedErrno;
}

bool MayTouchTerminal(int fd) {
  int savedErrno = errno;
  pid_t foreground = tcgetpgrp(fd);
  // ENOTTY: a terminal that is not ours to be stopped by.
  bool may = foreground < 0 ? errno == ENOTTY : foreground == getpgrp();
  errno = savedErrno;
  return may;
}

}  // namespace fizzora
