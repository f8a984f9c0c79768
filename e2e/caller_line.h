// The ways a BBS on Linux hands a caller to the door, each as a real line between the test (the
// caller) and the door process:
//   kFossilPty     a pseudo-terminal as the door's stdin/stdout and controlling terminal, the
//                  door started with /FD (stdio doors); DOOR.SYS
//   kTelnetHandle  a connected socket pair, the door's end inherited and named by -H<n>; DOOR.SYS
//   kDoor32Socket  a loopback TCP connection, the door's end named on DOOR32.SYS line 2
//   kSerialPty     a pseudo-terminal the door opens itself as its COM1 device (FZZCOM1); DOOR.SYS
//   kFossilPipes   two pipes as the door's stdin and stdout, the door started with /FD; DOOR.SYS
#ifndef FIZZORA_E2E_CALLER_LINE_H_
#define FIZZORA_E2E_CALLER_LINE_H_

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <termios.h>

#include <memory>
#include <string>

#include "e2e/caller_end.h"
#include "e2e/child_process.h"

namespace fizzora::e2e {

enum class LineKind { kFossilPty, kTelnetHandle, kDoor32Socket, kSerialPty, kFossilPipes };

std::string LineKindName(LineKind kind);

// A TCP listener on 127.0.0.1 at a port the system picks, with room for `backlog` connections
// in its queue: a BBS's door server or a board behind the demo host. `addr` gets its address.
// -1 when it cannot be had.
int ListenOnLoopback(int backlog, sockaddr_in& addr);

class CallerLine {
 public:
  // Opens a fresh line of that kind; check Ok() before use.
  explicit CallerLine(LineKind kind);
  ~CallerLine();
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  ::testing::AssertionResult Ok() const;
  LineKind Kind() const { return kind_; }
  CallerEnd& End() { return *end_; }
  bool Telnet() const {
    return kind_ == LineKind::kTelnetHandle || kind_ == LineKind::kDoor32Socket;
  }
  bool Pty() const { return kind_ == LineKind::kFossilPty || kind_ == LineKind::kSerialPty; }

  // The drop file's name in the door directory, and its text for this caller and line.
  std::string DropFileName() const;
  std::string DropFileText(const std::string& userName, int node) const;

  // The door's launch in `dir` with what this line needs: switches, descriptors, environment.
  Launch DoorLaunch(const std::string& dir, const std::string& stderrPath) const;
  // The door's end of the line as the test holds it (a socket, a pty's slave, the pipe the door
  // reads), for launches that hand it over some other way too; -1 once let go.
  int DoorFd() const { return doorFd_; }
  // Pseudo-terminals: the device path of the door's end.
  const std::string& DoorPath() const { return slavePath_; }
  // After the door has started: the test lets go of the door's end of a socket.
  void DoorStarted();
  // Sockets: the door's end of the line queues little, so the door's sending stalls while the
  // caller does not read.
  void ShrinkDoorSendBuffer();

  // The caller drops the line. A pty's master is closed (the door's terminal is hung up); a
  // socket is shut down both ways, and what had arrived can still be read.
  void HangUp();

  // Pseudo-terminals: the door's end is raw now (no echo, no line editing, no CR/LF
  // translation, 8 bits; flow control on a serial line of the door's own, off on one handed
  // over), and after the door, it is back as the test set it up.
  ::testing::AssertionResult TerminalIsRaw() const;
  ::testing::AssertionResult TerminalRestored() const;

 private:
  LineKind kind_;
  std::unique_ptr<CallerEnd> end_;
  int doorFd_ = -1;     // the door's end: a socket, or the pty's slave kept for its settings
  int doorOutFd_ = -1;  // pipes: the door's standard output (doorFd_ is its standard input)
  std::string slavePath_;
  termios before_{};
  std::string error_;
};

}  // namespace fizzora::e2e

#endif  // FIZZORA_E2E_CALLER_LINE_H_
