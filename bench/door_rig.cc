/*
 * Sets up and drives a door for benchmarks. DoorDirectory builds a scratch directory by feeding
 * scripted answers to the door's UTILITY mode, then copies in the .rip scenes and adds node
 * folders. LoopbackPair hands one end of a connected TCP pair to the door, which Launch starts
 * with that socket inherited. A Caller on the other end strips escape sequences into plain text
 * and waits either for given text or for a quiet spell. The rest reads CPU time and peak memory
 * from /proc and summarises samples; SeparateCores only affects children started after it is
 * called.
 */
#include "bench/door_rig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fizzora::bench {

namespace fs = std::filesystem;

namespace {

// The answers the utility's menu takes to make a playable directory: full reset, fzzrip.cfg,
// sysopr.cfg (ten days, five plays), high-score reset, leave.
constexpr const char* kUtilityAnswers =
    "1\ny\n\n"
    "2\nnode%PCBNODE%/door32.sys\nBench BBS\nBench\nSysop\n"
    "3\n10\n5\n"
    "4\ny\n\n"
    "5\n";

// An unreadable or missing file gives an empty string, not an error.
std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Truncates any old contents; write failures go unreported.
void WriteSmallFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The CPU SeparateCores chose for started programs; -1: where the scheduler likes.
int childCpu = -1;

// In a child between fork and exec: standard input and output (and error unless given) on
// /dev/null, a session of its own so that nothing reaches for the bench's terminal, an end with
// the bench's own should the bench die first, and the CPU SeparateCores chose.
void DetachChild(int errFd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (childCpu >= 0) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(childCpu, &cpus);
    sched_setaffinity(0, sizeof cpus, &cpus);
  }
  const int devNull = open("/dev/null", O_RDWR);
  if (devNull < 0) _exit(126);
  dup2(devNull, 0);
  dup2(devNull, 1);
  dup2(errFd >= 0 ? errFd : devNull, 2);
  // When /dev/null itself landed on 0, 1 or 2 it is now a standard descriptor and must stay open.
  if (devNull > 2) close(devNull);
  if (errFd > 2) close(errFd);
  setsid();
}

}  // namespace

// Takes the first two CPUs the bench may use, pins the bench to the first and keeps the second for
// children. For example, with CPUs {2,5,7} allowed, the bench runs on 2 and children on 5. With a
// single CPU, or when pinning fails, it returns false and childCpu stays -1.
bool SeparateCores() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  int first = -1;
  int second = -1;
  // The loop stops as soon as the second CPU is found.
  for (int cpu = 0; cpu < CPU_SETSIZE && second < 0; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    (first < 0 ? first : second) = cpu;
  }
  if (second < 0) return false;
  cpu_set_t mine;
  CPU_ZERO(&mine);
  CPU_SET(first, &mine);
  if (sched_setaffinity(0, sizeof mine, &mine) != 0) return false;
  childCpu = second;
  return true;
}

// A steady clock, so deadlines built from it do not jump when the wall clock is set.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Gives the 1, 5 and 15 minute loads, e.g. "load 0.12 0.30 0.25"; an unreadable file leaves the
// three fields empty.
std::string LoadText() {
  std::string text = ReadSmallFile("/proc/loadavg");
  std::istringstream in(text);
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return "load " + one + " " + five + " " + fifteen;
}

// std::exit does not unwind the stack, so locals such as a DoorDirectory are not destroyed.
void Fail(const std::string& program, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), what.c_str());
  std::exit(1);
}

double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

// Linear interpolation between neighbouring ranks; values must not be empty and fraction should
// lie in 0..1. For {1,2,3,4} at 0.5: at = 1.5, below = 1, above = 2, giving 2 + (3 - 2) * 0.5 =
// 2.5.
double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const double at = fraction * static_cast<double>(values.size() - 1);
  const size_t below = static_cast<size_t>(std::floor(at));
  const size_t above = std::min(values.size() - 1, below + 1);
  return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
}

