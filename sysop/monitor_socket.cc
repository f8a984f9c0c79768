#include "sysop/monitor_socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "os/clock.h"
#include "os/run_error.h"
#include "sysop/mirror_filter.h"
#include "sysop/sysop_terminal.h"

namespace fizzora {

namespace {

constexpr char kBusyNotice[] = "Another monitor is watching this node.\r\n";

// Sockets to remove when the program ends without unwinding. A fixed table, so that a signal
// handler can walk it: a slot is filled before it is marked in use.
struct OpenSocket {
  std::atomic<bool> inUse{false};
  char path[sizeof(sockaddr_un::sun_path)] = {};
  dev_t device = 0;
  ino_t inode = 0;
};
constexpr int kOpenSockets = 4;
OpenSocket openSockets[kOpenSockets];
std::atomic<bool> openClaimed[kOpenSockets];
std::atomic<bool> removeAtExitArmed{false};

void RemoveIfStillOurs(const char* path, dev_t device, ino_t inode) {
  struct stat st;
  if (lstat(path, &st) == 0 && st.st_dev == device && st.st_ino == inode) unlink(path);
}

void RemoveAtExit() { RemoveMonitorSocketsFromSignal(); }

int RememberSocket(const std::string& path, dev_t device, ino_t inode) {
  if (!removeAtExitArmed.exchange(true)) atexit(RemoveAtExit);
  for (int i = 0; i < kOpenSockets; ++i) {
    if (openClaimed[i].exchange(true)) continue;
    std::memcpy(openSockets[i].path, path.c_str(), path.size() + 1);
    openSockets[i].device = device;
    openSockets[i].inode = inode;
    openSockets[i].inUse.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

void ForgetSocket(int slot) {
  if (slot < 0) return;
  openSockets[slot].inUse.store(false, std::memory_order_release);
  openClaimed[slot].store(false);
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Connects to the socket at `address` to see whether a door still answers there: 0 when the
// socket is left over (nobody listens), else the errno of the answer (EISCONN for a door that
// took the call, EAGAIN for one too busy to).
int ProbeListener(const sockaddr_un& address) {
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe < 0) return errno;
  int rc = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int err = rc == 0 ? EISCONN : errno;
  close(probe);
  return err == ECONNREFUSED || err == ENOENT ? 0 : err;
}

// Writes all of `bytes` to `fd`, waiting while it is full. False when it is gone.
bool WriteFully(int fd, const char* bytes, size_t size, bool isSocket) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = isSocket ? send(fd, bytes + done, size - done, MSG_NOSIGNAL)
                         : write(fd, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, -1);
    } else {
      return false;
    }
  }
  return true;
}

// A descriptor held in reserve, so that a monitor knocking while the door has run out of
// descriptors can still be taken off the queue and turned away. Left waiting, the connection
// would keep the socket readable and the door's wait would return at once, pass after pass.
int reserveFd = -1;

void KeepReserve() {
  if (reserveFd < 0) reserveFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Takes the oldest pending connection off the queue with the reserve descriptor and closes it.
// False when even that fails.
bool TurnAwayWithReserve(int listenFd) {
  if (reserveFd < 0) return false;
  close(reserveFd);
  reserveFd = -1;
  int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd >= 0) close(fd);
  KeepReserve();
  return fd >= 0;
}

// Only a door of the user running MONITOR, or of root, may be watched.
bool MayWatchUser(uid_t owner, uid_t me) { return owner == me || owner == 0; }

std::string UserName(uid_t uid) {
  std::string name = std::to_string(uid);
  if (const passwd* entry = getpwuid(uid)) name = std::string(entry->pw_name) + " (" + name + ")";
  return name;
}

// How the visit on the node at `address` stands, as the door tells it: "NAME, 12 min on, 48 min
// left". A door that does not answer within a few seconds, or is watched by a monitor already,
// is said to be running and no more. What the door answers is shown as printable text only.
std::string AskNodeStatus(const sockaddr_un& address) {
  const std::string running = "a door is running";
  int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return running;
  ucred peer{};
  socklen_t size = sizeof peer;
  if (connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      !MayWatchUser(peer.uid, geteuid()) ||
      !WriteFully(sock, kMonitorStatusRequest.data(), kMonitorStatusRequest.size(), true)) {
    close(sock);
    return running;
  }
  // The door sends its screen first (it takes the peer as a monitor), then the answer, and
  // hangs up. Read until then, keeping only the tail where the answer is.
  std::string got;
  SystemClock clock;
  const int64_t deadline = clock.MonotonicMs() + 3000;
  for (;;) {
    const int64_t wait = deadline - clock.MonotonicMs();
    pollfd p{sock, POLLIN, 0};
    if (wait <= 0 || poll(&p, 1, static_cast<int>(wait)) <= 0) break;
    char buffer[4096];
    ssize_t n = read(sock, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
    if (got.size() > 2 * sizeof buffer) got.erase(0, got.size() - sizeof buffer);
  }
  close(sock);
  const size_t at = got.rfind(kMonitorStatusMarker);
  if (at == std::string::npos) {
    return got.find(kBusyNotice) != std::string::npos ? running + " (a monitor is watching it)"
                                                        : running;
  }
  std::string status = got.substr(at + kMonitorStatusMarker.size());
  status = status.substr(0, status.find('\n'));
  std::erase_if(status, [](char c) { return c < 0x20 || c > 0x7e; });
  if (status.size() > 120) status.resize(120);
  return status.empty() ? running : status;
}

void RestoreAndDie(int sig) {
  RestoreTerminalsFromSignal();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

std::string MonitorSocketPath(const std::string& dir, int node) {
  std::string name = "fizzora-node" + std::to_string(node) + ".sock";
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool FitsUnixSocketPath(const std::string& path) {
  sockaddr_un address;
  return FillAddress(path, address);
}

std::unique_ptr<MonitorSocket> MonitorSocket::Listen(const std::string& dir, int node,
                                                     int location) {
  std::string path = MonitorSocketPath(dir, node);
  sockaddr_un address;
  if (!FillAddress(path, address)) {
    throw RunError(kBadFileName, location, path + ": too long for a socket");
  }
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      throw RunError(kFileAlreadyExists, location, path + ": exists and is not a socket");
    }
    int answer = ProbeListener(address);
    if (answer == EISCONN || answer == EAGAIN || answer == EINPROGRESS) {
      throw RunError(kFileAlreadyExists, location,
                     path + ": a door is already running on node " + std::to_string(node));
    }
    if (answer != 0) ThrowErrno(answer, location, path);
    if (unlink(path.c_str()) != 0 && errno != ENOENT) ThrowErrno(errno, location, path);
  }

  KeepReserve();
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) ThrowErrno(errno, location, path);
  // The mode of an unbound socket is what bind() gives the file (less the umask), so the file
  // never exists with wider access, not even for a moment.
  if (fchmod(fd, 0600) != 0 ||
      bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    int err = errno == EADDRINUSE ? EEXIST : errno;
    close(fd);
    ThrowErrno(err, location, path);
  }
  // Whatever now stands at the path, a link is not followed to something else's mode.
  if (fchmodat(AT_FDCWD, path.c_str(), 0600, AT_SYMLINK_NOFOLLOW) != 0 ||
      lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || listen(fd, 4) != 0) {
    int err = errno;
    close(fd);
    unlink(path.c_str());
    ThrowErrno(err, location, path);
  }
  return std::unique_ptr<MonitorSocket>(new MonitorSocket(fd, path, st.st_dev, st.st_ino));
}

MonitorSocket::MonitorSocket(int listenFd, std::string path, dev_t device, ino_t inode)
    : listenFd_(listenFd), path_(std::move(path)), device_(device), inode_(inode) {
  slot_ = RememberSocket(path_, device_, inode_);
}

void RemoveMonitorSocketsFromSignal() {
  int savedErrno = errno;
  for (OpenSocket& s : openSockets) {
    if (s.inUse.load(std::memory_order_acquire)) RemoveIfStillOurs(s.path, s.device, s.inode);
  }
  errno = savedErrno;
}

MonitorSocket::~MonitorSocket() {
  Detach();
  close(listenFd_);
  ForgetSocket(slot_);
  // A door started on the same node after this one may have put its own socket there.
  RemoveIfStillOurs(path_.c_str(), device_, inode_);
}

bool MonitorSocket::Accept() {
  // The door asks on every pass of its input loop, and a monitor seldom knocks. Looking costs
  // far less than an accept() that finds no one: that one makes and drops a socket each time.
  pollfd knock{listenFd_, POLLIN, 0};
  if (poll(&knock, 1, 0) <= 0) return false;
  bool attached = false;
  for (;;) {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if ((errno == EMFILE || errno == ENFILE) && TurnAwayWithReserve(listenFd_)) continue;
      break;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    bool allowed = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                   size == sizeof peer && (peer.uid == geteuid() || peer.uid == 0);
    // A door starting on this node knocks to see whether this one still runs and hangs up at
    // once; that is no monitor.
    char peek;
    bool alreadyGone = recv(fd, &peek, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    if (!allowed || alreadyGone) {
      close(fd);
      continue;
    }
    if (clientFd_ >= 0) {
      [[maybe_unused]] ssize_t n =
          send(fd, kBusyNotice, sizeof kBusyNotice - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      close(fd);
      continue;
    }
    clientFd_ = fd;
    backlog_.clear();
    fresh_ = true;
    status_requested_ = false;
    attached = true;
  }
  return attached;
}

std::string MonitorSocket::ReadKeys(size_t maxBytes) {
  Flush();
  std::string keys;
  while (clientFd_ >= 0 && keys.size() < maxBytes) {
    char buffer[512];
    ssize_t n = read(clientFd_, buffer, std::min(sizeof buffer, maxBytes - keys.size()));
    if (n > 0) {
      keys.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      Detach();
    }
  }
  if (fresh_ && !keys.empty()) {
    fresh_ = false;
    if (std::string_view(keys).starts_with(kMonitorStatusRequest)) {
      status_requested_ = true;
      return "";
    }
  }
  return keys;
}

void MonitorSocket::AnswerStatus(std::string_view status) {
  std::string line(kMonitorStatusMarker);
  line.append(status);
  line += '\n';
  Send(line);
  Detach();
}

void MonitorSocket::Send(std::string_view bytes) {
  if (clientFd_ < 0) return;
  backlog_.append(bytes);
  Flush();
}

void MonitorSocket::Flush() {
  size_t done = 0;
  while (clientFd_ >= 0 && done < backlog_.size()) {
    ssize_t n = send(clientFd_, backlog_.data() + done, backlog_.size() - done,
                     MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      Detach();
      return;
    }
  }
  backlog_.erase(0, done);
  if (backlog_.size() > kMaxBacklog) Detach();
}

void MonitorSocket::Detach() {
  if (clientFd_ >= 0) close(clientFd_);
  clientFd_ = -1;
  backlog_.clear();
  fresh_ = false;
  status_requested_ = false;
}

MonitorKeyboard::MonitorKeyboard(MonitorSocket& monitor, Clock* clock)
    : monitor_(monitor), clock_(clock != nullptr ? *clock : system_clock_) {}

std::string MonitorKeyboard::ReadKey() {
  return ReadKeyBy(clock_.MonotonicMs() + KeyDecoder::kLoneEscapeMs);
}

std::string MonitorKeyboard::ReadKeyBy(int64_t deadlineMs) {
  if (!decoder_.HasKey()) {
    decoder_.Feed(monitor_.ReadKeys(), clock_.MonotonicMs());
    while (!decoder_.HasKey() && decoder_.Waiting() && monitor_.HasMonitor()) {
      const int64_t now = clock_.MonotonicMs();
      if (now >= deadlineMs) break;
      const int64_t wait = std::min(decoder_.WaitDeadlineMs(), deadlineMs) - now;
      if (wait > 0) {
        pollfd p{monitor_.ClientFd(), POLLIN, 0};
        poll(&p, 1, static_cast<int>(wait));
      }
      decoder_.Feed(monitor_.ReadKeys(), clock_.MonotonicMs());
    }
  }
  decoder_.Flush(clock_.MonotonicMs());
  return decoder_.TakeKey();
}

int RunMonitorClient(const std::string& dir, int node) {
  std::string path = MonitorSocketPath(dir, node);
  sockaddr_un address;
  int sock = -1;
  if (!FillAddress(path, address)) {
    std::fprintf(stderr, "%s: too long for a socket; run MONITOR from the door directory.\n",
                 path.c_str());
    return 1;
  }
  // Whoever owns the socket decides what reaches this terminal, and the keys typed here act on
  // that door: only this user's doors and root's are watched. Both the file and the process
  // listening behind it must pass (the file is looked at first: a door may end, and take it
  // away, at any moment once connected).
  struct stat st {};
  const bool fileKnown = lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0 || connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    int err = errno;
    if (err == EACCES || err == EPERM) {
      std::fprintf(stderr,
                   "Permission denied: the door on node %d runs as another user (%s). Run "
                   "MONITOR as that user.\n",
                   node, path.c_str());
    } else {
      std::fprintf(stderr, "No door is running on node %d here (%s: %s).\n", node, path.c_str(),
                   std::strerror(err));
    }
    if (sock >= 0) close(sock);
    return 1;
  }
  ucred peer{};
  socklen_t peerSize = sizeof peer;
  const bool peerKnown = getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) == 0 &&
                         peerSize == sizeof peer;
  const uid_t me = geteuid();
  if (!peerKnown || !fileKnown || !MayWatchUser(st.st_uid, me) || !MayWatchUser(peer.uid, me)) {
    const uid_t owner = !fileKnown || MayWatchUser(st.st_uid, me) ? peer.uid : st.st_uid;
    std::fprintf(stderr,
                 "Refused: %s belongs to user %s, neither you nor root; what it sends would "
                 "reach your terminal. Run MONITOR as that user.\n",
                 path.c_str(), UserName(owner).c_str());
    close(sock);
    return 1;
  }
  if (st.st_uid != me || peer.uid != me) {
    std::fprintf(stderr, "Note: the door on node %d runs as root, not as you.\n", node);
  }

  struct sigaction restoreAndDie = {};
  struct sigaction ignore = {};
  struct sigaction oldHup, oldTerm, oldPipe;
  restoreAndDie.sa_handler = RestoreAndDie;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &restoreAndDie, &oldHup);
  sigaction(SIGTERM, &restoreAndDie, &oldTerm);
  sigaction(SIGPIPE, &ignore, &oldPipe);

