#include "league/league_pass.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "game/scratch_dir.h"
#include "league/league_test_support.h"

namespace fizzora {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

LocalTime At(int day, int hour = 12, int month = 12) {
  return LocalTime{2026, month, day, hour, 0, 0};
}

// Three boards in one scratch folder, each with its own directory and inbound folder "in".
// A reaches B directly and C through the hub B; B reaches both; C reaches B only.
class LeaguePassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeBoard("A", 1, "-", "../B/in", "-");
    MakeBoard("B", 2, "../A/in", "-", "../C/in");
    MakeBoard("C", 3, "-", "../B/in", "-");
  }
  // The hub is B everywhere; the outboxes are the peers' inbound folders.
  void MakeBoard(const std::string& id, uint8_t seed, const std::string& a, const std::string& b,
                 const std::string& c) {
    fs::create_directories(scratch_ / (id + "/in"));
    scratch_.Put(id + "/league.cfg", TestLeagueConfig(id, a, b, c, "B"));
    scratch_.Put(id + "/league.key", SecretKeyText(KeysFromSeed(seed)));
    chmod((scratch_ / (id + "/league.key")).c_str(), 0600);
  }
  std::string Dir(const std::string& id) { return scratch_ / id; }
  int Pass(const std::string& id, const LocalTime& now, LeaguePassCounts* counts = nullptr) {
    std::ostringstream out;
    const int code = RunLeaguePass(Dir(id), now, out, counts);
    output_ += out.str();
    return code;
  }
  std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(scratch_ / folder)) {
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDir scratch_;
  std::string output_;
};

TEST_F(LeaguePassTest, ARunReachesEveryBoardThroughTheHub) {
  QueueLeagueRun(Dir("A"), "john smith", Money::FromCents(123456), At(13, 10));
  LeaguePassCounts a, b, c;
  ASSERT_EQ(Pass("A", At(13), &a), 0) << output_;
  EXPECT_EQ(a.queued, 1);
  EXPECT_EQ(a.written, 1) << "one for every member, to the hub";
  const uint64_t first = LeagueSeqFloor(At(13));
  EXPECT_EQ(Files("B/in"), (std::vector<std::string>{PacketFileName("A", first)}));
  EXPECT_FALSE(scratch_.Has("A/league.que"));

  ASSERT_EQ(Pass("B", At(13), &b), 0) << output_;
  EXPECT_EQ(b.read, 1);
  EXPECT_EQ(b.forwarded, 1);
  EXPECT_EQ(Files("C/in"), (std::vector<std::string>{BundleFileName("B", first)}))
      << "C's one bundle of this pass";
  ASSERT_EQ(Pass("C", At(13), &c), 0) << output_;
  EXPECT_EQ(c.read, 1);

  for (const std::string id : {"A", "B", "C"}) {
    EXPECT_THAT(scratch_.Get(id + "/fizzleag.bul"),
                HasSubstr("  1. john smith                Board A                  $1,234.56"))
        << id;
    EXPECT_THAT(scratch_.Get(id + "/fzzleag.rip"), HasSubstr("john smith|@7C20Board A")) << id;
    // Its ANSI twin carries the same row for the board's callers without RIP.
    EXPECT_THAT(scratch_.Get(id + "/fzzleag.ans"), HasSubstr("john smith")) << id;
    EXPECT_THAT(scratch_.Get(id + "/fzzleag.ans"), HasSubstr("$1,234.56")) << id;
    EXPECT_THAT(scratch_.Get(id + "/fzzleagc.rip"), HasSubstr("$1,234.56")) << id;
  }
  EXPECT_TRUE(Files("B/in").empty());
  EXPECT_TRUE(Files("C/in").empty());
}

