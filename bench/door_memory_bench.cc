// The door's peak memory over a whole visit: a real door on a loopback TCP socket is played from
// its first question through one game day (5 glasses at 10 cents) and quit; its peak resident size
// (VmHWM) is read at every step while it waits for the next key, the last time at the final
// scores. Beside it, `cat` copying a scene file from a pipe onto the same kind of socket, read
// while it waits for more.
//
//   door_memory_bench [runs (3)]
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/door_rig.h"

namespace {

using namespace fizzora::bench;

constexpr const char* kProgram = "door_memory_bench";
constexpr int kQuietMs = 300;

// One day from the glasses question on, then Q until the door has said goodbye. Q also answers
// any key the run may still ask for (a price rise, the final scores). `peakKb` is the highest
// peak seen while the door waited.
bool PlayDayAndQuit(Caller& caller, pid_t pid, long& peakKb) {
  peakKb = ProcessPeakKb(pid);
  for (const char* key : {"5\r", "10\r", " ", " "}) {
    caller.Send(key);
    if (!caller.WaitQuiet(kQuietMs, 20000)) return false;
    peakKb = std::max(peakKb, ProcessPeakKb(pid));
  }
  for (int tries = 0; tries < 10 && !caller.Ended(); ++tries) {
    caller.Send("Q");
    caller.WaitQuiet(kQuietMs, 20000);
    peakKb = std::max(peakKb, ProcessPeakKb(pid));
  }
  // A run that was played to its end closes with the farewell; anything else did not measure it.
  return ReapWithin(pid, 10000) && caller.WaitFor("Thank you for using", 0);
}

// `cat` of a scene arriving on its standard input; its peak once the scene is through.
long CatPeakKb(const std::string& scenePath) {
  int input[2];
  if (pipe2(input, O_CLOEXEC) != 0) Fail(kProgram, "pipe failed");
  const SocketPair pair = LoopbackPair();
  const pid_t pid = StartProgram({"cat"}, pair.door, "", input[0]);
  close(pair.door);
  close(input[0]);
  std::ifstream in(scenePath, std::ios::binary);
  const std::string scene((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (write(input[1], scene.data(), scene.size()) != static_cast<ssize_t>(scene.size())) {
    Fail(kProgram, "cannot feed cat");
  }
  Caller caller(pair.caller);
  caller.WaitQuiet(100, 5000);
  const long peakKb = ProcessPeakKb(pid);
  close(input[1]);
  ReapWithin(pid, 5000);
  return peakKb;
}

std::string Spread(const std::vector<double>& mb) {
  char text[120];
  std::snprintf(text, sizeof text, "%.2f MB (spread %.2f-%.2f)", Median(mb), Smallest(mb),
                Largest(mb));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  if (runs < 1) Fail(kProgram, "usage: door_memory_bench [runs]");
  signal(SIGPIPE, SIG_IGN);
  const std::string loadBefore = LoadText();
  DoorDirectory dir(kProgram, 1);

  std::vector<double> doorMb, catMb;
  for (int run = 0; run < runs; ++run) {
    {
      const SocketPair pair = LoopbackPair();
      const pid_t pid = dir.StartDoor(1, pair.door, "Memory Caller " + std::to_string(run));
      close(pair.door);
      Caller caller(pair.caller);
      std::string why;
      if (!PlayToGlassesQuestion(caller, why)) {
        ReapWithin(pid, 0);
        Fail(kProgram, "the door did not reach the glasses question: " + why);
      }
      long peakKb = 0;
      if (!PlayDayAndQuit(caller, pid, peakKb)) Fail(kProgram, "the door did not end the run");
      doorMb.push_back(static_cast<double>(peakKb) / 1024.0);
    }
    catMb.push_back(static_cast<double>(CatPeakKb(dir.PathOf("fzz5.rip"))) / 1024.0);
  }

  std::printf(
      "%s: peak resident size (VmHWM) over a visit of one day: door %s; cat %s; %d runs; %s "
      "before, %s after\n",
      kProgram, Spread(doorMb).c_str(), Spread(catMb).c_str(), runs, loadBefore.c_str(),
      LoadText().c_str());
  return 0;
}
