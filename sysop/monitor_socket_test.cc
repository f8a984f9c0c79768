#include "sysop/monitor_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "os/files.h"
#include "sysop/local_keyboard.h"
#include "os/run_error.h"
#include "gtest/gtest.h"

namespace fizzora {
namespace {

constexpr uid_t kNobody = 65534;

class MonitorSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/fizzora-monitor-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);  // so that another user can reach the socket
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A monitor's end of the connection, or -1 with errno set.
  int Connect(int node = 1) const {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = MonitorSocketPath(dir_, node);
    std::strcpy(address.sun_path, path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      int err = errno;
      close(fd);
      errno = err;
      return -1;
    }
    return fd;
  }

  // Accepts once the connection has reached the door (within a safety limit).
  static bool AcceptSoon(MonitorSocket& door) {
    pollfd p{door.ListenFd(), POLLIN, 0};
    poll(&p, 1, 5000);
    return door.Accept();
  }

  static std::string ReadSoon(MonitorSocket& door) {
    pollfd p{door.ClientFd(), POLLIN, 0};
    poll(&p, 1, 5000);
    return door.ReadKeys();
  }

  // Bytes the monitor receives until the door closes it (within a safety limit).
  static std::string ReadUntilClosed(int fd) {
    std::string got;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return got + "<timeout>";
      char buffer[4096];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return got;
      got.append(buffer, static_cast<size_t>(n));
    }
  }

  std::string dir_;
};