// A queued run whose line a crash cut short is skipped, and said once; the whole run goes out.
TEST_F(LeaguePassTest, AQueueLineCutShortIsSkipped) {
  QueueLeagueRun(Dir("A"), "john smith", Money::FromCents(123456), At(13, 10));
  scratch_.Put("A/league.que", scratch_.Get("A/league.que") + "20261213110000 100");
  LeaguePassCounts a;
  ASSERT_EQ(Pass("A", At(13), &a), 0) << output_;
  EXPECT_EQ(a.queued, 1);
  EXPECT_THAT(output_, HasSubstr("queue's last line skipped, not whole"));
  EXPECT_THAT(scratch_.Get("A/fizzleag.bul"), Not(HasSubstr("$0.01")));
}

TEST_F(LeaguePassTest, ABoardWithoutALeagueSeesNoNewFile) {
  ScratchDir plain;
  QueueLeagueRun(plain.Path(), "JOHN", Money::FromWhole(5), At(13));
  RunDailyLeaguePass(plain.Path(), At(13));
  EXPECT_TRUE(fs::is_empty(plain.Path()));
}

TEST_F(LeaguePassTest, RefusedPacketsGoToBadAndNothingElseIsLost) {
  QueueLeagueRun(Dir("A"), "FIRST", Money::FromWhole(10), At(13, 9));
  ASSERT_EQ(Pass("A", At(13)), 0) << output_;
  const std::string firstName = Files("B/in")[0];
  const std::string good = scratch_.Get("B/in/" + firstName);
  ASSERT_EQ(Pass("B", At(13)), 0) << output_;

  std::string tampered = good;
  tampered.replace(tampered.find("100000"), 6, "900000");
  scratch_.Put("B/in/A-0000000007.fzl", tampered);
  scratch_.Put("B/in/" + firstName, good);         // the replay
  scratch_.Put("B/in/" + firstName + ".1", good);  // the mailer's second copy
  scratch_.Put("B/in/A-0000000008.fzl", good.substr(0, good.size() / 2));
  // Signed by a key the league does not know for C.
  Packet stranger{"TESTNET", "C", "B", 99, 20261213100000, {{"C", 20261213090000, 1, "EVE"}}};
  scratch_.Put("B/in/C-0000000099.fzl", PacketText(stranger, KeysFromSeed(42).Secret));
  scratch_.Put("B/in/mail.pkt", "the mailer's own file");
  // And one good packet among them.
  QueueLeagueRun(Dir("C"), "SECOND", Money::FromWhole(3), At(13, 11));
  ASSERT_EQ(Pass("C", At(13)), 0) << output_;

  LeaguePassCounts counts;
  output_.clear();
  ASSERT_EQ(Pass("B", At(13), &counts), 0) << output_;
  EXPECT_EQ(counts.refused, 3);
  EXPECT_EQ(counts.read, 1);
  EXPECT_EQ(Files("B/in"), (std::vector<std::string>{"mail.pkt"}));
  EXPECT_EQ(Files("B/in/bad"),
            (std::vector<std::string>{"A-0000000007.fzl", "A-0000000008.fzl", "C-0000000099.fzl"}));
  EXPECT_THAT(output_, HasSubstr("refused packet A-0000000007.fzl (moved to bad/): the signature does not match A's key"));
  EXPECT_THAT(output_, HasSubstr("packet " + firstName + " already seen"));
  EXPECT_THAT(output_, HasSubstr("packet " + firstName + ".1 already seen"));
  EXPECT_THAT(output_, HasSubstr("refused packet A-0000000008.fzl (moved to bad/): truncated"));
  EXPECT_THAT(output_, HasSubstr("refused packet C-0000000099.fzl (moved to bad/): the signature does not match C's key"));
  const std::string table = scratch_.Get("B/fizzleag.bul");
  EXPECT_THAT(table, HasSubstr("1. FIRST"));
  EXPECT_THAT(table, HasSubstr("2. SECOND"));
  EXPECT_THAT(table, Not(HasSubstr("EVE")));
  EXPECT_THAT(scratch_.Get("B/league.log"), HasSubstr("refused packet A-0000000008.fzl"));
}

