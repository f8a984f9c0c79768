#include "demo/door_nodes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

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

DoorNodes::DoorNodes(const HostOptions& options)
    : options_(options), busy_(static_cast<size_t>(options.nodes) + 1, false) {}

int DoorNodes::Take() {
  for (int n = 1; n <= options_.nodes; ++n) {
    if (!busy_[static_cast<size_t>(n)]) {
      busy_[static_cast<size_t>(n)] = true;
      return n;
    }
  }
  return 0;
}

void DoorNodes::Release(int node) { busy_[static_cast<size_t>(node)] = false; }

bool DoorNodes::StartDoor(int node, int sock, const std::string& name, Terminal terminal) {
  if (!WriteDoor32(options_, node, name, terminal)) {
    Release(node);
    return false;
  }
  const std::string nodeText = std::to_string(node);
  pid_t pid = fork();
  if (pid < 0) {
    Release(node);
    return false;
  }
  if (pid > 0) {
    nodeOfDoor_[pid] = node;
    std::printf("node %d: %s\n", node, name.c_str());
    std::fflush(stdout);
    return true;
  }
  // The door: the caller's socket as descriptor 3, /dev/null for standard input and output, and
  // nothing else of the host (other callers' sockets, the listening sockets): a door holding
  // another caller's connection would keep that caller on the line after their own door ended.
  const int keep = fcntl(sock, F_DUPFD_CLOEXEC, 10);
  const int devnull = open("/dev/null", O_RDWR);
  if (keep < 0 || devnull < 0) _exit(126);
  dup2(devnull, 0);
  dup2(devnull, 1);
  dup2(devnull, 2);
  dup2(keep, kDoorSocket);
  close_range(kDoorSocket + 1, ~0U, 0);
  // The host's event loop made the socket non-blocking; the door expects it as a BBS hands it over.
  fcntl(kDoorSocket, F_SETFL, fcntl(kDoorSocket, F_GETFL) & ~O_NONBLOCK);
  setsid();
  if (chdir(options_.dir.c_str()) != 0) _exit(126);
  setenv("PCBNODE", nodeText.c_str(), 1);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGCHLD, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execl(options_.door.c_str(), options_.door.c_str(), "fzzrip.cfg", static_cast<char*>(nullptr));
  _exit(127);
}

void DoorNodes::Reap() {
  int status = 0;
  pid_t done;
  while ((done = waitpid(-1, &status, WNOHANG)) > 0) {
    auto it = nodeOfDoor_.find(done);
    if (it == nodeOfDoor_.end()) continue;
    std::printf("node %d: door ended (exit %d)\n", it->second,
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    std::fflush(stdout);
    Release(it->second);
    nodeOfDoor_.erase(it);
  }
}

void DoorNodes::StopAll() {
  for (auto& [pid, node] : nodeOfDoor_) kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!nodeOfDoor_.empty() && std::chrono::steady_clock::now() < deadline) {
    Reap();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (auto& [pid, node] : nodeOfDoor_) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  nodeOfDoor_.clear();
}

}  // namespace fizzora::demo