// Like Largest, requires a non-empty vector.
double Smallest(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

double Largest(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}

// An empty variable counts as unset, so the build-time default is used.
std::string DoorBinary() {
  const char* set = std::getenv("FIZZORA_BENCH_DOOR");
  return set && *set ? set : FIZZORA_BENCH_DOOR_DEFAULT;
}

std::string SceneDirectory() {
  const char* set = std::getenv("FIZZORA_BENCH_SCENES");
  return set && *set ? set : FIZZORA_BENCH_SCENES_DEFAULT;
}

// Uses schedstat's first field, the time on CPU in nanoseconds, when readable; otherwise it falls
// back to stat's utime and stime in clock ticks. Returns -1 when neither can be read.
int64_t ProcessCpuNs(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  {
    std::ifstream in(base + "/schedstat");
    long long onCpu = -1;
    if (in >> onCpu && onCpu >= 0) return onCpu;
  }
  const std::string stat = ReadSmallFile(base + "/stat");
  // The name in parentheses may itself hold spaces or ')', so fields are counted from the last
  // ')'.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i < 14 && in >> field; ++i) {
  }
  long long utime = 0, stime = 0;
  if (!(in >> utime >> stime)) return -1;
  // With 100 ticks per second, each tick is 10,000,000 ns, so utime 30 plus stime 5 gives 350 ms.
  return (utime + stime) * (1000000000LL / sysconf(_SC_CLK_TCK));
}

long ProcessPeakKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The line reads like "VmHWM:    1234 kB"; atol skips the spaces and stops at " kB". It
    // returns -1 when the process is gone.
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Polls wait4 every 2 ms until the deadline. A timeout of 0 checks once. A child still running at
// the deadline is killed and reaped with a blocking wait, so no zombie is left, and the call
// returns false. A wait4 error other than EINTR returns false without killing.
bool ReapWithin(pid_t pid, int timeoutMs, rusage* usage) {
  rusage scratch{};
  rusage* into = usage ? usage : &scratch;
  const int64_t deadline = NowNs() + int64_t{timeoutMs} * 1000000;
  int status = 0;
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, into);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) return false;
    if (NowNs() >= deadline) break;
    usleep(2000);
  }
  kill(pid, SIGKILL);
  while (wait4(pid, &status, 0, into) < 0 && errno == EINTR) {
  }
  return false;
}

