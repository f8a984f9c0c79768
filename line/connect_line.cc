#include "line/connect_line.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os/clock.h"
#include "line/descriptor_line.h"
#include "os/run_error.h"

namespace fizzora {

namespace {

// Waits for a non-blocking connect to finish; the connection's errno, 0 when it is made.
int FinishConnect(int fd) {
  SystemClock clock;
  const int64_t deadline = clock.MonotonicMs() + kConnectTimeoutMs;
  for (;;) {
    const int64_t left = deadline - clock.MonotonicMs();
    if (left <= 0) return ETIMEDOUT;
    pollfd wait{fd, POLLOUT, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    if (ready == 0) return ETIMEDOUT;
    int err = 0;
    socklen_t length = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) return errno;
    return err;
  }
}

}  // namespace

std::unique_ptr<Line> OpenConnectLine(int port) {
  const std::string where = "127.0.0.1:" + std::to_string(port);
  if (port < 1 || port > 65535) {
    throw RunError(kBadFileNumber, kLineErrorLocation, where + ": not a TCP port");
  }
  // Close-on-exec: the sysop's shell must not hold the caller's connection open.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) ThrowErrno(errno, kLineErrorLocation, where);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int err = 0;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    err = errno == EINPROGRESS || errno == EINTR ? FinishConnect(fd) : errno;
  }
  if (err != 0) {
    close(fd);
    ThrowErrno(err, kLineErrorLocation, where);
  }
  // A key's echo goes out at once rather than waiting for the previous write's acknowledgement.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return OpenPlainSocketLine(fd);
}

}  // namespace fizzora
