// fizzora-demo: a small BBS stand-in for trying the door on this machine.
//
// It sets up a fresh door directory with the sysop utility of the door itself (full reset, the
// framework and game configuration, high-score reset), copies the scene files in, listens for
// telnet callers on 127.0.0.1, asks each caller's name, and hands the caller to the real door on
// a node of its own: a DOOR32.SYS drop file naming the socket, the socket inherited, the door
// started in the door directory. Connect with a RIP terminal.
//
//   fizzora-demo [--port N] [--dir DIR] [--nodes N] [--door PATH] [--scenes DIR] [--days N]
//                [--plays N]
//
// --port 0 picks a free port. The line "listening on 127.0.0.1:<port>" on standard output tells
// scripts where to connect.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Options {
  int port = 2323;
  std::string dir = "demo-door";
  int nodes = 8;
  std::string door;
  std::string scenes = FIZZORA_SCENE_DIR;
  std::string days = "10";
  std::string plays = "5";
};

volatile sig_atomic_t stopRequested = 0;
void OnStop(int) { stopRequested = 1; }

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "fizzora-demo: %s\n", what.c_str());
  std::exit(1);
}

std::string SelfDir(const char* argv0) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = fs::absolute(argv0);
  return self.parent_path().string();
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  o.door = SelfDir(argv[0]) + "/fizzora";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Die("missing value after " + a);
      return argv[++i];
    };
    if (a == "--port") o.port = std::atoi(next().c_str());
    else if (a == "--dir") o.dir = next();
    else if (a == "--nodes") o.nodes = std::atoi(next().c_str());
    else if (a == "--door") o.door = next();
    else if (a == "--scenes") o.scenes = next();
    else if (a == "--days") o.days = next();
    else if (a == "--plays") o.plays = next();
    else if (a == "--help" || a == "-h") {
      std::puts("usage: fizzora-demo [--port N] [--dir DIR] [--nodes N] [--door PATH] "
                "[--scenes DIR] [--days N] [--plays N]");
      std::exit(0);
    } else {
      Die("unknown option " + a);
    }
  }
  if (o.nodes < 1 || o.nodes > 99) Die("--nodes must be 1 to 99");
  return o;
}

// Runs the door's own sysop utility in `dir` with `answers` on its standard input.
void RunUtility(const Options& o, const std::string& answers) {
  int in[2];
  if (pipe(in) != 0) Die("pipe failed");
  pid_t pid = fork();
  if (pid < 0) Die("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[0]);
    close(in[1]);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    if (chdir(o.dir.c_str()) != 0) _exit(126);
    execl(o.door.c_str(), o.door.c_str(), "UTILITY", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  (void)!write(in[1], answers.data(), answers.size());
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Die("the sysop utility failed in " + o.dir + " (is " + o.door + " built?)");
  }
}

// A fresh door directory: the utility's full reset, fzzrip.cfg naming each node's DOOR32.SYS
// through %PCBNODE%, sysopr.cfg, the high-score file, and the scene files.
void SetUpDoorDirectory(const Options& o) {
  fs::create_directories(o.dir);
  for (const char* name : {"fzzhigh.dat", "maint.dat", "sysopr.cfg", "fzzrip.cfg", "players.dat",
                           "fizzo.bul", "fzzrip.log", "fzzbull.rip", "fzzbullt.rip"}) {
    fs::remove(fs::path(o.dir) / name);
  }
  std::string answers;
  answers += "1\n\n";                                                  // full reset
  answers += "2\nnode%PCBNODE%/door32.sys\nFizzora Demo BBS\nDemo\nSysop\n";  // fzzrip.cfg
  answers += "3\n" + o.days + "\n" + o.plays + "\n";                   // sysopr.cfg
  answers += "4\n\n";                                                  // high score
  answers += "5\n";
  RunUtility(o, answers);
  for (const auto& entry : fs::directory_iterator(o.scenes)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("fzz", 0) == 0 && entry.path().extension() == ".rip") {
      fs::copy_file(entry.path(), fs::path(o.dir) / name, fs::copy_options::overwrite_existing);
    }
  }
  for (int n = 1; n <= o.nodes; ++n) fs::create_directories(fs::path(o.dir) / ("node" + std::to_string(n)));
}

int Listen(int port, int& boundPort) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Die("socket failed");
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    Die("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
  }
  if (listen(fd, 16) != 0) Die("listen failed");
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  boundPort = ntohs(addr.sin_port);
  return fd;
}

