// Many callers at once: N real doors in one door directory, each started for a caller of its own
// on a connection of its own (a loopback TCP socket handed over by DOOR32.SYS as a BBS hands it,
// or, for every other node, a pseudo-terminal on the door's standard input and output), all
// playing whole runs at the same time with a person's pause between keys: the graphics question,
// the allowance notice, the opening scene, a number of game days (N, the forecast, ten glasses at
// ten cents, the weather and the profit), Q, the top ten and the farewell.
//
// One process plays every caller (epoll, no thread per caller); its own CPU time is reported.
// For each N it reports how long a key waits for the first byte of its answer, how long a game
// day takes (pauses included, and their share), the runs started and recorded (the log, the
// players' file and the top ten read back: nothing lost), callers refused or thrown out, error
// traps, the doors' CPU time and memory per caller and in all. The first line is a lone caller,
// the reference the others stand beside.
//
// With --host, the callers come in through the demo host instead: N through its telnet port (they
// give their name and the host hands each to a door of its own) and, beside them, N pages on its
// WebSocket as the web page opens it (the name in the address; the host relays every byte between
// the page and its door). Each kind gets a line of its own; the CPU time is the host's with its
// doors', and the host's own time and memory are given apart.
//
//   callers_bench [--days D] [--pause MIN-MAX] [--lines socket|pty|both]
//                 [--host PATH [--through telnet|web|both]] N...
//                 (N: 100 300 1000 unless given)
//
//   FIZZORA_BENCH_CAPTURE=dir  writes what each caller received to dir/n<N>-node<n>.bin
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <queue>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/door_rig.h"

namespace {

using namespace fizzora::bench;
namespace fs = std::filesystem;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

constexpr const char* kProgram = "callers_bench";
// A caller whose door shows nothing new for this long is stuck: the bench gives up on it.
constexpr int64_t kStuckNs = 120'000'000'000;
// The memory of every door is added up this often while the callers play.
constexpr int64_t kMemorySampleNs = 2'000'000'000;

// FIZZORA_BENCH_CAPTURE: where each caller's received bytes go; empty: kept nowhere.
std::string captureDir_;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string& Scene(const std::string& name) {
  static std::map<std::string, std::string> scenes;
  auto it = scenes.find(name);
  if (it == scenes.end()) {
    std::string bytes = ReadFile(SceneDirectory() + "/" + name);
    if (bytes.empty()) Fail(kProgram, "no scene " + name + " in " + SceneDirectory());
    it = scenes.emplace(name, std::move(bytes)).first;
  }
  return it->second;
}

// Where a caller stands; each waits for a sequence of texts, then types.
enum class Step {
  kName,  // the demo host asks the caller's name
  kGraphics,
  kAllowance,
  kOpening,
  kMainScene,
  kMainMoney,
  kForecast,
  kGlasses,
  kPrice,
  kWeather,
  kProfit,
  kAfterDay,
  kBulletin,
  kFarewell,
  kHungUp,  // the farewell seen: waiting for the door to close the line
  kDone,
  kFailed,
};

const char* StepName(Step step) {
  static const char* const names[] = {
      "name question",  "graphics question", "allowance notice", "opening scene",
      "main screen",    "main screen money", "forecast",         "glasses question",
      "price question", "weather",           "profit statement", "after the day",
      "top ten",        "farewell",          "hang-up",          "done",
      "failed"};
  return names[static_cast<int>(step)];
}

// One text awaited, or the first of several.
using Alternatives = std::vector<std::string>;

// A page's WebSocket to the demo host, as the browser opens it: what the host sends comes in
// binary messages (the door's bytes) and one text message (the visit's token); keys go out one
// binary message each.
struct PageLink {
  explicit PageLink(net::io_context& io) : ws(io) {}
  websocket::stream<net::ip::tcp::socket> ws;
  beast::flat_buffer in;
  std::deque<std::string> out;
  bool writing = false;
  bool open = false;  // the handshake is done and the page not yet let go
};

// Which line of the report a caller counts in.
enum Kind { kLine, kPage, kKinds };

struct Caller {
  int node = 0;
  Kind kind = kLine;
  bool pty = false;
  int fd = -1;
  pid_t pid = -1;
  std::string name;
  Step step = Step::kGraphics;
  std::vector<Alternatives> awaited;
  size_t next = 0;      // index into awaited
  std::string buffer;   // received, not yet matched
  std::string before;   // the text before the last match
  size_t matched = 0;   // which alternative matched last
  std::string typing;   // keys still to type, one at a time
  int64_t keyAtNs = 0;  // when the next key is due
  int64_t sentNs = 0;   // the key awaiting its answer; 0: none
  int64_t lastNewsNs = 0;
  int64_t calledNs = 0;  // when the caller dialled in (connected, or the door started)
  int days = 0;
  int64_t dayStartNs = 0;
  int64_t dayPausesNs = 0;
  int64_t quitNs = 0;     // when Q went out
  int64_t money = 10000;  // ten-thousandths, as shown last
  bool mainSeen = false;
  std::string why;
  std::string captured;
  long peakKb = -1;
  std::unique_ptr<PageLink> link;  // a page's WebSocket; none for a telnet caller
};

// What the callers of one kind went through.
struct Figures {
  std::vector<double> keyMs;
  std::vector<double> dayS;
  std::vector<double> dayPauseS;
  std::vector<double> recordS;
  std::vector<double> answerS;  // from the call to the door's first question
  int callers = 0;
  int started = 0;
  int finished = 0;
  int logEntries = 0;
  int playersRecorded = 0;
  int moneyMismatches = 0;
  int refused = 0;
  int thrownOut = 0;
  std::map<std::string, int> failures;
};

struct Options {
  int days = 2;
  int pauseMinMs = 150;
  int pauseMaxMs = 450;
  std::string lines = "both";    // socket, pty or both (every other node on a pty)
  std::string host;              // the demo host's binary: callers come in through it
  std::string through = "both";  // with the host: its telnet port, its web page or both
  bool Telnet() const { return through != "web"; }
  bool Web() const { return !host.empty() && through != "telnet"; }
};

// Money text of the main screen ("$1.23", "-$0.50") in ten-thousandths.
bool ParseMoney(const std::string& text, int64_t& units) {
  std::string digits;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || c == '.') digits += c;
  }
  if (digits.empty()) return false;
  const size_t dot = digits.find('.');
  const std::string whole = digits.substr(0, dot);
  std::string decimals = dot == std::string::npos ? "" : digits.substr(dot + 1);
  decimals.resize(4, '0');
  units = (whole.empty() ? 0 : std::stoll(whole)) * 10000 + std::stoll(decimals.substr(0, 4));
  if (text.find('-') != std::string::npos) units = -units;
  return true;
}

