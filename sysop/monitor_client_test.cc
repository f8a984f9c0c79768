// The monitor client's answers to a sysop who may not watch the door.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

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

// Runs `client` in a child as a user who is not the door's: as root, an unprivileged user;
// otherwise this user, the socket's permission bits having been taken away by the caller.
Answer AsAnotherUser(const std::function<int()>& client) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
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
         "Node 1: a door is running (as another user; MONITOR needs that user or root)\n", ""},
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

}  // namespace
}  // namespace fizzora
