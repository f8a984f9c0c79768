#include "sysop/sysop_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "os/run_error.h"
#include "os/terminal_state.h"

namespace fizzora {

namespace {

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

// The device a terminal stands for: /dev/tty and /dev/console name another terminal, which the
// kernel tells on request; everything else is its own device number.
dev_t TerminalDevice(int fd, const struct stat& info) {
#ifdef TIOCGDEV
  unsigned int real = 0;
  if (ioctl(fd, TIOCGDEV, &real) == 0) return makedev(major(real), minor(real));
#else
  (void)fd;
#endif
  return info.st_rdev;
}

// Whether `a` and `b` reach the same thing: one device, or one socket, pipe or file.
bool SameEndpoint(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) {
    return TerminalDevice(a, sa) == TerminalDevice(b, sb);
  }
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A description of the door's own of the terminal device `path`: never the controlling
// terminal, never blocking, not inherited by programs the door starts. RunError when it is not
// a terminal.
int OpenOwnDescription(const std::string& path, int location) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) ThrowErrno(errno, location, path);
  if (!isatty(fd)) {
    int err = errno;
    close(fd);
    throw RunError(err == ENOTTY ? kDeviceIoError : RunErrorFromErrno(err), location,
                   path + " is not a terminal");
  }
  return fd;
}

// A description of the door's own of the terminal `fd` refers to.
int OwnDescriptionOf(int fd, int location) {
  if (!isatty(fd)) {
    int err = errno;
    throw RunError(err == ENOTTY ? kDeviceIoError : RunErrorFromErrno(err), location,
                   "descriptor " + std::to_string(fd) + " is not a terminal");
  }
  const char* name = ttyname(fd);
  if (name == nullptr) ThrowErrno(errno, location, "descriptor " + std::to_string(fd));
  const std::string path = name;
  int own = OpenOwnDescription(path, location);
  if (!SameEndpoint(own, fd)) {
    close(own);
    throw RunError(kDeviceIoError, location,
                   path + " is not the terminal of descriptor " + std::to_string(fd));
  }
  return own;
}

// One door per terminal: the lock goes with the door's own description and so with the door.
bool TakeForThisDoor(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

}  // namespace

int TerminalKeyboard::PollFd() const { return fd_ >= 0 && MayTouchTerminal(fd_) ? fd_ : -1; }

void TerminalKeyboard::ReadAvailable() {
  if (fd_ < 0 || !MayTouchTerminal(fd_)) return;
  char buffer[256];
  // Bounded: a terminal that keeps sending cannot hold the door here.
  for (int reads = 0; reads < 16; ++reads) {
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    if ((p.revents & POLLIN) == 0) {
      // Hung up or broken, with nothing left to read.
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) fd_ = -1;
      return;
    }
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)), NowMs());
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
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
        // A signal ends the pause early; the key is then decided on what has arrived.
        if (poll(&p, 1, static_cast<int>(wait)) < 0 && errno == EINTR) {
          decoder_.Flush(decoder_.WaitDeadlineMs());
          break;
        }
      }
      ReadAvailable();
      decoder_.Flush(NowMs());
    }
  }
  decoder_.Flush(NowMs());
  return decoder_.TakeKey();
}

std::unique_ptr<SysopTerminal> SysopTerminal::Adopt(int fd, int location) {
  return std::unique_ptr<SysopTerminal>(
      new SysopTerminal(OwnDescriptionOf(fd, location), location));
}

std::unique_ptr<SysopTerminal> SysopTerminal::OpenDevice(const std::string& path, int location) {
  return std::unique_ptr<SysopTerminal>(
      new SysopTerminal(OpenOwnDescription(path, location), location));
}

SysopTerminal::SysopTerminal(int fd, int location, Use use)
    : fd_(fd), use_(use), keyboard_(use == Use::kScreenOnly ? -1 : fd) {
  if (tcgetattr(fd_, &original_) != 0) {
    int err = errno;
    close(fd_);
    throw RunError(err == ENOTTY ? kDeviceIoError : RunErrorFromErrno(err), location,
                   "descriptor " + std::to_string(fd) + " is not a terminal");
  }
  MakeRaw();
}

