// What an idle door costs the machine: the CPU a real Door uses while it waits at a prompt for
// a caller who types nothing. The caller's line is a socket pair, the waits are real polls, the
// sysop's station listens for a monitor as in a real visit (and with "monitor", one is attached
// and watching).
//
//   idle_door_bench [idle-seconds (20)] [monitor]
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/clock.h"
#include "line/poll_waiter.h"
#include "door/door.h"
#include "door/sysop_keys.h"
#include "door/sysop_station.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A DOOR.SYS for a caller at 2400 bps with an hour left.
std::string DoorSys() {
  std::string lines[52];
  lines[0] = "COM1:";
  lines[1] = "2400";
  lines[2] = "8";
  lines[3] = "1";
  lines[4] = "2400";
  lines[5] = "Y";
  lines[9] = "IDLE CALLER";
  lines[14] = "10";
  lines[15] = "5";
  lines[16] = "06/01/95";
  lines[18] = "60";
  lines[19] = "GR";
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

int ConnectMonitor(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("idle_door_bench: monitor");
    std::exit(1);
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace fizzora;
  const int idleSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const bool withMonitor = argc > 2 && std::string(argv[2]) == "monitor";

  char dirTemplate[] = "/tmp/fizzora-idle-XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = dirTemplate;
  std::filesystem::current_path(dir);
  WriteText("fzzrip.cfg", "DOOR.SYS\r\nThe Idle BBS\r\nJohn\r\nSmith\r\n");
  WriteText("DOOR.SYS", DoorSys());

  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    std::perror("socketpair");
    return 1;
  }

  int code = 0;
  double wall = 0;
  double cpu = 0;
  {
    SystemClock clock;
    PollWaiter waiter(clock);
    TerminalStation station(nullptr);
    SysopKeys keys(&station);
    DoorPlatform platform{.clock = clock,
                          .waiter = waiter,
                          .keyboard = station.Keyboard(),
                          .commandTail = "fzzrip.cfg -H" + std::to_string(sv[0])};
    platform.mirror = [&](const LocalConsole& console) { station.Mirror(console); };
    platform.sysop = &keys;
    Door door(std::move(platform));
    door.SetIdentity(DoorIdentity{"Fizzora! RIP", " v1.0", "credit", 240});

    int monitor = -1;
    code = RunDoor(door, [&] {
      door.StartDoor();
      door.Caller().AnsiOn = -1;
      door.Caller().ColorOn = -1;
      if (withMonitor) {
        station.ServePass(door);
        monitor = ConnectMonitor(MonitorSocketPath(".", door.Caller().Node));
      }
      // A prompt with a time-out: it ends by itself once the idle time is over.
      const double cpuStart = CpuSeconds();
      const double wallStart = WallSeconds();
      door.GetInput(1, idleSeconds - 1, 0, 0, 1, "", 0, 0, 22, 1, 0);
      wall = WallSeconds() - wallStart;
      cpu = CpuSeconds() - cpuStart;
    });
    if (monitor >= 0) close(monitor);
  }
  close(sv[0]);
  close(sv[1]);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  if (code != 0) {
    std::fprintf(stderr, "idle_door_bench: the door ended with code %d\n", code);
    return 1;
  }
  std::printf(
      "idle_door_bench: idle door at a prompt%s for %.1f s used %.3f ms CPU (%.4f%% of a core)\n",
      withMonitor ? " with a monitor attached" : "", wall, cpu * 1000, cpu / wall * 100);
  return 0;
}
