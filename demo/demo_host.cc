// fizzora-demo: a small BBS stand-in for trying the door on this machine.
//
// It sets up a fresh door directory with the sysop utility of the door itself (full reset, the
// framework and game configuration, high-score reset), copies the scene files in, and serves
// callers on 127.0.0.1 in two ways: telnet callers with a RIP terminal, who are asked their name,
// and browsers, which get the web page (a RIP terminal of its own) and give their name there.
// Each caller is handed to the real door on a node of its own: a DOOR32.SYS drop file naming the
// socket, the socket inherited, the door started in the door directory.
//
//   fizzora-demo [--port N] [--web-port N] [--dir DIR] [--nodes N] [--door PATH]
//                [--scenes DIR] [--web DIR] [--days N] [--plays N] [--grace-seconds N]
//                [--name-seconds N] [--bbs HOST:PORT [--bbs-anywhere]]
//
// A port of 0 picks a free one. The lines "listening on 127.0.0.1:<port>" and "web page on
// http://127.0.0.1:<port>/" on standard output tell scripts where to connect.
//
// With --bbs the page stands in front of a whole board instead: each browser gets a telnet
// connection of its own to HOST:PORT (on this machine or a private network, unless
// --bbs-anywhere), and no door directory or telnet port is set up.
//
// One thread and one event loop serve everyone, so a caller slow to type a name holds up nobody;
// doors are started by a thread of their own, so that no page waits while a door's program loads.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "demo/accept_loop.h"
#include "demo/door_nodes.h"
#include "demo/host_rules.h"
#include "demo/web_host.h"

namespace fs = std::filesystem;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace fizzora::demo {
namespace {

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

int PortNumber(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const long port = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || port < 0 || port > 65535) {
    Die(option + " must be a port number (0 picks a free one), not \"" + text + "\"");
  }
  return static_cast<int>(port);
}

int Seconds(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const long seconds = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || seconds < 0 || seconds > 86400) {
    Die(option + " must be a number of seconds (0 to 86400), not \"" + text + "\"");
  }
  return static_cast<int>(seconds);
}

HostOptions ParseOptions(int argc, char** argv) {
  HostOptions o;
  o.door = SelfDir(argv[0]) + "/fizzora";
  o.scenes = FIZZORA_SCENE_DIR;
  o.web = FIZZORA_WEB_DIR;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Die("missing value after " + a);
      return argv[++i];
    };
    if (a == "--port")
      o.port = PortNumber(a, next());
    else if (a == "--web-port")
      o.webPort = PortNumber(a, next());
    else if (a == "--dir")
      o.dir = next();
    else if (a == "--nodes")
      o.nodes = std::atoi(next().c_str());
    else if (a == "--door")
      o.door = next();
    else if (a == "--scenes")
      o.scenes = next();
    else if (a == "--web")
      o.web = next();
    else if (a == "--days")
      o.days = next();
    else if (a == "--plays")
      o.plays = next();
    else if (a == "--grace-seconds")
      o.graceSeconds = Seconds(a, next());
    else if (a == "--name-seconds")
      o.nameSeconds = Seconds(a, next());
    else if (a == "--bbs")
      o.board = next();
    else if (a == "--bbs-anywhere")
      o.boardAnywhere = true;
    else if (a == "--bbs-seconds")
      o.boardSeconds = Seconds(a, next());
    else if (a == "--help" || a == "-h") {
      std::puts(
          "usage: fizzora-demo [--port N] [--web-port N] [--dir DIR] [--nodes N] "
          "[--door PATH] [--scenes DIR] [--web DIR] [--days N] [--plays N] "
          "[--grace-seconds N] [--name-seconds N] "
          "[--bbs HOST:PORT [--bbs-anywhere] [--bbs-seconds N]]");
      std::exit(0);
    } else {
      Die("unknown option " + a);
    }
  }
  // A node is a door process and a socket or two; the machine, not the host, sets the bound.
  if (o.nodes < 1 || o.nodes > 9999) Die("--nodes must be 1 to 9999");
  if (o.nameSeconds < 1) Die("--name-seconds must be at least 1");
  if (o.boardAnywhere && o.board.empty()) Die("--bbs-anywhere goes with --bbs");
  if (o.boardSeconds < 1) Die("--bbs-seconds must be at least 1");
  return o;
}

