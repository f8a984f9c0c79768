#include "league/league_pass.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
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
  EXPECT_EQ(a.written, 2) << "one for B, one for C through B";
  EXPECT_EQ(Files("B/in"), (std::vector<std::string>{"A-0000000001.fzl", "A-0000000002.fzl"}));
  EXPECT_FALSE(scratch_.Has("A/league.que"));

  ASSERT_EQ(Pass("B", At(13), &b), 0) << output_;
  EXPECT_EQ(b.read, 1);
  EXPECT_EQ(b.forwarded, 1);
  EXPECT_EQ(Files("C/in"), (std::vector<std::string>{"A-0000000002.fzl"}));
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

TEST_F(LeaguePassTest, ABoardWithoutALeagueSeesNoNewFile) {
  ScratchDir plain;
  QueueLeagueRun(plain.Path(), "JOHN", Money::FromWhole(5), At(13));
  RunDailyLeaguePass(plain.Path(), At(13));
  EXPECT_TRUE(fs::is_empty(plain.Path()));
}

TEST_F(LeaguePassTest, RefusedPacketsGoToBadAndNothingElseIsLost) {
  QueueLeagueRun(Dir("A"), "FIRST", Money::FromWhole(10), At(13, 9));
  ASSERT_EQ(Pass("A", At(13)), 0) << output_;
  const std::string good = scratch_.Get("B/in/A-0000000001.fzl");
  ASSERT_EQ(Pass("B", At(13)), 0) << output_;

  std::string tampered = good;
  tampered.replace(tampered.find("100000"), 6, "900000");
  scratch_.Put("B/in/A-0000000007.fzl", tampered);
  scratch_.Put("B/in/A-0000000001.fzl", good);  // the replay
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
  EXPECT_EQ(counts.refused, 4);
  EXPECT_EQ(counts.read, 1);
  EXPECT_EQ(Files("B/in"), (std::vector<std::string>{"mail.pkt"}));
  EXPECT_EQ(Files("B/in/bad"), (std::vector<std::string>{"A-0000000001.fzl", "A-0000000007.fzl",
                                                          "A-0000000008.fzl", "C-0000000099.fzl"}));
  EXPECT_THAT(output_, HasSubstr("refused packet A-0000000007.fzl (moved to bad/): the signature does not match A's key"));
  EXPECT_THAT(output_, HasSubstr("refused packet A-0000000001.fzl (moved to bad/): already seen"));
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
  fs::remove(scratch_ / "B/in/C-0000000099.fzl");  // lost on the way
  LeaguePassCounts again;
  ASSERT_EQ(Pass("C", At(13, 18), &again), 0) << output_;
  EXPECT_EQ(again.written, 0) << "nothing new today";
  ASSERT_EQ(Pass("C", At(14), &again), 0) << output_;
  EXPECT_EQ(again.written, 2);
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
}

}  // namespace
}  // namespace fizzora