TEST_F(MonitorSocketTest, CreatedOwnerOnlyWhateverTheUmaskAndRemovedAtEnd) {
  mode_t oldMask = umask(0);
  auto door = MonitorSocket::Listen(dir_, 3, 1);
  umask(oldMask);
  EXPECT_EQ(door->Path(), dir_ + "/fizzora-node3.sock");
  struct stat st;
  ASSERT_EQ(lstat(door->Path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  door.reset();
  EXPECT_FALSE(FileExists(dir_ + "/fizzora-node3.sock"));
}

// Ways out that never reach the destructor still take the socket file away.
TEST_F(MonitorSocketTest, RemovedOnExitAndFatalSignal) {
  enum class Way { kExit, kSignal };
  for (Way way : {Way::kExit, Way::kSignal}) {
    pid_t pid = fork();
    if (pid == 0) {
      struct sigaction action = {};
      action.sa_handler = [](int sig) {
        RemoveMonitorSocketsFromSignal();
        signal(sig, SIG_DFL);
        raise(sig);
      };
      sigaction(SIGTERM, &action, nullptr);
      MonitorSocket* leaked = MonitorSocket::Listen(dir_, 4, 1).release();
      (void)leaked;
      if (way == Way::kSignal) raise(SIGTERM);
      exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(way == Way::kExit ? WIFEXITED(status) : WIFSIGNALED(status));
    EXPECT_FALSE(FileExists(MonitorSocketPath(dir_, 4))) << static_cast<int>(way);
  }
}

// Another door's socket on the same name is never taken away by this one.
TEST_F(MonitorSocketTest, RemovesOnlyItsOwnSocket) {
  auto first = MonitorSocket::Listen(dir_, 1, 1);
  ASSERT_EQ(unlink(first->Path().c_str()), 0);  // as a sysop clearing the directory might
  auto second = MonitorSocket::Listen(dir_, 1, 1);
  first.reset();
  EXPECT_TRUE(FileExists(second->Path()));
  int monitor = Connect(1);
  EXPECT_TRUE(AcceptSoon(*second));
  close(monitor);
}

TEST_F(MonitorSocketTest, PathNames) {
  EXPECT_EQ(MonitorSocketPath(".", 1), "./fizzora-node1.sock");
  EXPECT_EQ(MonitorSocketPath("/bbs/doors/fizz/", 12), "/bbs/doors/fizz/fizzora-node12.sock");
  EXPECT_EQ(MonitorSocketPath("", 2), "fizzora-node2.sock");
}

TEST_F(MonitorSocketTest, LeftoverSocketIsReplaced) {
  // What a door killed outright leaves behind: a socket file nobody listens on.
  int old = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, MonitorSocketPath(dir_, 1).c_str());
  ASSERT_EQ(bind(old, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(old);
  auto door = MonitorSocket::Listen(dir_, 1, 1);
  int monitor = Connect();
  EXPECT_GE(monitor, 0);
  EXPECT_TRUE(AcceptSoon(*door));
  close(monitor);
}

TEST_F(MonitorSocketTest, RefusesToTakeOverWhatIsNotLeftOver) {
  auto running = MonitorSocket::Listen(dir_, 1, 1);
  WriteFileAtomically(dir_ + "/fizzora-node2.sock", "sysop's notes", 1);
  struct Case {
    int node;
    int number;
  } cases[] = {
      {1, kFileAlreadyExists},  // a door is running on that node
      {2, kFileAlreadyExists},  // a file that is not a socket
  };
  for (const Case& c : cases) {
    try {
      MonitorSocket::Listen(dir_, c.node, 45);
      ADD_FAILURE() << c.node;
    } catch (const RunError& e) {
      EXPECT_EQ(e.Number(), c.number) << c.node;
      EXPECT_EQ(e.Location(), 45);
    }
  }
  EXPECT_EQ(ReadWholeFile(dir_ + "/fizzora-node2.sock", 1), "sysop's notes");
  // The running door's socket still works and the probe did not become its monitor.
  EXPECT_FALSE(running->Accept());
  int monitor = Connect(1);
  EXPECT_TRUE(AcceptSoon(*running));
  close(monitor);

  EXPECT_THROW(MonitorSocket::Listen(dir_ + "/" + std::string(120, 'd'), 1, 1), RunError);
  EXPECT_THROW(MonitorSocket::Listen(dir_ + "/missing", 1, 1), RunError);
}

TEST_F(MonitorSocketTest, MonitorSeesTheScreenAndTypesKeys) {
  auto door = MonitorSocket::Listen(dir_, 1, 1);
  EXPECT_FALSE(door->HasMonitor());
  EXPECT_EQ(door->ClientFd(), -1);
  door->Send("nobody is watching");  // dropped, not kept for a later monitor
  int monitor = Connect();
  ASSERT_GE(monitor, 0);
  EXPECT_TRUE(AcceptSoon(*door));
  EXPECT_TRUE(door->HasMonitor());
  EXPECT_EQ(door->ReadKeys(), "");

  door->Send("\x1b[2J screen");
  char buffer[64];
  ASSERT_EQ(read(monitor, buffer, sizeof buffer), 11);
  EXPECT_EQ(std::string(buffer, 11), "\x1b[2J screen");

  ASSERT_EQ(write(monitor, "\x1b[21~y", 6), 6);
  EXPECT_EQ(ReadSoon(*door), "\x1b[21~y");

  close(monitor);
  EXPECT_EQ(ReadSoon(*door), "");
  EXPECT_FALSE(door->HasMonitor());
  door->Send("after");  // no monitor, no failure

  int next = Connect();
  EXPECT_TRUE(AcceptSoon(*door));
  close(next);
}

TEST_F(MonitorSocketTest, OneMonitorAtATime) {
  auto door = MonitorSocket::Listen(dir_, 1, 1);
  int first = Connect();
  EXPECT_TRUE(AcceptSoon(*door));
  int second = Connect();
  EXPECT_FALSE(AcceptSoon(*door));
  EXPECT_EQ(ReadUntilClosed(second), "Another monitor is watching this node.\r\n");
  door->Send("still yours");
  char buffer[16];
  EXPECT_EQ(read(first, buffer, sizeof buffer), 11);
  close(first);
  close(second);
}

// Out of descriptors, the door cannot take a monitor, but it must not leave the knock waiting
// either: a pending connection keeps the socket readable and the door's wait would spin.
TEST_F(MonitorSocketTest, AKnockWhileOutOfDescriptorsIsTurnedAway) {
  pid_t pid = fork();
  if (pid == 0) {
    auto door = MonitorSocket::Listen(dir_, 1, 1);
    int monitor = Connect();
    if (monitor < 0) _exit(2);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 64;
    setrlimit(RLIMIT_NOFILE, &limit);
    while (dup(0) >= 0) {
    }
    if (errno != EMFILE) _exit(3);
    if (door->Accept()) _exit(4);
    pollfd p{door->ListenFd(), POLLIN, 0};
    if (poll(&p, 1, 0) != 0) _exit(5);  // still readable: the wait would never sleep
    // The monitor learns it was turned away.
    char byte;
    _exit(read(monitor, &byte, 1) == 0 ? 0 : 6);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(MonitorSocketTest, MonitorThatStopsReadingIsDroppedNotWaitedFor) {
  auto door = MonitorSocket::Listen(dir_, 1, 1);
  int monitor = Connect();
  EXPECT_TRUE(AcceptSoon(*door));
  std::string frame(64 * 1024, 'x');
  for (size_t sent = 0; sent <= 2 * MonitorSocket::kMaxBacklog && door->HasMonitor();
       sent += frame.size()) {
    door->Send(frame);
  }
  EXPECT_FALSE(door->HasMonitor());
  close(monitor);
}

TEST_F(MonitorSocketTest, OtherUsersCannotAttach) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto door = MonitorSocket::Listen(dir_, 1, 1);
  enum class Check { kConnectRefused, kClientRefused };
  // With the file's mode as made, another user cannot even connect.
  pid_t pid = fork();
  if (pid == 0) {
    if (setuid(kNobody) != 0) _exit(3);
    _exit(Connect() < 0 && errno == EACCES ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "connected as nobody";

  // Should the file's mode be widened, the credentials check still turns the peer away, and
  // the monitor client says so.
  ASSERT_EQ(chmod(door->Path().c_str(), 0666), 0);
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  pid = fork();
  if (pid == 0) {
    if (setuid(kNobody) != 0) _exit(3);
    dup2(keys[0], STDIN_FILENO);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDERR_FILENO);
    _exit(RunMonitorClient(dir_, 1));
  }
  close(keys[0]);
  EXPECT_FALSE(AcceptSoon(*door));
  EXPECT_FALSE(door->HasMonitor());
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  close(keys[1]);
}

TEST_F(MonitorSocketTest, MonitorKeyboardDecodesKeys) {
  auto door = MonitorSocket::Listen(dir_, 1, 1);
  MonitorKeyboard keyboard(*door);
  EXPECT_EQ(keyboard.PollFd(), -1);
  EXPECT_EQ(keyboard.ReadKey(), "");
  int monitor = Connect();
  EXPECT_TRUE(AcceptSoon(*door));
  EXPECT_EQ(keyboard.PollFd(), door->ClientFd());
  ASSERT_EQ(write(monitor, "\x1b[Aq\x1b", 5), 5);
  pollfd p{keyboard.PollFd(), POLLIN, 0};
  poll(&p, 1, 5000);
  EXPECT_EQ(keyboard.ReadKey(), ExtendedKey(kScanUp));
  EXPECT_EQ(keyboard.ReadKey(), "q");
  EXPECT_EQ(keyboard.ReadKey(), "\x1b");  // waits out the lone ESC
  EXPECT_EQ(keyboard.ReadKey(), "");
  close(monitor);
}

TEST_F(MonitorSocketTest, ClientWithoutADoorSaysSo) {
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], STDERR_FILENO);
    _exit(RunMonitorClient(dir_, 9));
  }
  close(err[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  char buffer[256];
  ssize_t n = read(err[0], buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)).rfind("No door is running on node 9", 0),
            0u)
      << std::string(buffer, static_cast<size_t>(n));
  close(err[0]);
}

// The client on a real terminal: raw while attached, keys relayed as typed up to the detach
// key, the door's screen shown below the client's own line, and the terminal exactly as before
// afterwards.
TEST_F(MonitorSocketTest, ClientRelaysUntilDetachAndRestoresTheTerminal) {
  auto door = MonitorSocket::Listen(dir_, 1, 1);
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDERR_FILENO);
    _exit(RunMonitorClient(dir_, 1));
  }
  ASSERT_TRUE(AcceptSoon(*door));
  door->Send("\x1b[2J\x1b[24;1Hscreen");
  const std::string expected =
      "\x1b[0m\x1b[2J\x1b[1;1H\x1b[0;7mMonitoring node 1. Press Ctrl-] to detach.\x1b[0m"
      "\x1b[24;1Hscreen";
  std::string shown;
  while (shown.size() < expected.size()) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    char buffer[64];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(shown, expected);  // nothing translated, nothing added by the terminal

  // The child is raw by the time it relays; keys typed now are not echoed or line-buffered.
  const std::string typed = std::string("ab\r\x03\x1b[A") + kMonitorDetachKey + "zz";
  ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string keys;
  while (door->HasMonitor()) {
    pollfd p{door->ClientFd(), POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    keys += door->ReadKeys();
  }
  EXPECT_EQ(keys, "ab\r\x03\x1b[A");
  EXPECT_FALSE(door->HasMonitor());

  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
  EXPECT_FALSE(fcntl(slave, F_GETFL) & O_NONBLOCK);
  close(slave);
  close(master);
}

TEST_F(MonitorSocketTest, ClientEndsWhenTheDoorEnds) {
  auto door = MonitorSocket::Listen(dir_, 1, 1);
  int keys[2], screen[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(pipe(screen), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(keys[0], STDIN_FILENO);
    dup2(screen[1], STDOUT_FILENO);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDERR_FILENO);
    _exit(RunMonitorClient(dir_, 1));
  }
  close(keys[0]);
  close(screen[1]);
  ASSERT_TRUE(AcceptSoon(*door));
  // Of what the door sends, only what its screen's mirror would is shown: no clipboard write,
  // no title, no line feed.
  door->Send("\x1b]52;c;ZWNobyBvd25lZA==\a\x1b]0;owned\a\x1b[25;1Hbye\n");
  door.reset();
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadUntilClosed(screen[0]), "\x1b[25;1Hbye");
  close(keys[1]);
  close(screen[0]);
}

// A monitor that keeps sending is taken in bounded bites: what one read takes is capped, and a
// key read gives up on a sequence that never ends once its deadline has passed, rather than
// waiting for the sender to stop.
TEST_F(MonitorSocketTest, AMonitorThatKeepsSendingIsReadInBoundedBites) {
  auto door = MonitorSocket::Listen(dir_, 1, 1);
  const int monitor = Connect();
  ASSERT_GE(monitor, 0);
  ASSERT_TRUE(AcceptSoon(*door));

  const std::string flood(64 * 1024, 'a');
  ASSERT_EQ(send(monitor, flood.data(), flood.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(flood.size()));
  EXPECT_EQ(ReadSoon(*door).size(), MonitorSocket::kMaxReadBytes);
  EXPECT_EQ(door->ReadKeys(100).size(), 100u);
  while (!door->ReadKeys().empty()) {
  }

  // One CSI that never ends: parameter bytes for as long as the door would wait.
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    const std::string start = "\x1b[";
    send(monitor, start.data(), start.size(), MSG_NOSIGNAL);
    for (int i = 0; i < 5000 && !stop; ++i) {
      send(monitor, "1", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  MonitorKeyboard keyboard(*door);
  std::string keys;
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) keys += keyboard.ReadKey();
  const auto took = std::chrono::steady_clock::now() - began;
  stop = true;
  sender.join();
  EXPECT_EQ(keys, "");
  // Five reads of a 50 ms deadline each; the sender would go on for five seconds or more.
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  close(monitor);
}

// `fizzora MONITOR` listing the nodes asks each door how its visit stands; the door answers that
// peer with one marked line and lets it go, and takes nothing it sent as keys.
TEST_F(MonitorSocketTest, AStatusRequestIsAnsweredNotTyped) {
  auto door = MonitorSocket::Listen(dir_, 1, 1);
  const int peer = Connect();
  ASSERT_GE(peer, 0);
  ASSERT_EQ(send(peer, kMonitorStatusRequest.data(), kMonitorStatusRequest.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(kMonitorStatusRequest.size()));
  ASSERT_TRUE(AcceptSoon(*door));
  door->Send("\x1b[2Jscreen");
  EXPECT_EQ(ReadSoon(*door), "");
  ASSERT_TRUE(door->StatusRequested());
  door->AnswerStatus("JOHN, 3 min on, 57 min left");
  EXPECT_FALSE(door->HasMonitor());
  EXPECT_EQ(ReadUntilClosed(peer), "\x1b[2Jscreen\nfizzora-status JOHN, 3 min on, 57 min left\n");
  close(peer);

  // The same bytes typed later by a monitor that is watching are keys like any other.
  const int monitor = Connect();
  ASSERT_TRUE(AcceptSoon(*door));
  ASSERT_EQ(send(monitor, "x", 1, MSG_NOSIGNAL), 1);
  EXPECT_EQ(ReadSoon(*door), "x");
  send(monitor, kMonitorStatusRequest.data(), kMonitorStatusRequest.size(), MSG_NOSIGNAL);
  EXPECT_EQ(ReadSoon(*door), std::string(kMonitorStatusRequest));
  EXPECT_FALSE(door->StatusRequested());
  close(monitor);
}

}  // namespace
}  // namespace fizzora
