// The monitor: how a sysop watches and helps a caller of a door that the BBS started on a pty.
// A door serving a remote caller listens on a Unix socket, fizzora-node<n>.sock in the door's
// directory. `fizzora MONITOR <n>` connects to it from the sysop's terminal; the door then sends
// it the local screen as it stands and as it changes, and takes the bytes it sends as the local
// keyboard (the sysop keys included). One monitor at a time.
//
// Because the monitor's keys are the sysop's keys (shell, chat, time), only the door's own user
// or root may attach: the socket file is created 0600 whatever the umask, and the peer's
// credentials are checked as well (SO_PEERCRED); anyone else is closed at once. Nothing here
// ever waits on the monitor: a monitor that stops reading is dropped, not waited for.
#ifndef FIZZORA_SYSOP_MONITOR_SOCKET_H_
#define FIZZORA_SYSOP_MONITOR_SOCKET_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "os/clock.h"
#include "sysop/key_decoder.h"
#include "sysop/local_keyboard.h"

namespace fizzora {

// "<dir>/fizzora-node<n>.sock".
std::string MonitorSocketPath(const std::string& dir, int node);

// Whether a Unix socket can have `path` as its address (sun_path is short).
bool FitsUnixSocketPath(const std::string& path);

class MonitorSocket {
 public:
  // Output a monitor may leave unread before it is dropped.
  static constexpr size_t kMaxBacklog = 1 << 20;
  // The most ReadKeys takes off the socket in one call, so a monitor that keeps sending cannot
  // hold the door there.
  static constexpr size_t kMaxReadBytes = 4096;

  // Listens for node `node` in `dir` ("." is the door's directory). A socket left behind by a
  // door that has ended is replaced. RunError 58 when a running door already listens there or
  // something that is not a socket has the name (it is left alone); 64 when the path is too
  // long for a socket; errno mapped otherwise.
  static std::unique_ptr<MonitorSocket> Listen(const std::string& dir, int node, int location);
  // Closes the monitor and the socket and removes the socket file (if it is still this one).
  ~MonitorSocket();
  MonitorSocket(const MonitorSocket&) = delete;
  MonitorSocket& operator=(const MonitorSocket&) = delete;

  const std::string& Path() const { return path_; }
  // Readable when a monitor wants to attach: then call Accept().
  int ListenFd() const { return listenFd_; }
  // Readable when the monitor sent keys or left; -1 when none is attached.
  int ClientFd() const { return clientFd_; }
  bool HasMonitor() const { return clientFd_ >= 0; }

  // Takes the monitors waiting to attach. A peer of another user is closed at once, and so is
  // one that comes while another monitor is attached (after a one-line notice). Returns true
  // when a monitor attached in this call: it expects the whole screen now.
  bool Accept();
  // The bytes the monitor sent since the last call, at most `maxBytes` of them (the rest stay for
  // the next call), "" when none. A monitor that has left is detached. A status request as the
  // first bytes of a new peer is taken here: see StatusRequested.
  std::string ReadKeys(size_t maxBytes = kMaxReadBytes);
  // The peer asked for the node's status (`fizzora MONITOR` listing the nodes) rather than to
  // watch: answer with AnswerStatus.
  bool StatusRequested() const { return status_requested_; }
  // Sends `status` (one line of text) with its marker to the peer that asked and lets it go.
  void AnswerStatus(std::string_view status);
  // Sends to the monitor without waiting; "" still pushes out what was held back.
  void Send(std::string_view bytes);
  // Lets the monitor go (its client ends).
  void Detach();

 private:
  MonitorSocket(int listenFd, std::string path, dev_t device, ino_t inode);
  void Flush();

  int slot_ = -1;  // in the table of sockets to remove at exit
  int listenFd_ = -1;
  int clientFd_ = -1;
  std::string path_;
  dev_t device_;
  ino_t inode_;
  std::string backlog_;
  bool fresh_ = false;  // nothing read from the attached peer yet
  bool status_requested_ = false;
};

// What a peer sends first to ask for the node's status, and what marks the answer line (the
// mirror never sends a line feed, so the marker cannot appear in it).
inline constexpr char kMonitorStatusRequestBytes[] = "\0fizzora-status?\n";
inline constexpr std::string_view kMonitorStatusRequest(kMonitorStatusRequestBytes,
                                                        sizeof kMonitorStatusRequestBytes - 1);
inline constexpr std::string_view kMonitorStatusMarker = "\nfizzora-status ";

// Removes the socket files of the MonitorSockets still open. Async-signal-safe (lstat and
// unlink only), for the handlers of fatal signals; at exit() it happens by itself. A socket left
// behind all the same (SIGKILL) is replaced by the next door on that node.
void RemoveMonitorSocketsFromSignal();

// The monitor's keys as a local keyboard, decoded like a terminal's. Its descriptor is the
// attached monitor's, -1 while there is none (poll ListenFd() for one to come).
// A key read waits only for the rest of a key sequence that has begun, and never past its
// deadline: a monitor that sends one sequence without end gets no key out of it, and costs the
// door no more than that wait.
class MonitorKeyboard : public LocalKeyboard {
 public:
  // `clock` (null: the system's) must outlive the keyboard.
  explicit MonitorKeyboard(MonitorSocket& monitor, Clock* clock = nullptr);
  // ReadKeyBy with a deadline KeyDecoder::kLoneEscapeMs from now.
  std::string ReadKey() override;
  // The next key, or "" when none is complete by `deadlineMs` (monotonic milliseconds).
  std::string ReadKeyBy(int64_t deadlineMs);
  int PollFd() const override { return monitor_.ClientFd(); }

 private:
  MonitorSocket& monitor_;
  SystemClock system_clock_;
  Clock& clock_;
  KeyDecoder decoder_;
};

// `fizzora MONITOR <n>`: attaches this process's terminal (standard input and output) to node
// `node` of the door in `dir` until the door ends, the input ends, or the sysop presses Ctrl-]
// to detach. A terminal on standard input runs raw meanwhile and is restored afterwards.
// Only a door of this user or of root is watched: a socket (or the process behind it) of anyone
// else is refused, and one of root watched by another user is warned about. What the door sends
// reaches the terminal through a MirrorFilter: only what the mirror itself produces, laid out on
// the terminal's rows below a line of the client's own ("Ctrl-] to detach").
// Returns the exit code: 0, or 1 with a message on standard error when no door listens there,
// the socket belongs to another user, another monitor is already watching, or the door refused
// the monitor.
int RunMonitorClient(const std::string& dir, int node);

// `fizzora MONITOR` without a node: prints the nodes whose door is running in `dir`, one a line,
// from the sockets found there (a socket a door left behind is not listed), with the caller's
// name, minutes on and minutes left as the door tells them. Returns 0 when at least one runs, 1
// when none does.
int ListMonitorNodes(const std::string& dir);

// The detach key of the monitor client, Ctrl-].
inline constexpr char kMonitorDetachKey = 0x1d;

}  // namespace fizzora

#endif  // FIZZORA_SYSOP_MONITOR_SOCKET_H_
