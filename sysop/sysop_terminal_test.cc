#include "sysop/sysop_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "sysop/local_keyboard.h"
#include "os/fatal_signal_testing.h"
#include "os/run_error.h"
#include "gtest/gtest.h"

namespace fizzora {
namespace {

// A pseudo-terminal pair: the test plays the sysop's terminal emulator on the master side.
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      throw std::runtime_error("pty");
    path = ptsname(master);
    slave = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) throw std::runtime_error("pty slave");
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  void Type(const std::string& bytes) const {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the door wrote, as far as it arrives within a generous safety limit.
  std::string Received(size_t want) const {
    std::string got;
    while (got.size() < want) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      char buffer[256];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  int master = -1;
  int slave = -1;
  std::string path;
};

termios Settings(int fd) {
  termios t{};
  EXPECT_EQ(tcgetattr(fd, &t), 0);
  return t;
}

::testing::AssertionResult SameSettings(const termios& a, const termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
      a.c_lflag != b.c_lflag || std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) != 0 ||
      cfgetispeed(&a) != cfgetispeed(&b) || cfgetospeed(&a) != cfgetospeed(&b)) {
    return ::testing::AssertionFailure() << "terminal settings differ";
  }
  return ::testing::AssertionSuccess();
}

// A key as the keyboard hands it out, waiting (within a safety limit) for typed bytes to cross
// the pty.
std::string NextKey(LocalKeyboard& keyboard) {
  for (int i = 0; i < 500; ++i) {
    std::string key = keyboard.ReadKey();
    if (!key.empty()) return key;
    pollfd p{keyboard.PollFd(), POLLIN, 0};
    poll(&p, 1, 10);
  }
  return "";
}

TEST(SysopTerminalTest, RawWhileOpenAndExactlyAsFoundAfterwards) {
  Pty pty;
  termios before = Settings(pty.slave);
  int flagsBefore = fcntl(pty.slave, F_GETFL);
  {
    auto terminal = SysopTerminal::Adopt(pty.slave, 1);
    termios raw = Settings(pty.slave);
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON | ISTRIP));
    EXPECT_FALSE(raw.c_oflag & OPOST);
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // The adopted description is shared with the BBS and other doors: its flags stay as found.
    EXPECT_EQ(fcntl(pty.slave, F_GETFL), flagsBefore);
    EXPECT_NE(terminal->Fd(), pty.slave);

    terminal->Restore();
    EXPECT_TRUE(SameSettings(Settings(pty.slave), before));
    EXPECT_EQ(fcntl(pty.slave, F_GETFL), flagsBefore);
    terminal->Restore();  // twice is harmless
    terminal->MakeRaw();
    EXPECT_FALSE(Settings(pty.slave).c_lflag & ICANON);
  }
  // The destructor restores and leaves an adopted descriptor open.
  EXPECT_TRUE(SameSettings(Settings(pty.slave), before));
  EXPECT_EQ(fcntl(pty.slave, F_GETFL), flagsBefore);
}

TEST(SysopTerminalTest, KeepsUnusualSettingsItFound) {
  Pty pty;
  termios odd = Settings(pty.slave);
  odd.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  odd.c_cc[VERASE] = 8;
  cfsetspeed(&odd, B2400);
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &odd), 0);
  termios before = Settings(pty.slave);
  { auto terminal = SysopTerminal::Adopt(pty.slave, 1); }
  EXPECT_TRUE(SameSettings(Settings(pty.slave), before));
}

TEST(SysopTerminalTest, OpenDeviceByPath) {
  Pty pty;
  termios before = Settings(pty.slave);
  {
    auto terminal = SysopTerminal::OpenDevice(pty.path, 1);
    EXPECT_NE(terminal->Fd(), pty.slave);
    EXPECT_FALSE(Settings(pty.slave).c_lflag & ICANON);
  }
  EXPECT_TRUE(SameSettings(Settings(pty.slave), before));
}

