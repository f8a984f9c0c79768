// The hub of a 500-board league: one `fizzora LEAGUE` pass after another over a day's inbound
// folder until it is empty, measuring the three parts of a hub's work together: reading and
// checking packets, passing the ones for other boards on to their outboxes, and writing its own
// packets to every member. Each member sends the hub one packet of `runs` runs, and `forward`
// more packets travel through it to other members; the hub has 50 runs of its own queued. The
// time to just read the same files is measured beside it.
//
//   league_hub_bench [boards (500)] [packets to pass on (10000)] [runs per packet (10)] [rounds
//   (3)]
#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/door_rig.h"
#include "league/league_config.h"
#include "league/packet.h"

extern char** environ;

namespace {

using namespace fizzora;
using namespace fizzora::bench;
namespace fs = std::filesystem;

constexpr const char* kProgram = "league_hub_bench";

void KeysOf(int board, PublicKey& publicKey, SecretKey& secretKey) {
  uint8_t seed[crypto_sign_SEEDBYTES] = {};
  std::snprintf(reinterpret_cast<char*>(seed), sizeof seed, "hub bench board %d", board);
  crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), seed);
}

std::string Id(int board) { return board == 0 ? "HUB" : "M" + std::to_string(board); }

void MakeHub(const std::string& dir, int boards, int forward, int runs) {
  fs::create_directories(dir + "/in");
  fs::create_directories(dir + "/master");
  std::string config = "league BENCH\nboard HUB The Hub\ninbound in\nhub HUB\n";
  std::vector<SecretKey> secrets(static_cast<size_t>(boards) + 1);
  for (int b = 0; b <= boards; ++b) {
    PublicKey pk{};
    KeysOf(b, pk, secrets[static_cast<size_t>(b)]);
    const std::string outbox = b == 0 ? "-" : "out/" + Id(b);
    if (b > 0) fs::create_directories(dir + "/" + outbox);
    config += "member " + Id(b) + " " + HexText(pk.data(), pk.size()) + " " + outbox +
              " Board number " + std::to_string(b) + "\n";
  }
  std::vector<uint64_t> seq(static_cast<size_t>(boards) + 1, 1);
  auto write = [&](int from, int to) {
    Packet packet{"BENCH", Id(from), to < 0 ? kEveryMember : Id(to),
                  seq[static_cast<size_t>(from)]++, 20261213120000, {}};
    for (int r = 0; r < runs; ++r) {
      const int64_t money = (static_cast<int64_t>(from) * 7919 + r * 31337) % 5000000;
      packet.Runs.push_back(
          {Id(from), 20261213000000 + (r % 12) * 10000, money, "PLAYER " + std::to_string(r)});
    }
    std::ofstream(dir + "/master/" + PacketFileName(packet.From, packet.Seq), std::ios::binary)
        << PacketText(packet, secrets[static_cast<size_t>(from)]);
  };
  for (int b = 1; b <= boards; ++b) write(b, -1);
  for (int i = 0; i < forward; ++i) {
    const int from = 1 + i % boards;
    const int to = 1 + (from + 1 + i / boards) % boards;
    write(from, to == from ? 1 + from % boards : to);
  }
  std::ofstream(dir + "/league.cfg") << config;
  std::ofstream(dir + "/league.key") << HexText(secrets[0].data(), secrets[0].size()) << "\n";
  fs::permissions(dir + "/league.key", fs::perms::owner_read | fs::perms::owner_write);
}

// A fresh day: the inbound packets back (hard links), the outboxes and standings empty, and the
// hub's own 50 runs queued.
void FreshDay(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir + "/out")) {
    fs::remove_all(e.path());
    fs::create_directories(e.path());
  }
  for (const auto& e : fs::directory_iterator(dir + "/master")) {
    fs::create_hard_link(e.path(), dir + "/in/" + e.path().filename().string());
  }
  fs::remove(dir + "/league.dat");
  std::string queue;
  for (int r = 0; r < 50; ++r) {
    char line[80];
    std::snprintf(line, sizeof line, "202612131%05d %d HUB PLAYER %d\n", r * 100 % 60000, 10000 + r,
                  r);
    queue += line;
  }
  std::ofstream(dir + "/league.que") << queue;
}

double ReadOnlyMs(const std::string& dir) {
  const int64_t start = NowNs();
  std::vector<char> buffer(1 << 17);
  for (const auto& e : fs::directory_iterator(dir + "/in")) {
    const int fd = open(e.path().c_str(), O_RDONLY);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    close(fd);
  }
  return static_cast<double>(NowNs() - start) / 1e6;
}

// One `fizzora LEAGUE` in `dir`; its wall time in ms.
double Pass(const std::string& dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const std::string door = DoorBinary();
  std::vector<char*> argv = {const_cast<char*>(door.c_str()), const_cast<char*>("LEAGUE"), nullptr};
  const std::string cwd = fs::current_path();
  fs::current_path(dir);
  pid_t pid = -1;
  const int64_t start = NowNs();
  const int rc = posix_spawn(&pid, door.c_str(), &actions, nullptr, argv.data(), environ);
  fs::current_path(cwd);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) Fail(kProgram, "cannot start " + door);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    Fail(kProgram, "the pass failed; see league.log");
  return static_cast<double>(NowNs() - start) / 1e6;
}

size_t Count(const std::string& folder) {
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int boards = argc > 1 ? std::atoi(argv[1]) : 500;
  const int forward = argc > 2 ? std::atoi(argv[2]) : 0;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 10;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
  if (boards < 2 || forward < 0 || runs < 1 || runs > 1000 || rounds < 1) {
    Fail(kProgram,
         "usage: league_hub_bench [boards] [packets to pass on] [runs per packet] [rounds]");
  }
  if (sodium_init() < 0) Fail(kProgram, "libsodium cannot start");
  const std::string dir =
      fs::temp_directory_path() / ("fizzora-hub-bench-" + std::to_string(getpid()));
  MakeHub(dir, boards, forward, runs);

  std::vector<double> dayMs, readMs;
  int passes = 0;
  size_t written = 0;
  for (int round = 0; round < rounds; ++round) {
    FreshDay(dir);
    readMs.push_back(ReadOnlyMs(dir));
    double ms = 0;
    passes = 0;
    while (!fs::is_empty(dir + "/in") || passes == 0) {
      ms += Pass(dir);
      ++passes;
      if (passes > 100) Fail(kProgram, "the inbound folder does not empty");
    }
    dayMs.push_back(ms);
    written = Count(dir + "/out");
  }
  if (std::getenv("FIZZORA_BENCH_KEEP") == nullptr) fs::remove_all(dir);
  const int in = boards + forward;
  std::printf(
      "%s: %d boards, %d packets in (%d for every member, %d for one), %zu files in the "
      "outboxes: %d passes, median %.0f ms in all (spread %.0f-%.0f); just reading the files "
      "%.0f ms; %s\n",
      kProgram, boards, in, boards, forward, written, passes, Median(dayMs), Smallest(dayMs),
      Largest(dayMs), Median(readMs), LoadText().c_str());
  return 0;
}
