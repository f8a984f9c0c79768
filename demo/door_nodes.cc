#include "demo/door_nodes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

namespace fizzora::demo {

namespace fs = std::filesystem;

namespace {

// The caller's socket inside the door; the drop file names it.
constexpr int kDoorSocket = 3;

// The node's drop file, opened to be written over, when it is plainly the host's own: a regular
// file of ours with no other name. Making a new file instead costs the file system a search for a
// free inode, which on a disk where doors remove files all the time took a millisecond or more,
// and the host's one event loop (every page's bytes) waited on it at each door's start. -1 for
// anything else there, a link or a file with a second name, which is then replaced, not followed.
int OpenOwnDropFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid() ||
      ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool WriteDoor32(const HostOptions& o, int node, const std::string& name,
                 DoorNodes::Terminal terminal) {
  const fs::path path = fs::path(o.dir) / ("node" + std::to_string(node)) / "door32.sys";
  std::ostringstream out;
  out << "2\r\n"                  // comm type: telnet
      << kDoorSocket << "\r\n"    // comm handle
      << "38400\r\n"              // baud
      << "Fizzora Demo Host\r\n"  // BBS software
      << node << "\r\n"           // user record
      << name << "\r\n"           // real name
      << name << "\r\n"           // alias
      << "10\r\n"                 // security level
      << "60\r\n"                 // minutes left
      // emulation: RIP for our own page; ANSI for a telnet caller, whose RIP query decides
      << (terminal == DoorNodes::Terminal::kWebPage ? "3" : "1") << "\r\n"
      << node << "\r\n";  // node
  int fd = OpenOwnDropFile(path);
  if (fd < 0) fd = CreateFresh(path);
  if (fd < 0) {
    std::fprintf(stderr, "fizzora-demo: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const std::string text = out.str();
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && written;
}

}  // namespace

int CreateFresh(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

DoorNodes::DoorNodes(const HostOptions& options, boost::asio::any_io_executor loop)
    : options_(options),
      loop_(std::move(loop)),
      busy_(static_cast<size_t>(options.nodes) + 1, false),
      starter_([this] { StartDoors(); }) {}

DoorNodes::~DoorNodes() { StopStarting(); }

int DoorNodes::Take() {
  std::lock_guard lock(busyMutex_);
  for (int n = 1; n <= options_.nodes; ++n) {
    if (!busy_[static_cast<size_t>(n)]) {
      busy_[static_cast<size_t>(n)] = true;
      return n;
    }
  }
  return 0;
}

void DoorNodes::Release(int node) {
  std::lock_guard lock(busyMutex_);
  busy_[static_cast<size_t>(node)] = false;
}

void DoorNodes::StartDoor(int node, int sock, const std::string& name, Terminal terminal,
                          std::function<void(bool)> started) {
  // The door expects the socket as a BBS hands it over, blocking; the host's event loop made it
  // non-blocking. The flag belongs to the connection, which the host lets go of once the door has
  // it. The copy lies above the door's own descriptors, so that it reaches descriptor 3 by dup2
  // even if the host had it there.
  fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) & ~O_NONBLOCK);
  const int keep = fcntl(sock, F_DUPFD_CLOEXEC, 10);
  if (keep < 0) {
    Release(node);
    if (started) boost::asio::post(loop_, [started] { started(false); });
    return;
  }
  {
    std::lock_guard lock(startsMutex_);
    starts_.push_back({node, keep, name, terminal, std::move(started)});
  }
  startsWake_.notify_one();
}

void DoorNodes::StartDoors() {
  for (;;) {
    Start start;
    {
      std::unique_lock lock(startsMutex_);
      startsWake_.wait(lock, [this] { return stopping_ || !starts_.empty(); });
      if (stopping_) return;
      start = std::move(starts_.front());
      starts_.pop_front();
    }
    const pid_t pid = Spawn(start);
    close(start.sock);
    // Told before the door is written down, so that its end, which Reap() tells, comes after.
    if (pid > 0) {
      std::printf("node %d: %s\n", start.node, start.name.c_str());
      std::fflush(stdout);
    }
    bool ended = false;
    int status = 0;
    if (pid > 0) {
      std::lock_guard lock(doorsMutex_);
      auto early = endedUnknown_.find(pid);
      if (early != endedUnknown_.end()) {
        ended = true;
        status = early->second;
        endedUnknown_.erase(early);
      } else {
        nodeOfDoor_[pid] = start.node;
      }
    }
    if (pid <= 0 || ended) Release(start.node);
    if (ended) {
      std::printf("node %d: door ended (exit %d)\n", start.node,
                  WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      std::fflush(stdout);
    }
    if (start.started) {
      boost::asio::post(loop_, [started = std::move(start.started), ok = pid > 0] { started(ok); });
    }
  }
}

pid_t DoorNodes::Spawn(const Start& start) {
  if (!WriteDoor32(options_, start.node, start.name, start.terminal)) return -1;
  const std::string nodeText = std::to_string(start.node);
  // The door: the caller's socket as descriptor 3, /dev/null for standard input and output, and
  // nothing else of the host (other callers' sockets, the listening sockets): a door holding
  // another caller's connection would keep that caller on the line after their own door ended.
  // Started without copying the host (posix_spawn, not fork): a fork copied the page tables of a
  // host serving hundreds of pages and then faulted on every page it touched.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  posix_spawn_file_actions_adddup2(&actions, start.sock, kDoorSocket);
  posix_spawn_file_actions_addclosefrom_np(&actions, kDoorSocket + 1);
  posix_spawn_file_actions_addchdir_np(&actions, options_.dir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD}) sigaddset(&defaults, signal);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "PCBNODE=", 8) != 0) environment.emplace_back(*entry);
  }
  environment.push_back("PCBNODE=" + nodeText);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string config = "fzzrip.cfg";
  char* const argv[] = {const_cast<char*>(options_.door.c_str()), const_cast<char*>(config.c_str()),
                        nullptr};
  pid_t pid = -1;
  const int failed =
      posix_spawn(&pid, options_.door.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    std::fprintf(stderr, "fizzora-demo: cannot start %s on node %d: %s\n", options_.door.c_str(),
                 start.node, std::strerror(failed));
    return -1;
  }
  return pid;
}