TEST(SysopTerminalTest, NotATerminalIsARunError) {
  struct Case {
    const char* path;
    int number;
  } cases[] = {
      {"/nonexistent/tty", kFileNotFound},
      {"/dev/null", kDeviceIoError},
  };
  for (const Case& c : cases) {
    try {
      SysopTerminal::OpenDevice(c.path, 77);
      ADD_FAILURE() << c.path;
    } catch (const RunError& e) {
      EXPECT_EQ(e.Number(), c.number) << c.path;
      EXPECT_EQ(e.Location(), 77);
    }
  }
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_THROW(SysopTerminal::Adopt(pipeFds[0], 1), RunError);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(SysopTerminalTest, KeysArriveRawAndDecoded) {
  Pty pty;
  auto terminal = SysopTerminal::Adopt(pty.slave, 1);
  LocalKeyboard& keyboard = terminal->Keyboard();
  EXPECT_EQ(keyboard.ReadKey(), "");
  // CR stays CR, Ctrl-C and Ctrl-S are keys rather than a signal or flow control, and no key
  // is echoed back.
  pty.Type("a\r\x03\x13\x1b[A\x1b[15~\x7f");
  for (const std::string& want :
       {std::string("a"), std::string("\r"), std::string("\x03"), std::string("\x13"),
        ExtendedKey(kScanUp), ExtendedKey(kScanF5), std::string("\b")}) {
    EXPECT_EQ(NextKey(keyboard), want);
  }
  EXPECT_EQ(keyboard.ReadKey(), "");
  pollfd p{pty.master, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "echoed";
}

TEST(SysopTerminalTest, LoneEscapeIsAKey) {
  Pty pty;
  auto terminal = SysopTerminal::Adopt(pty.slave, 1);
  pty.Type("\x1b");
  EXPECT_EQ(NextKey(terminal->Keyboard()), "\x1b");
}

TEST(SysopTerminalTest, HungUpTerminalStopsBeingPolled) {
  Pty pty;
  auto terminal = SysopTerminal::Adopt(pty.slave, 1);
  close(pty.master);
  pty.master = -1;
  EXPECT_EQ(terminal->Keyboard().ReadKey(), "");
  EXPECT_EQ(terminal->Keyboard().PollFd(), -1);
  EXPECT_FALSE(terminal->Write("x"));
}

TEST(SysopTerminalTest, WriteSendsBytesUntranslated) {
  Pty pty;
  auto terminal = SysopTerminal::Adopt(pty.slave, 1);
  std::string mirror = "\x1b[2J\x1b[1;1Hline\n\xe2\x96\x88\r\n";
  EXPECT_TRUE(terminal->Write(mirror));
  EXPECT_EQ(pty.Received(mirror.size()), mirror);
}

TEST(SysopTerminalTest, NormalModeWhileAFunctionRuns) {
  Pty pty;
  termios before = Settings(pty.slave);
  int flagsBefore = fcntl(pty.slave, F_GETFL);
  auto terminal = SysopTerminal::Adopt(pty.slave, 1);
  bool ran = false;
  terminal->RunWithTerminalRestored([&] {
    ran = true;
    EXPECT_TRUE(SameSettings(Settings(pty.slave), before));
    EXPECT_EQ(fcntl(pty.slave, F_GETFL), flagsBefore);
  });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(Settings(pty.slave).c_lflag & ICANON);
  EXPECT_EQ(fcntl(pty.slave, F_GETFL), flagsBefore);
  EXPECT_THROW(terminal->RunWithTerminalRestored([] { throw RunError(57, 1, "x"); }), RunError);
  EXPECT_FALSE(Settings(pty.slave).c_lflag & ICANON);
}

// Paths out that never run the destructor still leave the terminal as it was found.
TEST(SysopTerminalTest, RestoredOnExitAndFatalSignal) {
  enum class Way { kExit, kSignal };
  for (Way way : {Way::kExit, Way::kSignal}) {
    Pty pty;
    termios before = Settings(pty.slave);
    pid_t pid = fork();
    if (pid == 0) {
      RestoreTerminalsOnSegv();
      auto* leaked = SysopTerminal::Adopt(pty.slave, 1).release();
      (void)leaked;
      if (way == Way::kSignal) raise(SIGSEGV);
      exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (way == Way::kSignal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(SameSettings(Settings(pty.slave), before)) << static_cast<int>(way);
  }
}

// A terminal nobody reads (Ctrl-S, a stalled emulator) costs the door nothing: what does not fit
// is dropped at once, and the terminal says it is not ready for the next picture.
TEST(SysopTerminalTest, StalledTerminalIsNeverWaitedFor) {
  Pty pty;
  auto terminal = SysopTerminal::Adopt(pty.slave, 1);
  const std::string screen(8000, 'x');
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  bool dropped = false;
  // Far more than a pty holds; before, each write that did not fit waited seconds.
  for (int i = 0; i < 100; ++i) dropped = !terminal->Write(screen) || dropped;
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  EXPECT_TRUE(dropped);
  EXPECT_FALSE(terminal->ReadyForOutput());
  EXPECT_LT(end.tv_sec - start.tv_sec, 2) << "the door waited for the terminal";
  // Once the emulator reads again, the terminal takes output again.
  for (pollfd p{pty.master, POLLIN, 0}; poll(&p, 1, 200) > 0;) {
    char buffer[4096];
    if (read(pty.master, buffer, sizeof buffer) <= 0) break;
  }
  EXPECT_TRUE(terminal->ReadyForOutput());
}

// Another door on the same terminal puts it back as it found it while this one still runs: this
// door's keyboard must still never block (before, the shared description lost O_NONBLOCK and
// the next read never returned, deaf to SIGHUP and SIGTERM).
TEST(SysopTerminalTest, AnotherDoorsRestoreLeavesTheKeyboardNonBlocking) {
  Pty pty;
  pid_t pid = fork();
  if (pid == 0) {
    alarm(5);
    auto second = SysopTerminal::Adopt(pty.slave, 1);
    {
      auto first = SysopTerminal::Adopt(pty.slave, 1);
      first->Restore();
    }
    // What the BBS's own restore might do to the shared description, too.
    fcntl(pty.slave, F_SETFL, fcntl(pty.slave, F_GETFL) & ~O_NONBLOCK);
    _exit(second->Keyboard().ReadKey().empty() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "blocked in read" : "a key out of nowhere");
}

// Runs `fn` in a child process whose controlling terminal is `tty` (a session of its own, as a
// BBS gives its door), in the terminal's foreground group or, with `background`, in a group of
// its own beside it (a BBS started as a background job). The child's exit code, or -1 when the
// child was stopped (it touched its terminal from the background) or killed.
template <typename Fn>
int InSession(int tty, bool background, Fn fn) {
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (ioctl(tty, TIOCSCTTY, 0) != 0) _exit(90);
    if (!background) {
      alarm(5);
      _exit(fn());
    }
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      alarm(5);
      _exit(fn());
    }
    int status = 0;
    waitpid(job, &status, WUNTRACED);
    if (WIFSTOPPED(status)) kill(job, SIGKILL);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 99);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 99) return -1;
  return WEXITSTATUS(status);
}

// The environment variable, set or cleared for one test and put back afterwards.
struct ConsoleVariable {
  explicit ConsoleVariable(const std::string& value) {
    const char* old = getenv(kConsoleVariable);
    had = old != nullptr;
    if (had) saved = old;
    if (value.empty()) {
      unsetenv(kConsoleVariable);
    } else {
      setenv(kConsoleVariable, value.c_str(), 1);
    }
  }
  ~ConsoleVariable() {
    if (had) {
      setenv(kConsoleVariable, saved.c_str(), 1);
    } else {
      unsetenv(kConsoleVariable);
    }
  }
  bool had = false;
  std::string saved;
};

TEST(SysopTerminalTest, WhoseLineIsThis) {
  Pty pty;
  Pty other;
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  int sameTty = open(pty.path.c_str(), O_RDWR | O_NOCTTY);  // the serial line opened by name
  int sameSocket = dup(sockets[0]);
  int closedNumber = dup(sockets[0]);
  close(closedNumber);
  struct Case {
    const char* what;
    int fd;
    std::vector<int> lineFds;
    bool onStdio;
    bool callers;
  } cases[] = {
      {"the line's own descriptor", pty.slave, {pty.slave}, false, true},
      {"the line's device, opened again", sameTty, {pty.slave}, false, true},
      {"another terminal", other.slave, {pty.slave}, false, false},
      {"the line's socket under another number", sameSocket, {sockets[0]}, false, true},
      {"the other end of the socket", sockets[1], {sockets[0]}, false, false},
      {"the pipe the caller reads", pipeFds[1], {pipeFds[1]}, false, true},
      {"a descriptor that is not open", closedNumber, {pty.slave}, false, true},
      {"a local run", pty.slave, {}, false, false},
  };
  for (const Case& c : cases) {
    CallerWhereabouts where{c.onStdio, c.lineFds};
    EXPECT_EQ(IsCallersLine(c.fd, where), c.callers) << c.what;
  }
  // Handed over on standard input/output: those are the caller's even with no line open (a
  // hand-over that failed), and /dev/tty is the terminal it stands for.
  EXPECT_EQ(InSession(pty.slave, false,
                      [&] {
                        dup2(pty.slave, STDIN_FILENO);
                        dup2(pty.slave, STDOUT_FILENO);
                        int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
                        int wrong = 0;
                        if (!IsCallersLine(STDOUT_FILENO, CallerWhereabouts{true, {}})) wrong |= 1;
                        if (!IsCallersLine(tty, CallerWhereabouts{false, {pty.slave}})) wrong |= 2;
                        if (IsCallersLine(tty, CallerWhereabouts{false, {other.slave}})) wrong |= 4;
                        return wrong;
                      }),
            0);
  for (int fd : {sockets[0], sockets[1], pipeFds[0], pipeFds[1], sameTty, sameSocket}) close(fd);
}

TEST(SysopTerminalTest, ChoosingTheTerminal) {
  Pty pty;
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  const CallerWhereabouts onSocket{false, {sockets[0]}};

  {
    // A named device wins, wherever the caller is, unless it is the caller's line.
    ConsoleVariable console(pty.path);
    for (const CallerWhereabouts& where : {CallerWhereabouts{true, {}}, onSocket}) {
      auto terminal = OpenSysopTerminal(where, 1);
      ASSERT_NE(terminal, nullptr);
      EXPECT_FALSE(Settings(pty.slave).c_lflag & ICANON);
    }
    EXPECT_THROW(OpenSysopTerminal(CallerWhereabouts{false, {pty.slave}}, 1), RunError);
    // One door per console: a second door on it is refused, and the first keeps it raw.
    auto first = OpenSysopTerminal(onSocket, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_THROW(OpenSysopTerminal(onSocket, 1), RunError);
    EXPECT_FALSE(Settings(pty.slave).c_lflag & ICANON);
  }
  {
    ConsoleVariable console("/nonexistent/console");
    EXPECT_THROW(OpenSysopTerminal(onSocket, 1), RunError);
  }

  // The door's own terminal on standard input: 0 when it is chosen, 1 when there is none.
  ConsoleVariable noConsole("");
  int serialLine = open(pty.path.c_str(), O_RDWR | O_NOCTTY);  // the door's COM1, by name
  struct Case {
    const char* what;
    bool controlling;  // the pty is the door's controlling terminal
    bool background;
    CallerWhereabouts where;
    int want;
  } cases[] = {
      {"caller on a socket, door in the foreground", true, false, onSocket, 0},
      {"caller handed over on standard input/output", true, false, {true, {}}, 1},
      {"caller on the serial line that is also standard input",
       true,
       false,
       {false, {serialLine}},
       1},
      {"door in a background job", true, true, onSocket, 1},
      {"a terminal that is not the door's controlling terminal", false, false, onSocket, 1},
  };
  for (const Case& c : cases) {
    auto choose = [&] {
      dup2(pty.slave, STDIN_FILENO);
      return OpenSysopTerminal(c.where, 1) != nullptr ? 0 : 1;
    };
    int got = c.controlling ? InSession(pty.slave, c.background, choose) : [&] {
      pid_t pid = fork();
      if (pid == 0) {
        setsid();
        _exit(choose());
      }
      int status = 0;
      waitpid(pid, &status, 0);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }();
    EXPECT_EQ(got, c.want) << c.what;
  }
  // Two doors started from one foreground BBS: the first has the terminal, the second none.
  EXPECT_EQ(InSession(pty.slave, false,
                      [&] {
                        dup2(pty.slave, STDIN_FILENO);
                        auto first = OpenSysopTerminal(onSocket, 1);
                        auto second = OpenSysopTerminal(onSocket, 1);
                        return first != nullptr && second == nullptr ? 0 : 1;
                      }),
            0);
  // Not a terminal at all.
  EXPECT_EQ(InSession(pty.slave, false,
                      [&] {
                        int devNull = open("/dev/null", O_RDONLY);
                        dup2(devNull, STDIN_FILENO);
                        return OpenSysopTerminal(onSocket, 1) == nullptr ? 0 : 1;
                      }),
            0);
  close(serialLine);
  close(sockets[0]);
  close(sockets[1]);
}

}  // namespace
}  // namespace fizzora
