// The CPU that many doors cost while their callers think: N real doors, each on its own loopback
// socket, all waiting at their first prompt, measured over the same windows as N idle poll loops
// that wake every half second (a loop on a fixed beat) and N `sleep` processes. An idle door
// wakes only when something is due, at least every 30 seconds for its status refresh, so windows
// of 30 seconds or more see every door's wake-ups.
//
//   doors_at_prompt_bench [doors (100)] [window-seconds (10)] [windows (3)]
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/door_rig.h"

namespace {

using namespace fizzora::bench;

constexpr const char* kProgram = "doors_at_prompt_bench";

// A process that waits as an idle door does, without any of its work: poll on a socket nobody
// writes to, until the next half second of the monotonic clock, for ever.
pid_t StartPollLoop() {
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) _exit(1);
    for (;;) {
      pollfd entry{ends[0], POLLIN, 0};
      const int64_t nowMs = NowNs() / 1000000;
      poll(&entry, 1, static_cast<int>((nowMs / 500 + 1) * 500 - nowMs));
    }
  }
  return pid;
}

struct Group {
  std::string name;
  std::vector<pid_t> pids;
  std::vector<double> percents;  // per window, of one core
};

// The summed CPU of a group, or -1 when one of its processes has gone (an exited door costs
// nothing and would flatter the figure).
int64_t GroupCpuNs(const Group& group) {
  int64_t sum = 0;
  for (pid_t pid : group.pids) {
    const int64_t cpu = ProcessCpuNs(pid);
    if (cpu < 0) return -1;
    sum += cpu;
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  const int doors = argc > 1 ? std::atoi(argv[1]) : 100;
  const int windowSeconds = argc > 2 ? std::atoi(argv[2]) : 10;
  const int windows = argc > 3 ? std::atoi(argv[3]) : 3;
  if (doors < 1 || doors > 999 || windowSeconds < 1 || windows < 1) {
    Fail(kProgram, "usage: doors_at_prompt_bench [doors] [window-seconds] [windows]");
  }
  signal(SIGPIPE, SIG_IGN);
  const std::string loadBefore = LoadText();

  // The references are forked before any socket exists, so they hold no caller's line open.
  Group loops{"poll loops", {}, {}};
  Group sleeps{"sleep", {}, {}};
  for (int i = 0; i < doors; ++i) loops.pids.push_back(StartPollLoop());
  for (int i = 0; i < doors; ++i) sleeps.pids.push_back(StartProgram({"sleep", "100000"}, -1, ""));

  DoorDirectory dir(kProgram, doors);
  Group doorGroup{"doors", {}, {}};
  std::vector<std::unique_ptr<Caller>> callers;
  for (int node = 1; node <= doors; ++node) {
    const SocketPair pair = LoopbackPair();
    doorGroup.pids.push_back(dir.StartDoor(node, pair.door, "Idle Caller " + std::to_string(node)));
    close(pair.door);
    callers.push_back(std::make_unique<Caller>(pair.caller));
  }
  bool allAtPrompt = true;
  for (int i = 0; i < doors; ++i) {
    // Under load, a hundred start-ups can take a while; the deadline is generous.
    if (!callers[i]->WaitFor("Q=QUIT", 60000)) {
      std::fprintf(stderr, "%s: the door on node %d never asked its first question\n", kProgram,
                   i + 1);
      allAtPrompt = false;
      break;
    }
  }
  // Let the start-up work settle before the first window.
  if (allAtPrompt) usleep(1000000);

  std::vector<Group*> groups = {&doorGroup, &loops, &sleeps};
  bool allAlive = allAtPrompt;
  for (int w = 0; w < windows && allAlive; ++w) {
    std::vector<int64_t> before;
    for (Group* g : groups) before.push_back(GroupCpuNs(*g));
    const int64_t start = NowNs();
    usleep(static_cast<useconds_t>(windowSeconds) * 1000000);
    const double wallNs = static_cast<double>(NowNs() - start);
    for (size_t g = 0; g < groups.size(); ++g) {
      const int64_t after = GroupCpuNs(*groups[g]);
      if (before[g] < 0 || after < 0) {
        std::fprintf(stderr, "%s: one of the %s ended during the measurement\n", kProgram,
                     groups[g]->name.c_str());
        allAlive = false;
        break;
      }
      groups[g]->percents.push_back(static_cast<double>(after - before[g]) / wallNs * 100.0);
    }
  }

  for (auto& caller : callers) caller->Close();  // the doors see their callers hang up
  int leftByThemselves = 0;
  for (pid_t pid : doorGroup.pids) leftByThemselves += ReapWithin(pid, 10000) ? 1 : 0;
  for (Group* g : {&loops, &sleeps}) {
    for (pid_t pid : g->pids) {
      kill(pid, SIGKILL);
      ReapWithin(pid, 1000);
    }
  }
  if (!allAlive) return 1;

  auto figure = [](const Group& g) {
    char text[160];
    std::snprintf(text, sizeof text, "%.3f%% (spread %.3f-%.3f)", Median(g.percents),
                  Smallest(g.percents), Largest(g.percents));
    return std::string(text);
  };
  std::printf(
      "%s: %d doors at a prompt use %s of one core; %d idle half-second poll loops %s; %d sleep "
      "%s; median of %d windows of %d s; %d/%d doors left on hang-up; %s before, %s after\n",
      kProgram, doors, figure(doorGroup).c_str(), doors, figure(loops).c_str(), doors,
      figure(sleeps).c_str(), windows, windowSeconds, leftByThemselves, doors, loadBefore.c_str(),
      LoadText().c_str());
  return 0;
}
