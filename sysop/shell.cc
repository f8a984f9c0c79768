#include "sysop/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace fizzora {

namespace {

// Hands the terminal's foreground to process group `group`. A process outside the foreground
// that does this gets SIGTTOU unless it ignores it for the moment.
void GiveTerminalTo(int ttyFd, pid_t group) {
  struct sigaction ignore = {};
  struct sigaction old;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTTOU, &ignore, &old);
  tcsetpgrp(ttyFd, group);
  sigaction(SIGTTOU, &old, nullptr);
}

[[noreturn]] void StartShell(int ttyFd, bool ourTerminal, const char* shell) {
  if (ourTerminal) {
    // Its own process group in the foreground, as a shell started by a shell would have.
    setpgid(0, 0);
    GiveTerminalTo(ttyFd, getpid());
  } else {
    // A terminal of its own (the FZZ_CONSOLE device): a new session with it as the controlling
    // terminal, so that Ctrl-C and job control work there. Without it the shell still runs.
    setsid();
    ioctl(ttyFd, TIOCSCTTY, 0);
  }
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP, SIGTERM,
                  SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2, SIGWINCH}) {
    signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  if (ttyFd != STDIN_FILENO) dup2(ttyFd, STDIN_FILENO);
  if (ttyFd != STDOUT_FILENO) dup2(ttyFd, STDOUT_FILENO);
  if (ttyFd != STDERR_FILENO) dup2(ttyFd, STDERR_FILENO);
  int flags = fcntl(STDIN_FILENO, F_GETFL);
  if (flags >= 0) fcntl(STDIN_FILENO, F_SETFL, flags & ~O_NONBLOCK);
  // The caller's socket, the data files, the monitor: none of the shell's business.
  close_range(3, ~0U, 0);

  execl(shell, shell, static_cast<char*>(nullptr));
  dprintf(STDERR_FILENO, "Cannot start the shell %s: %s\r\n", shell, std::strerror(errno));
  _exit(127);
}

}  // namespace

const char* SysopShellPath() {
  const char* shell = getenv("SHELL");
  return shell != nullptr && *shell != '\0' ? shell : "/bin/sh";
}

int RunSysopShell(int ttyFd) {
  const char* shell = SysopShellPath();
  bool ourTerminal = tcgetsid(ttyFd) == getsid(0);

  struct sigaction ignore = {};
  struct sigaction standard = {};
  struct sigaction oldInt, oldQuit, oldChld;
  ignore.sa_handler = SIG_IGN;
  standard.sa_handler = SIG_DFL;
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  // With SIGCHLD ignored the shell would be reaped unseen and its status lost.
  sigaction(SIGCHLD, &standard, &oldChld);

  int result = -1;
  pid_t pid = fork();
  if (pid == 0) StartShell(ttyFd, ourTerminal, shell);
  if (pid > 0) {
    if (ourTerminal) {
      // Also here, so that it holds whichever of the two runs first.
      setpgid(pid, pid);
      GiveTerminalTo(ttyFd, pid);
    }
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited == pid && WIFEXITED(status)) result = WEXITSTATUS(status);
    if (waited == pid && WIFSIGNALED(status)) result = 128 + WTERMSIG(status);
    if (ourTerminal) GiveTerminalTo(ttyFd, getpgrp());
  }

  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  sigaction(SIGCHLD, &oldChld, nullptr);
  return result;
}

}  // namespace fizzora
