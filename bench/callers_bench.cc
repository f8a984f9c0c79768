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
// With --host, the callers come in through the demo host's telnet port instead (they give their
// name and the host hands each to a door of its own), and the CPU time is the host's with its
// doors'.
//
//   callers_bench [--days D] [--pause MIN-MAX] [--lines socket|pty|both] [--host PATH] N...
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
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <queue>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/door_rig.h"

namespace {

using namespace fizzora::bench;
namespace fs = std::filesystem;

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

struct Caller {
  int node = 0;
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
  int days = 0;
  int64_t dayStartNs = 0;
  int64_t dayPausesNs = 0;
  int64_t quitNs = 0;     // when Q went out
  int64_t money = 10000;  // ten-thousandths, as shown last
  bool mainSeen = false;
  std::string why;
  std::string captured;
  long peakKb = -1;
};

struct Options {
  int days = 2;
  int pauseMinMs = 150;
  int pauseMaxMs = 450;
  std::string lines = "both";  // socket, pty or both (every other node on a pty)
  std::string host;            // the demo host's binary: callers come in through its telnet port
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
  void Report(const std::string& label, bool reference) const;

 private:
  void Start(Caller& caller);
  void Await(Caller& caller, Step step, std::vector<Alternatives> texts);
  void Type(Caller& caller, const std::string& keys, int64_t now);
  void OnMatched(Caller& caller, int64_t now);
  void Take(Caller& caller, const char* bytes, size_t count, int64_t now);
  void SendDueKey(Caller& caller, int64_t now);
  void Failed(Caller& caller, const std::string& why);
  void Ended(Caller& caller);
  void SampleMemory();
  void CheckRecords();
  void StartHost();
  void Connect(Caller& caller);
  std::string DataPath(const std::string& name) const {
    return (dir_ ? dir_->Path() : hostDir_) + "/" + name;
  }
  int64_t Pause();

  int count_;
  Options options_;
  std::unique_ptr<DoorDirectory> dir_;  // empty when the demo host keeps the doors
  std::string hostDir_;
  pid_t hostPid_ = -1;
  int hostPort_ = 0;
  std::vector<Caller> callers_;
  int epoll_ = -1;
  unsigned seed_ = 1234567;
  std::priority_queue<std::pair<int64_t, int>, std::vector<std::pair<int64_t, int>>, std::greater<>>
      timers_;
  int live_ = 0;

