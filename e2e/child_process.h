// A program of this project run as a real child process, the way a BBS starts a door: a session
// of its own, its working directory, exactly the descriptors it is handed (under the numbers it
// is told), and an environment that says nothing about the test's own terminal.
#ifndef FIZZORA_E2E_CHILD_PROCESS_H_
#define FIZZORA_E2E_CHILD_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace fizzora::e2e {

struct Launch {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::string dir;                // working directory
  std::vector<std::pair<std::string, std::string>> setEnv;
  // -1: /dev/null. The same descriptor may be given for both.
  int stdinFd = -1;
  int stdoutFd = -1;
  std::string stderrPath;  // empty: /dev/null
  // Kept open in the child under the same numbers (a BBS names them on the command line or in
  // DOOR32.SYS); every other descriptor of the test is closed.
  std::vector<int> inherit;
  // Made the controlling terminal of the child's new session, as a BBS's pty is for its door.
  int controllingTty = -1;
  // RLIMIT_FSIZE in bytes; negative: left as it is.
  long fileSizeLimit = -1;
};

class ChildProcess {
 public:
  // Starts the program; Pid() is -1 when fork failed.
  explicit ChildProcess(const Launch& launch);
  // A child still running is killed and reaped: a failed test leaves no stray door behind.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Waits at most `boundMs` for the child to end; true once it has (its status is then kept).
  bool WaitForExit(int boundMs);
  bool Exited() const { return reaped_; }
  // The exit code, or -1 when the child ended by a signal or has not ended.
  int ExitCode() const;
  // "exit 0", "signal 9", "running".
  std::string Describe() const;
  void Signal(int signal);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// Where the programs under test are: FIZZORA_BINARY_DIR and FIZZORA_SOURCE_DIR from the test
// registration, else the directories this test binary was configured with.
std::string BinaryDir();
std::string SourceDir();
std::string DoorProgram();
std::string DemoProgram();

}  // namespace fizzora::e2e

#endif  // FIZZORA_E2E_CHILD_PROCESS_H_
