/*
 * Runs a program of the project as a child process with exactly the environment, descriptors,
 * session and limits a Launch describes. The constructor builds the argument and environment
 * arrays and opens /dev/null and the error log before fork, because the child may then only make
 * async-signal-safe calls; BecomeChild sets up the child and execs. The parent closes its copies
 * and later polls, signals or reaps the child through pid_, reaped_ and status_. A child that
 * fails before exec ends with 125 (setup), 126 (working directory) or 127 (exec), which ExitCode
 * reports.
 */
#include "e2e/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace fizzora::e2e {

namespace {

// Variables of the test's own surroundings that would steer the door: a sysop's console, a serial
// device, a node number. A launch sets those it wants.
bool DroppedFromEnvironment(const std::string& entry) {
  // A prefix test: rfind from position 0 matches only at the start. FZZCOM has no '=', so every
  // variable whose name begins with those letters is dropped.
  return entry.rfind("FZZ_CONSOLE=", 0) == 0 || entry.rfind("FZZCOM", 0) == 0 ||
         entry.rfind("PCBNODE=", 0) == 0;
}

// Entries named in setEnv are left out of the copy and appended at the end. For example, with
// TERM=xterm in the test's environment and setEnv {TERM, ansi}, only TERM=ansi reaches the child.
std::vector<std::string> ChildEnvironment(const Launch& launch) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (DroppedFromEnvironment(entry)) continue;
    bool replaced = false;
    for (const auto& [name, value] : launch.setEnv) {
      if (entry.rfind(name + "=", 0) == 0) replaced = true;
    }
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : launch.setEnv) env.push_back(name + "=" + value);
  return env;
}

// Between fork and exec: only async-signal-safe calls, and _exit on any failure.
[[noreturn]] void BecomeChild(const Launch& launch, char* const* argv, char* const* envp,
                              int devNull, int stderrFd) {
  // setsid comes first: TIOCSCTTY only takes a terminal for a session leader that has none.
  setsid();
  if (launch.controllingTty >= 0) ioctl(launch.controllingTty, TIOCSCTTY, 0);
  if (launch.fileSizeLimit >= 0) {
    rlimit limit{static_cast<rlim_t>(launch.fileSizeLimit),
                 static_cast<rlim_t>(launch.fileSizeLimit)};
    // Every failure before the working directory is changed exits with 125, so the parent can tell
    // it apart from a failed chdir (126) or execve (127).
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
  }
  // Moved out of the way first, so that no dup2 below overwrites a descriptor still to be used.
  const int in = fcntl(launch.stdinFd >= 0 ? launch.stdinFd : devNull, F_DUPFD_CLOEXEC, 100);
  const int out = fcntl(launch.stdoutFd >= 0 ? launch.stdoutFd : devNull, F_DUPFD_CLOEXEC, 100);
  const int err = fcntl(stderrFd >= 0 ? stderrFd : devNull, F_DUPFD_CLOEXEC, 100);
  if (in < 0 || out < 0 || err < 0) _exit(125);
  // dup2 clears close-on-exec on 0, 1 and 2. The copies at 100 and up are closed by the loop below
  // unless inherited.
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(125);
  // Inherited descriptors may have been opened with O_CLOEXEC, so the flag is cleared to carry
  // them across exec. Every other descriptor from 3 to 1023 is closed, including devNull, stderrFd
  // and the copies made above.
  for (int fd = 3; fd < 1024; ++fd) {
    if (std::find(launch.inherit.begin(), launch.inherit.end(), fd) != launch.inherit.end()) {
      const int flags = fcntl(fd, F_GETFD);
      if (flags >= 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    } else {
      close(fd);
    }
  }
  if (chdir(launch.dir.c_str()) != 0) _exit(126);
  // An ignored SIGPIPE survives execve, so it is put back to the default for the door.
  signal(SIGPIPE, SIG_DFL);
  execve(argv[0], argv, envp);
  _exit(127);
}

}  // namespace

// The argv and envp pointers point into launch.argv and the local env strings, which stay alive
// through fork. The child uses its own copies of them.
ChildProcess::ChildProcess(const Launch& launch) {
  std::vector<std::string> env = ChildEnvironment(launch);
  std::vector<char*> argv;
  for (const std::string& a : launch.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // If this open fails, the child's fcntl on -1 fails and the child exits with 125 whenever
  // /dev/null is needed.
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  const int stderrFd =
      launch.stderrPath.empty()
          ? -1
          : open(launch.stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  pid_ = fork();
  if (pid_ == 0) BecomeChild(launch, argv.data(), envp.data(), devNull, stderrFd);
  if (devNull >= 0) close(devNull);
  if (stderrFd >= 0) close(stderrFd);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
}

// Polls every 5 ms rather than blocking. With boundMs 20, waitpid is tried at 0, 5, 10, 15 and 20
// ms before giving up; with 0 it is tried once. Once the child is reaped, later calls return true
// without waiting again.
bool ChildProcess::WaitForExit(int boundMs) {
  if (pid_ <= 0) return false;
  for (int waited = 0; !reaped_; waited += 5) {
    const pid_t done = waitpid(pid_, &status_, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      break;
    }
    if (waited >= boundMs) return false;
    timespec pause{0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return true;
}

int ChildProcess::ExitCode() const {
  return reaped_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

std::string ChildProcess::Describe() const {
  if (!reaped_) return "running";
  if (WIFEXITED(status_)) return "exit " + std::to_string(WEXITSTATUS(status_));
  if (WIFSIGNALED(status_)) return "signal " + std::to_string(WTERMSIG(status_));
  return "status " + std::to_string(status_);
}

void ChildProcess::Signal(int signal) {
  // After reaping, the pid may belong to another process, so no signal is sent.
  if (pid_ > 0 && !reaped_) kill(pid_, signal);
}

std::string BinaryDir() {
  const char* dir = std::getenv("FIZZORA_BINARY_DIR");
  // An empty variable counts as unset, and the directory compiled into the test binary is used
  // instead.
  return dir != nullptr && *dir != '\0' ? dir : FIZZORA_E2E_BINARY_DIR;
}

std::string SourceDir() {
  const char* dir = std::getenv("FIZZORA_SOURCE_DIR");
  return dir != nullptr && *dir != '\0' ? dir : FIZZORA_E2E_SOURCE_DIR;
}

std::string DoorProgram() { return BinaryDir() + "/fizzora"; }

std::string DemoProgram() { return BinaryDir() + "/fizzora-demo"; }

}  // namespace fizzora::e2e
