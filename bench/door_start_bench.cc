// How long a caller waits for the door's first byte: from the fork that starts a real door (its
// DOOR32.SYS already written, as the BBS writes it before) to the first byte on the caller's end
// of a loopback TCP socket. In alternate starts the reference: `cat` of a small file with its
// output on the same kind of socket.
//
//   door_start_bench [starts (20)]
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/door_rig.h"

namespace {

using namespace fizzora::bench;

constexpr const char* kProgram = "door_start_bench";

// Milliseconds from `start` to the first byte readable on `fd`; -1 if none came within 20 s.
double FirstByteMs(int fd, int64_t start) {
  pollfd entry{fd, POLLIN, 0};
  if (poll(&entry, 1, 20000) <= 0) return -1;
  const int64_t now = NowNs();
  char byte;
  if (recv(fd, &byte, 1, MSG_PEEK) != 1) return -1;
  return static_cast<double>(now - start) / 1e6;
}

std::string Spread(const std::vector<double>& ms) {
  char text[120];
  std::snprintf(text, sizeof text, "median %.2f ms (spread %.2f-%.2f)", Median(ms), Smallest(ms),
                Largest(ms));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int starts = argc > 1 ? std::atoi(argv[1]) : 20;
  if (starts < 1) Fail(kProgram, "usage: door_start_bench [starts]");
  signal(SIGPIPE, SIG_IGN);
  const std::string loadBefore = LoadText();
  DoorDirectory dir(kProgram, 1);
  const std::string smallFile = dir.PathOf("fzzrip.cfg");

  std::vector<double> doorMs, catMs;
  for (int i = 0; i < starts; ++i) {
    {
      const SocketPair pair = LoopbackPair();
      dir.WriteDropFile(1, pair.door, "Start Caller");
      const int64_t start = NowNs();
      const pid_t pid = dir.Launch(1, pair.door);
      close(pair.door);
      const double ms = FirstByteMs(pair.caller, start);
      close(pair.caller);  // the caller hangs up; the door leaves at once
      if (!ReapWithin(pid, 5000)) Fail(kProgram, "the door did not leave after the hang-up");
      if (ms < 0) Fail(kProgram, "the door sent nothing");
      doorMs.push_back(ms);
    }
    {
      const SocketPair pair = LoopbackPair();
      const int64_t start = NowNs();
      const pid_t pid = StartProgram({"cat", smallFile}, pair.door, "");
      close(pair.door);
      const double ms = FirstByteMs(pair.caller, start);
      close(pair.caller);
      ReapWithin(pid, 5000);
      if (ms < 0) Fail(kProgram, "cat sent nothing");
      catMs.push_back(ms);
    }
  }

  std::printf(
      "%s: start to first byte: door %s; cat %s; difference of medians %.2f ms; %d starts "
      "each; %s before, %s after\n",
      kProgram, Spread(doorMs).c_str(), Spread(catMs).c_str(), Median(doorMs) - Median(catMs),
      starts, loadBefore.c_str(), LoadText().c_str());
  return 0;
}