TEST_F(LeaguePassTest, EachDayTheMonthsOwnRunsAreSentAgain) {
  QueueLeagueRun(Dir("C"), "LOST", Money::FromWhole(10), At(13, 9));
  ASSERT_EQ(Pass("C", At(13)), 0) << output_;
  for (const std::string& name : Files("B/in")) fs::remove(scratch_ / ("B/in/" + name));  // lost
  LeaguePassCounts again;
  ASSERT_EQ(Pass("C", At(13, 18), &again), 0) << output_;
  EXPECT_EQ(again.written, 0) << "nothing new today";
  ASSERT_EQ(Pass("C", At(14), &again), 0) << output_;
  EXPECT_EQ(again.written, 1);
  ASSERT_EQ(Pass("B", At(14)), 0) << output_;
  EXPECT_THAT(scratch_.Get("B/fizzleag.bul"), HasSubstr("1. LOST"));
}

TEST_F(LeaguePassTest, ANewMonthStartsAnEmptyTableAndNamesLastMonthsChampion) {
  QueueLeagueRun(Dir("A"), "NOVEMBER", Money::FromWhole(10), At(30, 9, 11));
  ASSERT_EQ(Pass("A", At(30, 10, 11)), 0) << output_;
  ASSERT_EQ(Pass("A", At(1, 10, 12)), 0) << output_;
  const std::string table = scratch_.Get("A/fizzleag.bul");
  EXPECT_THAT(table, HasSubstr("No runs yet this month."));
  EXPECT_THAT(table, HasSubstr("Last month's champion: NOVEMBER of Board A, $10.00 on 11-30-2026"));
}

TEST_F(LeaguePassTest, APassWithoutItsFilesSaysWhatIsMissing) {
  fs::remove(scratch_ / "A/league.key");
  EXPECT_EQ(Pass("A", At(13)), 1);
  EXPECT_THAT(output_, HasSubstr("league.key"));
  EXPECT_THAT(output_, HasSubstr("fizzora LEAGUE KEYGEN"));
  scratch_.Put("B/league.cfg", "league TESTNET\n");
  EXPECT_EQ(Pass("B", At(13)), 1);
  EXPECT_THAT(output_, HasSubstr("league.cfg: no board line"));
}

// A board that lost league.dat, or put back an old copy, goes on with numbers its peers have
// not seen; a replay of a packet they have seen is still known.
TEST_F(LeaguePassTest, PacketNumbersOutliveALostOrRestoredStandingsFile) {
  QueueLeagueRun(Dir("C"), "ONE", Money::FromWhole(1), At(13, 9));
  ASSERT_EQ(Pass("C", At(13, 10)), 0) << output_;
  const std::string backup = scratch_.Get("C/league.dat");
  const std::vector<std::string> firstNames = Files("B/in");
  const std::string replay = scratch_.Get("B/in/" + firstNames[0]);
  ASSERT_EQ(Pass("B", At(13, 10)), 0) << output_;

  struct Step {
    const char* what;
    std::function<void()> before;
    const char* player;
  };
  const Step steps[] = {
      {"league.dat moved aside",
       [&] { fs::rename(scratch_ / "C/league.dat", scratch_ / "C/league.old"); }, "TWO"},
      {"yesterday's backup put back", [&] { scratch_.Put("C/league.dat", backup); }, "THREE"},
  };
  int hour = 11;
  for (const Step& step : steps) {
    step.before();
    QueueLeagueRun(Dir("C"), step.player, Money::FromWhole(hour), At(13, hour));
    ASSERT_EQ(Pass("C", At(13, hour, 12)), 0) << step.what << output_;
    LeaguePassCounts counts;
    output_.clear();
    ASSERT_EQ(Pass("B", At(13, hour, 12), &counts), 0) << step.what << output_;
    EXPECT_EQ(counts.read, 1) << step.what << output_;
    EXPECT_THAT(output_, Not(HasSubstr("already seen"))) << step.what;
    EXPECT_THAT(scratch_.Get("B/fizzleag.bul"), HasSubstr(step.player)) << step.what;
    ++hour;
  }
  scratch_.Put("B/in/" + firstNames[0], replay);
  LeaguePassCounts counts;
  output_.clear();
  ASSERT_EQ(Pass("B", At(13, 20), &counts), 0) << output_;
  EXPECT_EQ(counts.read, 0);
  EXPECT_THAT(output_, HasSubstr("packet " + firstNames[0] + " already seen"));
  EXPECT_TRUE(Files("B/in").empty());
}

