// A program on the node's monitor socket that sends without end (a runaway paste, a broken or
// hostile client) costs the caller nothing: the real door keeps playing the caller's game while
// the flood runs, drops the flooding monitor, and its memory stays where it was.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/caller_end.h"
#include "e2e/caller_line.h"
#include "e2e/child_process.h"
#include "e2e/door_dir.h"
#include "e2e/game_caller.h"

namespace fizzora::e2e {
namespace {

// The door's resident memory in KiB, 0 when it cannot be read.
long ResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

TEST(MonitorFloodTest, TheCallerPlaysOnWhileAMonitorFloodsTheSocket) {
  CallerLine line(LineKind::kDoor32Socket);
  ASSERT_TRUE(line.Ok());
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp(line.DropFileName(), 3, 3));
  dir.Put(line.DropFileName(), line.DropFileText("John Doe", 1));
  ChildProcess door(line.DoorLaunch(dir.Path(), dir.ErrorLogPath()));
  ASSERT_GT(door.Pid(), 0);
  line.DoorStarted();
  GameCaller caller(line.End(), true);
  ASSERT_TRUE(caller.Enter()) << dir.ErrorLog();
  const long before = ResidentKib(door.Pid());

  // The monitor sends NUL keys as fast as the socket takes them (they mean nothing to the game,
  // so only the flood itself can disturb it), until it is dropped or the test is done.
  const int monitor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, dir.PathOf("fizzora-node1.sock").c_str());
  ASSERT_EQ(connect(monitor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::atomic<bool> stop{false};
  std::atomic<bool> dropped{false};
  std::atomic<long> sent{0};
  std::thread flood([&] {
    const std::string zeros(64 * 1024, '\0');
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop && std::chrono::steady_clock::now() < end) {
      const ssize_t n = send(monitor, zeros.data(), zeros.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += n;
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        dropped = true;
        return;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });

  // Two whole game days while the flood runs: the caller's bytes keep flowing both ways.
  const bool played = caller.PlayDay("5", "10") && caller.PlayDay("5", "10");
  const long during = ResidentKib(door.Pid());
  const bool wasDropped = dropped;
  stop = true;
  flood.join();
  close(monitor);
  ASSERT_TRUE(played) << dir.ErrorLog();
  EXPECT_TRUE(wasDropped) << sent << " bytes sent, still attached";
  EXPECT_GT(sent, 0);
  // The flood is neither kept nor queued: far below what holding it would take.
  if (before > 0 && during > 0) {
    EXPECT_LT(during - before, 64 * 1024) << before << " " << during;
  }

  ASSERT_TRUE(caller.QuitAndLeave());
  ASSERT_TRUE(door.WaitForExit(kPatienceMs));
  EXPECT_EQ(door.ExitCode(), 0) << door.Describe() << "\n" << dir.ErrorLog();
}

}  // namespace
}  // namespace fizzora::e2e
