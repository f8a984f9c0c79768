// How fast a scene reaches the caller: a large valid RIP picture (the main screen's drawing
// repeated) stands in for the title scene of a scratch door directory; a real door on a loopback
// TCP socket is played to it, and the rate is taken from the scene's first byte to its closing
// line. In the same rounds: `cat` of the same file with its output on the same kind of socket, and
// `dd bs=256`, which writes it in pieces of the size the door sends. Where the machine has two
// CPUs or more, the receiver keeps one and every sender runs on another. Each round's cat runs
// just before or just after its door, in turn, so that neither gains from the order; beside the
// ratio of the medians stands the median of the rounds' own door/cat ratios.
//
//   scene_send_bench [megabytes (16)] [rounds (3)]
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/door_rig.h"
#include "rip/rip_check.h"

namespace {

using namespace fizzora::bench;

constexpr const char* kProgram = "scene_send_bench";
// The end of the picture: the last line of a scene ends with it, whatever else that line holds.
constexpr const char* kClosingLine = "|#|#|#\r\n";

// The main screen's picture, its drawing lines repeated until the file is `bytes` long.
std::string BigScene(size_t bytes) {
  std::ifstream in(SceneDirectory() + "/fzz5.rip", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string scene = text.str();
  const size_t firstEnd = scene.find("\r\n");
  const size_t mark = scene.rfind(kClosingLine);
  // The line holding the mark closes the big picture; the lines between it and the first repeat.
  const size_t closing = mark == std::string::npos || mark < 2 ? std::string::npos
                                                                 : scene.rfind("\r\n", mark) + 2;
  if (firstEnd == std::string::npos || closing == std::string::npos || closing <= firstEnd + 2) {
    Fail(kProgram, "fzz5.rip is not the picture this benchmark expects");
  }
  const std::string body = scene.substr(firstEnd + 2, closing - firstEnd - 2);
  std::string big = scene.substr(0, firstEnd + 2);
  big.reserve(bytes + body.size() + 16);
  while (big.size() < bytes) big += body;
  big += scene.substr(closing);
  return big;
}

// Reads the line until the closing line has passed; the seconds from the first byte to it.
double ReceiveScene(int fd, size_t& received) {
  std::vector<char> buffer(1 << 20);
  const size_t markLength = std::strlen(kClosingLine);
  std::string carry;  // the last bytes of the previous read, for a mark split between reads
  int64_t first = 0;
  received = 0;
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 30000) <= 0) return -1;
    const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
    if (got <= 0) return -1;
    const int64_t now = NowNs();
    if (received == 0) first = now;
    received += static_cast<size_t>(got);
    const size_t head = std::min<size_t>(static_cast<size_t>(got), markLength);
    std::string edge = carry + std::string(buffer.data(), head);
    if (edge.find(kClosingLine) != std::string::npos ||
        memmem(buffer.data(), static_cast<size_t>(got), kClosingLine, markLength) != nullptr) {
      return static_cast<double>(now - first) / 1e9;
    }
    carry.assign(buffer.data() + got - head, head);
  }
}

// Starts a reference writer on a fresh socket and returns its rate in megabytes per second.
double ReferenceRate(const std::vector<std::string>& argv, size_t size) {
  const SocketPair pair = LoopbackPair();
  const pid_t pid = StartProgram(argv, pair.door, "");
  close(pair.door);
  size_t received = 0;
  const double seconds = ReceiveScene(pair.caller, received);
  close(pair.caller);
  ReapWithin(pid, 5000);
  if (seconds <= 0 || received < size) Fail(kProgram, argv[0] + " did not deliver the file");
  return static_cast<double>(size) / seconds / 1e6;
}

std::string Spread(const std::vector<double>& rates) {
  char text[120];
  std::snprintf(text, sizeof text, "%.1f MB/s (spread %.1f-%.1f)", Median(rates), Smallest(rates),
                Largest(rates));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 16;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (megabytes < 1 || megabytes > 512 || rounds < 1) {
    Fail(kProgram, "usage: scene_send_bench [megabytes] [rounds]");
  }
  signal(SIGPIPE, SIG_IGN);
  const std::string loadBefore = LoadText();
  DoorDirectory dir(kProgram, 1);

  const std::string scene = BigScene(static_cast<size_t>(megabytes) << 20);
  const std::vector<std::string> problems = fizzora::CheckRip(scene, fizzora::RipCheckMode::kScene);
  if (!problems.empty()) Fail(kProgram, "the big scene is not clean RIP: " + problems.front());
  const std::string path = dir.PathOf("fzz7.rip");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << scene;
  }

  // The rate is the slower of the sender and the receiver; sharing one core would make it a
  // figure of how the scheduler placed the two in each round.
  const bool separate = SeparateCores();
  std::vector<double> doorRates, catRates, pieceRates, doorPeakMb, roundRatios;
  for (int round = 0; round < rounds; ++round) {
    const bool catFirst = round % 2 == 1;
    if (catFirst) catRates.push_back(ReferenceRate({"cat", path}, scene.size()));
    const SocketPair pair = LoopbackPair();
    const pid_t pid = dir.StartDoor(1, pair.door, "Scene Caller " + std::to_string(round));
    close(pair.door);
    Caller caller(pair.caller);
    if (!caller.WaitFor("Q=QUIT", 20000)) Fail(kProgram, "the door asked no RIP question");
    caller.Send("C");
    if (!caller.WaitFor("Continue", 20000)) Fail(kProgram, "the door showed no allowance notice");
    caller.Send("\r");
    size_t received = 0;
    const double seconds = ReceiveScene(caller.Fd(), received);
    const long peakKb = ProcessPeakKb(pid);  // the door now waits for a key at the scene
    caller.Close();
    ReapWithin(pid, 5000);
    if (seconds <= 0 || received < scene.size()) Fail(kProgram, "the door did not send the scene");
    doorRates.push_back(static_cast<double>(scene.size()) / seconds / 1e6);
    doorPeakMb.push_back(static_cast<double>(peakKb) / 1024.0);

    if (!catFirst) catRates.push_back(ReferenceRate({"cat", path}, scene.size()));
    roundRatios.push_back(doorRates.back() / catRates.back());
    pieceRates.push_back(
        ReferenceRate({"dd", "if=" + path, "bs=256", "status=none"}, scene.size()));
  }

  const double ratio = Median(doorRates) / Median(catRates);
  std::printf(
      "%s: %.1f MB scene: door %s = %.2f of cat's; cat %s; door/cat in the same round %.2f "
      "(spread %.2f-%.2f); dd bs=256 %s; door VmHWM %.1f MB; median of %d rounds; %s; %s before, "
      "%s after\n",
      kProgram, static_cast<double>(scene.size()) / 1e6, Spread(doorRates).c_str(), ratio,
      Spread(catRates).c_str(), Median(roundRatios), Smallest(roundRatios), Largest(roundRatios),
      Spread(pieceRates).c_str(), Largest(doorPeakMb), rounds,
      separate ? "sender and receiver on cores of their own" : "sender and receiver share a core",
      loadBefore.c_str(), LoadText().c_str());
  return 0;
}