std::string TelnetEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\xff') out += c;
  }
  return out;
}

class Bench {
 public:
  Bench(int count, const Options& options) : count_(count), options_(options) {}
  ~Bench() {
    const char* keep = std::getenv("FIZZORA_BENCH_KEEP");
    if (hostDir_.empty() || (keep && *keep)) return;
    std::error_code ignored;
    fs::remove_all(fs::path(hostDir_).parent_path(), ignored);
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  void Run();
  void Report(const std::string& label) const;

 private:
  void Start(Caller& caller);
  void Await(Caller& caller, Step step, std::vector<Alternatives> texts);
  void Type(Caller& caller, const std::string& keys, int64_t now);
  void OnMatched(Caller& caller, int64_t now);
  void Take(Caller& caller, const char* bytes, size_t count, int64_t now);
  void SendDueKey(Caller& caller, int64_t now);
  bool Send(Caller& caller, const std::string& bytes);
  void Failed(Caller& caller, const std::string& why);
  void Ended(Caller& caller);
  void LineClosed(Caller& caller, const std::string& why);
  void SampleMemory();
  void CheckRecords();
  void StartHost();
  void Connect(Caller& caller);
  void OpenPage(Caller& caller);
  void ReadPage(Caller& caller);
  void WritePage(Caller& caller);
  std::string DataPath(const std::string& name) const {
    return (dir_ ? dir_->Path() : hostDir_) + "/" + name;
  }
  int64_t Pause();
  Figures& Of(const Caller& caller) { return figures_[caller.kind]; }
  void ReportKind(Kind kind, const std::string& label) const;

  int count_;
  Options options_;
  std::unique_ptr<DoorDirectory> dir_;  // empty when the demo host keeps the doors
  std::string hostDir_;
  pid_t hostPid_ = -1;
  int hostPort_ = 0;
  int hostWebPort_ = 0;
  int hostNodes_ = 0;
  // The pages' WebSockets run on this, polled from the one event loop; declared before the
  // callers, whose sockets must go before it does.
  net::io_context io_;
  std::vector<Caller> callers_;
  int epoll_ = -1;
  unsigned seed_ = 1234567;
  std::priority_queue<std::pair<int64_t, int>, std::vector<std::pair<int64_t, int>>, std::greater<>>
      timers_;
  int live_ = 0;
  int pagesWriting_ = 0;

  // Figures.
  Figures figures_[kKinds];
  double wallS_ = 0;
  double doorCpuMs_ = 0;
  double hostCpuMs_ = 0;
  double hostPeakMb_ = 0;
  double benchCpuMs_ = 0;
  std::vector<double> peakMb_;
  double pssPeakMb_ = 0;
  double rssPeakMb_ = 0;
  long availableDropMb_ = 0;
  bool topTenRight_ = false;
  std::string topTenWhy_;
  int errorTraps_ = 0;
  int stderrNotes_ = 0;
  std::string loadBefore_;
  std::string loadAfter_;
};

int64_t Bench::Pause() {
  seed_ = seed_ * 1103515245u + 12345u;
  const int span = std::max(1, options_.pauseMaxMs - options_.pauseMinMs);
  return (options_.pauseMinMs + static_cast<int>((seed_ >> 8) % static_cast<unsigned>(span))) *
         int64_t{1000000};
}

long MemAvailableMb() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  long value = 0;
  std::string unit;
  while (in >> key >> value >> unit) {
    if (key == "MemAvailable:") return value / 1024;
  }
  return 0;
}