SysopTerminal::~SysopTerminal() {
  Restore();
  // Even when the terminal could not be put back (the door is in the background now), the
  // descriptor is about to close: nothing may restore through its number afterwards.
  ForgetTerminal(slot_);
  close(fd_);
}

void SysopTerminal::MakeRaw() {
  // A screen-only terminal keeps its settings: nothing of it is the door's but the output.
  if (raw_ || use_ == Use::kScreenOnly) return;
  // The sysop's shell may have left the description blocking; it is the door's own.
  int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  if (!MayTouchTerminal(fd_)) return;
  if (slot_ < 0) slot_ = RememberDescriptor(fd_, &original_, -1);
  termios raw = original_;
  MakeRawSettings(raw);
  tcsetattr(fd_, TCSANOW, &raw);
  raw_ = true;
}

void SysopTerminal::Restore() {
  // A door sent to the background cannot put the settings back now; a later Restore (the
  // destructor, exit) tries again.
  if (raw_ && MayTouchTerminal(fd_)) {
    tcsetattr(fd_, TCSANOW, &original_);
    raw_ = false;
  }
  if (raw_) return;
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

void SysopTerminal::DropTypedKeys() {
  if (MayTouchTerminal(fd_)) tcflush(fd_, TCIFLUSH);
}

bool SysopTerminal::ReadyForOutput() const {
  if (broken_ || !MayTouchTerminal(fd_)) return false;
  pollfd p{fd_, POLLOUT, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLOUT) != 0;
}

bool SysopTerminal::Write(std::string_view bytes) {
  if (broken_ || !MayTouchTerminal(fd_)) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Full: the rest is dropped; the picture is worth less than the caller's time.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    broken_ = true;
    return false;
  }
  return true;
}

bool IsCallersLine(int fd, const CallerWhereabouts& caller) {
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) return true;
  std::vector<int> callers = caller.lineFds;
  if (caller.handedOverOnStandardIo) {
    callers.push_back(STDIN_FILENO);
    callers.push_back(STDOUT_FILENO);
  }
  for (int callerFd : callers) {
    if (callerFd == fd || SameEndpoint(fd, callerFd)) return true;
  }
  return false;
}

std::unique_ptr<SysopTerminal> OpenSysopTerminal(const CallerWhereabouts& caller, int location) {
  const char* device = getenv(kConsoleVariable);
  if (device != nullptr && *device != '\0') {
    int fd = OpenOwnDescription(device, location);
    const char* refusal = nullptr;
    if (IsCallersLine(fd, caller)) {
      refusal = " is the caller's line";
    } else if (!MayTouchTerminal(fd)) {
      refusal = " is the terminal of a background job";
    } else if (!TakeForThisDoor(fd)) {
      refusal = " is already the sysop's terminal of another door";
    }
    if (refusal != nullptr) {
      close(fd);
      throw RunError(kDeviceIoError, location, device + std::string(refusal));
    }
    return std::unique_ptr<SysopTerminal>(new SysopTerminal(fd, location));
  }
  if (caller.handedOverOnStandardIo || !isatty(STDIN_FILENO) ||
      IsCallersLine(STDIN_FILENO, caller)) {
    return nullptr;
  }
  // The door's controlling terminal, with the door in the foreground: a terminal the door has no
  // claim to, or one it would be stopped for touching, is none.
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground < 0 || foreground != getpgrp()) return nullptr;
  int fd = -1;
  try {
    fd = OwnDescriptionOf(STDIN_FILENO, location);
  } catch (const RunError&) {
    return nullptr;
  }
  if (!TakeForThisDoor(fd)) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<SysopTerminal>(new SysopTerminal(fd, location));
}

std::unique_ptr<SysopTerminal> OpenConsoleScreen(int location) {
  const char* device = getenv(kConsoleVariable);
  if (device == nullptr || *device == '\0') return nullptr;
  // What goes wrong is told once the line is known, when the console is opened for good.
  try {
    int fd = OpenOwnDescription(device, location);
    if (!MayTouchTerminal(fd) || !TakeForThisDoor(fd)) {
      close(fd);
      return nullptr;
    }
    return std::unique_ptr<SysopTerminal>(
        new SysopTerminal(fd, location, SysopTerminal::Use::kScreenOnly));
  } catch (const RunError&) {
    return nullptr;
  }
}

}  // namespace fizzora