SocketPair LoopbackPair() {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) Fail("bench", std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then writes back into address for
  // connect.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Fail("bench", std::string("loopback listener: ") + std::strerror(errno));
  }
  SocketPair pair;
  pair.caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (pair.caller < 0 ||
      connect(pair.caller, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Fail("bench", std::string("loopback connect: ") + std::strerror(errno));
  }
  // The connection already waits in the listen queue, so a backlog of one is enough and accept
  // does not block.
  pair.door = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (pair.door < 0) Fail("bench", std::string("loopback accept: ") + std::strerror(errno));
  close(listener);
  // Unless FIZZORA_BENCH_NAGLE is set, Nagle is turned off so single keystrokes and short replies
  // are not held back.
  const char* nagle = std::getenv("FIZZORA_BENCH_NAGLE");
  if (!nagle || !*nagle) {
    const int one = 1;
    setsockopt(pair.door, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(pair.caller, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return pair;
}

DoorDirectory::DoorDirectory(const std::string& program, int nodes) : program_(program) {
  char pattern[] = "/tmp/fizzora-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) Fail(program, "cannot make a scratch directory");
  path_ = pattern;

  int answers[2];
  if (pipe2(answers, O_CLOEXEC) != 0) Fail(program, "pipe failed");
  const std::string door = DoorBinary();
  const pid_t pid = fork();
  // The utility reads its answers from the pipe with its output thrown away, running inside the
  // scratch directory.
  if (pid == 0) {
    dup2(answers[0], 0);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    dup2(devNull, 2);
    if (chdir(path_.c_str()) != 0) _exit(126);
    execl(door.c_str(), door.c_str(), "UTILITY", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(answers[0]);
  const std::string text = kUtilityAnswers;
  if (write(answers[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    Fail(program, "cannot feed the sysop utility");
  }
  // Closing the write end gives the utility end-of-file once it has read every answer.
  close(answers[1]);
  if (pid < 0 || !ReapWithin(pid, 20000)) Fail(program, "the sysop utility did not finish");
  if (!fs::exists(PathOf("fzzrip.cfg")) || !fs::exists(PathOf("sysopr.cfg"))) {
    Fail(program, "the sysop utility made no configuration (is " + door + " built?)");
  }
  // Each .rip scene is copied flat into the scratch directory, where the door starts.
  for (const auto& entry : fs::directory_iterator(SceneDirectory())) {
    if (entry.path().extension() == ".rip") {
      fs::copy_file(entry.path(), PathOf(entry.path().filename().string()),
                    fs::copy_options::overwrite_existing);
    }
  }
  for (int node = 1; node <= nodes; ++node) {
    fs::create_directories(PathOf("node" + std::to_string(node)));
  }
}

// FIZZORA_BENCH_KEEP keeps the directory for inspection; the error_code overload stops remove_all
// from throwing out of a destructor.
DoorDirectory::~DoorDirectory() {
  const char* keep = std::getenv("FIZZORA_BENCH_KEEP");
  if (keep && *keep) {
    std::fprintf(stderr, "%s: kept %s\n", program_.c_str(), path_.c_str());
    return;
  }
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// The file lands at node<N>/door32.sys, the path the utility answers configured through %PCBNODE%,
// which Launch sets to the same node. The descriptor number written here must match the one the
// door inherits.
void DoorDirectory::WriteDropFile(int node, int doorFd, const std::string& callerName,
                                  const std::string& emulation) const {
  const std::string nodeText = std::to_string(node);
  // DOOR32.SYS: telnet, the handle, speed, BBS, record, names, security, minutes, emulation, node.
  WriteSmallFile(PathOf("node" + nodeText + "/door32.sys"),
                 "2\r\n" + std::to_string(doorFd) + "\r\n38400\r\nBench Host\r\n" + nodeText +
                     "\r\n" + callerName + "\r\n" + callerName + "\r\n10\r\n60\r\n" +
                     emulation + "\r\n" + nodeText + "\r\n");
}

pid_t DoorDirectory::Launch(int node, int doorFd) const {
  const std::string nodeText = std::to_string(node);
  const std::string nodeDir = PathOf("node" + nodeText);
  const std::string errPath = nodeDir + "/stderr.txt";
  const std::string door = DoorBinary();
  const pid_t pid = fork();
  if (pid < 0) Fail(program_, "fork failed");
  if (pid == 0) {
    const int flags = fcntl(doorFd, F_GETFD);
    // Only the child clears close-on-exec, so the socket survives exec under the same number as in
    // the drop file. Other rig descriptors are opened close-on-exec and are not inherited.
    fcntl(doorFd, F_SETFD, flags & ~FD_CLOEXEC);
    // dup2 onto 2 gives a copy without close-on-exec, so the door's error output reaches
    // stderr.txt.
    DetachChild(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (chdir(path_.c_str()) != 0) _exit(126);
    setenv("PCBNODE", nodeText.c_str(), 1);
    execl(door.c_str(), door.c_str(), "fzzrip.cfg", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// DetachChild first points 0 and 1 at /dev/null, and the given descriptors then replace them.
// execvp searches PATH, and exit code 127 means the program could not be run.
pid_t StartProgram(const std::vector<std::string>& argv, int outFd, const std::string& dir,
                   int inFd) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    DetachChild(-1);
    if (outFd >= 0) dup2(outFd, 1);
    if (inFd >= 0) dup2(inFd, 0);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

Caller::~Caller() { Close(); }

void Caller::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// A partial send continues from where it stopped. MSG_NOSIGNAL turns a closed peer into an error
// instead of SIGPIPE. Any failure marks the call ended and drops the remaining bytes.
void Caller::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t sent = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) {
      ended_ = true;
      return;
    }
    done += static_cast<size_t>(sent);
  }
}

// Returns true when bytes arrived or the wake-up was spurious, and false on timeout or a closed
// line. The remaining time is rounded up to whole milliseconds, so 1.5 ms left polls for 2 ms and
// never for 0.
bool Caller::ReadSome(int64_t deadlineNs) {
  if (fd_ < 0 || ended_) return false;
  const int64_t left = deadlineNs - NowNs();
  if (left <= 0) return false;
  pollfd entry{fd_, POLLIN, 0};
  const int ready = poll(&entry, 1, static_cast<int>((left + 999999) / 1000000));
  if (ready <= 0) return false;
  char buffer[65536];
  const ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  Take(buffer, static_cast<size_t>(got));
  return true;
}

// escape_ is 0 for plain text, 1 after ESC, and 2 inside an ESC [ sequence until a final byte
// 0x40..0x7e. So "\x1b[1;33mHi" adds just "Hi". The state carries across calls, so a sequence
// split between reads is still removed.
void Caller::Take(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const char c = bytes[i];
    if (escape_ == 1) {
      escape_ = c == '[' ? 2 : 0;
    } else if (escape_ == 2) {
      if (c >= 0x40 && c <= 0x7e) escape_ = 0;
    } else if (c == '\x1b') {
      escape_ = 1;
    } else {
      plain_ += c;
    }
  }
  // Prompts are short: what lies far behind can no longer be part of one.
  if (plain_.size() > (1u << 20)) plain_.erase(0, plain_.size() - 4096);
}

// A match removes everything up to its end, so a later wait cannot match the same prompt again.
// With a timeout of 0 only text already received is searched.
bool Caller::WaitFor(const std::string& text, int timeoutMs) {
  const int64_t deadline = NowNs() + int64_t{timeoutMs} * 1000000;
  for (;;) {
    const size_t at = plain_.find(text);
    if (at != std::string::npos) {
      plain_.erase(0, at + text.size());
      return true;
    }
    if (!ReadSome(deadline) && (ended_ || NowNs() >= deadline)) return false;
  }
}

// Each round gives quietMs for new bytes, and any arrival starts a fresh window. Success needs a
// whole window with no bytes that ends before the deadline on an open line. Output arriving every
// 100 ms past the deadline gives false.
bool Caller::WaitQuiet(int quietMs, int timeoutMs) {
  const int64_t deadline = NowNs() + int64_t{timeoutMs} * 1000000;
  for (;;) {
    const int64_t quietEnd = std::min(deadline, NowNs() + int64_t{quietMs} * 1000000);
    if (!ReadSome(quietEnd)) return !ended_ && quietEnd < deadline;
  }
}

// Answers the RIP question with C and waits for the allowance notice. It then sends four keys,
// each followed by a quiet spell.
bool PlayToGlassesQuestion(Caller& caller, std::string& why) {
  // The scenes carry no prompt text: a line that stays quiet this long is waiting for a key.
  constexpr int kQuietMs = 300;
  constexpr int kStepMs = 20000;
  if (!caller.WaitFor("Q=QUIT", kStepMs)) {
    why = "no RIP question";
    return false;
  }
  caller.Send("C");
  if (!caller.WaitFor("Continue", kStepMs)) {
    why = "no allowance notice";
    return false;
  }
  // steps[i] and names[i] go together; the name tells which step failed to go quiet.
  const char* const steps[] = {"\r", " ", "N", " "};
  const char* const names[] = {"title scene", "main screen", "weather", "glasses question"};
  for (int i = 0; i < 4; ++i) {
    caller.Send(steps[i]);
    if (!caller.WaitQuiet(kQuietMs, kStepMs)) {
      why = std::string("no quiet ") + names[i];
      return false;
    }
  }
  caller.Discard();
  return true;
}

}  // namespace fizzora::bench