// Runs finished after the month's last pass still go into that month, and a board whose clock
// runs three hours ahead names the same champion as the others.
TEST_F(LeaguePassTest, TheMonthsLastRunsCountWhereverTheClocksStand) {
  // A's clock is three hours ahead of B's and C's.
  QueueLeagueRun(Dir("C"), "EARLY BIRD", Money::FromWhole(50), LocalTime{2026, 12, 31, 9, 0, 0});
  ASSERT_EQ(Pass("C", LocalTime{2026, 12, 31, 10, 0, 0}), 0) << output_;
  // The last day's best run, queued after C's last pass of December.
  QueueLeagueRun(Dir("C"), "LAST DAY", Money::FromWhole(90), LocalTime{2026, 12, 31, 22, 0, 0});
  ASSERT_EQ(Pass("B", LocalTime{2026, 12, 31, 23, 0, 0}), 0) << output_;
  ASSERT_EQ(Pass("C", LocalTime{2027, 1, 1, 0, 30, 0}), 0) << output_;
  ASSERT_EQ(Pass("A", LocalTime{2027, 1, 1, 2, 0, 0}), 0) << output_;  // nothing for it yet
  ASSERT_EQ(Pass("B", LocalTime{2027, 1, 1, 1, 0, 0}), 0) << output_;
  ASSERT_EQ(Pass("A", LocalTime{2027, 1, 1, 4, 0, 0}), 0) << output_;
  ASSERT_EQ(Pass("C", LocalTime{2027, 1, 1, 2, 0, 0}), 0) << output_;
  for (const std::string id : {"A", "B", "C"}) {
    EXPECT_THAT(scratch_.Get(id + "/fizzleag.bul"),
                HasSubstr("Last month's champion: LAST DAY of Board C, $90.00 on 12-31-2026"))
        << id;
  }
  // Too late: a December run that reaches A after the days December's runs are taken.
  Packet late{
      "TESTNET", "C", "A", 5, 20261231235900, {{"C", 20261231235800, 990000000, "TOO LATE"}}};
  scratch_.Put("A/in/C-0000000005.fzl", PacketText(late, KeysFromSeed(3).Secret));
  output_.clear();
  ASSERT_EQ(Pass("A", LocalTime{2027, 1, 9, 12, 0, 0}), 0) << output_;
  EXPECT_THAT(output_,
              HasSubstr("packet C-0000000005.fzl: 1 run of C dropped: finished in a month"));
  EXPECT_THAT(scratch_.Get("A/fizzleag.bul"), HasSubstr("champion: LAST DAY"));
}

TEST_F(LeaguePassTest, AMemberTakenOutOfTheLeagueLosesItsRuns) {
  QueueLeagueRun(Dir("C"), "LEAVER", Money::FromWhole(5), At(13, 9));
  ASSERT_EQ(Pass("C", At(13)), 0) << output_;
  ASSERT_EQ(Pass("B", At(13)), 0) << output_;
  ASSERT_THAT(scratch_.Get("B/fizzleag.bul"), HasSubstr("LEAVER"));
  std::string config = scratch_.Get("B/league.cfg");
  config.erase(config.find("member C"));
  scratch_.Put("B/league.cfg", config);
  output_.clear();
  ASSERT_EQ(Pass("B", At(13, 14)), 0) << output_;
  EXPECT_THAT(output_, HasSubstr("board C is no longer a member in league.cfg: its 1 run dropped"));
  EXPECT_THAT(scratch_.Get("B/fizzleag.bul"), Not(HasSubstr("LEAVER")));
  EXPECT_THAT(scratch_.Get("B/league.dat"), Not(HasSubstr("LEAVER")));
}

