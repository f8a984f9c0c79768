// What waiting for the caller costs: the CPU an idle input loop uses (a PollWaiter with
// whole-second deadlines over the caller's line, as GetInput waits), and how long a byte sits on
// the line before the loop has read it.
//
//   line_wait_bench [idle-seconds (20)] [samples (1000)]
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "os/clock.h"
#include "line/descriptor_line.h"
#include "line/line_signals.h"
#include "line/poll_waiter.h"

namespace {

using fizzora::Line;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One pass of the input loop, reduced to what touches the line, ending at the next whole second.
uint8_t Pass(Line& line, fizzora::Clock& clock, fizzora::Waiter& waiter) {
  if (line.CarrierLost()) {
    std::fprintf(stderr, "line_wait_bench: carrier lost\n");
    std::exit(1);
  }
  if (const uint8_t byte = line.ReadChar(); byte != 0) return byte;
  const int64_t nextSecond = (clock.MonotonicMs() / 1000 + 1) * 1000;
  waiter.WaitUntil({line.PollFd()}, nextSecond);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 20;
  const int samples = std::max(1, argc > 2 ? std::atoi(argv[2]) : 1000);

  fizzora::InstallLineSignalHandlers();
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    std::perror("socketpair");
    return 1;
  }
  auto line = fizzora::OpenHandleLine(sv[0]);
  fizzora::SystemClock clock;
  fizzora::PollWaiter waiter(clock);

  // Idle: nobody types.
  const double cpuStart = CpuSeconds();
  const int64_t idleStart = NowNs();
  const int64_t idleEnd = idleStart + int64_t{idleSeconds} * 1000000000;
  int passes = 0;
  while (NowNs() < idleEnd) {
    Pass(*line, clock, waiter);
    ++passes;
  }
  const double idleWall = (NowNs() - idleStart) / 1e9;
  const double idleCpu = CpuSeconds() - cpuStart;

  // Delay: another thread plays the caller, one byte at a time, at irregular moments.
  std::vector<std::atomic<int64_t>> sentNs(samples);
  std::atomic<int> served{0};
  std::thread caller([&] {
    unsigned seed = 12345;
    for (int i = 0; i < samples; ++i) {
      while (served.load() < i) std::this_thread::sleep_for(std::chrono::microseconds(100));
      seed = seed * 1103515245 + 12345;
      std::this_thread::sleep_for(std::chrono::microseconds(300 + (seed >> 16) % 1700));
      sentNs[i].store(NowNs());
      const char byte = 'k';
      if (send(sv[1], &byte, 1, MSG_NOSIGNAL) != 1) std::abort();
    }
  });
  std::vector<double> delaysMs;
  delaysMs.reserve(samples);
  while (static_cast<int>(delaysMs.size()) < samples) {
    if (Pass(*line, clock, waiter) == 0) continue;
    const int i = static_cast<int>(delaysMs.size());
    delaysMs.push_back((NowNs() - sentNs[i].load()) / 1e6);
    served.store(i + 1);
  }
  caller.join();
  std::sort(delaysMs.begin(), delaysMs.end());
  const double median = delaysMs[delaysMs.size() / 2];
  const double p99 = delaysMs[std::min(delaysMs.size() - 1, delaysMs.size() * 99 / 100)];

  std::printf(
      "line_wait_bench: idle %.1f s in %d passes used %.3f ms CPU (%.4f%% of a core); "
      "byte to read: median %.3f ms, p99 %.3f ms over %d samples\n",
      idleWall, passes, idleCpu * 1000, idleCpu / idleWall * 100, median, p99, samples);
  line->Close();
  close(sv[0]);
  close(sv[1]);
  return 0;
}
