#include "device/sysop_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "device/run_error.h"

namespace fizzora {

namespace {

// The registry is a fixed table so that a signal handler can walk it without locks or
// allocation. A slot is filled before it is marked in use and marked free before it is reused.
struct Remembered {
  std::atomic<bool> inUse{false};
  int fd = -1;
  termios settings{};
  int fileFlags = 0;
};

constexpr int kSlots = 8;
Remembered slots[kSlots];
std::atomic<bool> claimed[kSlots];
std::atomic<bool> atExitArmed{false};

void RestoreAtExit() { RestoreTerminalsFromSignal(); }

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void MakeRawSettings(termios& t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

}  // namespace

int RememberTerminal(int fd, const termios& settings, int fileFlags) {
  if (!atExitArmed.exchange(true)) atexit(RestoreAtExit);
  for (int i = 0; i < kSlots; ++i) {
    if (claimed[i].exchange(true)) continue;
    slots[i].fd = fd;
    slots[i].settings = settings;
    slots[i].fileFlags = fileFlags;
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
    tcsetattr(r.fd, TCSANOW, &r.settings);
    fcntl(r.fd, F_SETFL, r.fileFlags);
  }
  errno = savedErrno;
}

void TerminalKeyboard::ReadAvailable() {
  char buffer[256];
  for (;;) {
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)), NowMs());
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // End of file or an error: the terminal has hung up.
    fd_ = -1;
    return;
  }
}

std::string TerminalKeyboard::ReadKey() {
  if (!decoder_.HasKey() && fd_ >= 0) {
    ReadAvailable();
    while (!decoder_.HasKey() && decoder_.Waiting() && fd_ >= 0) {
      int64_t wait = decoder_.WaitDeadlineMs() - NowMs();
      if (wait > 0) {
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, static_cast<int>(wait));
      }
      ReadAvailable();
      decoder_.Flush(NowMs());
    }
  }
  decoder_.Flush(NowMs());
  return decoder_.TakeKey();
}

std::unique_ptr<SysopTerminal> SysopTerminal::Adopt(int fd, int location) {
  return std::unique_ptr<SysopTerminal>(new SysopTerminal(fd, false, location));
}

std::unique_ptr<SysopTerminal> SysopTerminal::OpenDevice(const std::string& path, int location) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(errno, location, path);
  try {
    return std::unique_ptr<SysopTerminal>(new SysopTerminal(fd, true, location));
  } catch (...) {
    close(fd);
    throw;
  }
}

SysopTerminal::SysopTerminal(int fd, bool owned, int location)
    : fd_(fd), owned_(owned), keyboard_(fd) {
  if (tcgetattr(fd_, &original_) != 0) {
    int err = errno;
    throw RunError(err == ENOTTY ? kDeviceIoError : RunErrorFromErrno(err), location,
                   "descriptor " + std::to_string(fd) + " is not a terminal");
  }
  originalFlags_ = fcntl(fd_, F_GETFL);
  if (originalFlags_ < 0) ThrowErrno(errno, location, "terminal");
  MakeRaw();
}

SysopTerminal::~SysopTerminal() {
  Restore();
  if (owned_) close(fd_);
}

void SysopTerminal::MakeRaw() {
  if (raw_) return;
  if (slot_ < 0) slot_ = RememberTerminal(fd_, original_, originalFlags_);
  termios raw = original_;
  MakeRawSettings(raw);
  tcsetattr(fd_, TCSANOW, &raw);
  fcntl(fd_, F_SETFL, originalFlags_ | O_NONBLOCK);
  raw_ = true;
}

void SysopTerminal::Restore() {
  if (raw_) {
    tcsetattr(fd_, TCSANOW, &original_);
    fcntl(fd_, F_SETFL, originalFlags_);
    raw_ = false;
  }
  ForgetTerminal(slot_);
  slot_ = -1;
}

void SysopTerminal::RunWithTerminalRestored(const std::function<void()>& fn) {
  Restore();
  struct RawAgain {
    SysopTerminal* terminal;
    ~RawAgain() { terminal->MakeRaw(); }
  } rawAgain{this};
  fn();
}

bool SysopTerminal::Write(std::string_view bytes) {
  if (broken_) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      int ready = poll(&p, 1, kWriteStallMs);
      if ((ready > 0 && (p.revents & POLLOUT)) || (ready < 0 && errno == EINTR)) continue;
      if (ready == 0) return false;  // stalled: this text is dropped, later ones may go through
    }
    broken_ = true;
    return false;
  }
  return true;
}

std::unique_ptr<SysopTerminal> OpenSysopTerminal(CallerLine callerLine, int location) {
  const char* device = getenv(kConsoleVariable);
  if (device != nullptr && *device != '\0') return SysopTerminal::OpenDevice(device, location);
  if (callerLine == CallerLine::kElsewhere && isatty(STDIN_FILENO)) {
    return SysopTerminal::Adopt(STDIN_FILENO, location);
  }
  return nullptr;
}

}  // namespace fizzora