  // Until the door's first bytes have come, they may still be its notice that another monitor
  // is watching (then it hangs up): that is for standard error, not for the screen.
  enum class End { kDetached, kInputEnded, kDoorEnded, kBusy };
  End end = End::kInputEnded;
  std::string firstBytes;
  std::string earlyKeys;
  bool attached = false;
  const std::string_view busy(kBusyNotice, sizeof kBusyNotice - 1);
  {
    std::unique_ptr<SysopTerminal> terminal;
    if (isatty(STDIN_FILENO)) terminal = SysopTerminal::Adopt(STDIN_FILENO, 0);
    MirrorFilter filter(TerminalRows(STDOUT_FILENO),
                        "Monitoring node " + std::to_string(node) + ". Press Ctrl-] to detach.");
    std::string shown;
    bool running = true;
    while (running) {
      pollfd fds[2] = {{sock, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      char buffer[4096];
      if (fds[0].revents) {
        ssize_t n = read(sock, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          end = !attached && firstBytes == busy ? End::kBusy : End::kDoorEnded;
          break;
        }
        std::string_view got(buffer, static_cast<size_t>(n));
        if (!attached) {
          firstBytes.append(got);
          if (firstBytes.size() <= busy.size() && busy.substr(0, firstBytes.size()) == firstBytes) {
            continue;
          }
          attached = true;
          std::fprintf(stderr, "Monitoring node %d. Press Ctrl-] to detach.\r\n", node);
          got = firstBytes;
          if (!WriteFully(sock, earlyKeys.data(), earlyKeys.size(), true)) {
            end = End::kDoorEnded;
            break;
          }
        }
        filter.SetRows(TerminalRows(STDOUT_FILENO));
        shown.clear();
        filter.Feed(got, shown);
        if (!WriteFully(STDOUT_FILENO, shown.data(), shown.size(), false)) break;
      }
      if (fds[1].revents) {
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        size_t keep = static_cast<size_t>(n);
        if (const void* detach = std::memchr(buffer, kMonitorDetachKey, keep)) {
          keep = static_cast<size_t>(static_cast<const char*>(detach) - buffer);
          end = End::kDetached;
          running = false;
        }
        if (!attached) {
          // Held back until the door has taken the monitor: a door that turns it away must
          // still be able to say why.
          earlyKeys.append(buffer, keep);
        } else if (!WriteFully(sock, buffer, keep, true)) {
          end = End::kDoorEnded;
          break;
        }
      }
    }
  }
  close(sock);
  if (attached && isatty(STDOUT_FILENO)) {
    // Plain colours and a visible cursor below everything shown, for the shell that follows.
    const std::string bottom =
        "\x1b[0m\x1b[" + std::to_string(TerminalRows(STDOUT_FILENO)) + ";1H\x1b[?25h";
    WriteFully(STDOUT_FILENO, bottom.data(), bottom.size(), false);
  }
  sigaction(SIGHUP, &oldHup, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);

  if (end == End::kBusy) {
    std::fprintf(stderr, "Another monitor is watching node %d; only one may watch at a time.\n",
                 node);
    return 1;
  }
  if (end == End::kDoorEnded && !attached) {
    std::fprintf(stderr,
                 "The door on node %d refused the monitor (only the door's own user or root may "
                 "watch it).\n",
                 node);
    return 1;
  }
  if (end == End::kDoorEnded) {
    std::fprintf(stderr, "\r\nThe door on node %d has ended.\n", node);
  } else {
    std::fprintf(stderr, "\r\nDetached from node %d.\n", node);
  }
  return 0;
}

int ListMonitorNodes(const std::string& dir) {
  std::vector<int> nodes;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      std::string_view name = entry->d_name;
      constexpr std::string_view kPrefix = "fizzora-node", kSuffix = ".sock";
      if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
          !name.ends_with(kSuffix)) {
        continue;
      }
      std::string_view digits =
          name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
      if (digits.size() > 5 || digits.front() == '0' ||
          digits.find_first_not_of("0123456789") != std::string_view::npos) {
        continue;
      }
      nodes.push_back(std::stoi(std::string(digits)));
    }
    closedir(d);
  } else {
    std::fprintf(stderr, "%s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  std::sort(nodes.begin(), nodes.end());
  int running = 0;
  for (int node : nodes) {
    sockaddr_un address;
    std::string path = MonitorSocketPath(dir, node);
    if (!FillAddress(path, address)) continue;
    // A door takes a caller that hangs up before it speaks for a neighbour's knock, not a monitor.
    switch (ProbeListener(address)) {
      case 0: break;  // left behind by a door that has ended
      case EACCES:
      case EPERM:
        std::printf("Node %d: a door is running (as another user; MONITOR needs that user)\n",
                    node);
        ++running;
        break;
      default:
        std::printf("Node %d: %s\n", node, AskNodeStatus(address).c_str());
        ++running;
        break;
    }
  }
  if (running == 0) {
    std::printf("No door is running in this directory.\n");
    return 1;
  }
  return 0;
}

}  // namespace fizzora
