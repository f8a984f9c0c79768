// One `fizzora LEAGUE` pass importing a day of a big league: `boards` member boards, each with
// one packet of `runs` runs in the inbound folder (500 x 50 = 25,000 runs by default). The real
// door binary runs the pass; its time and peak resident size (ru_maxrss of a child started with
// posix_spawn, which shares no pages with this program) are measured beside the time to just
// read the same files, and the pass is run again with five times the packets to show that its
// memory does not grow with them.
//
//   league_import_bench [boards (500)] [runs per packet (50)] [rounds (3)]
#include <fcntl.h>
#include <spawn.h>
#include <sodium.h>
#include <sys/resource.h>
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

constexpr const char* kProgram = "league_import_bench";

void KeysOf(int board, PublicKey& publicKey, SecretKey& secretKey) {
  uint8_t seed[crypto_sign_SEEDBYTES] = {};
  std::snprintf(reinterpret_cast<char*>(seed), sizeof seed, "bench board %d", board);
  crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), seed);
}

std::string Id(int board) { return "M" + std::to_string(board); }

// The importing board "HUB" with `boards` members, and a master folder of their packets (each
// `packetsEach` packets of `runs` runs), linked into the inbound folder before every pass.
void MakeLeague(const std::string& dir, int boards, int packetsEach, int runs) {
  fs::create_directories(dir + "/in");
  fs::create_directories(dir + "/master");
  std::string config = "league BENCH\nboard HUB The Hub\ninbound in\n";
  for (int b = 1; b <= boards; ++b) {
    PublicKey pk{};
    SecretKey sk{};
    KeysOf(b, pk, sk);
    config += "member " + Id(b) + " " + HexText(pk.data(), pk.size()) + " - Board number " +
              std::to_string(b) + "\n";
    for (int p = 1; p <= packetsEach; ++p) {
      Packet packet{"BENCH", Id(b), "HUB", static_cast<uint64_t>(p), 20261213120000, {}};
      for (int r = 0; r < runs; ++r) {
        const int64_t money = (static_cast<int64_t>(b) * 7919 + p * 104729 + r * 31337) % 5000000;
        packet.Runs.push_back(
            {Id(b), 20261213000000 + (r % 24) * 10000 + p, money, "PLAYER " + std::to_string(r)});
      }
      std::ofstream(dir + "/master/" + PacketFileName(packet.From, packet.Seq), std::ios::binary)
          << PacketText(packet, sk);
    }
  }
  PublicKey pk{};
  SecretKey sk{};
  KeysOf(0, pk, sk);
  // The board sends only with the key the league lists for it.
  config += "member HUB " + HexText(pk.data(), pk.size()) + " - The Hub\n";
  std::ofstream(dir + "/league.cfg") << config;
  std::ofstream(dir + "/league.key") << HexText(sk.data(), sk.size()) << "\n";
  fs::permissions(dir + "/league.key", fs::perms::owner_read | fs::perms::owner_write);
}

void FillInbound(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir + "/master")) {
    fs::create_hard_link(e.path(), dir + "/in/" + e.path().filename().string());
  }
  fs::remove(dir + "/league.dat");
}

// Milliseconds to open, read and close every file of the inbound folder.
double ReadOnlyMs(const std::string& dir, size_t& bytes) {
  const int64_t start = NowNs();
  std::vector<char> buffer(1 << 17);
  bytes = 0;
  for (const auto& e : fs::directory_iterator(dir + "/in")) {
    const int fd = open(e.path().c_str(), O_RDONLY);
    ssize_t n;
    while ((n = read(fd, buffer.data(), buffer.size())) > 0) bytes += static_cast<size_t>(n);
    close(fd);
  }
  return static_cast<double>(NowNs() - start) / 1e6;
}

// Runs `fizzora LEAGUE` in `dir`; its wall time in ms and peak resident size in kB.
void Pass(const std::string& dir, double& ms, long& peakKb) {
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
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ms = static_cast<double>(NowNs() - start) / 1e6;
  peakKb = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail(kProgram, "the pass failed");
  if (!fs::is_empty(dir + "/in")) Fail(kProgram, "the pass left packets in the inbound folder");
}

}  // namespace

int main(int argc, char** argv) {
  const int boards = argc > 1 ? std::atoi(argv[1]) : 500;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 50;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  if (boards < 1 || runs < 1 || runs > 1000 || rounds < 1) {
    Fail(kProgram, "usage: league_import_bench [boards] [runs per packet] [rounds]");
  }
  if (sodium_init() < 0) Fail(kProgram, "libsodium cannot start");
  const std::string root = fs::temp_directory_path() / ("fizzora-league-bench-" + std::to_string(getpid()));
  const std::string one = root + "/one";
  const std::string five = root + "/five";
  MakeLeague(one, boards, 1, runs);
  MakeLeague(five, boards, 5, runs);

  std::vector<double> passMs, readMs, fiveMs;
  long peakKb = 0, fivePeakKb = 0;
  size_t bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    FillInbound(one);
    readMs.push_back(ReadOnlyMs(one, bytes));
    double ms = 0;
    long kb = 0;
    Pass(one, ms, kb);
    passMs.push_back(ms);
    peakKb = std::max(peakKb, kb);
    FillInbound(five);
    Pass(five, ms, kb);
    fiveMs.push_back(ms);
    fivePeakKb = std::max(fivePeakKb, kb);
  }
  // The empty pass: the door's own size with nothing to import.
  double emptyMs = 0;
  long emptyKb = 0;
  fs::remove(one + "/league.dat");
  Pass(one, emptyMs, emptyKb);
  fs::remove_all(root);

  std::printf(
      "%s: %d packets, %d runs (%.1f MB): LEAGUE pass median %.0f ms (spread %.0f-%.0f), "
      "peak %.1f MB; just reading the files %.1f ms; %d packets (%d runs): %.0f ms, peak %.1f MB; "
      "empty pass %.0f ms, peak %.1f MB; %s\n",
      kProgram, boards, boards * runs, static_cast<double>(bytes) / 1e6, Median(passMs),
      Smallest(passMs), Largest(passMs), static_cast<double>(peakKb) / 1024, Median(readMs),
      5 * boards, 5 * boards * runs, Median(fiveMs), static_cast<double>(fivePeakKb) / 1024,
      emptyMs, static_cast<double>(emptyKb) / 1024, LoadText().c_str());
  return 0;
}
