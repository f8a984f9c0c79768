// The monitor client's answers to a sysop who may not watch the door.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "sysop/monitor_socket.h"

namespace fizzora {
namespace {

struct Answer {
  int code = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// Runs `client` in a child, as an unprivileged user when `another` and this process is root.
Answer InChild(const std::function<int()>& client, bool another) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    if (another && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    int code = client();
    std::fflush(nullptr);
    _exit(code);
  }
  close(out[1]);
  close(err[1]);
  Answer answer;
  answer.out = ReadAll(out[0]);
  answer.err = ReadAll(err[0]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  answer.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return answer;
}

// Runs `client` in a child as a user who is not the door's: as root, an unprivileged user;
// otherwise this user, the socket's permission bits having been taken away by the caller.
Answer AsAnotherUser(const std::function<int()>& client) { return InChild(client, true); }

TEST(MonitorClientTest, ADoorOfAnotherUserSaysSo) {
  char name[] = "/tmp/fizzora-monitor-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string dir = name;
  chmod(dir.c_str(), 0755);
  {
    auto door = MonitorSocket::Listen(dir, 1, 1);
    if (geteuid() != 0) chmod(door->Path().c_str(), 0);
    struct Case {
      const char* name;
      std::function<int()> client;
      const char* out;
      const char* err;
    };
    const Case cases[] = {
        {"watching", [&] { return RunMonitorClient(dir, 1); }, "",
         "Permission denied: the door on node 1 runs as another user"},
        {"listing", [&] { return ListMonitorNodes(dir); },
         "Node 1: a door is running (as another user; MONITOR needs that user)\n", ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Answer answer = AsAnotherUser(c.client);
      EXPECT_EQ(answer.code, *c.err ? 1 : 0);
      EXPECT_EQ(answer.out, c.out);
      EXPECT_EQ(answer.err.rfind(c.err, 0), 0u) << answer.err;
    }
    // Nothing attached: the door never saw a monitor.
    door->Accept();
    EXPECT_FALSE(door->HasMonitor());
  }
  std::filesystem::remove_all(dir);
}

// Runs `client` in a child with this user's identity, its standard input a pipe left open.
Answer AsThisUser(const std::function<int()>& client) {
  int in[2];
  if (pipe(in) != 0) return {};
  Answer answer = InChild(
      [&] {
        dup2(in[0], STDIN_FILENO);
        return client();
      },
      false);
  close(in[0]);
  close(in[1]);
  return answer;
}

constexpr uid_t kNobody = 65534;

// Whatever a socket of another user sends would reach this terminal, and root's keys would act
// on that user's door: root watches only its own doors and the user's who runs MONITOR. Both
// the socket file's owner and the process behind it count.
TEST(MonitorClientTest, RootWatchesNoDoorOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play the other user";
  char name[] = "/tmp/fizzora-monitor-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string dir = name;
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  const std::string path = MonitorSocketPath(dir, 1);
  enum class Stranger { kFileOwner, kProcess };
  for (Stranger stranger : {Stranger::kFileOwner, Stranger::kProcess}) {
    SCOPED_TRACE(stranger == Stranger::kFileOwner ? "file owner" : "process");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The other user's door: it sends a title and a clipboard write to whoever attaches.
    pid_t doorPid = fork();
    if (doorPid == 0) {
      close(ready[0]);
      if (stranger == Stranger::kProcess && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
        _exit(2);
      }
      auto door = MonitorSocket::Listen(dir, 1, 1);
      if (write(ready[1], "r", 1) != 1) _exit(3);
      for (int i = 0; i < 100; ++i) {
        pollfd p{door->ListenFd(), POLLIN, 0};
        if (poll(&p, 1, 100) > 0 && door->Accept()) {
          door->Send("\x1b]0;owned\a\x1b]52;c;ZWNobyBvd25lZA==\a\x1b[1;1Htext");
        }
      }
      _exit(0);
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    // The process is root's and the file the stranger's, or the other way round.
    ASSERT_EQ(lchown(path.c_str(), stranger == Stranger::kFileOwner ? kNobody : 0,
                     stranger == Stranger::kFileOwner ? kNobody : 0), 0);
    Answer answer = AsThisUser([&] { return RunMonitorClient(dir, 1); });
    kill(doorPid, SIGTERM);
    waitpid(doorPid, nullptr, 0);
    unlink(path.c_str());
    EXPECT_EQ(answer.code, 1);
    EXPECT_EQ(answer.out, "");
    EXPECT_EQ(answer.err.rfind("Refused: " + path + " belongs to user nobody (65534)", 0), 0u)
        << answer.err;
  }
  std::filesystem::remove_all(dir);
}

// A user may watch a door of root's, but is told whose it is.
TEST(MonitorClientTest, ADoorOfRootIsNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the door as root";
  char name[] = "/tmp/fizzora-monitor-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string dir = name;
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  {
    auto door = MonitorSocket::Listen(dir, 1, 1);
    ASSERT_EQ(chmod(door->Path().c_str(), 0666), 0);
    // The door turns the user away, as it does anyone but its own user and root.
    std::thread turnAway([&] {
      for (int i = 0; i < 50; ++i) {
        pollfd p{door->ListenFd(), POLLIN, 0};
        if (poll(&p, 1, 100) > 0) door->Accept();
      }
    });
    Answer answer = AsAnotherUser([&] { return RunMonitorClient(dir, 1); });
    turnAway.join();
    EXPECT_EQ(answer.err.rfind("Note: the door on node 1 runs as root, not as you.\n", 0), 0u)
        << answer.err;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace fizzora
