#include "sysop/shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "gtest/gtest.h"

namespace fizzora {
namespace {

// Each case is a "shell": a script standing in for the sysop's interpreter, which checks what
// it was started with and answers with its exit status.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/fizzora-shell-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    ttyPath_ = ptsname(master_);
    tty_ = open(ttyPath_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(tty_, 0);
    const char* shell = getenv("SHELL");
    if (shell != nullptr) oldShell_ = shell;
  }
  void TearDown() override {
    if (oldShell_) {
      setenv("SHELL", oldShell_->c_str(), 1);
    } else {
      unsetenv("SHELL");
    }
    close(tty_);
    close(master_);
    std::filesystem::remove_all(dir_);
  }

  void UseScript(const std::string& body) {
    std::string path = dir_ + "/sysop-shell";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    setenv("SHELL", path.c_str(), 1);
  }

  // What the shell wrote on the terminal so far.
  std::string Screen() {
    std::string got;
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return got;
      char buffer[512];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return got;
      got.append(buffer, static_cast<size_t>(n));
    }
  }

  std::string dir_;
  std::string ttyPath_;
  int master_ = -1;
  int tty_ = -1;
  std::optional<std::string> oldShell_;
};

TEST_F(ShellTest, RunsOnTheTerminalAsAFreshShell) {
  // The door ignores SIGPIPE and holds descriptors the shell must not inherit.
  struct sigaction ignore = {};
  struct sigaction oldPipe;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &oldPipe);
  int inherited = dup2(tty_, 50);
  fcntl(tty_, F_SETFL, fcntl(tty_, F_GETFL) | O_NONBLOCK);
  setenv("EXPECTED_TTY", ttyPath_.c_str(), 1);

  struct Case {
    const char* what;
    std::string script;
  } cases[] = {
      {"standard input, output and error are the terminal",
       "[ \"$(tty)\" = \"$EXPECTED_TTY\" ] && [ -t 1 ] && [ -t 2 ] && exit 0; exit 1"},
      {"no ignored or blocked signals",
       "while read k v; do case $k in SigIgn:|SigBlk:) [ \"$v\" = 0000000000000000 ] || exit 1;;"
       " esac; done < /proc/$$/status; exit 0"},
      {"no other descriptors", "[ -e /proc/$$/fd/50 ] && exit 1; exit 0"},
      {"blocking terminal",
       "while read k v; do [ \"$k\" = flags: ] && f=$v; done < /proc/$$/fdinfo/2;"
       " [ $(( f & 04000 )) -eq 0 ] && exit 0; exit 1"},
      {"in the terminal's foreground",
       "read -r line < /proc/$$/stat; set -- $line; [ \"$5\" = \"$8\" ] && exit 0; exit 1"},
  };
  // The door ignores these for itself (a failed write must not kill it); the shell must not
  // inherit that.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  for (const Case& c : cases) {
    UseScript(c.script);
    EXPECT_EQ(RunSysopShell(tty_), 0) << c.what << "\n" << Screen();
  }
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
  unsetenv("EXPECTED_TTY");
  close(inherited);
  sigaction(SIGPIPE, &oldPipe, nullptr);
}

TEST_F(ShellTest, ExitStatus) {
  struct Case {
    std::string script;
    int status;
  } cases[] = {
      {"exit 0", 0},
      {"exit 7", 7},
      {"kill -TERM $$", 128 + SIGTERM},
      {"kill -KILL $$", 128 + SIGKILL},
  };
  for (const Case& c : cases) {
    UseScript(c.script);
    EXPECT_EQ(RunSysopShell(tty_), c.status) << c.script;
  }
}

volatile sig_atomic_t interruptsSeen = 0;

TEST_F(ShellTest, DoorIgnoresInterruptsOnlyWhileTheShellRuns) {
  // Ctrl-C and Ctrl-\ typed in the shell reach the door's process group too (when the shell
  // runs on the door's own terminal); they must not end the door.
  struct sigaction count = {};
  struct sigaction oldInt, oldQuit;
  count.sa_handler = [](int) { interruptsSeen = interruptsSeen + 1; };
  sigaction(SIGINT, &count, &oldInt);
  sigaction(SIGQUIT, &count, &oldQuit);
  interruptsSeen = 0;
  UseScript("kill -INT $PPID; kill -QUIT $PPID; exit 4");
  EXPECT_EQ(RunSysopShell(tty_), 4);
  EXPECT_EQ(interruptsSeen, 0);
  // The door's own handling is back afterwards.
  raise(SIGINT);
  EXPECT_EQ(interruptsSeen, 1);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
}

TEST_F(ShellTest, DoorsThatIgnoreChildrenStillGetTheStatus) {
  signal(SIGCHLD, SIG_IGN);
  UseScript("exit 5");
  int status = RunSysopShell(tty_);
  signal(SIGCHLD, SIG_DFL);
  EXPECT_EQ(status, 5);
}

TEST_F(ShellTest, WithoutShellVariableRunsBinSh) {
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    if (value == nullptr) {
      unsetenv("SHELL");
    } else {
      setenv("SHELL", value, 1);
    }
    EXPECT_STREQ(SysopShellPath(), "/bin/sh");
    // What the sysop types into the interactive shell.
    ASSERT_EQ(write(master_, "exit 9\n", 7), 7);
    EXPECT_EQ(RunSysopShell(tty_), 9);
    Screen();
  }
}

TEST_F(ShellTest, ShellThatCannotStart) {
  setenv("SHELL", (dir_ + "/no-such-shell").c_str(), 1);
  EXPECT_EQ(RunSysopShell(tty_), 127);
  EXPECT_NE(Screen().find("Cannot start the shell " + dir_ + "/no-such-shell"), std::string::npos);
}

// The door's own terminal (a LOCAL run from a shell): the sysop's shell takes the foreground
// and the door has it back afterwards, or its next read of the keyboard would stop it.
TEST_F(ShellTest, DoorGetsItsTerminalBackAfterward) {
  UseScript("read -r line < /proc/$$/stat; set -- $line; [ \"$5\" = \"$8\" ] && exit 0; exit 1");
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int own = open(ttyPath_.c_str(), O_RDWR);  // becomes the controlling terminal
    if (own < 0 || tcgetsid(own) != getsid(0)) _exit(10);
    int status = RunSysopShell(own);
    if (status != 0) _exit(11);
    if (tcgetpgrp(own) != getpgrp()) _exit(12);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace fizzora