void Bench::Start(Caller& caller) {
  if (caller.pty) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      Fail(kProgram, std::string("openpty: ") + std::strerror(errno));
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, O_NONBLOCK);
    // DOOR32.SYS with handle 0: the caller is on standard input and output.
    dir_->WriteDropFile(caller.node, 0, caller.name);
    const std::string nodeText = std::to_string(caller.node);
    const std::string errPath = dir_->PathOf("node" + nodeText + "/stderr.txt");
    const std::string door = DoorBinary();
    const pid_t pid = fork();
    if (pid < 0) Fail(kProgram, "fork failed");
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) dup2(err, 2);
      if (chdir(dir_->Path().c_str()) != 0) _exit(126);
      setenv("PCBNODE", nodeText.c_str(), 1);
      execl(door.c_str(), door.c_str(), "fzzrip.cfg", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(slave);
    caller.fd = master;
    caller.pid = pid;
  } else {
    const SocketPair pair = LoopbackPair();
    caller.pid = dir_->StartDoor(caller.node, pair.door, caller.name);
    close(pair.door);
    fcntl(pair.caller, F_SETFL, O_NONBLOCK);
    caller.fd = pair.caller;
  }
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u32 = static_cast<uint32_t>(caller.node - 1);
  epoll_ctl(epoll_, EPOLL_CTL_ADD, caller.fd, &event);
  ++live_;
}

void Bench::Await(Caller& caller, Step step, std::vector<Alternatives> texts) {
  caller.step = step;
  // The host decodes telnet for a page: it gets the door's bytes as they are.
  if (!caller.pty && caller.kind == kLine) {
    for (Alternatives& set : texts) {
      for (std::string& text : set) text = TelnetEscaped(text);
    }
  }
  caller.awaited = std::move(texts);
  caller.next = 0;
}

void Bench::Type(Caller& caller, const std::string& keys, int64_t now) {
  caller.typing += keys;
  const int64_t pause = Pause();
  if (caller.dayStartNs > 0) caller.dayPausesNs += pause;
  caller.keyAtNs = now + pause;
  timers_.push({caller.keyAtNs, caller.node - 1});
}

