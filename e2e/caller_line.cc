/*
 * Builds each kind of line between the test and a door process, and tells the launcher how to hand
 * the door its end. The constructor opens the pair (a pty, two pipes, a Unix socket pair or a
 * loopback TCP connection). It keeps the door's descriptors in doorFd_ and doorOutFd_ and gives
 * the caller's side to a CallerEnd; a failure leaves end_ null and error_ set, which Ok reports.
 * DoorLaunch adds switches, inherited descriptors or an environment variable, and DoorStarted
 * closes the test's copies once the door has them. For ptys the slave stays open, so TerminalIsRaw
 * and TerminalRestored can compare its settings with before_.
 */
#include "e2e/caller_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "e2e/drop_files.h"

namespace fizzora::e2e {

// addr is zeroed, so the bind asks for port 0 and the kernel picks a free port; getsockname then
// writes it into addr. Every failure closes the socket and returns -1.
int ListenOnLoopback(int backlog, sockaddr_in& addr) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  addr = sockaddr_in{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace {

// A connected loopback TCP pair; false with both -1 on failure.
bool TcpPair(int& callerFd, int& doorFd) {
  // Both outputs start at -1, so the cleanup at the end closes only what was opened.
  callerFd = doorFd = -1;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  bool ok = bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) == 0;
  if (ok) {
    callerFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // connect returns before accept, because the kernel completes the handshake into the
    // listener's queue of one.
    ok = callerFd >= 0 && connect(callerFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  if (ok) {
    doorFd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ok = doorFd >= 0;
  }
  // The listener is closed on every path; only the two connected sockets are kept.
  close(listener);
  if (ok) {
    int one = 1;
    // TCP_NODELAY sends small writes, such as single keys, at once instead of holding them back to
    // combine them.
    setsockopt(callerFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(doorFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
  }
  if (callerFd >= 0) close(callerFd);
  if (doorFd >= 0) close(doorFd);
  callerFd = doorFd = -1;
  return false;
}

// Compares the four flag words and the control characters, but not the line speeds.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace

std::string LineKindName(LineKind kind) {
  switch (kind) {
    case LineKind::kFossilPty:
      return "FossilPty";
    case LineKind::kTelnetHandle:
      return "TelnetHandle";
    case LineKind::kDoor32Socket:
      return "Door32Socket";
    case LineKind::kSerialPty:
      return "SerialPty";
    case LineKind::kFossilPipes:
      return "FossilPipes";
  }
  // Reached only for a value outside the enumerators, since each one returns in the switch.
  return "Unknown";
}

CallerLine::CallerLine(LineKind kind) : kind_(kind) {
  int callerFd = -1;
  if (Pty()) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
      error_ = std::string("openpty: ") + std::strerror(errno);
      return;
    }
    // Close-on-exec, like SOCK_CLOEXEC and O_CLOEXEC on the other kinds, so no descriptor reaches
    // a child by accident; DoorLaunch names each one the door should get.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // What a BBS's pty starts as: cooked, echoing, CR to LF on input, LF to CR LF on output.
    tcgetattr(slave, &before_);
    // The master is the caller's end. The slave and its path stay here for the door and for the
    // settings checks.
    callerFd = master;
    doorFd_ = slave;
    slavePath_ = name;
  } else if (kind == LineKind::kFossilPipes) {
    int toDoor[2];
    int fromDoor[2];
    if (pipe2(toDoor, O_CLOEXEC) != 0) {
      error_ = std::string("pipe: ") + std::strerror(errno);
      return;
    }
    if (pipe2(fromDoor, O_CLOEXEC) != 0) {
      error_ = std::string("pipe: ") + std::strerror(errno);
      close(toDoor[0]);
      close(toDoor[1]);
      return;
    }
    doorFd_ = toDoor[0];
    doorOutFd_ = fromDoor[1];
    end_ = std::make_unique<CallerEnd>(fromDoor[0], toDoor[1]);
    return;
  } else if (kind == LineKind::kTelnetHandle) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      error_ = std::string("socketpair: ") + std::strerror(errno);
      return;
    }
    callerFd = pair[0];
    doorFd_ = pair[1];
  } else if (!TcpPair(callerFd, doorFd_)) {
    error_ = std::string("loopback connection: ") + std::strerror(errno);
    return;
  }
  // Ptys use read and write. The socket kinds use socket calls, which PeekFor and ShutDown need.
  end_ = std::make_unique<CallerEnd>(callerFd, !Pty());
}

// end_ closes the caller's descriptors itself. Only the door's ends that DoorStarted has not let
// go are closed here.
CallerLine::~CallerLine() {
  if (doorFd_ >= 0) close(doorFd_);
  if (doorOutFd_ >= 0) close(doorOutFd_);
}

::testing::AssertionResult CallerLine::Ok() const {
  if (end_) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << LineKindName(kind_) << ": " << error_;
}

std::string CallerLine::DropFileName() const {
  // Only the Door32 socket kind uses door32.sys. Every other kind, the pipes included, gets
  // door.sys naming COM1:.
  return kind_ == LineKind::kDoor32Socket ? "door32.sys" : "door.sys";
}

std::string CallerLine::DropFileText(const std::string& userName, int node) const {
  // The number written into door32.sys is doorFd_, so the file is only good while that socket is
  // still open and inherited, before DoorStarted closes it.
  if (kind_ == LineKind::kDoor32Socket) return Door32SysText(userName, node, doorFd_);
  return DoorSysText(userName, node, "COM1:");
}

Launch CallerLine::DoorLaunch(const std::string& dir, const std::string& stderrPath) const {
  Launch launch;
  launch.argv = {DoorProgram(), "fzzrip.cfg"};
  launch.dir = dir;
  launch.stderrPath = stderrPath;
  switch (kind_) {
    case LineKind::kFossilPty:
      launch.argv.push_back("/FD");
      // The slave serves as stdin, stdout and controlling terminal at once.
      launch.stdinFd = launch.stdoutFd = launch.controllingTty = doorFd_;
      break;
    case LineKind::kTelnetHandle:
      // -H names the inherited descriptor by number, so the door must receive it under that same
      // number.
      launch.argv.push_back("-H" + std::to_string(doorFd_));
      launch.inherit.push_back(doorFd_);
      break;
    case LineKind::kDoor32Socket:
      launch.inherit.push_back(doorFd_);
      break;
    case LineKind::kSerialPty:
      // The door opens the slave itself from this path; no descriptor is handed over.
      launch.setEnv.emplace_back("FZZCOM1", slavePath_);
      break;
    case LineKind::kFossilPipes:
      launch.argv.push_back("/FD");
      launch.stdinFd = doorFd_;
      launch.stdoutFd = doorOutFd_;
      break;
  }
  return launch;
}

void CallerLine::DoorStarted() {
  // The pty's slave stays open here so that its settings can be read after the door.
  if (!Pty() && doorFd_ >= 0) {
    // Otherwise the test's copy would keep the socket open after the door exits, and the caller
    // would never see the close.
    close(doorFd_);
    doorFd_ = -1;
  }
  // Closing the test's copy of the pipe's write end lets the caller see end of file once the
  // door's own copy closes.
  if (doorOutFd_ >= 0) {
    close(doorOutFd_);
    doorOutFd_ = -1;
  }
}

void CallerLine::ShrinkDoorSendBuffer() {
  // The kernel raises this to its smallest buffer, a few pieces of a scene.
  int tiny = 1;
  if (doorFd_ >= 0) setsockopt(doorFd_, SOL_SOCKET, SO_SNDBUF, &tiny, sizeof tiny);
}

void CallerLine::HangUp() {
  if (Pty() || kind_ == LineKind::kFossilPipes) {
    end_->HangUp();
  } else {
    end_->ShutDown();
  }
}

::testing::AssertionResult CallerLine::TerminalIsRaw() const {
  // Reads the slave kept in doorFd_; for the non-pty kinds it is a socket or -1, so tcgetattr
  // fails.
  termios now{};
  if (tcgetattr(doorFd_, &now) != 0) {
    return ::testing::AssertionFailure() << "tcgetattr: " << std::strerror(errno);
  }
  // CSIZE and PARENB are masked together, so only 8 data bits with parity off pass; CS7, or PARENB
  // set, fails.
  bool raw = (now.c_lflag & (ICANON | ECHO | ISIG)) == 0 &&
             (now.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP)) == 0 && (now.c_oflag & OPOST) == 0 &&
             (now.c_cflag & (CSIZE | PARENB)) == CS8;
  if (kind_ == LineKind::kFossilPty) {
    // Handed over by the BBS: every byte passes, XON and XOFF included.
    raw = raw && (now.c_iflag & (IXON | IXOFF)) == 0;
  } else {
    // A modem line of the door's own: software and hardware flow control, carrier watched.
    raw = raw && (now.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF) &&
          (now.c_cflag & (CRTSCTS | CLOCAL)) == CRTSCTS;
  }
  if (!raw) {
    return ::testing::AssertionFailure()
           << "the door's terminal is not raw: lflag " << now.c_lflag << " iflag " << now.c_iflag
           << " oflag " << now.c_oflag << " cflag " << now.c_cflag;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult CallerLine::TerminalRestored() const {
  // before_ was read right after openpty, so this compares with the settings the slave had before
  // the door ever touched it.
  termios now{};
  if (tcgetattr(doorFd_, &now) != 0) {
    return ::testing::AssertionFailure() << "tcgetattr: " << std::strerror(errno);
  }
  if (!SameSettings(now, before_)) {
    return ::testing::AssertionFailure()
           << "the terminal was not restored: lflag " << now.c_lflag << " (was " << before_.c_lflag
           << "), iflag " << now.c_iflag << " (was " << before_.c_iflag << "), oflag "
           << now.c_oflag << " (was " << before_.c_oflag << "), cflag " << now.c_cflag << " (was "
           << before_.c_cflag << ")";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace fizzora::e2e