  // Figures.
  std::vector<double> keyMs_;
  std::vector<double> dayS_;
  std::vector<double> dayPauseS_;
  std::vector<double> recordS_;
  double wallS_ = 0;
  double doorCpuMs_ = 0;
  double benchCpuMs_ = 0;
  std::vector<double> peakMb_;
  double pssPeakMb_ = 0;
  double rssPeakMb_ = 0;
  long availableDropMb_ = 0;
  int started_ = 0;
  int finished_ = 0;
  int logEntries_ = 0;
  int playersRecorded_ = 0;
  int moneyMismatches_ = 0;
  bool topTenRight_ = false;
  std::string topTenWhy_;
  int refused_ = 0;
  int thrownOut_ = 0;
  int errorTraps_ = 0;
  int stderrNotes_ = 0;
  std::map<std::string, int> failures_;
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
  if (!caller.pty) {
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

void Bench::SendDueKey(Caller& caller, int64_t now) {
  if (caller.typing.empty() || caller.fd < 0 || now < caller.keyAtNs) return;
  std::string key(1, caller.typing[0]);
  caller.typing.erase(0, 1);
  // A telnet client ends a line with CR NUL.
  if (key == "\r" && !caller.pty) key.push_back('\0');
  if (caller.sentNs == 0) caller.sentNs = now;
  if (key == "Q" && caller.step == Step::kBulletin) caller.quitNs = now;
  const ssize_t sent = caller.pty ? write(caller.fd, key.data(), key.size())
                                  : send(caller.fd, key.data(), key.size(), MSG_NOSIGNAL);
  if (sent != static_cast<ssize_t>(key.size())) {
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
  ++failures_[caller.why];
  Ended(caller);
}

void Bench::Ended(Caller& caller) {
  if (caller.fd >= 0) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, caller.fd, nullptr);
    close(caller.fd);
    caller.fd = -1;
    --live_;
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
      ++started_;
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
        dayS_.push_back(static_cast<double>(now - caller.dayStartNs) / 1e9);
        dayPauseS_.push_back(static_cast<double>(caller.dayPausesNs) / 1e9);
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
      if (caller.quitNs > 0) recordS_.push_back(static_cast<double>(now - caller.quitNs) / 1e9);
      caller.peakKb = ProcessPeakKb(caller.pid);
      Type(caller, " ", now);
      Await(caller, Step::kFarewell, {{"Thank you for using "}, {" reloads."}});
      break;
    case Step::kFarewell:
      ++finished_;
      Await(caller, Step::kHungUp, {});
      caller.step = Step::kHungUp;
      break;
    default:
      break;
  }
}

void Bench::Take(Caller& caller, const char* bytes, size_t count, int64_t now) {
  if (caller.sentNs > 0) {
    keyMs_.push_back(static_cast<double>(now - caller.sentNs) / 1e6);
    caller.sentNs = 0;
  }
  caller.lastNewsNs = now;
  if (!captureDir_.empty()) caller.captured.append(bytes, count);
  caller.buffer.append(bytes, count);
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
  const std::vector<std::string> argv = {options_.host,
                                         "--port",
                                         std::to_string(hostPort_),
                                         "--web-port",
                                         std::to_string(FreePort()),
                                         "--dir",
                                         hostDir_,
                                         "--nodes",
                                         std::to_string(count_),
                                         "--door",
                                         DoorBinary(),
                                         "--scenes",
                                         SceneDirectory(),
                                         "--web",
                                         SceneDirectory() + "/../web"};
  hostPid_ = StartProgram(argv, -1, pattern);
  for (int tries = 0; tries < 200; ++tries) {
    const int probe = ConnectLoopback(hostPort_);
    if (probe >= 0) {
      close(probe);
      return;
    }
    usleep(50000);
  }
  Fail(kProgram, "the demo host did not listen on its telnet port");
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

// CPU time of a process and of the children it has reaped, in milliseconds.
double ProcessTreeCpuMs(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i < 14 && in >> field; ++i) {
  }
  long long utime = 0, stime = 0, cutime = 0, cstime = 0;
  in >> utime >> stime >> cutime >> cstime;
  return static_cast<double>(utime + stime + cutime + cstime) * 1000.0 /
         static_cast<double>(sysconf(_SC_CLK_TCK));
}

void Bench::Run() {
  loadBefore_ = LoadText();
  if (options_.host.empty()) {
    dir_ = std::make_unique<DoorDirectory>(kProgram, count_);
  } else {
    StartHost();
  }
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  callers_.resize(static_cast<size_t>(count_));
  const long availableBefore = MemAvailableMb();
  long availableLeast = availableBefore;
  rusage benchBefore{};
  getrusage(RUSAGE_SELF, &benchBefore);
  const int64_t startNs = NowNs();
  for (int i = 0; i < count_; ++i) {
    Caller& caller = callers_[static_cast<size_t>(i)];
    caller.node = i + 1;
    caller.pty = options_.lines == "pty" || (options_.lines == "both" && i % 2 == 1);
    caller.name = "Bench Caller " + std::to_string(caller.node);
    caller.lastNewsNs = NowNs();
    if (options_.host.empty()) {
      Await(caller, Step::kGraphics, {{"C=CONTINUE Q=QUIT"}});
      Start(caller);
    } else {
      caller.pty = false;
      Await(caller, Step::kName, {{"Your name: "}});
      Connect(caller);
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
    const int ready =
        epoll_wait(epoll_, events.data(), static_cast<int>(events.size()),
                   static_cast<int>(std::max<int64_t>(0, (waitNs + 999999) / 1000000)));
    now = NowNs();
    for (int e = 0; e < ready; ++e) {
      Caller& caller = callers_[events[static_cast<size_t>(e)].data.u32];
      if (caller.fd < 0) continue;
      const ssize_t got = read(caller.fd, buffer, sizeof buffer);
      if (got > 0) {
        Take(caller, buffer, static_cast<size_t>(got), now);
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        // The door closed the line (a pty master reads EIO once the door is gone).
        if (caller.step == Step::kHungUp) {
          caller.step = Step::kDone;
          Ended(caller);
        } else {
          Failed(caller, "the door closed the line");
        }
      }
    }
  }
  wallS_ = static_cast<double>(NowNs() - startNs) / 1e9;

  if (hostPid_ > 0) {
    // The host reaps its doors: their time is in its children's account.
    usleep(500000);
    doorCpuMs_ = ProcessTreeCpuMs(hostPid_);
    kill(hostPid_, SIGTERM);
    ReapWithin(hostPid_, 10000);
  }
  for (Caller& caller : callers_) {
    rusage usage{};
    if (caller.pid < 0) {
      // On the host's doors.
    } else if (!ReapWithin(caller.pid, 20000, &usage)) {
      ++failures_["the door did not end after its line closed"];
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
      ++thrownOut_;
    } else {
      ++refused_;
    }
  }

  // The log: one entry per caller who came in.
  {
    std::istringstream log(ReadFile(DataPath("fzzrip.log")));
    std::string line;
    std::set<std::string> seen;
    while (std::getline(log, line)) {
      const size_t at = line.find(" enter the (RIP) door on ");
      if (at != std::string::npos && byName.count(line.substr(0, at)) &&
          seen.insert(line.substr(0, at)).second) {
        ++logEntries_;
      }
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
      ++playersRecorded_;
      recorded.push_back(money);
      if (money != it->second->money) ++moneyMismatches_;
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
    for (const Caller& caller : callers_) {
      const std::string err = DataPath("node" + std::to_string(caller.node) + "/stderr.txt");
      std::error_code ignored;
      if (fs::exists(err) && fs::file_size(err, ignored) > 0) ++stderrNotes_;
    }
  }
}

void Bench::Report(const std::string& label, bool reference) const {
  int sockets = 0;
  for (const Caller& caller : callers_) sockets += caller.pty ? 0 : 1;
  char text[2000];
  if (keyMs_.empty() || dayS_.empty()) {
    std::snprintf(text, sizeof text, "%s: %s: no key answered, no day played", kProgram,
                  label.c_str());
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
      std::snprintf(memory, sizeof memory, "MemAvailable down %ld MB", availableDropMb_);
    }
    std::snprintf(
        text, sizeof text,
        "%s: %s: %d callers (%d on sockets%s, %d on ptys), %d game days each: key to first byte "
        "of the answer median %.2f ms, p99 %.2f ms, max %.1f ms (%zu keys); a game day %.2f s "
        "median, %.2f s p99 (of which pauses %.2f s); Q to the top ten (the run recorded) %.2f s "
        "median, %.2f s p99, %.2f s max; runs started %d, finished %d, in the log "
        "%d, in the players' file %d (money as shown: %s), top ten %s; refused %d, thrown out "
        "%d, error traps %d, doors with standard error output %d; CPU per caller %.1f ms (the "
        "bench's own %.1f ms per caller); %s; %.1f s; %s before, %s after",
        kProgram, label.c_str(), count_, sockets,
        options_.host.empty() ? "" : " through the demo host's telnet port", count_ - sockets,
        options_.days, Median(keyMs_), Percentile(keyMs_, 0.99), Largest(keyMs_), keyMs_.size(),
        Median(dayS_), Percentile(dayS_, 0.99), Median(dayPauseS_),
        recordS_.empty() ? 0.0 : Median(recordS_),
        recordS_.empty() ? 0.0 : Percentile(recordS_, 0.99),
        recordS_.empty() ? 0.0 : Largest(recordS_), started_, finished_, logEntries_,
        playersRecorded_, moneyMismatches_ == 0 ? "all" : "NOT ALL",
        topTenRight_ ? "right" : ("WRONG" + topTenWhy_).c_str(), refused_, thrownOut_, errorTraps_,
        stderrNotes_, doorCpuMs_ / count_, benchCpuMs_ / count_, memory, wallS_,
        loadBefore_.c_str(), loadAfter_.c_str());
  }
  std::printf("%s\n", text);
  for (const auto& [why, times] : failures_) {
    std::printf("%s:   %d caller(s) lost at %s\n", kProgram, times, why.c_str());
  }
  (void)reference;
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
           "[--host PATH] N...");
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
    lone.Report("a lone caller (the reference)", true);
  }
  for (int count : counts) {
    Bench bench(count, options);
    bench.Run();
    bench.Report("N=" + std::to_string(count), false);
  }
  return 0;
}