bool Bench::Send(Caller& caller, const std::string& bytes) {
  if (caller.link) {
    caller.link->out.push_back(bytes);
    if (!caller.link->writing) WritePage(caller);
    return true;
  }
  const ssize_t sent = caller.pty ? write(caller.fd, bytes.data(), bytes.size())
                                  : send(caller.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  return sent == static_cast<ssize_t>(bytes.size());
}

void Bench::SendDueKey(Caller& caller, int64_t now) {
  if (caller.typing.empty() || caller.fd < 0 || now < caller.keyAtNs) return;
  std::string key(1, caller.typing[0]);
  caller.typing.erase(0, 1);
  // A telnet client ends a line with CR NUL; the page sends Enter as CR alone.
  if (key == "\r" && !caller.pty && caller.kind == kLine) key.push_back('\0');
  if (caller.sentNs == 0) caller.sentNs = now;
  if (key == "Q" && caller.step == Step::kBulletin) caller.quitNs = now;
  if (!Send(caller, key)) {
    Failed(caller, "the line would not take a key");
    return;
  }
  if (!caller.typing.empty()) {
    const int64_t pause = Pause();
    if (caller.dayStartNs > 0) caller.dayPausesNs += pause;
    caller.keyAtNs = now + pause;
    timers_.push({caller.keyAtNs, caller.node - 1});
  }
}

void Bench::Failed(Caller& caller, const std::string& why) {
  if (caller.step == Step::kFailed || caller.step == Step::kDone) return;
  caller.why = std::string(StepName(caller.step)) + ": " + why;
  caller.step = Step::kFailed;
  ++Of(caller).failures[caller.why];
  Ended(caller);
}

void Bench::Ended(Caller& caller) {
  if (caller.fd < 0) return;
  epoll_ctl(epoll_, EPOLL_CTL_DEL, caller.fd, nullptr);
  if (caller.link) {
    // What is pending on it ends with operation_aborted, which its handlers ignore.
    caller.link->open = false;
    beast::error_code ignored;
    caller.link->ws.next_layer().close(ignored);
  } else {
    close(caller.fd);
  }
  caller.fd = -1;
  --live_;
}

// The far end closed the line: the end of a whole run, or a caller lost on the way.
void Bench::LineClosed(Caller& caller, const std::string& why) {
  if (caller.step == Step::kHungUp) {
    caller.step = Step::kDone;
    Ended(caller);
  } else {
    Failed(caller, why);
  }
}

// The awaited texts of the caller's step have all come: what the person does next.
void Bench::OnMatched(Caller& caller, int64_t now) {
  const std::string kOverlayEnd("\0\r\n", 3);
  switch (caller.step) {
    case Step::kName: {
      const std::string answer = caller.name + "\r\n";
      if (send(caller.fd, answer.data(), answer.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(answer.size())) {
        Failed(caller, "the host would not take the name");
        return;
      }
      Await(caller, Step::kGraphics, {{"C=CONTINUE Q=QUIT"}});
      break;
    }
    case Step::kGraphics:
      ++Of(caller).started;
      Of(caller).answerS.push_back(static_cast<double>(now - caller.calledNs) / 1e9);
      Type(caller, "C", now);
      Await(caller, Step::kAllowance, {{") to Continue "}});
      break;
    case Step::kAllowance:
      Type(caller, "\r", now);
      Await(caller, Step::kOpening, {{Scene("fzz7.rip")}});
      break;
    case Step::kOpening:
      Type(caller, " ", now);
      Await(caller, Step::kMainScene, {{Scene("fzz5.rip")}});
      break;
    case Step::kMainScene:
      Await(caller, Step::kMainMoney, {{"!|@3C20 "}, {kOverlayEnd}, {" |#|#|#" + kOverlayEnd}});
      break;
    case Step::kMainMoney:
      // `before` holds what stood between the last two matches: the money is the second.
      if (caller.dayStartNs > 0) {
        Of(caller).dayS.push_back(static_cast<double>(now - caller.dayStartNs) / 1e9);
        Of(caller).dayPauseS.push_back(static_cast<double>(caller.dayPausesNs) / 1e9);
        caller.dayStartNs = 0;
      }
      caller.mainSeen = true;
      if (caller.days < options_.days) {
        ++caller.days;
        Type(caller, "N", now);
        caller.dayStartNs = caller.keyAtNs;
        caller.dayPausesNs = 0;
        Await(caller, Step::kForecast, {{Scene("fzz8.rip")}, {"%|#|#|#" + kOverlayEnd}});
      } else {
        Type(caller, "Q", now);
        Await(caller, Step::kBulletin, {{"!|@8M7S"}, {" |#|#|#\r\n"}});
      }
      break;
    case Step::kForecast:
      Type(caller, " ", now);
      Await(caller, Step::kGlasses, {{Scene("fzz4.rip")}, {"|#|#|#" + kOverlayEnd}});
      break;
    case Step::kGlasses:
      Type(caller, "10\r", now);
      Await(caller, Step::kPrice, {{Scene("fzz3.rip")}});
      break;
    case Step::kPrice:
      Type(caller, "10\r", now);
      Await(caller, Step::kWeather, {{Scene("fzz2.rip"), Scene("fzz1.rip")}});
      break;
    case Step::kWeather:
      Type(caller, " ", now);
      Await(caller, Step::kProfit,
            {{Scene("fzz9.rip")}, {"!|@0K7CProfit: "}, {"!|#|#|#" + kOverlayEnd}});
      break;
    case Step::kProfit:
      Type(caller, " ", now);
      Await(caller, Step::kAfterDay,
            {{Scene("fzz5.rip"), Scene("fzz10.rip"), Scene("fzz11.rip"), Scene("fzz12.rip")}});
      break;
    case Step::kAfterDay:
      if (caller.matched == 0) {
        Await(caller, Step::kMainMoney, {{"!|@3C20 "}, {kOverlayEnd}, {" |#|#|#" + kOverlayEnd}});
      } else {
        // The cost of supplies rose: a scene and a key of its own.
        Type(caller, " ", now);
        Await(caller, Step::kMainScene, {{Scene("fzz5.rip")}});
      }
      break;
    case Step::kBulletin:
      // The run is recorded between Q and the top ten: the shared lock and the file writes.
      if (caller.quitNs > 0)
        Of(caller).recordS.push_back(static_cast<double>(now - caller.quitNs) / 1e9);
      caller.peakKb = ProcessPeakKb(caller.pid);
      Type(caller, " ", now);
      Await(caller, Step::kFarewell, {{"Thank you for using "}, {" reloads."}});
      break;
    case Step::kFarewell:
      ++Of(caller).finished;
      Await(caller, Step::kHungUp, {});
      caller.step = Step::kHungUp;
      break;
    default:
      break;
  }
}

void Bench::Take(Caller& caller, const char* bytes, size_t count, int64_t now) {
  if (caller.sentNs > 0) {
    Of(caller).keyMs.push_back(static_cast<double>(now - caller.sentNs) / 1e6);
    caller.sentNs = 0;
  }
  caller.lastNewsNs = now;
  if (!captureDir_.empty()) caller.captured.append(bytes, count);
  const size_t had = caller.buffer.size();
  caller.buffer.append(bytes, count);
  // A door that does not know the terminal asks whether it draws RIP; the caller's terminal
  // answers at once, as the web page does (the query may be split between two reads).
  if (caller.buffer.find("\x1b[!", had > 2 ? had - 2 : 0) != std::string::npos &&
      !Send(caller, "RIPSCRIP015400")) {
    return Failed(caller, "the line would not take the terminal's answer");
  }
  for (;;) {
    if (caller.next >= caller.awaited.size()) break;
    const Alternatives& set = caller.awaited[caller.next];
    size_t best = std::string::npos;
    size_t which = 0;
    for (size_t i = 0; i < set.size(); ++i) {
      const size_t at = caller.buffer.find(set[i]);
      if (at < best) {
        best = at;
        which = i;
      }
    }
    if (best == std::string::npos) {
      // Keep enough to find the longest awaited text once the rest of it comes.
      size_t longest = 0;
      for (const std::string& text : set) longest = std::max(longest, text.size());
      if (caller.buffer.size() > 4 * longest + 65536) {
        caller.buffer.erase(0, caller.buffer.size() - longest);
      }
      break;
    }
    caller.before = caller.buffer.substr(0, best);
    if (caller.step == Step::kMainMoney && caller.next == 1) {
      int64_t money = 0;
      if (ParseMoney(caller.before, money)) caller.money = money;
    }
    caller.matched = which;
    caller.buffer.erase(0, best + set[which].size());
    if (++caller.next == caller.awaited.size()) {
      const Step was = caller.step;
      OnMatched(caller, now);
      if (caller.step == was && caller.step != Step::kHungUp) break;
    }
  }
}

void Bench::SampleMemory() {
  double pss = 0;
  double rss = 0;
  for (const Caller& caller : callers_) {
    if (caller.fd < 0) continue;
    std::ifstream in("/proc/" + std::to_string(caller.pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    std::string unit;
    while (in >> key) {
      if (key == "Rss:" && in >> value >> unit) rss += static_cast<double>(value) / 1024;
      if (key == "Pss:" && in >> value >> unit) pss += static_cast<double>(value) / 1024;
    }
  }
  pssPeakMb_ = std::max(pssPeakMb_, pss);
  rssPeakMb_ = std::max(rssPeakMb_, rss);
}

int FreePort() {
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Fail(kProgram, "no free port");
  }
  close(sock);
  return ntohs(address.sin_port);
}

int ConnectLoopback(int port) {
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(sock);
    return -1;
  }
  const int one = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return sock;
}

// The demo host on a door directory of its own, with a node for every caller.
void Bench::StartHost() {
  char pattern[] = "/tmp/fizzora-bench-host-XXXXXX";
  if (mkdtemp(pattern) == nullptr) Fail(kProgram, "cannot make a scratch directory");
  hostDir_ = std::string(pattern) + "/doors";
  hostPort_ = FreePort();
  hostWebPort_ = FreePort();
  // A node for every telnet caller and every page.
  hostNodes_ = count_ * ((options_.Telnet() ? 1 : 0) + (options_.Web() ? 1 : 0));
  const std::vector<std::string> argv = {options_.host,
                                         "--port",
                                         std::to_string(hostPort_),
                                         "--web-port",
                                         std::to_string(hostWebPort_),
                                         "--dir",
                                         hostDir_,
                                         "--nodes",
                                         std::to_string(hostNodes_),
                                         "--door",
                                         DoorBinary(),
                                         "--scenes",
                                         SceneDirectory(),
                                         "--web",
                                         SceneDirectory() + "/../web"};
  hostPid_ = StartProgram(argv, -1, pattern);
  for (int tries = 0; tries < 200; ++tries) {
    // The web port opens after the telnet port: once it answers, both do.
    const int probe = ConnectLoopback(hostWebPort_);
    if (probe >= 0) {
      close(probe);
      return;
    }
    usleep(50000);
  }
  Fail(kProgram, "the demo host did not listen on its ports");
}

void Bench::Connect(Caller& caller) {
  caller.fd = ConnectLoopback(hostPort_);
  if (caller.fd < 0) Fail(kProgram, "cannot reach the demo host");
  fcntl(caller.fd, F_SETFL, O_NONBLOCK);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u32 = static_cast<uint32_t>(caller.node - 1);
  epoll_ctl(epoll_, EPOLL_CTL_ADD, caller.fd, &event);
  ++live_;
}

// A page opens the host's WebSocket as the browser does: its name in the address, the page's
// own origin. The connection is made at once (loopback); the handshake and all that follows run
// on the io_context.
void Bench::OpenPage(Caller& caller) {
  caller.link = std::make_unique<PageLink>(io_);
  PageLink& link = *caller.link;
  const net::ip::tcp::endpoint host(net::ip::address_v4::loopback(),
                                    static_cast<unsigned short>(hostWebPort_));
  beast::error_code ec;
  link.ws.next_layer().connect(host, ec);
  if (ec) Fail(kProgram, "cannot reach the demo host's web port: " + ec.message());
  link.ws.next_layer().set_option(net::ip::tcp::no_delay(true));
  link.ws.next_layer().non_blocking(true);
  const std::string origin = "127.0.0.1:" + std::to_string(hostWebPort_);
  link.ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
    req.set(beast::http::field::origin, "http://" + origin);
  }));
  link.ws.binary(true);
  caller.fd = link.ws.next_layer().native_handle();
  // The loop wakes for the socket and then lets the io_context read it.
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u32 = static_cast<uint32_t>(&caller - callers_.data());
  epoll_ctl(epoll_, EPOLL_CTL_ADD, caller.fd, &event);
  ++live_;
  std::string name;
  for (char c : caller.name) name += c == ' ' ? std::string("%20") : std::string(1, c);
  link.ws.async_handshake(origin, "/ws?name=" + name, [this, &caller](beast::error_code failed) {
    if (!caller.link->open && caller.fd < 0) return;  // let go meanwhile
    if (failed) return Failed(caller, "the host refused the page: " + failed.message());
    caller.link->open = true;
    ReadPage(caller);
  });
}