// A day of more runs than a packet may carry: only those that can enter a table go out.
TEST_F(LeaguePassTest, AFloodOfQueuedRunsSendsOnlyWhatCanCount) {
  std::string queue;
  for (int i = 0; i < 1500; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "2026121310%02d%02d %d PLAYER %d\n", i / 60 % 60, i % 60,
                  10000 + i, i);
    queue += line;
  }
  scratch_.Put("A/league.que", queue);
  LeaguePassCounts counts;
  ASSERT_EQ(Pass("A", At(13), &counts), 0) << output_;
  EXPECT_EQ(counts.queued, 1500);
  ASSERT_EQ(Pass("B", At(13), &counts), 0) << output_;
  EXPECT_EQ(counts.read, 1) << output_;
  EXPECT_THAT(output_, Not(HasSubstr("refused packet")));
  EXPECT_THAT(output_, Not(HasSubstr("not kept")));
  EXPECT_THAT(scratch_.Get("B/fizzleag.bul"), HasSubstr("PLAYER 1499"));
}

// What a sysop may get wrong: the pass says so in CHECK's words, exits 1 and makes nothing.
TEST_F(LeaguePassTest, ASysopsMistakesAreNamedAndNothingIsMade) {
  struct Case {
    const char* name;
    std::function<void()> mistake;
    std::string said;
  };
  const Case cases[] = {
      {"a typo in the outbox",
       [&] {
         std::string c = scratch_.Get("A/league.cfg");
         c.replace(c.find("../B/in"), 7, "../B/inn");
         scratch_.Put("A/league.cfg", c);
       },
       "/B/inn: the outbox of B folder named in league.cfg does not exist"},
      {"another board's key", [&] { scratch_.Put("A/league.key", SecretKeyText(KeysFromSeed(9))); },
       "nothing sent: " + Dir("A") +
           "/league.key: this board's key is not the one league.cfg lists for A"},
      {"a board id not among the members",
       [&] {
         std::string c = scratch_.Get("A/league.cfg");
         c.replace(c.find("board A"), 7, "board Q");
         scratch_.Put("A/league.cfg", c);
       },
       "nothing sent: this board, Q, is not among the members of league.cfg"},
      {"a typo in the inbound folder",
       [&] {
         std::string c = scratch_.Get("A/league.cfg");
         c.replace(c.find("inbound in"), 10, "inbound inn");
         scratch_.Put("A/league.cfg", c);
       },
       "inbound folder " + Dir("A") + "/inn cannot be read"},
  };
  for (const Case& c : cases) {
    const std::string cfg = scratch_.Get("A/league.cfg");
    const std::string key = scratch_.Get("A/league.key");
    c.mistake();
    QueueLeagueRun(Dir("A"), "SOMEONE", Money::FromWhole(2), At(13, 9));
    output_.clear();
    EXPECT_EQ(Pass("A", At(13)), 1) << c.name;
    EXPECT_THAT(output_, HasSubstr(c.said)) << c.name;
    EXPECT_FALSE(fs::exists(scratch_ / "B/inn")) << c.name;
    // Packets go out all the same when only the inbound folder is wrong.
    EXPECT_EQ(Files("B/in").empty(), c.said.find("inbound") == std::string::npos) << c.name;
    for (const std::string& name : Files("B/in")) fs::remove(scratch_ / ("B/in/" + name));
    scratch_.Put("A/league.cfg", cfg);
    scratch_.Put("A/league.key", key);
    fs::remove(scratch_ / "A/league.dat");
  }
}