void SendAll(int fd, const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

// Reads the caller's name as a telnet line with the host echoing; IAC sequences are skipped.
// Returns false when the caller left or stayed silent for two minutes.
bool ReadName(int fd, std::string& name) {
  name.clear();
  int iacState = 0;  // 0 data, 1 after IAC, 2 option byte, 3 in subnegotiation, 4 IAC in SB
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, 120000);
    if (r <= 0) return false;
    unsigned char buf[64];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) {
      unsigned char c = buf[i];
      switch (iacState) {
        case 1:
          iacState = (c >= 251 && c <= 254) ? 2 : (c == 250 ? 3 : 0);
          continue;
        case 2: iacState = 0; continue;
        case 3: if (c == 255) iacState = 4; continue;
        case 4: iacState = (c == 240) ? 0 : 3; continue;
        default: break;
      }
      if (c == 255) { iacState = 1; continue; }
      if (c == '\r' || c == '\n') {
        SendAll(fd, "\r\n");
        return true;
      }
      if ((c == 8 || c == 127) && !name.empty()) {
        name.pop_back();
        SendAll(fd, "\b \b");
      } else if (c >= 32 && c < 127 && name.size() < 30) {
        name += static_cast<char>(c);
        SendAll(fd, std::string(1, static_cast<char>(c)));
      }
    }
  }
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

void WriteDoor32(const Options& o, int node, int handle, const std::string& name) {
  fs::path path = fs::path(o.dir) / ("node" + std::to_string(node)) / "door32.sys";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "2\r\n"                                   // comm type: telnet
      << handle << "\r\n"                          // comm handle
      << "38400\r\n"                               // baud
      << "Fizzora Demo Host\r\n"                   // BBS software
      << node << "\r\n"                            // user record
      << name << "\r\n"                            // real name
      << name << "\r\n"                            // alias
      << "10\r\n"                                  // security level
      << "60\r\n"                                  // minutes left
      << "3\r\n"                                   // emulation: RIP
      << node << "\r\n";                           // node
}

pid_t StartDoor(const Options& o, int node, int sock) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The socket keeps its descriptor number, which the drop file names.
  int flags = fcntl(sock, F_GETFD);
  fcntl(sock, F_SETFD, flags & ~FD_CLOEXEC);
  int devnull = open("/dev/null", O_RDWR);
  if (devnull >= 0) {
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    if (devnull > 2 && devnull != sock) close(devnull);
  }
  setsid();
  if (chdir(o.dir.c_str()) != 0) _exit(126);
  std::string nodeText = std::to_string(node);
  setenv("PCBNODE", nodeText.c_str(), 1);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  execl(o.door.c_str(), o.door.c_str(), "fzzrip.cfg", static_cast<char*>(nullptr));
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  Options o = ParseOptions(argc, argv);
  if (access(o.door.c_str(), X_OK) != 0) Die("no door binary at " + o.door);
  signal(SIGPIPE, SIG_IGN);
  struct sigaction sa{};
  sa.sa_handler = OnStop;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  SetUpDoorDirectory(o);
  int boundPort = 0;
  int listenFd = Listen(o.port, boundPort);
  std::printf("Fizzora door directory: %s\n", fs::absolute(o.dir).c_str());
  std::printf("listening on 127.0.0.1:%d\n", boundPort);
  std::printf("Connect with a RIP terminal (telnet to 127.0.0.1 port %d). Ctrl-C stops.\n",
              boundPort);
  std::fflush(stdout);

  std::map<pid_t, int> nodeOfDoor;
  std::vector<bool> busy(static_cast<size_t>(o.nodes) + 1, false);
  while (!stopRequested) {
    int status = 0;
    pid_t done;
    while ((done = waitpid(-1, &status, WNOHANG)) > 0) {
      auto it = nodeOfDoor.find(done);
      if (it != nodeOfDoor.end()) {
        std::printf("node %d: door ended (exit %d)\n", it->second,
                    WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        std::fflush(stdout);
        busy[static_cast<size_t>(it->second)] = false;
        nodeOfDoor.erase(it);
      }
    }
    pollfd p{listenFd, POLLIN, 0};
    if (poll(&p, 1, 500) <= 0) continue;
    int sock = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (sock < 0) continue;
    int one = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int node = 0;
    for (int n = 1; n <= o.nodes; ++n) {
      if (!busy[static_cast<size_t>(n)]) {
        node = n;
        break;
      }
    }
    if (node == 0) {
      SendAll(sock, "\r\nAll nodes are busy. Please call again later.\r\n");
      close(sock);
      continue;
    }
    // Character mode with the host echoing while it asks the name; the door echoes itself.
    SendAll(sock, std::string("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00", 15));
    SendAll(sock, "\r\nFizzora demo host -- node " + std::to_string(node) +
                      "\r\nYour name: ");
    // Asking the name holds up other callers for at most two minutes; a demo host can afford it.
    std::string name;
    if (!ReadName(sock, name)) {
      close(sock);
      continue;
    }
    name = Trim(name);
    if (name.empty()) name = "Guest " + std::to_string(node);
    WriteDoor32(o, node, sock, name);
    pid_t pid = StartDoor(o, node, sock);
    close(sock);
    if (pid < 0) continue;
    busy[static_cast<size_t>(node)] = true;
    nodeOfDoor[pid] = node;
    std::printf("node %d: %s\n", node, name.c_str());
    std::fflush(stdout);
  }
  close(listenFd);
  for (auto& [pid, node] : nodeOfDoor) kill(pid, SIGTERM);
  return 0;
}