void Bench::ReadPage(Caller& caller) {
  PageLink& link = *caller.link;
  link.ws.async_read(link.in, [this, &caller](beast::error_code ec, size_t) {
    PageLink& link = *caller.link;
    if (!link.open) return;
    if (ec) {
      const websocket::close_reason& reason = link.ws.reason();
      return LineClosed(caller, "the host closed the page (" + ec.message() + ", close code " +
                                    std::to_string(reason.code) + ")");
    }
    // The token message is the page's to keep; only the door's bytes are the answer.
    if (link.ws.got_binary()) {
      const auto data = link.in.data();
      Take(caller, static_cast<const char*>(data.data()), data.size(), NowNs());
    }
    link.in.consume(link.in.size());
    if (link.open) ReadPage(caller);
  });
}

void Bench::WritePage(Caller& caller) {
  PageLink& link = *caller.link;
  if (link.out.empty() || !link.open) {
    if (link.writing) --pagesWriting_;
    link.writing = false;
    return;
  }
  if (!link.writing) ++pagesWriting_;
  link.writing = true;
  link.ws.async_write(net::buffer(link.out.front()), [this, &caller](beast::error_code ec, size_t) {
    PageLink& link = *caller.link;
    if (!link.open) {
      if (link.writing) --pagesWriting_;
      link.writing = false;
      return;
    }
    if (ec) {
      --pagesWriting_;
      link.writing = false;
      return Failed(caller, "the page could not send a key: " + ec.message());
    }
    link.out.pop_front();
    WritePage(caller);
  });
}

