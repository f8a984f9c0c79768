// How soon a caller sees the key they typed: a real door at the question of how many glasses to
// make (a number answer, echoed as typed) on a loopback TCP socket; a digit goes out and the
// clock stops when its echo is back, then a backspace erases it for the next sample. Beside it, in
// alternate rounds, a plain TCP echo loop (poll, recv, send) on the same kind of socket, in a
// session of its own as the door is.
//
//   key_echo_bench [samples per round (200)] [rounds (3)]
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/door_rig.h"

namespace {

using namespace fizzora::bench;

constexpr const char* kProgram = "key_echo_bench";

pid_t StartEchoLoop(int fd) {
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // In a session of its own, as the door is started: with the scheduler's autogroups on, each
    // session is scheduled as a group of its own, and a lone process woken in its own group
    // waits for a busy CPU longer now and then than one woken in the bench's group. Placed
    // alike, the two differ only by what they do with a key.
    setsid();
    char buffer[512];
    for (;;) {
      pollfd entry{fd, POLLIN, 0};
      if (poll(&entry, 1, -1) < 0) continue;
      const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) _exit(0);
      if (send(fd, buffer, static_cast<size_t>(got), MSG_NOSIGNAL) != got) _exit(1);
    }
  }
  return pid;
}

// One round of `samples` keys; each delay in milliseconds goes to `delays`. The caller pauses a
// few irregular milliseconds before each key, so the other end is asleep when it comes.
bool Measure(Caller& caller, int samples, const std::string& erased, std::vector<double>& delays,
             unsigned& seed) {
  for (int i = 0; i < samples; ++i) {
    seed = seed * 1103515245u + 12345u;
    usleep(1000 + (seed >> 16) % 4000);
    const std::string digit(1, static_cast<char>('1' + i % 9));
    caller.Discard();
    const int64_t sent = NowNs();
    caller.Send(digit);
    if (!caller.WaitFor(digit, 5000)) return false;
    delays.push_back(static_cast<double>(NowNs() - sent) / 1e6);
    caller.Send("\b");
    if (!caller.WaitFor(erased, 5000)) return false;
  }
  return true;
}

struct Figures {
  std::vector<double> medians;
  std::vector<double> p99s;
  std::vector<double> all;
  void Add(const std::vector<double>& round) {
    medians.push_back(Median(round));
    p99s.push_back(Percentile(round, 0.99));
    all.insert(all.end(), round.begin(), round.end());
  }
  std::string Text() const {
    char text[200];
    std::snprintf(text, sizeof text,
                  "median %.3f ms (rounds %.3f-%.3f), p99 %.3f ms (rounds %.3f-%.3f)",
                  Median(medians), Smallest(medians), Largest(medians), Percentile(all, 0.99),
                  Smallest(p99s), Largest(p99s));
    return text;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (samples < 1 || rounds < 1) Fail(kProgram, "usage: key_echo_bench [samples] [rounds]");
  signal(SIGPIPE, SIG_IGN);
  const std::string loadBefore = LoadText();
  DoorDirectory dir(kProgram, 1);
  Figures door;
  Figures reference;
  unsigned seed = 2024;

  for (int round = 0; round < rounds; ++round) {
    {
      const SocketPair pair = LoopbackPair();
      const pid_t pid = dir.StartDoor(1, pair.door, "Echo Caller " + std::to_string(round));
      close(pair.door);
      Caller caller(pair.caller);
      std::string why;
      if (!PlayToGlassesQuestion(caller, why)) {
        ReapWithin(pid, 0);
        Fail(kProgram, "the door did not reach the glasses question: " + why);
      }
      std::vector<double> delays;
      // The door erases a typed character with backspace, blank, backspace.
      const bool complete = Measure(caller, samples, "\b \b", delays, seed);
      caller.Close();
      ReapWithin(pid, 5000);
      if (!complete) Fail(kProgram, "the door stopped echoing keys");
      door.Add(delays);
    }
    {
      const SocketPair pair = LoopbackPair();
      const pid_t pid = StartEchoLoop(pair.door);
      close(pair.door);
      Caller caller(pair.caller);
      std::vector<double> delays;
      const bool complete = Measure(caller, samples, "\b", delays, seed);
      caller.Close();
      ReapWithin(pid, 5000);
      if (!complete) Fail(kProgram, "the echo loop stopped echoing");
      reference.Add(delays);
    }
  }

  std::printf(
      "%s: door key to echo %s; TCP echo loop %s; ratio of medians %.2f, of p99s %.2f; %d rounds "
      "of %d keys; %s before, %s after\n",
      kProgram, door.Text().c_str(), reference.Text().c_str(),
      Median(door.all) / Median(reference.all),
      Percentile(door.all, 0.99) / Percentile(reference.all, 0.99), rounds, samples,
      loadBefore.c_str(), LoadText().c_str());
  return 0;
}