// Links and odd files planted in the league's folders are not followed, and a file's content
// never shows in a message.
TEST_F(LeaguePassTest, LinksAndOddFilesInTheLeaguesFoldersAreRefused) {
  scratch_.Put("secret", "root:$6$hash:19000:0:99999:7:::\n");
  fs::rename(scratch_ / "B/league.cfg", scratch_ / "B.cfg");
  fs::create_symlink(scratch_ / "secret", scratch_ / "B/league.cfg");
  EXPECT_EQ(Pass("B", At(13)), 1);
  EXPECT_THAT(output_, HasSubstr("outside"));
  EXPECT_THAT(output_, Not(HasSubstr("root:")));
  fs::remove(scratch_ / "B/league.cfg");
  fs::rename(scratch_ / "B.cfg", scratch_ / "B/league.cfg");

  // The outbox's work folder as a link: nothing is written through it.
  fs::create_directories(scratch_ / "elsewhere");
  fs::create_symlink(scratch_ / "elsewhere", scratch_ / "B/in/.fizzora");
  QueueLeagueRun(Dir("A"), "LINKED", Money::FromWhole(2), At(13, 9));
  output_.clear();
  EXPECT_EQ(Pass("A", At(13)), 1);
  EXPECT_THAT(output_, HasSubstr(".fizzora: not a folder of the door's own"));
  EXPECT_TRUE(fs::is_empty(scratch_ / "elsewhere"));
  fs::remove(scratch_ / "B/in/.fizzora");

  // What a pass that died left in the work folder is cleared; a live one's is not.
  fs::create_directories(scratch_ / "B/in/.fizzora");
  scratch_.Put("B/in/.fizzora/A-0000000009.fzl.tmp-99999999-1-1", "half");
  scratch_.Put("B/in/.fizzora/A-0000000009.fzl.tmp-" + std::to_string(getpid()) + "-1-1", "ours");
  ASSERT_EQ(Pass("A", At(13, 10)), 0) << output_;
  EXPECT_FALSE(scratch_.Has("B/in/.fizzora/A-0000000009.fzl.tmp-99999999-1-1"));
  ASSERT_EQ(Pass("B", At(13, 10)), 0) << output_;

  // bad/ as a plain file: a refused packet is deleted rather than refused again every pass.
  scratch_.Put("B/in/bad", "not a folder");
  scratch_.Put("B/in/A-0000000003.fzl", "garbage\n");
  fs::create_symlink(scratch_ / "secret", scratch_ / "B/in/A-0000000004.fzl");
  output_.clear();
  EXPECT_EQ(Pass("B", At(13)), 0) << output_;
  EXPECT_THAT(output_, HasSubstr("refused packet A-0000000003.fzl (deleted"));
  EXPECT_THAT(output_, HasSubstr("refused packet A-0000000004.fzl (deleted"));
  EXPECT_THAT(output_, Not(HasSubstr("root:")));
  EXPECT_TRUE(Files("B/in").size() == 1 && Files("B/in")[0] == "bad");
  EXPECT_EQ(scratch_.Get("secret"), "root:$6$hash:19000:0:99999:7:::\n");

  // A key others can read is used, with a warning in league.log.
  chmod((scratch_ / "B/league.key").c_str(), 0644);
  output_.clear();
  EXPECT_EQ(Pass("B", At(13)), 0);
  EXPECT_THAT(scratch_.Get("B/league.log"),
              HasSubstr("league.key: the secret key can be read by other users"));
}

