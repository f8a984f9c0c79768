// The league between three real boards: a caller finishes a run on board A, and after `fizzora
// LEAGUE` on A (one packet for every member, to the hub B), a binkd session between A's and B's
// mailers, `LEAGUE` on B (which passes the packet on to C in C's one bundle of the pass), a
// binkd session between C and B and `LEAGUE` on C, the run stands in B's and C's league tables;
// a second copy binkd saved is "already seen" and deleted. Then a tampered packet, one signed
// with a key the league does not know and a truncated one travel the same way and are each
// refused into bad/, a replayed one is deleted as already seen, and a good packet among them
// still arrives. The mailers are Debian's binkd on loopback: B listens, A and C poll it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/caller_line.h"
#include "e2e/child_process.h"
#include "e2e/door_dir.h"
#include "e2e/game_caller.h"
#include "league/packet.h"

namespace fizzora::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kProgramMs = 60000;

std::string FakeTime() { return access("/usr/bin/faketime", X_OK) == 0 ? "/usr/bin/faketime" : ""; }

std::string Binkd() {
  for (const char* path : {"/usr/sbin/binkd", "/usr/bin/binkd", "/usr/local/sbin/binkd"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// A loopback port nobody listens on at the moment.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t size = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  close(fd);
  return ntohs(addr.sin_port);
}

bool Listening(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// Runs a program to its end in `dir`; its exit code, with what it printed in `output`.
int RunToEnd(const std::vector<std::string>& argv, const std::string& dir, std::string& output) {
  const std::string outPath = dir + "/program-output.log";
  const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Launch launch;
  launch.argv = argv;
  launch.dir = dir;
  launch.stdoutFd = fd;
  launch.stderrPath = dir + "/program-errors.log";
  int code = -1;
  {
    ChildProcess child(launch);
    close(fd);
    if (child.WaitForExit(kProgramMs)) code = child.ExitCode();
  }
  std::ifstream in(outPath);
  output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::ifstream errors(launch.stderrPath);
  output.append(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
  return code;
}

std::vector<std::string> Packets(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && (IsPacketFileName(name) || IsBundleFileName(name))) {
      names.push_back(e.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Board {
  std::string id;
  std::string address;  // FTN address of its mailer
  DoorDir dir;
  std::string publicKey;
};

class LeagueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    binkd_ = Binkd();
    if (binkd_.empty()) GTEST_SKIP() << "binkd is not installed (Debian package binkd)";
    port_ = FreePort();
    for (Board* b : {&a_, &b_, &c_}) {
      for (const char* folder : {"inbound", "insecure", "binkd-tmp", "outbound"}) {
        fs::create_directories(b->dir.PathOf(folder));
      }
      std::string output;
      ASSERT_EQ(RunToEnd({DoorProgram(), "LEAGUE", "KEYGEN"}, b->dir.Path(), output), 0) << output;
      b->publicKey = b->dir.Get("league.pub");
      b->publicKey.pop_back();
    }
    // Every board lists all three, as the coordinator hands the list out; B is the hub, and
    // only B has a filebox for every peer.
    WriteLeagueConfig(a_, {{"B", "filebox/B"}});
    WriteLeagueConfig(b_, {{"A", "filebox/A"}, {"C", "filebox/C"}});
    WriteLeagueConfig(c_, {{"B", "filebox/B"}});
    WriteBinkdConfig(b_, "iport " + std::to_string(port_) + "\nbindaddr 127.0.0.1\n" +
                             "node " + a_.address + " - secretAB - " + b_.dir.PathOf("filebox/A") +
                             "\nnode " + c_.address + " - secretBC - " + b_.dir.PathOf("filebox/C") +
                             "\n");
    WriteBinkdConfig(a_, "node " + b_.address + " 127.0.0.1:" + std::to_string(port_) +
                             " secretAB - " + a_.dir.PathOf("filebox/B") + "\n");
    WriteBinkdConfig(c_, "node " + b_.address + " 127.0.0.1:" + std::to_string(port_) +
                             " secretBC - " + c_.dir.PathOf("filebox/B") + "\n");

    Launch server;
    server.argv = {binkd_, "-s", b_.dir.PathOf("binkd.cfg")};
    server.dir = b_.dir.Path();
    server.stderrPath = b_.dir.PathOf("binkd-stderr.log");
    server_ = std::make_unique<ChildProcess>(server);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Listening(port_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(Listening(port_)) << "binkd did not listen: " << b_.dir.Get("binkd.log");
  }

  void TearDown() override {
    if (server_) {
      server_->Signal(SIGTERM);
      server_->WaitForExit(kProgramMs);
    }
  }

  void WriteLeagueConfig(Board& board,
                         const std::vector<std::pair<std::string, std::string>>& outboxes) {
    std::string text = "# handed out by the coordinator\nleague FIZZTEST\nboard " + board.id +
                       " Board " + board.id + "\ninbound inbound\nhub B\n";
    for (const Board* m : {&a_, &b_, &c_}) {
      std::string outbox = "-";
      for (const auto& [id, folder] : outboxes) {
        if (id == m->id) {
          outbox = folder;
          fs::create_directories(board.dir.PathOf(folder));
        }
      }
      text += "member " + m->id + " " + m->publicKey + " " + outbox + " Board " + m->id + "\n";
    }
    board.dir.Put("league.cfg", text);
  }

  void WriteBinkdConfig(Board& board, const std::string& nodes) {
    const std::string& d = board.dir.Path();
    board.dir.Put("binkd.cfg",
                  "sysname \"Board " + board.id + "\"\nsysop \"Sysop\"\nlocation \"Loopback\"\n"
                  "nodeinfo 115200,TCP,BINKP\ndomain fidonet " + d + "/outbound 1\naddress " +
                      board.address + "\ninbound " + d + "/inbound\ninbound-nonsecure " + d +
                      "/insecure\ntemp-inbound " + d + "/binkd-tmp\nlog " + d +
                      "/binkd.log\nloglevel 4\npid-file " + d + "/binkd.pid\n" + nodes);
  }

  // One pass while every read of a file whose path holds `unreadable` fails with EIO. Returns
  // the pass's exit code.
  int LeagueWithReadError(Board& board, const std::string& unreadable) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string output;
    return RunToEnd({"/usr/bin/env", std::string("LD_PRELOAD=") + FIZZORA_E2E_KILL_POINT_SHIM,
                     "FIZZORA_KP_READ_EIO=" + unreadable,
                     std::string("ASAN_OPTIONS=") + (asan ? asan : "") + (asan && *asan ? ":" : "") +
                         "verify_asan_link_order=0",
                     DoorProgram(), "LEAGUE"},
                    board.dir.Path(), output);
  }

  // One pass; with `clock` ("2027-01-01 00:30:00") the board's clock shows that time.
  ::testing::AssertionResult League(Board& board, const std::string& clock = "") {
    std::string output;
    std::vector<std::string> argv = {DoorProgram(), "LEAGUE"};
    if (!clock.empty()) {
      // faketime preloads its library; a door built with AddressSanitizer must be told that this
      // is expected.
      const char* asan = std::getenv("ASAN_OPTIONS");
      argv.insert(argv.begin(), {"/usr/bin/env",
                                 std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                     (asan && *asan ? ":" : "") + "verify_asan_link_order=0",
                                 FakeTime(), clock});
    }
    const int code = RunToEnd(argv, board.dir.Path(), output);
    if (code != 0) return ::testing::AssertionFailure() << "LEAGUE on " << board.id << ": " << output;
    return ::testing::AssertionSuccess() << output;
  }

  // One binkd session: `board`'s mailer polls B's and both send what they have for the other.
  ::testing::AssertionResult Poll(Board& board) {
    std::string output;
    const int code = RunToEnd({binkd_, "-p", "-P", b_.address, board.dir.PathOf("binkd.cfg")},
                              board.dir.Path(), output);
    if (code != 0) {
      return ::testing::AssertionFailure() << "binkd poll from " << board.id << ": " << output
                                           << board.dir.Get("binkd.log");
    }
    return ::testing::AssertionSuccess();
  }

  // A caller plays a day on board A and quits: the run is recorded and queued for the league.
  void PlayARunOnA() { PlayARunOn(a_, "John Doe"); }
  void PlayARunOn(Board& board, const std::string& caller) {
    CallerLine line(LineKind::kDoor32Socket);
    ASSERT_TRUE(line.Ok());
    ASSERT_TRUE(board.dir.SetUp(line.DropFileName(), 3, 3));
    board.dir.Put(line.DropFileName(), line.DropFileText(caller, 1));
    ChildProcess door(line.DoorLaunch(board.dir.Path(), board.dir.ErrorLogPath()));
    ASSERT_GT(door.Pid(), 0);
    line.DoorStarted();
    GameCaller caller(line.End(), line.Telnet());
    ASSERT_TRUE(caller.Enter()) << a_.dir.ErrorLog();
    ASSERT_TRUE(caller.PlayDay());
    ASSERT_TRUE(caller.QuitAndLeave());
    ASSERT_TRUE(door.WaitForExit(kPatienceMs));
    EXPECT_EQ(door.ExitCode(), 0) << board.dir.ErrorLog();
  }

  // A run queued as the game queues it, finished at `stamp` (yyyymmddhhmmss).
  static void Queue(Board& board, const std::string& stamp, const std::string& money,
                    const std::string& player) {
    std::ofstream(board.dir.PathOf("league.que"), std::ios::app)
        << stamp << " " << money << " " << player << "\n";
  }

  static std::string NowStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    return stamp;
  }

  std::string binkd_;
  int port_ = 0;
  Board a_{"A", "1:1/1@fidonet", {}, {}};
  Board b_{"B", "1:1/2@fidonet", {}, {}};
  Board c_{"C", "1:1/3@fidonet", {}, {}};
  std::unique_ptr<ChildProcess> server_;
};

TEST_F(LeagueTest, ARunOnAReachesBAndThroughTheHubC) {
  PlayARunOnA();
  ASSERT_FALSE(HasFailure());
  ASSERT_THAT(a_.dir.Get("league.que"), HasSubstr(" JOHN DOE\n"));

  ASSERT_TRUE(League(a_));
  EXPECT_EQ(Packets(a_.dir.PathOf("filebox/B")).size(), 1u)
      << "one packet for every member, to the hub";
  ASSERT_TRUE(Poll(a_));
  EXPECT_TRUE(Packets(a_.dir.PathOf("filebox/B")).empty());
  const std::vector<std::string> arrived = Packets(b_.dir.PathOf("inbound"));
  ASSERT_EQ(arrived.size(), 1u);
  std::string forB, forBName;
  for (const std::string& name : arrived) {
    const std::string bytes = b_.dir.Get("inbound/" + name);
    if (bytes.find("\nto *\n") != std::string::npos) {
      forB = bytes;
      forBName = name;
    }
  }
  ASSERT_FALSE(forB.empty());
  // The same file sent again before B's pass: binkd keeps the first and saves a second copy
  // beside it, which the pass takes for what it is.
  a_.dir.Put("filebox/B/" + forBName, forB);
  fs::last_write_time(
      a_.dir.PathOf("filebox/B/" + forBName),
      fs::last_write_time(b_.dir.PathOf("inbound/" + forBName)) + std::chrono::hours(1));
  ASSERT_TRUE(Poll(a_));
  std::vector<std::string> copies;
  for (const auto& e : fs::directory_iterator(b_.dir.PathOf("inbound"))) {
    const std::string name = e.path().filename().string();
    if (name.rfind(forBName, 0) == 0 && name != forBName) copies.push_back(name);
  }
  ASSERT_EQ(copies.size(), 1u) << "binkd's second copy";

  ASSERT_TRUE(League(b_));
  EXPECT_THAT(b_.dir.Get("league.log"), HasSubstr("packet " + copies[0] + " already seen"));
  EXPECT_FALSE(fs::exists(b_.dir.PathOf("inbound/" + copies[0])));
  EXPECT_THAT(b_.dir.Get("fizzleag.bul"), HasSubstr("1. JOHN DOE"));
  EXPECT_THAT(b_.dir.Get("fizzleag.bul"), HasSubstr("Board A"));
  EXPECT_EQ(Packets(b_.dir.PathOf("filebox/C")).size(), 1u) << "passed on by the hub";
  ASSERT_TRUE(Poll(c_));
  ASSERT_TRUE(League(c_));
  EXPECT_THAT(c_.dir.Get("fizzleag.bul"), HasSubstr("1. JOHN DOE"));
  EXPECT_THAT(c_.dir.Get("fzzleagc.rip"), HasSubstr("JOHN DOE"));

  // Now the bad ones, each on the same way as a good packet from A: a replay of A's first
  // packet, that packet tampered with, one signed with a key the league does not know for A,
  // and one cut short.
  std::string tampered = forB;
  tampered.replace(tampered.find("\nseq "), 7, "\nseq 90");
  tampered.replace(tampered.find(" JOHN DOE"), 9, " JOHN DOF");
  PublicKey strangerPublic{};
  SecretKey strangerSecret{};
  ASSERT_TRUE(MakeKeyPair(strangerPublic, strangerSecret));
  const Packet forged{"FIZZTEST", "A", "B", 91, 20261213120000,
                      {{"A", 20261213115900, 999999990000, "MALLORY"}}};
  const std::string box = "filebox/B/";
  a_.dir.Put(box + forBName, forB);
  a_.dir.Put(box + "A-0000000090.fzl", tampered);
  a_.dir.Put(box + "A-0000000091.fzl", PacketText(forged, strangerSecret));
  a_.dir.Put(box + "A-0000000092.fzl", forB.substr(0, forB.size() / 2));
  // And a good one among them: a second caller's run, queued as the game queues it.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  a_.dir.Put("league.que", std::string(stamp) + " 77700 SECOND CALLER\n");
  ASSERT_TRUE(League(a_));
  ASSERT_TRUE(Poll(a_));
  ASSERT_TRUE(League(b_));
  EXPECT_EQ(Packets(b_.dir.PathOf("inbound/bad")),
            (std::vector<std::string>{"A-0000000090.fzl", "A-0000000091.fzl", "A-0000000092.fzl"}));
  EXPECT_TRUE(Packets(b_.dir.PathOf("inbound")).empty());
  const std::string log = b_.dir.Get("league.log");
  EXPECT_THAT(log, HasSubstr("packet " + forBName + " already seen"));
  EXPECT_THAT(log, HasSubstr("refused packet A-0000000090.fzl (moved to bad/): the signature does not match A's key"));
  EXPECT_THAT(log, HasSubstr("refused packet A-0000000091.fzl (moved to bad/): the signature does not match A's key"));
  EXPECT_THAT(log, HasSubstr("refused packet A-0000000092.fzl (moved to bad/): truncated"));
  const std::string table = b_.dir.Get("fizzleag.bul");
  EXPECT_THAT(table, HasSubstr("JOHN DOE"));
  EXPECT_THAT(table, HasSubstr("SECOND CALLER"));
  EXPECT_THAT(table, Not(HasSubstr("MALLORY")));
  EXPECT_THAT(table, Not(HasSubstr("JOHN DOF")));
  ASSERT_TRUE(Poll(c_));
  ASSERT_TRUE(League(c_));
  EXPECT_THAT(c_.dir.Get("fizzleag.bul"), HasSubstr("SECOND CALLER"));
  EXPECT_THAT(c_.dir.Get("fizzleag.bul"), HasSubstr("JOHN DOE"));
}

// Board A's clock runs three hours ahead of B's and C's. C's best run of December, finished at
// 22:00 on the 31st after C's last pass of the year, reaches A after A's midnight; all three
// boards name it December's champion.
TEST_F(LeagueTest, ClocksThreeHoursApartNameOneChampionAtTheMonthsEnd) {
  if (FakeTime().empty()) GTEST_SKIP() << "faketime is not installed (Debian package faketime)";
  Queue(a_, "20261231100000", "500000", "EARLY BIRD");
  ASSERT_TRUE(League(a_, "2026-12-31 13:00:00"));
  ASSERT_TRUE(Poll(a_));
  ASSERT_TRUE(League(b_, "2026-12-31 10:30:00"));
  ASSERT_TRUE(Poll(c_));
  ASSERT_TRUE(League(c_, "2026-12-31 11:00:00"));
  Queue(c_, "20261231220000", "900000", "LAST DAY");  // after C's last pass of December
  ASSERT_TRUE(League(c_, "2027-01-01 00:30:00"));
  ASSERT_TRUE(Poll(c_));
  ASSERT_TRUE(League(a_, "2027-01-01 03:00:00"));
  ASSERT_TRUE(League(b_, "2027-01-01 01:00:00"));
  ASSERT_TRUE(Poll(a_));
  ASSERT_TRUE(Poll(c_));
  ASSERT_TRUE(League(a_, "2027-01-01 04:30:00"));
  ASSERT_TRUE(League(c_, "2027-01-01 02:00:00"));
  for (Board* board : {&a_, &b_, &c_}) {
    EXPECT_THAT(board->dir.Get("fizzleag.bul"),
                HasSubstr("Last month's champion: LAST DAY of Board C, $90.00 on 12-31-2026"))
        << board->id << "\n"
        << board->dir.Get("league.log");
  }
}

// A board that lost league.dat goes on being heard; a pass that dies before its save merges the
// same packets again next time, and one that dies after it finds them "already seen".
TEST_F(LeagueTest, ALostStandingsFileOrAPassKilledBeforeItsSaveLosesNothing) {
  Queue(a_, NowStamp(), "100000", "FIRST");
  ASSERT_TRUE(League(a_));
  ASSERT_TRUE(Poll(a_));
  ASSERT_TRUE(League(b_));
  ASSERT_THAT(b_.dir.Get("fizzleag.bul"), HasSubstr("FIRST"));

  fs::rename(a_.dir.PathOf("league.dat"), a_.dir.PathOf("league.dat.damaged"));
  // The next pass comes at least a second later, as any real one does (numbers follow the clock).
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Queue(a_, NowStamp(), "200000", "AFTER THE LOSS");
  ASSERT_TRUE(League(a_));
  ASSERT_TRUE(Poll(a_));
  const std::string before = b_.dir.Get("league.dat");
  std::vector<std::pair<std::string, std::string>> arrived;
  for (const std::string& name : Packets(b_.dir.PathOf("inbound"))) {
    arrived.emplace_back(name, b_.dir.Get("inbound/" + name));
  }
  ASSERT_EQ(arrived.size(), 1u);
  ASSERT_TRUE(League(b_));
  EXPECT_THAT(b_.dir.Get("fizzleag.bul"), HasSubstr("AFTER THE LOSS"));
  EXPECT_THAT(b_.dir.Get("league.log"), Not(HasSubstr("already seen")));

  // Killed between the merge and the save: the old standings and every packet are still there.
  b_.dir.Put("league.dat", before);
  for (const auto& [name, bytes] : arrived) b_.dir.Put("inbound/" + name, bytes);
  ASSERT_TRUE(League(b_));
  EXPECT_THAT(b_.dir.Get("fizzleag.bul"), HasSubstr("AFTER THE LOSS"));
  EXPECT_TRUE(Packets(b_.dir.PathOf("inbound")).empty());
  // Killed after the save, before the packets were deleted.
  for (const auto& [name, bytes] : arrived) b_.dir.Put("inbound/" + name, bytes);
  ASSERT_TRUE(League(b_));
  EXPECT_THAT(b_.dir.Get("league.log"), HasSubstr("already seen"));
  EXPECT_TRUE(Packets(b_.dir.PathOf("inbound")).empty());
  EXPECT_TRUE(Packets(b_.dir.PathOf("inbound/bad")).empty());
  EXPECT_THAT(b_.dir.Get("fizzleag.bul"), HasSubstr("FIRST"));
  EXPECT_THAT(b_.dir.Get("fizzleag.bul"), HasSubstr("AFTER THE LOSS"));
  ASSERT_TRUE(Poll(c_));
  ASSERT_TRUE(League(c_));
  EXPECT_THAT(c_.dir.Get("fizzleag.bul"), HasSubstr("AFTER THE LOSS"));
}

// A packet the disk cannot read just now (EIO) is no bad packet: it stays where the mailer put
// it, the pass says so and fails (cron mails the sysop), and the next pass takes its runs.
TEST_F(LeagueTest, APacketThatCannotBeReadNowStaysForTheNextPass) {
  Queue(a_, NowStamp(), "100000", "READ LATER");
  ASSERT_TRUE(League(a_));
  ASSERT_TRUE(Poll(a_));
  const std::vector<std::string> arrived = Packets(b_.dir.PathOf("inbound"));
  ASSERT_EQ(arrived.size(), 1u);

  EXPECT_NE(LeagueWithReadError(b_, "inbound/" + arrived[0]), 0);
  EXPECT_EQ(Packets(b_.dir.PathOf("inbound")), arrived);
  EXPECT_TRUE(Packets(b_.dir.PathOf("inbound/bad")).empty());
  EXPECT_THAT(b_.dir.Get("league.log"), HasSubstr(arrived[0]));
  EXPECT_THAT(b_.dir.Get("fizzleag.bul"), Not(HasSubstr("READ LATER")));

  ASSERT_TRUE(League(b_));
  EXPECT_THAT(b_.dir.Get("fizzleag.bul"), HasSubstr("READ LATER"));
  EXPECT_TRUE(Packets(b_.dir.PathOf("inbound")).empty());
  EXPECT_TRUE(Packets(b_.dir.PathOf("inbound/bad")).empty());
}

// 20,000 names of one genuine packet in B's inbound: the pass works through them while a caller
// enters B's door and plays; the caller is never kept out, and the flood is gone after a few
// passes.
TEST_F(LeagueTest, AnInboundFloodKeepsNoCallerOut) {
  Queue(a_, NowStamp(), "100000", "FLOODED");
  ASSERT_TRUE(League(a_));
  ASSERT_TRUE(Poll(a_));
  std::string forB;
  for (const std::string& name : Packets(b_.dir.PathOf("inbound"))) {
    if (b_.dir.Get("inbound/" + name).find("\nto *\n") != std::string::npos) forB = name;
  }
  ASSERT_FALSE(forB.empty());
  for (int n = 1; n <= 20000; ++n) {
    const std::string name = PacketFileName("A", static_cast<uint64_t>(n));
    if (name != forB)
      fs::create_hard_link(b_.dir.PathOf("inbound/" + forB), b_.dir.PathOf("inbound/" + name));
  }
  Launch pass;
  pass.argv = {DoorProgram(), "LEAGUE"};
  pass.dir = b_.dir.Path();
  ChildProcess running(pass);
  PlayARunOn(b_, "Jane Caller");
  ASSERT_FALSE(HasFailure());
  EXPECT_THAT(b_.dir.ErrorLog(), Not(HasSubstr("70")));
  ASSERT_TRUE(running.WaitForExit(kProgramMs));
  int passes = 1;
  while (!Packets(b_.dir.PathOf("inbound")).empty() && passes < 10) {
    ASSERT_TRUE(League(b_));
    ++passes;
  }
  EXPECT_TRUE(Packets(b_.dir.PathOf("inbound")).empty());
  EXPECT_LE(passes, 5) << "at most 5,000 packets a pass";
  ASSERT_TRUE(League(b_));
  const std::string table = b_.dir.Get("fizzleag.bul");
  EXPECT_THAT(table, HasSubstr("FLOODED"));
  EXPECT_THAT(table, HasSubstr("JANE CALLER"));
}

// C joins a week late: the coordinator adds it to the list, and the next day's sends of the
// others reach it through the hub, in its one bundle of B's pass.
TEST_F(LeagueTest, AMemberJoiningLateCatchesUpThroughTheHubsBundles) {
  if (FakeTime().empty()) GTEST_SKIP() << "faketime is not installed (Debian package faketime)";
  auto withoutC = [](Board& board) {
    std::string config = board.dir.Get("league.cfg");
    config.erase(config.find("member C"));
    board.dir.Put("league.cfg", config);
  };
  const std::string fullA = a_.dir.Get("league.cfg");
  const std::string fullB = b_.dir.Get("league.cfg");
  withoutC(a_);
  withoutC(b_);
  Queue(a_, "20261205100000", "300000", "EARLY RUN");
  ASSERT_TRUE(League(a_, "2026-12-05 11:00:00"));
  ASSERT_TRUE(Poll(a_));
  ASSERT_TRUE(League(b_, "2026-12-05 11:30:00"));
  ASSERT_THAT(b_.dir.Get("fizzleag.bul"), HasSubstr("EARLY RUN"));

  a_.dir.Put("league.cfg", fullA);  // the coordinator's new list
  b_.dir.Put("league.cfg", fullB);
  ASSERT_TRUE(League(a_, "2026-12-12 09:00:00"));  // the day's send of the month's runs
  ASSERT_TRUE(Poll(a_));
  ASSERT_TRUE(League(b_, "2026-12-12 09:30:00"));
  const std::vector<std::string> forC = Packets(b_.dir.PathOf("filebox/C"));
  ASSERT_EQ(forC.size(), 1u);
  EXPECT_TRUE(IsBundleFileName(forC[0])) << "one bundle of the others' packets";
  ASSERT_TRUE(Poll(c_));
  ASSERT_TRUE(League(c_, "2026-12-12 10:00:00"));
  EXPECT_THAT(c_.dir.Get("fizzleag.bul"), HasSubstr("EARLY RUN")) << c_.dir.Get("league.log");
}

}  // namespace
}  // namespace fizzora::e2e