// CPU time of a process alone and of the children it has reaped, in milliseconds.
struct CpuMs {
  double own = 0;
  double children = 0;
};
CpuMs ProcessCpuMs(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i < 14 && in >> field; ++i) {
  }
  long long utime = 0, stime = 0, cutime = 0, cstime = 0;
  in >> utime >> stime >> cutime >> cstime;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  return {static_cast<double>(utime + stime) * 1000.0 / tick,
          static_cast<double>(cutime + cstime) * 1000.0 / tick};
}

// The most memory the process has held (VmHWM), in MB.
double ProcessPeakMb(pid_t pid) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  std::string key;
  while (status >> key) {
    long kb = 0;
    if (key == "VmHWM:" && status >> kb) return static_cast<double>(kb) / 1024;
  }
  return 0;
}

void Bench::Run() {
  loadBefore_ = LoadText();
  if (options_.host.empty()) {
    dir_ = std::make_unique<DoorDirectory>(kProgram, count_);
  } else {
    StartHost();
  }
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  const bool telnet = options_.host.empty() || options_.Telnet();
  const int pages = options_.Web() ? count_ : 0;
  callers_.resize(static_cast<size_t>((telnet ? count_ : 0) + pages));
  const long availableBefore = MemAvailableMb();
  long availableLeast = availableBefore;
  rusage benchBefore{};
  getrusage(RUSAGE_SELF, &benchBefore);
  const int64_t startNs = NowNs();
  for (size_t i = 0; i < callers_.size(); ++i) {
    Caller& caller = callers_[i];
    caller.node = static_cast<int>(i) + 1;
    caller.kind = telnet && caller.node <= count_ ? kLine : kPage;
    ++Of(caller).callers;
    caller.pty = options_.lines == "pty" || (options_.lines == "both" && i % 2 == 1);
    caller.name = "Bench Caller " + std::to_string(caller.node);
    caller.lastNewsNs = NowNs();
    caller.calledNs = caller.lastNewsNs;
    if (options_.host.empty()) {
      Await(caller, Step::kGraphics, {{"C=CONTINUE Q=QUIT"}});
      Start(caller);
    } else if (caller.kind == kLine) {
      caller.pty = false;
      Await(caller, Step::kName, {{"Your name: "}});
      Connect(caller);
    } else {
      caller.pty = false;
      caller.name = "Bench Page " + std::to_string(caller.node - (telnet ? count_ : 0));
      // The page asks the name itself; the door's first question is the graphics one.
      Await(caller, Step::kGraphics, {{"C=CONTINUE Q=QUIT"}});
      OpenPage(caller);
    }
  }

  std::vector<epoll_event> events(256);
  char buffer[65536];
  int64_t nextSample = NowNs() + kMemorySampleNs / 4;
  while (live_ > 0) {
    int64_t now = NowNs();
    while (!timers_.empty() && timers_.top().first <= now) {
      const int index = timers_.top().second;
      timers_.pop();
      SendDueKey(callers_[static_cast<size_t>(index)], now);
    }
    // The pages' handlers that are ready (their sockets readable, a key written) run here, so
    // none waits through the epoll_wait below.
    if (pages > 0) {
      io_.poll();
      io_.restart();
      now = NowNs();
    }
    if (now >= nextSample) {
      SampleMemory();
      availableLeast = std::min(availableLeast, MemAvailableMb());
      nextSample = now + kMemorySampleNs;
      for (Caller& caller : callers_) {
        if (caller.fd >= 0 && now - caller.lastNewsNs > kStuckNs) {
          Failed(caller, "nothing new for " + std::to_string(kStuckNs / 1'000'000'000) + " s");
        }
      }
    }
    int64_t waitNs = nextSample - now;
    if (!timers_.empty()) waitNs = std::min(waitNs, timers_.top().first - now);
    // A key the kernel would not take at once waits for the socket to be writable, which only
    // the io_context watches.
    if (pagesWriting_ > 0) waitNs = std::min<int64_t>(waitNs, 1'000'000);
    const int ready =
        epoll_wait(epoll_, events.data(), static_cast<int>(events.size()),
                   static_cast<int>(std::max<int64_t>(0, (waitNs + 999999) / 1000000)));
    now = NowNs();
    for (int e = 0; e < ready; ++e) {
      Caller& caller = callers_[events[static_cast<size_t>(e)].data.u32];
      if (caller.fd < 0 || caller.link) continue;
      const ssize_t got = read(caller.fd, buffer, sizeof buffer);
      if (got > 0) {
        Take(caller, buffer, static_cast<size_t>(got), now);
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        // The door closed the line (a pty master reads EIO once the door is gone).
        LineClosed(caller, "the door closed the line");
      }
    }
  }
  io_.poll();
  wallS_ = static_cast<double>(NowNs() - startNs) / 1e9;

  if (hostPid_ > 0) {
    // The host reaps its doors: their time is in its children's account.
    usleep(500000);
    const CpuMs cpu = ProcessCpuMs(hostPid_);
    hostCpuMs_ = cpu.own;
    doorCpuMs_ = cpu.own + cpu.children;
    hostPeakMb_ = ProcessPeakMb(hostPid_);
    kill(hostPid_, SIGTERM);
    ReapWithin(hostPid_, 10000);
  }
  for (Caller& caller : callers_) {
    rusage usage{};
    if (caller.pid < 0) {
      // On the host's doors.
    } else if (!ReapWithin(caller.pid, 20000, &usage)) {
      ++Of(caller).failures["the door did not end after its line closed"];
    }
    doorCpuMs_ += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    if (caller.peakKb > 0) peakMb_.push_back(static_cast<double>(caller.peakKb) / 1024);
    if (!captureDir_.empty()) {
      std::ofstream out(captureDir_ + "/n" + std::to_string(count_) + "-node" +
                            std::to_string(caller.node) + ".bin",
                        std::ios::binary);
      out << caller.captured;
    }
  }
  rusage benchAfter{};
  getrusage(RUSAGE_SELF, &benchAfter);
  auto ms = [](const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
  };
  benchCpuMs_ = ms(benchAfter) - ms(benchBefore);
  availableDropMb_ = availableBefore - availableLeast;
  loadAfter_ = LoadText();
  CheckRecords();
}

void Bench::CheckRecords() {
  std::map<std::string, const Caller*> byName;
  for (const Caller& caller : callers_) {
    std::string upper = caller.name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    byName[upper] = &caller;
    if (caller.step == Step::kDone) continue;
    if (caller.mainSeen) {
      ++Of(caller).thrownOut;
    } else {
      ++Of(caller).refused;
    }
  }

  // The log: one entry per caller who came in.
  {
    std::istringstream log(ReadFile(DataPath("fzzrip.log")));
    std::string line;
    std::set<std::string> seen;
    while (std::getline(log, line)) {
      const size_t at = line.find(" enter the (RIP) door on ");
      if (at == std::string::npos) continue;
      const auto it = byName.find(line.substr(0, at));
      if (it != byName.end() && seen.insert(it->first).second) ++Of(*it->second).logEntries;
    }
  }
  // The players' file: every finished run with the money its caller saw last.
  std::vector<int64_t> recorded;
  {
    const std::string bytes = ReadFile(DataPath("players.dat"));
    constexpr size_t kRecord = 62;
    for (size_t at = 0; at + kRecord <= bytes.size(); at += kRecord) {
      std::string name = bytes.substr(at, 40);
      name.erase(name.find_last_not_of(' ') + 1);
      int64_t money = 0;
      for (int i = 7; i >= 0; --i) {
        money = (money << 8) | static_cast<unsigned char>(bytes[at + 50 + static_cast<size_t>(i)]);
      }
      auto it = byName.find(name);
      if (it == byName.end() || it->second->step != Step::kDone) continue;
      ++Of(*it->second).playersRecorded;
      recorded.push_back(money);
      if (money != it->second->money) ++Of(*it->second).moneyMismatches;
    }
  }
  // The top ten: the ten best of the recorded runs, best first.
  {
    std::istringstream bulletin(ReadFile(DataPath("fizzo.bul")));
    std::string line;
    std::vector<int64_t> scores;
    while (std::getline(bulletin, line)) {
      const size_t comma = line.rfind(',');
      int64_t score = 0;
      if (comma != std::string::npos && ParseMoney(line.substr(comma + 1), score)) {
        scores.push_back(score);
      }
    }
    std::sort(recorded.rbegin(), recorded.rend());
    recorded.resize(10, 0);
    for (int64_t& score : recorded) score = std::max<int64_t>(score, 0);
    topTenRight_ = scores == recorded;
    if (!topTenRight_) topTenWhy_ = " (" + std::to_string(scores.size()) + " lines, not the best)";
  }
  // Error traps: the trap's file and anything a door wrote to standard error.
  {
    std::istringstream traps(ReadFile(DataPath("KESTRX.ERR")));
    std::string line;
    while (std::getline(traps, line)) {
      if (!line.empty() && line != "\r") ++errorTraps_;
    }
    // The host's nodes are not the callers' numbers: every node's folder is looked at.
    for (int node = 1; node <= std::max(hostNodes_, count_); ++node) {
      const std::string err = DataPath("node" + std::to_string(node) + "/stderr.txt");
      // Each door tells the sysop which edition its caller plays; anything else it says counts.
      std::istringstream said(ReadFile(err));
      std::string line;
      while (std::getline(said, line)) {
        if (line.find(" edition (") == std::string::npos) {
          ++stderrNotes_;
          break;
        }
      }
    }
  }
}

void Bench::Report(const std::string& label) const {
  for (int kind = kLine; kind < kKinds; ++kind) {
    if (figures_[kind].callers > 0) ReportKind(static_cast<Kind>(kind), label);
  }
}

void Bench::ReportKind(Kind kind, const std::string& label) const {
  const Figures& f = figures_[kind];
  int sockets = 0;
  for (const Caller& caller : callers_) sockets += caller.kind == kind && !caller.pty ? 1 : 0;
  const int all = static_cast<int>(callers_.size());
  char text[2400];
  if (f.keyMs.empty() || f.dayS.empty()) {
    std::snprintf(text, sizeof text, "%s: %s: %s: no key answered, no day played", kProgram,
                  label.c_str(), kind == kPage ? "pages" : "callers");
  } else {
    char memory[300];
    if (options_.host.empty()) {
      std::snprintf(memory, sizeof memory,
                    "peak memory per door %.2f MB median, %.2f MB max, in all %.0f MB PSS (%.0f MB "
                    "RSS, MemAvailable down %ld MB)",
                    peakMb_.empty() ? 0.0 : Median(peakMb_),
                    peakMb_.empty() ? 0.0 : Largest(peakMb_), pssPeakMb_, rssPeakMb_,
                    availableDropMb_);
    } else {
      std::snprintf(memory, sizeof memory,
                    "the host's own CPU %.0f ms (%.2f ms per caller), its peak memory %.1f MB; "
                    "MemAvailable down %ld MB",
                    hostCpuMs_, hostCpuMs_ / all, hostPeakMb_, availableDropMb_);
    }
    char who[200];
    if (kind == kPage) {
      std::snprintf(who, sizeof who, "%d pages on the demo host's WebSocket", f.callers);
    } else {
      std::snprintf(who, sizeof who, "%d callers (%d on sockets%s, %d on ptys)", f.callers, sockets,
                    options_.host.empty() ? "" : " through the demo host's telnet port",
                    f.callers - sockets);
    }
    // With both kinds on one host, the CPU and memory are theirs together.
    const char* together = all > f.callers ? " (telnet callers and pages together)" : "";
    std::snprintf(
        text, sizeof text,
        "%s: %s: %s, %d game days each: key to first byte of the answer median %.2f ms, p99 "
        "%.2f ms, max %.1f ms (%zu keys); a game day %.2f s median, %.2f s p99 (of which pauses "
        "%.2f s); Q to the top ten (the run recorded) %.2f s median, %.2f s p99, %.2f s max; the "
        "call to the door's first question %.2f s median, %.2f s max; runs started %d, finished "
        "%d, in the log %d, in the players' file %d (money as shown: %s), "
        "top ten %s; refused %d, thrown out %d, error traps %d, doors with other standard error output than the edition line "
        "%d; CPU per caller%s %.1f ms (the bench's own %.1f ms per caller); %s; %.1f s; %s "
        "before, %s after",
        kProgram, label.c_str(), who, options_.days, Median(f.keyMs), Percentile(f.keyMs, 0.99),
        Largest(f.keyMs), f.keyMs.size(), Median(f.dayS), Percentile(f.dayS, 0.99),
        Median(f.dayPauseS), f.recordS.empty() ? 0.0 : Median(f.recordS),
        f.recordS.empty() ? 0.0 : Percentile(f.recordS, 0.99),
        f.recordS.empty() ? 0.0 : Largest(f.recordS), f.answerS.empty() ? 0.0 : Median(f.answerS),
        f.answerS.empty() ? 0.0 : Largest(f.answerS), f.started, f.finished, f.logEntries,
        f.playersRecorded, f.moneyMismatches == 0 ? "all" : "NOT ALL",
        topTenRight_ ? "right" : ("WRONG" + topTenWhy_).c_str(), f.refused, f.thrownOut,
        errorTraps_, stderrNotes_, together, doorCpuMs_ / all, benchCpuMs_ / all, memory, wallS_,
        loadBefore_.c_str(), loadAfter_.c_str());
  }
  std::printf("%s\n", text);
  for (const auto& [why, times] : f.failures) {
    std::printf("%s:   %d %s lost at %s\n", kProgram, times,
                kind == kPage ? "page(s)" : "caller(s)", why.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--days" && i + 1 < argc) {
      options.days = std::atoi(argv[++i]);
    } else if (arg == "--pause" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%d-%d", &options.pauseMinMs, &options.pauseMaxMs) != 2) {
        Fail(kProgram, "--pause MIN-MAX (milliseconds)");
      }
    } else if (arg == "--host" && i + 1 < argc) {
      options.host = fs::absolute(argv[++i]).string();
    } else if (arg == "--through" && i + 1 < argc) {
      options.through = argv[++i];
      if (options.through != "telnet" && options.through != "web" && options.through != "both") {
        Fail(kProgram, "--through telnet|web|both");
      }
    } else if (arg == "--lines" && i + 1 < argc) {
      options.lines = argv[++i];
      if (options.lines != "socket" && options.lines != "pty" && options.lines != "both") {
        Fail(kProgram, "--lines socket|pty|both");
      }
    } else if (std::atoi(arg.c_str()) > 0) {
      counts.push_back(std::atoi(arg.c_str()));
    } else {
      Fail(kProgram,
           "usage: callers_bench [--days D] [--pause MIN-MAX] [--lines socket|pty|both] "
           "[--host PATH [--through telnet|web|both]] N...");
    }
  }
  if (counts.empty()) counts = {100, 300, 1000};
  signal(SIGPIPE, SIG_IGN);
  if (const char* capture = std::getenv("FIZZORA_BENCH_CAPTURE"); capture && *capture) {
    captureDir_ = capture;
    fs::create_directories(captureDir_);
  }
  // Every caller holds a descriptor or two, and so does every door's start.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  {
    Bench lone(1, options);
    lone.Run();
    lone.Report(!options.Web()     ? "a lone caller (the reference)"
                : options.Telnet() ? "a lone caller and a lone page (the reference)"
                                   : "a lone page (the reference)");
  }
  for (int count : counts) {
    Bench bench(count, options);
    bench.Run();
    bench.Report("N=" + std::to_string(count));
  }
  return 0;
}