TEST_F(LeaguePassTest, BBSCodesInNamesNeverReachTheBulletin) {
  QueueLeagueRun(Dir("A"), "@EXEC:format@", Money::FromWhole(3), At(13, 9));
  QueueLeagueRun(Dir("A"), "%USERNAME%", Money::FromWhole(2), At(13, 9));
  ASSERT_EQ(Pass("A", At(13)), 0) << output_;
  ASSERT_EQ(Pass("B", At(13)), 0) << output_;
  const std::string bulletin = scratch_.Get("B/fizzleag.bul") + scratch_.Get("B/fzzleag.rip");
  EXPECT_THAT(bulletin, HasSubstr("?EXEC:format?"));
  EXPECT_THAT(bulletin, HasSubstr("?USERNAME?"));
  EXPECT_THAT(bulletin, Not(HasSubstr("@EXEC")));
  EXPECT_THAT(bulletin, Not(HasSubstr("%USERNAME%")));
}

// A hub whose outbox for the receiver is gone keeps the packet and says so; it passes it on once
// the outbox is back.
TEST_F(LeaguePassTest, APacketTheHubCannotPassOnStays) {
  QueueLeagueRun(Dir("A"), "FOR C", Money::FromWhole(4), At(13, 9));
  ASSERT_EQ(Pass("A", At(13)), 0) << output_;
  fs::rename(scratch_ / "C/in", scratch_ / "C/gone");
  LeaguePassCounts counts;
  output_.clear();
  EXPECT_EQ(Pass("B", At(13), &counts), 1);
  EXPECT_EQ(counts.read, 0) << "merged once it is passed on";
  EXPECT_EQ(counts.forwarded, 0);
  EXPECT_THAT(output_,
              HasSubstr("not passed on, kept for the next pass: " + Dir("B") +
                        "/../C/in: the outbox of C folder named in league.cfg does not exist"));
  EXPECT_FALSE(fs::exists(scratch_ / "C/in")) << "never made";
  EXPECT_EQ(Files("B/in").size(), 1u);
  fs::rename(scratch_ / "C/gone", scratch_ / "C/in");
  ASSERT_EQ(Pass("B", At(13, 14), &counts), 0) << output_;
  EXPECT_EQ(counts.forwarded, 1);
  EXPECT_EQ(counts.read, 1);
  ASSERT_EQ(Pass("C", At(13, 14)), 0) << output_;
  EXPECT_THAT(scratch_.Get("C/fizzleag.bul"), HasSubstr("FOR C"));
  EXPECT_THAT(scratch_.Get("B/fizzleag.bul"), HasSubstr("FOR C"));
}

// A bundle is taken packet by packet: a bad one in it is refused alone, a bundle that is cut
// short is refused whole.
TEST_F(LeaguePassTest, ABundlesPacketsAreCheckedOneByOne) {
  const Packet fromA{"TESTNET", "A", "*", 11, 20261213100000, {{"A", 20261213090000, 50000, "GOOD A"}}};
  Packet fromB{"TESTNET", "B", "*", 12, 20261213100000, {{"B", 20261213090000, 40000, "GOOD B"}}};
  std::string tampered = PacketText(fromB, KeysFromSeed(2).Secret);
  tampered.replace(tampered.find("GOOD B"), 6, "EVIL B");
  fromB.Seq = 13;
  const std::string bundle = BundleHead() + BundleEntry(PacketText(fromA, KeysFromSeed(1).Secret)) +
                             BundleEntry(tampered) + BundleEntry(PacketText(fromB, KeysFromSeed(2).Secret));
  scratch_.Put("C/in/B-0000000005.fzb", bundle);
  scratch_.Put("C/in/B-0000000006.fzb", bundle.substr(0, bundle.size() - 10));
  LeaguePassCounts counts;
  ASSERT_EQ(Pass("C", At(13), &counts), 0) << output_;
  EXPECT_EQ(counts.read, 2);
  EXPECT_EQ(counts.refused, 2);
  EXPECT_THAT(output_, HasSubstr("refused packet 2 of bundle B-0000000005.fzb: the signature does not match B's key"));
  EXPECT_THAT(output_, HasSubstr("refused packet B-0000000006.fzb (moved to bad/): malformed: bundle entry 3 is cut short"));
  EXPECT_EQ(Files("C/in"), std::vector<std::string>{});
  const std::string table = scratch_.Get("C/fizzleag.bul");
  EXPECT_THAT(table, HasSubstr("GOOD A"));
  EXPECT_THAT(table, HasSubstr("GOOD B"));
  EXPECT_THAT(table, Not(HasSubstr("EVIL")));
}

