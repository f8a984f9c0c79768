// Real descriptors for the line tests: owned descriptors, pseudo-terminals, and reading with a
// generous bound so that a broken line fails the test instead of hanging it.
#ifndef FIZZORA_LINE_LINE_TEST_SUPPORT_H_
#define FIZZORA_LINE_LINE_TEST_SUPPORT_H_

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>

#include "line/line.h"

namespace fizzora {

// How long a test waits for bytes that should already be on their way.
inline constexpr int kTestPatienceMs = 5000;

// An owned descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { Reset(); }
  int Get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A descriptor number that is not open (it was open a moment ago, so it is a plausible one).
inline int UnusedDescriptorNumber() {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(fd);
  return fd;
}

// A pseudo-terminal: the master stands for the caller's modem, the slave for the door's device.
struct Pty {
  Fd master;
  std::string slavePath;
};

inline Pty OpenPty() {
  Pty pty;
  pty.master = Fd(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  char name[128] = {};
  if (pty.master.Get() < 0 || grantpt(pty.master.Get()) != 0 || unlockpt(pty.master.Get()) != 0 ||
      ptsname_r(pty.master.Get(), name, sizeof name) != 0) {
    return Pty{};
  }
  pty.slavePath = name;
  return pty;
}

inline Fd OpenSlave(const Pty& pty) {
  return Fd(open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
}

// A loopback TCP listener on a port of the kernel's choosing, standing in for a door server.
struct LoopbackListener {
  Fd fd;
  int port = -1;  // -1 when it could not be set up
};

inline LoopbackListener ListenOnLoopback() {
  LoopbackListener listener;
  listener.fd = Fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (listener.fd.Get() >= 0 &&
      bind(listener.fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      listen(listener.fd.Get(), 4) == 0 &&
      getsockname(listener.fd.Get(), reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    listener.port = ntohs(addr.sin_port);
  }
  return listener;
}

// The next connection to `listener`, waiting at most kTestPatienceMs.
inline Fd AcceptOne(const LoopbackListener& listener) {
  pollfd p{listener.fd.Get(), POLLIN, 0};
  if (poll(&p, 1, kTestPatienceMs) <= 0) return Fd();
  return Fd(accept4(listener.fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
}

// Writes all of `bytes` to a blocking descriptor.
inline bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads up to `count` bytes from `fd`, waiting at most kTestPatienceMs for each piece.
inline std::string ReadFromPeer(int fd, size_t count) {
  std::string got;
  char buffer[4096];
  while (got.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kTestPatienceMs) <= 0) break;
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// Takes `count` bytes through Line::ReadChar, waiting on its PollFd while none is there. A byte 0
// counts as none, as it does for the door; like the door, it waits only when the line holds
// nothing more.
inline std::string ReadFromLine(Line& line, size_t count) {
  std::string got;
  while (got.size() < count) {
    if (const uint8_t c = line.ReadChar(); c != 0) {
      got.push_back(static_cast<char>(c));
      continue;
    }
    if (line.InputWaiting()) continue;
    if (line.CarrierLost()) break;
    pollfd p{line.PollFd(), POLLIN, 0};
    if (poll(&p, 1, kTestPatienceMs) <= 0) break;
  }
  return got;
}

}  // namespace fizzora

#endif  // FIZZORA_LINE_LINE_TEST_SUPPORT_H_
