#include "device/sysop_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "device/local_keyboard.h"
#include "device/run_error.h"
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
    EXPECT_TRUE(fcntl(pty.slave, F_GETFL) & O_NONBLOCK);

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
  // More than a pty buffers at once, read by the emulator as it comes.
  std::string big(200000, 'x');
  pid_t reader = fork();
  if (reader == 0) {
    pty.Received(big.size());
    _exit(0);
  }
  EXPECT_TRUE(terminal->Write(big));
  waitpid(reader, nullptr, 0);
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
  EXPECT_TRUE(fcntl(pty.slave, F_GETFL) & O_NONBLOCK);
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
      struct sigaction action {};
      action.sa_handler = [](int sig) {
        RestoreTerminalsFromSignal();
        signal(sig, SIG_DFL);
        raise(sig);
      };
      sigaction(SIGSEGV, &action, nullptr);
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

TEST(SysopTerminalTest, ChoosingTheTerminal) {
  Pty pty;
  const char* old = getenv(kConsoleVariable);
  std::string saved = old != nullptr ? old : "";
  // A named device wins, wherever the caller is.
  setenv(kConsoleVariable, pty.path.c_str(), 1);
  for (CallerLine where : {CallerLine::kOnStandardIo, CallerLine::kElsewhere}) {
    auto terminal = OpenSysopTerminal(where, 1);
    ASSERT_NE(terminal, nullptr);
    EXPECT_FALSE(Settings(pty.slave).c_lflag & ICANON);
  }
  // Never the caller's own terminal.
  setenv(kConsoleVariable, "", 1);
  EXPECT_EQ(OpenSysopTerminal(CallerLine::kOnStandardIo, 1), nullptr);
  // The door's own terminal when the caller is elsewhere, if it has one.
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pty.slave, STDIN_FILENO);
    _exit(OpenSysopTerminal(CallerLine::kElsewhere, 1) != nullptr ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  pid = fork();
  if (pid == 0) {
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    _exit(OpenSysopTerminal(CallerLine::kElsewhere, 1) == nullptr ? 0 : 1);
  }
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  setenv(kConsoleVariable, "/nonexistent/console", 1);
  EXPECT_THROW(OpenSysopTerminal(CallerLine::kElsewhere, 1), RunError);
  if (old != nullptr) {
    setenv(kConsoleVariable, saved.c_str(), 1);
  } else {
    unsetenv(kConsoleVariable);
  }
}

}  // namespace
}  // namespace fizzora
