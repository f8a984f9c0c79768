// What the door benchmarks share: a scratch door directory set up by the door's own utility, the
// real door binary started on a loopback TCP socket handed over by a DOOR32.SYS drop file (as a
// BBS starts it), the caller's end of that socket, reference programs started the same way, and
// the figures (medians, spreads, CPU time, load) every benchmark reports.
//
// Everything here ends: every wait has a deadline, every child is reaped or killed.
#ifndef FIZZORA_BENCH_DOOR_RIG_H_
#define FIZZORA_BENCH_DOOR_RIG_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fizzora::bench {

// Monotonic nanoseconds.
int64_t NowNs();

// "load 1.23 0.98 0.75": the machine's load averages, for the noise statement of a summary.
std::string LoadText();

// Prints "<program>: <what>" to standard error and exits with status 1.
[[noreturn]] void Fail(const std::string& program, const std::string& what);

// Figures over a set of measurements. REQUIRES: a non-empty vector.
double Median(std::vector<double> values);
double Percentile(std::vector<double> values, double fraction);
double Smallest(const std::vector<double>& values);
double Largest(const std::vector<double>& values);

// The door binary and the scene files: FIZZORA_BENCH_DOOR / FIZZORA_BENCH_SCENES when set, else
// the build's own.
std::string DoorBinary();
std::string SceneDirectory();

// CPU time a live process has used, in nanoseconds (the scheduler's account when the kernel
// keeps one, else user + system ticks from /proc/<pid>/stat); -1 when the process is gone.
int64_t ProcessCpuNs(pid_t pid);

// The peak resident size of a live process since its exec (VmHWM), in kilobytes; -1 when it is
// gone. Taken instead of the child's ru_maxrss, which also counts the forking parent's pages held
// between fork and exec.
long ProcessPeakKb(pid_t pid);

// Waits at most `timeoutMs` for `pid` to end, then kills it; fills `usage` when given. Returns
// true when the process ended by itself.
bool ReapWithin(pid_t pid, int timeoutMs, rusage* usage = nullptr);

// Puts this process on one CPU and every program it starts afterwards on another, so that the
// sender and the receiver of a throughput figure never share a core, and the door and its
// reference are placed alike. False (and nothing changed) on a machine with a single CPU.
bool SeparateCores();

// Both ends of a fresh loopback TCP connection, close-on-exec. Both have TCP_NODELAY set, as BBS
// hosts set it on a caller's socket so that typed echoes are not held back; FIZZORA_BENCH_NAGLE
// set leaves them as the kernel makes them, for hosts that do not.
struct SocketPair {
  int caller = -1;
  int door = -1;
};
SocketPair LoopbackPair();

// A door directory in /tmp made by `fizzora UTILITY` (full reset, the framework configuration
// naming node<n>/door32.sys through PCBNODE, the game configuration, the high score), with the
// scene files copied in and node directories 1..nodes. Removed when destroyed, unless
// FIZZORA_BENCH_KEEP is set (to look at what the doors wrote).
class DoorDirectory {
 public:
  DoorDirectory(const std::string& program, int nodes);
  ~DoorDirectory();
  DoorDirectory(const DoorDirectory&) = delete;
  DoorDirectory& operator=(const DoorDirectory&) = delete;

  const std::string& Path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }

  // Starts the door for a caller on `node` whose line is `doorFd` (which the child inherits under
  // the same number, named on line 2 of the drop file). Standard input and output are /dev/null,
  // standard error goes to node<n>/stderr.txt. The caller closes `doorFd` afterwards.
  pid_t StartDoor(int node, int doorFd, const std::string& callerName) const {
    WriteDropFile(node, doorFd, callerName);
    return Launch(node, doorFd);
  }
  // The two halves of StartDoor, for timing the start alone. `emulation`: line 10 of DOOR32.SYS
  // ("3", RIP, unless a benchmark asks the door to find out for itself).
  void WriteDropFile(int node, int doorFd, const std::string& callerName,
                     const std::string& emulation = "3") const;
  pid_t Launch(int node, int doorFd) const;

 private:
  std::string program_;
  std::string path_;
};

// Starts `argv` in `dir` with standard output on `outFd` and standard input on `inFd` (each
// /dev/null when -1, as standard error is).
pid_t StartProgram(const std::vector<std::string>& argv, int outFd, const std::string& dir,
                   int inFd = -1);

// The caller's end of a line: reads what the door sends with deadlines, keeping the text with
// ANSI escape sequences taken out so that prompts can be recognised.
class Caller {
 public:
  explicit Caller(int fd) : fd_(fd) {}
  ~Caller();
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  int Fd() const { return fd_; }
  void Send(const std::string& bytes);
  // Reads until `text` has appeared in the plain text since the last match; the text up to and
  // including it is consumed. False at the deadline or at the end of the stream.
  bool WaitFor(const std::string& text, int timeoutMs);
  // Reads until nothing has arrived for `quietMs`; false if the line never went quiet within
  // `timeoutMs` or the stream ended.
  bool WaitQuiet(int quietMs, int timeoutMs);
  // Forgets the text read so far, so that the next WaitFor sees only what comes after.
  void Discard() { plain_.clear(); }
  void Close();
  bool Ended() const { return ended_; }

 private:
  // One poll and read; false when nothing came before the deadline or the stream ended.
  bool ReadSome(int64_t deadlineNs);
  void Take(const char* bytes, size_t count);

  int fd_;
  std::string plain_;
  int escape_ = 0;  // 0 text, 1 after ESC, 2 inside ESC [ ... up to the final byte
  bool ended_ = false;
};

// Plays a fresh door from its first question to the question of how many glasses to make: C,
// Enter at the allowance notice, a key at the title scene, N on the main screen, a key at the
// weather. False, with the reason in `why`, when the door does not follow.
bool PlayToGlassesQuestion(Caller& caller, std::string& why);

}  // namespace fizzora::bench

#endif  // FIZZORA_BENCH_DOOR_RIG_H_