void DoorNodes::Reap() {
  int status = 0;
  pid_t done;
  while ((done = waitpid(-1, &status, WNOHANG)) > 0) {
    int node = 0;
    {
      std::lock_guard lock(doorsMutex_);
      auto it = nodeOfDoor_.find(done);
      if (it == nodeOfDoor_.end()) {
        // Its starter has not written it down yet: it will, and free the node then.
        endedUnknown_[done] = status;
        continue;
      }
      node = it->second;
      nodeOfDoor_.erase(it);
    }
    Release(node);
    std::printf("node %d: door ended (exit %d)\n", node,
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    std::fflush(stdout);
  }
}

void DoorNodes::StopStarting() {
  {
    std::lock_guard lock(startsMutex_);
    if (stopping_) return;
    stopping_ = true;
    for (const Start& start : starts_) close(start.sock);
    starts_.clear();
  }
  startsWake_.notify_one();
  if (starter_.joinable()) starter_.join();
}

void DoorNodes::StopAll() {
  // No door starts from here on; every door that did is in nodeOfDoor_ (or already reaped).
  StopStarting();
  std::map<pid_t, int> doors;
  {
    std::lock_guard lock(doorsMutex_);
    doors = nodeOfDoor_;
  }
  for (auto& [pid, node] : doors) kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    Reap();
    {
      std::lock_guard lock(doorsMutex_);
      if (nodeOfDoor_.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::lock_guard lock(doorsMutex_);
  for (auto& [pid, node] : nodeOfDoor_) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  nodeOfDoor_.clear();
}

}  // namespace fizzora::demo
