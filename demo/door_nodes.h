// The nodes of the demo host and the doors that run on them. Telnet and browser callers alike
// take a node, get a DOOR32.SYS naming their socket, and are handed to the real door there, which
// inherits that socket and nothing else of the host.
#ifndef FIZZORA_DEMO_DOOR_NODES_H_
#define FIZZORA_DEMO_DOOR_NODES_H_

#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fizzora::demo {

struct HostOptions {
  int port = 2323;
  int webPort = 8080;
  std::string dir = "demo-door";
  int nodes = 8;
  std::string door;
  std::string scenes;
  std::string web;
  std::string days = "10";
  std::string plays = "5";
  // How long a browser's visit waits for its page to come back; 0 hangs up at once.
  int graceSeconds = 60;
  // How long a telnet caller has, in all, to give a name.
  int nameSeconds = 60;
  // HOST:PORT of a board to bridge each browser to instead of the door; empty: the door.
  std::string board;
  // Whether the board may be anywhere, not only on this machine or a private network.
  bool boardAnywhere = false;
  // How long a browser's connection to the board may take to be answered.
  int boardSeconds = 10;
};

// Creates `path` afresh for writing: whatever is there (a file, or a link someone planted) is
// removed first and never followed. The descriptor, or -1 with errno set.
int CreateFresh(const std::string& path);

class DoorNodes {
 public:
  // What a door's start has come to is told on `loop`, the host's event loop.
  DoorNodes(const HostOptions& options, boost::asio::any_io_executor loop);
  ~DoorNodes();
  DoorNodes(const DoorNodes&) = delete;
  DoorNodes& operator=(const DoorNodes&) = delete;

  // A free node, now taken, or 0 when every node is busy. A taken node is freed by Release()
  // when no door starts on it, else when its door has ended and Reap() has seen it.
  int Take();
  void Release(int node);

  // What the host knows of the caller's terminal, for the drop file's emulation line: its own
  // web page draws RIP; a telnet caller's terminal is unknown, so the drop file says ANSI and the
  // door's RIP query decides.
  enum class Terminal { kWebPage, kTelnet };

  // Writes the node's DOOR32.SYS and starts the door in the door directory on the caller's socket
  // `sock`, which the door gets as descriptor 3. A thread of its own does that, so the event loop
  // never waits for a door's program to be loaded (over a millisecond each, more when many callers
  // come at once, and every page's bytes waited meanwhile). `sock` is copied before the return:
  // the caller may close its own. Then `started(true)` runs on the event loop, or on failure,
  // with the node released, `started(false)`.
  void StartDoor(int node, int sock, const std::string& name, Terminal terminal,
                 std::function<void(bool)> started = nullptr);

  // Frees the node of every door that has ended.
  void Reap();
  // Ends every door as a BBS does (SIGTERM, so each writes its drop file back), waits a few
  // seconds for them, and kills whatever is left.
  void StopAll();

 private:
  struct Start {
    int node;
    int sock;  // the host's copy for the door, closed once the door has it
    std::string name;
    Terminal terminal;
    std::function<void(bool)> started;
  };
  // The starting thread: takes each start in turn until StopStarting().
  void StartDoors();
  // The door's process, or -1.
  pid_t Spawn(const Start& start);
  void StopStarting();

  const HostOptions& options_;
  boost::asio::any_io_executor loop_;
  std::mutex busyMutex_;
  std::vector<bool> busy_;
  // The doors running, and the ones reaped before their start was written down here (a door
  // may end before its starter has its number): both shared with the starting thread.
  std::mutex doorsMutex_;
  std::map<pid_t, int> nodeOfDoor_;
  std::map<pid_t, int> endedUnknown_;
  std::mutex startsMutex_;
  std::condition_variable startsWake_;
  std::deque<Start> starts_;
  bool stopping_ = false;
  std::thread starter_;
};

}  // namespace fizzora::demo

#endif  // FIZZORA_DEMO_DOOR_NODES_H_