// Runs the door's own sysop utility in `dir` with `answers` on its standard input.
void RunUtility(const HostOptions& o, const std::string& answers) {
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

void CopyScene(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string bytes = text.str();
  const int fd = CreateFresh(to.string());
  if (!in || fd < 0 ||
      write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    Die("cannot copy " + from.string() + " to " + to.string() + ": " + std::strerror(errno));
  }
  close(fd);
}

// A fresh door directory: the utility's full reset, fzzrip.cfg naming each node's DOOR32.SYS
// through %PCBNODE%, sysopr.cfg, the high-score file, and the scene files of every edition.
void SetUpDoorDirectory(const HostOptions& o) {
  if (auto problem = SharedFolderProblem(o.dir)) {
    Die("refusing the door directory " + o.dir + ": " + *problem +
        " (they could plant links the host and the door would write through); use a folder of "
        "your own (--dir DIR)");
  }
  fs::create_directories(o.dir);
  for (const char* name :
       {"fzzhigh.dat", "maint.dat", "sysopr.cfg", "fzzrip.cfg", "players.dat", "fizzo.bul",
        "fzzrip.log", "fzzbull.rip", "fzzbull.ans", "fzzbullt.rip"}) {
    fs::remove(fs::path(o.dir) / name);
  }
  std::string answers;
  answers += "1\ny\n\n";                                                      // full reset
  answers += "2\nnode%PCBNODE%/door32.sys\nFizzora Demo BBS\nDemo\nSysop\n";  // fzzrip.cfg
  answers += "3\n" + o.days + "\n" + o.plays + "\n";                          // sysopr.cfg
  answers += "4\ny\n\n";                                                      // high score
  answers += "5\n";
  RunUtility(o, answers);
  for (const auto& entry : fs::directory_iterator(o.scenes)) {
    std::string name = entry.path().filename().string();
    // Every edition's screens: a telnet caller's terminal may answer the RIP query or not.
    const fs::path ext = entry.path().extension();
    if (name.rfind("fzz", 0) == 0 && (ext == ".rip" || ext == ".ans" || ext == ".txt")) {
      CopyScene(entry.path(), fs::path(o.dir) / name);
    }
  }
  for (int n = 1; n <= o.nodes; ++n) {
    // A node folder that is a link (to anywhere) is replaced: drop files go into our own.
    const fs::path node = fs::path(o.dir) / ("node" + std::to_string(n));
    if (fs::is_symlink(node)) fs::remove(node);
    fs::create_directory(node);
    // Made now, so that a door's start only writes it over (see DoorNodes::StartDoor).
    const fs::path drop = node / "door32.sys";
    const int fd = CreateFresh(drop.string());
    if (fd < 0) Die("cannot make " + drop.string() + ": " + std::strerror(errno));
    close(fd);
  }
}

// A telnet caller from the moment of connection until it is handed to its door: the host asks
// the name and echoes it while it is typed, since the door is not yet there to do so. The caller
// takes a node only once the name is complete, and has one deadline for the whole exchange (the
// host's own writes included), so callers who type slowly or never read hold nothing for long.
class TelnetCaller : public std::enable_shared_from_this<TelnetCaller> {
 public:
  TelnetCaller(tcp::socket socket, DoorNodes& nodes, std::chrono::seconds deadline)
      : socket_(std::move(socket)), deadline_(socket_.get_executor()), nodes_(nodes) {
    deadline_.expires_after(deadline);
  }

  void Start() {
    deadline_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (!ec) self->socket_.close(ec);  // what is pending ends, and with it the caller
    });
    // Character mode with the host echoing while it asks the name; the door echoes itself.
    reply_.assign("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00", 15);
    reply_ += "\r\nFizzora demo host\r\nYour name: ";
    Reply(Then::kRead);
  }

 private:
  enum class Then { kRead, kHandOver, kHangUp };

  void Read() {
    socket_.async_read_some(net::buffer(received_),
                            [self = shared_from_this()](boost::system::error_code ec, size_t n) {
                              self->OnRead(ec, n);
                            });
  }

  void OnRead(boost::system::error_code ec, size_t n) {
    if (ec) return End();
    std::string typed;
    decoder_.Feed(std::string_view(received_.data(), n), typed);
    reply_.clear();
    for (unsigned char c : typed) {
      if (c == '\r' || c == '\n') {
        reply_ += "\r\n";
        node_ = nodes_.Take();
        if (node_ == 0) {
          reply_ += "All nodes are busy. Please call again later.\r\n";
          return Reply(Then::kHangUp);
        }
        return Reply(Then::kHandOver);
      }
      if ((c == 8 || c == 127) && !name_.empty()) {
        name_.pop_back();
        reply_ += "\b \b";
      } else if (IsNameCharacter(c) && name_.size() < kMaxNameLength) {
        name_ += static_cast<char>(c);
        reply_ += static_cast<char>(c);
      }
    }
    Reply(Then::kRead);
  }

  void Reply(Then then) {
    net::async_write(socket_, net::buffer(reply_),
                     [self = shared_from_this(), then](boost::system::error_code ec, size_t) {
                       if (ec || then == Then::kHangUp) return self->End();
                       if (then == Then::kHandOver) return self->HandOver();
                       self->Read();
                     });
  }

  void HandOver() {
    deadline_.cancel();
    const std::string name = AcceptedName(name_).value_or("Guest " + std::to_string(node_));
    // The door gets a copy of the socket: the host's own is closed at once.
    nodes_.StartDoor(node_, socket_.native_handle(), name, DoorNodes::Terminal::kTelnet);
    node_ = 0;
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

  void End() {
    deadline_.cancel();
    if (node_ != 0) nodes_.Release(node_);
    node_ = 0;
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

  tcp::socket socket_;
  net::steady_timer deadline_;
  DoorNodes& nodes_;
  int node_ = 0;
  TelnetDecoder decoder_;
  std::array<char, 256> received_;
  std::string name_;
  std::string reply_;
};

void AcceptTelnet(tcp::acceptor& acceptor, DoorNodes& nodes, std::chrono::seconds deadline) {
  AcceptLoop(acceptor, [&nodes, deadline](tcp::socket socket) {
    std::make_shared<TelnetCaller>(std::move(socket), nodes, deadline)->Start();
  });
}

tcp::acceptor Listen(net::io_context& io, int port) {
  try {
    return tcp::acceptor(
        io, tcp::endpoint(net::ip::address_v4::loopback(), static_cast<unsigned short>(port)));
  } catch (const boost::system::system_error& e) {
    Die("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + e.code().message());
  }
}

void WaitForChildren(net::signal_set& children, DoorNodes& nodes) {
  children.async_wait([&children, &nodes](boost::system::error_code ec, int) {
    if (ec) return;
    nodes.Reap();
    WaitForChildren(children, nodes);
  });
}

// The board's addresses, each checked: a page must not make the host a relay to anywhere.
std::vector<tcp::endpoint> ResolveBoard(net::io_context& io, const HostOptions& o) {
  const auto board = ParseBoardAddress(o.board);
  if (!board) Die("--bbs must be HOST:PORT (\"[::1]:23\" for IPv6), not \"" + o.board + "\"");
  tcp::resolver resolver(io);
  boost::system::error_code ec;
  const auto found = resolver.resolve(board->host, std::to_string(board->port), ec);
  if (ec || found.empty()) Die("cannot find the board " + board->host + ": " + ec.message());
  std::vector<tcp::endpoint> endpoints;
  for (const auto& entry : found) {
    const std::string address = entry.endpoint().address().to_string();
    if (!o.boardAnywhere && !IsLoopbackOrPrivate(address)) {
      Die("the board's address " + address +
          " is neither on this machine nor on a private "
          "network; --bbs-anywhere allows it");
    }
    endpoints.push_back(entry.endpoint());
  }
  return endpoints;
}

int Run(int argc, char** argv) {
  HostOptions o = ParseOptions(argc, argv);
  const bool inFrontOfBoard = !o.board.empty();
  if (!inFrontOfBoard && access(o.door.c_str(), X_OK) != 0) Die("no door binary at " + o.door);
  signal(SIGPIPE, SIG_IGN);
  if (!fs::is_regular_file(fs::path(o.web) / "index.html")) {
    std::fprintf(stderr, "fizzora-demo: no web page in %s (--web DIR names it)\n", o.web.c_str());
  }

  net::io_context io;
  WebSettings web;
  web.pageDir = fs::absolute(o.web);
  web.grace = std::chrono::seconds(o.graceSeconds);
  web.boardAnswer = std::chrono::seconds(o.boardSeconds);
  if (inFrontOfBoard) web.board = ResolveBoard(io, o);
  if (!inFrontOfBoard) SetUpDoorDirectory(o);
  DoorNodes nodes(o, io.get_executor());
  // Signals are watched before the first door starts, so none of its ends is missed.
  net::signal_set stop(io, SIGINT, SIGTERM);
  net::signal_set children(io, SIGCHLD);
  std::optional<tcp::acceptor> telnet;
  if (!inFrontOfBoard) telnet.emplace(Listen(io, o.port));
  tcp::acceptor webAcceptor = Listen(io, o.webPort);
  web.port = webAcceptor.local_endpoint().port();
  if (inFrontOfBoard) {
    std::printf("in front of the board at %s\n", o.board.c_str());
    std::printf("web page on http://127.0.0.1:%d/\n", web.port);
    std::printf("Open the page in a browser: http://127.0.0.1:%d/. Ctrl-C stops.\n", web.port);
  } else {
    const int telnetPort = telnet->local_endpoint().port();
    std::printf("Fizzora door directory: %s\n", fs::absolute(o.dir).c_str());
    std::printf("listening on 127.0.0.1:%d\n", telnetPort);
    std::printf("web page on http://127.0.0.1:%d/\n", web.port);
    std::printf(
        "Open the page in a browser: http://127.0.0.1:%d/ -- or connect with a RIP terminal "
        "(telnet to 127.0.0.1 port %d). Ctrl-C stops.\n",
        web.port, telnetPort);
  }
  std::fflush(stdout);

  stop.async_wait([&](boost::system::error_code, int) { io.stop(); });
  WaitForChildren(children, nodes);
  if (telnet) AcceptTelnet(*telnet, nodes, std::chrono::seconds(o.nameSeconds));
  ServeWeb(webAcceptor, nodes, web);
  io.run();
  nodes.StopAll();
  return 0;
}

}  // namespace
}  // namespace fizzora::demo

int main(int argc, char** argv) { return fizzora::demo::Run(argc, argv); }
