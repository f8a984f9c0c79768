// What the RIP query costs a caller: the time from the fork that starts a real door to its first
// screen (the first ESC [ 2 J on the caller's end of a loopback TCP socket), when the drop file
// says RIP (no query: the reference), when it says ANSI and the caller's terminal answers the
// query at once as a RIP terminal does, and when it says ANSI and the terminal stays silent (the
// door waits out its bound, then plays the ANSI edition). The three kinds of start alternate.
//
//   rip_query_bench [starts of each kind (10)]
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

constexpr const char* kProgram = "rip_query_bench";

// Milliseconds from `start` until "ESC [ 2 J" has arrived on `fd`, answering the RIP query on
// the way when `answer`; -1 if no screen came within 20 s.
double FirstScreenMs(int fd, int64_t start, bool answer) {
  std::string received;
  bool answered = false;
  const int64_t deadline = start + 20'000'000'000LL;
  for (;;) {
    const int64_t now = NowNs();
    if (now >= deadline) return -1;
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>((deadline - now) / 1'000'000) + 1) <= 0) return -1;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return -1;
    received.append(buffer, static_cast<size_t>(n));
    if (answer && !answered && received.find("\x1b[!") != std::string::npos) {
      answered = true;
      const std::string reply = "RIPSCRIP015400";
      if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) return -1;
    }
    if (received.find("\x1b[2J") != std::string::npos) {
      return static_cast<double>(NowNs() - start) / 1e6;
    }
  }
}

std::string Spread(const std::vector<double>& ms) {
  char text[120];
  std::snprintf(text, sizeof text, "median %.1f ms (spread %.1f-%.1f)", Median(ms), Smallest(ms),
                Largest(ms));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int starts = argc > 1 ? std::atoi(argv[1]) : 10;
  if (starts < 1) Fail(kProgram, "usage: rip_query_bench [starts]");
  signal(SIGPIPE, SIG_IGN);
  const std::string loadBefore = LoadText();
  DoorDirectory dir(kProgram, 1);

  struct Kind {
    const char* emulation;
    bool answer;
    std::vector<double> ms;
  };
  Kind kinds[] = {{"3", false, {}}, {"1", true, {}}, {"1", false, {}}};
  for (int i = 0; i < starts; ++i) {
    for (Kind& kind : kinds) {
      const SocketPair pair = LoopbackPair();
      dir.WriteDropFile(1, pair.door, "Query Caller", kind.emulation);
      const int64_t start = NowNs();
      const pid_t pid = dir.Launch(1, pair.door);
      close(pair.door);
      const double ms = FirstScreenMs(pair.caller, start, kind.answer);
      close(pair.caller);  // the caller hangs up; the door leaves at once
      if (!ReapWithin(pid, 5000)) Fail(kProgram, "the door did not leave after the hang-up");
      if (ms < 0) Fail(kProgram, "the door showed no screen");
      kind.ms.push_back(ms);
    }
  }

  std::printf(
      "%s: start to first screen: drop file says RIP (no query) %s; query answered %s (%+.1f ms); "
      "query unanswered %s (%+.1f ms); %d starts each; %s before, %s after\n",
      kProgram, Spread(kinds[0].ms).c_str(), Spread(kinds[1].ms).c_str(),
      Median(kinds[1].ms) - Median(kinds[0].ms), Spread(kinds[2].ms).c_str(),
      Median(kinds[2].ms) - Median(kinds[0].ms), starts, loadBefore.c_str(), LoadText().c_str());
  return 0;
}