// A packet that cannot be read just now (no permission here; EIO and EMFILE alike) is not
// refused: it stays, the pass says so and exits 1, and the next pass takes it.
TEST_F(LeaguePassTest, APacketThatCannotBeReadNowStaysForTheNextPass) {
  QueueLeagueRun(Dir("A"), "PATIENT", Money::FromWhole(4), At(13, 9));
  ASSERT_EQ(Pass("A", At(13)), 0) << output_;
  const std::string name = Files("B/in")[0];
  chmod((scratch_ / ("B/in/" + name)).c_str(), 0);
  // Root reads any file: the pass then runs as another user, who owns B's files but not the
  // packet.
  int code = -1;
  const std::string logPath = scratch_ / "B/league.log";
  if (geteuid() == 0) {
    for (const auto& e : fs::recursive_directory_iterator(scratch_ / "B")) {
      if (e.path().filename() != name) lchown(e.path().c_str(), 65534, 65534);
    }
    lchown((scratch_ / "B").c_str(), 65534, 65534);
    chmod(scratch_.Path().c_str(), 0755);
    const pid_t child = fork();
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
      std::ostringstream out;
      _exit(RunLeaguePass(Dir("B"), At(13), out));
    }
    int status = 0;
    waitpid(child, &status, 0);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    code = Pass("B", At(13));
  }
  EXPECT_EQ(code, 1);
  EXPECT_THAT(scratch_.Get("B/league.log"),
              HasSubstr("packet " + name + " could not be read, left for the next pass"));
  EXPECT_TRUE(scratch_.Has("B/in/" + name));
  EXPECT_FALSE(scratch_.Has("B/in/bad/" + name));

  chmod((scratch_ / ("B/in/" + name)).c_str(), 0644);
  LeaguePassCounts counts;
  output_.clear();
  ASSERT_EQ(Pass("B", At(13, 14), &counts), 0) << output_;
  EXPECT_EQ(counts.read, 1);
  EXPECT_THAT(scratch_.Get("B/fizzleag.bul"), HasSubstr("PATIENT"));
}

TEST(LeagueKeysTest, TheSecretKeyIsTheDoorUsersOnlyAndNeverReplaced) {
  ScratchDir dir;
  std::ostringstream out;
  ASSERT_EQ(MakeLeagueKeys(dir.Path(), out), 0) << out.str();
  struct stat st {};
  ASSERT_EQ(stat((dir / "league.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string key = dir.Get("league.key");
  EXPECT_EQ(key.size(), 129u);
  const std::string publicKey = dir.Get("league.pub");
  EXPECT_EQ(publicKey, key.substr(64));
  EXPECT_THAT(out.str(), HasSubstr(publicKey));
  std::ostringstream again;
  EXPECT_EQ(MakeLeagueKeys(dir.Path(), again), 1);
  EXPECT_THAT(again.str(), HasSubstr("a key is there already; it is kept"));
  EXPECT_EQ(dir.Get("league.key"), key);

  // league.pub planted as a link: the file it points to stays as it was.
  ScratchDir other;
  other.Put("victim", "precious\n");
  fs::create_symlink(other / "victim", other / "league.pub");
  std::ostringstream linked;
  ASSERT_EQ(MakeLeagueKeys(other.Path(), linked), 0) << linked.str();
  EXPECT_EQ(other.Get("victim"), "precious\n");
  EXPECT_FALSE(fs::is_symlink(other / "league.pub"));
  EXPECT_EQ(other.Get("league.pub"), other.Get("league.key").substr(64));
}

}  // namespace
}  // namespace fizzora
