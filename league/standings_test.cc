/*
 * Tests the league standings through its public functions only: each test starts a fresh
 * LeagueStandings with StartMonth, feeds it runs through AddRun or MergePacket, and checks the
 * table, the records, the champion, the seen numbers or the standings text. The cases cover packet
 * order, duplicate and replayed packets, a flooding member, dropped members, month turns, late and
 * early runs, record limits, sequence ranges and the file round trip.
 */
#include "league/standings.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fizzora {
namespace {

// The default finish time is the same instant as PacketOf's creation time, so a default run is
// never counted as finished after its packet.
LeagueRun MakeRun(const std::string& board, int64_t money, int64_t finished = 20261210120000,
              const std::string& player = "P") {
  return LeagueRun{board, finished, money, player};
}

Packet PacketOf(const std::string& from, uint64_t seq, std::vector<LeagueRun> runs) {
  // Only From, Seq, Created and the runs are read by these tests; Created is fixed at
  // 20261210120000, and tests that need a later packet overwrite it.
  return Packet{"L", from, "Z", seq, 20261210120000, std::move(runs)};
}

// Today 20261215 lies inside December 2026, so every run with the default finish time falls in an
// open month.
constexpr LeagueLimits kDecember{kTableSize, kTableSize, 20261215};

std::vector<LeagueRun> Table(const LeagueStandings& standings, size_t share = kTableSize) {
  return CurrentTable(standings, share);
}

TEST(StandingsTest, ThePacketOrderDoesNotChangeTheTable) {
  std::vector<Packet> packets = {
      PacketOf("A", 1, {MakeRun("A", 50), MakeRun("A", 10)}),
      PacketOf("B", 1, {MakeRun("B", 50), MakeRun("B", 70, 20261201000000)}),
      PacketOf("A", 2, {MakeRun("A", 70, 20261201000000, "Q")}),
      PacketOf("C", 9, {MakeRun("C", 50, 20261209000000)}),
  };
  // The four keys A1, B1, A2 and C9 are distinct, so after sorting, next_permutation visits all 24
  // merge orders.
  auto order = [](const Packet& a, const Packet& b) {
    return a.From + std::to_string(a.Seq) < b.From + std::to_string(b.Seq);
  };
  std::sort(packets.begin(), packets.end(), order);
  std::optional<std::vector<LeagueRun>> first;
  do {
    LeagueStandings standings;
    StartMonth(standings, 202612);
    for (const Packet& p : packets) EXPECT_TRUE(MergePacket(standings, p, kDecember).Merged);
    if (!first) first = Table(standings);
    EXPECT_EQ(Table(standings), *first);
  } while (std::next_permutation(packets.begin(), packets.end(), order));
  // Ties are traced through RanksBefore: both 70s finished at the same time, so board A comes
  // before B; C's 50 finished on the 9th, earlier than A's and B's 50 on the 10th, so it leads
  // them.
  const std::vector<LeagueRun> expected = {
      MakeRun("A", 70, 20261201000000, "Q"), MakeRun("B", 70, 20261201000000), MakeRun("C", 50, 20261209000000),
      MakeRun("A", 50), MakeRun("B", 50), MakeRun("A", 10)};
  EXPECT_EQ(*first, expected);
}

TEST(StandingsTest, DuplicatesAreKeptOnce) {
  LeagueStandings standings;
  StartMonth(standings, 202612);
  EXPECT_TRUE(MergePacket(standings, PacketOf("A", 1, {MakeRun("A", 5)}), kDecember).Merged);
  // The refused packet's run of 6 never enters the record, as the table below shows only A's 5.
  EXPECT_FALSE(MergePacket(standings, PacketOf("A", 1, {MakeRun("A", 6)}), kDecember).Merged)
      << "same sender, same number";
  // The whole-month resend carries runs the table has already.
  EXPECT_TRUE(
      MergePacket(standings, PacketOf("A", 2, {MakeRun("A", 5), MakeRun("A", 5)}), kDecember)
          .Merged);
  EXPECT_TRUE(MergePacket(standings, PacketOf("B", 1, {MakeRun("B", 5)}), kDecember).Merged)
      << "numbers are per sender";
  // The twice-sent run of 5 appears once, because a run's fields are its identity.
  EXPECT_EQ(Table(standings), (std::vector<LeagueRun>{MakeRun("A", 5), MakeRun("B", 5)}));

  // A sender that lost its numbers uses one again, in a packet made later: it is new. A replay
  // of any packet taken before is not.
  Packet again = PacketOf("A", 1, {MakeRun("A", 7)});
  // This is later than the newest creation time taken from A (20261210120000), so the reused
  // number 1 counts as new.
  again.Created = 20261211080000;
  EXPECT_TRUE(MergePacket(standings, again, kDecember).Merged);
  EXPECT_FALSE(MergePacket(standings, again, kDecember).Merged);
  // Number 2 was seen, and this packet's creation time is older than the 20261211080000 just
  // taken, so it is a replay.
  EXPECT_FALSE(MergePacket(standings, PacketOf("A", 2, {MakeRun("A", 8)}), kDecember).Merged);
}

// A member can lie about its own callers' runs, but only within what the game allows and only in
// its own record: however it floods, every other member's runs keep their places.
TEST(StandingsTest, AHostileMemberCannotPushOthersOut) {
  const int64_t rich = kMostRunMoney;
  auto many = [](int n, int64_t money, int64_t finished = 20261210120000) {
    std::vector<LeagueRun> runs;
    for (int i = 0; i < n; ++i)
      runs.push_back(MakeRun("X", money - i, finished, "P" + std::to_string(i)));
    return runs;
  };
  struct Case {
    const char* name;
    std::vector<LeagueRun> flood;
    size_t xPlaces;  // X's places in the table afterwards
    MergeResult expected;
  };
  const Case cases[] = {
      {"100 runs at the money ceiling: capped at X's share",
       many(100, rich),
       33,
       {true, 33, 0, 0, 0, 0, 67}},
      {"15-digit money: refused", many(100, 999999999999999), 0, {true, 0, 100, 0, 0, 0, 0}},
      {"negative money: refused", many(5, -1), 0, {true, 0, 0, 5, 0, 0, 0}},
      {"finished after the packet was made",
       many(5, 1000, 20261213000000),
       0,
       {true, 0, 0, 0, 5, 0, 0}},
      {"finished in a month long gone", many(5, 1000, 20260310000000), 0, {true, 0, 0, 0, 0, 5, 0}},
      {"a modest honest packet", many(3, 1000), 3, {true, 3, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    LeagueStandings standings;
    StartMonth(standings, 202612);
    // FairShare(3) is 33, so A, B and X can hold 33 places each, which is 99 of the 100.
    const LeagueLimits limits{FairShare(3), FairShare(3), 20261212};
    // Forty runs each is more than the share of 33, so A and B fill their places before X arrives
    // and keep exactly 33 places afterwards.
    for (int i = 0; i < 40; ++i) {
      AddRun(standings, MakeRun("A", 500 + i, 20261205000000, "A" + std::to_string(i)));
      AddRun(standings, MakeRun("B", 400 + i, 20261206000000, "B" + std::to_string(i)));
    }
    const std::vector<LeagueRun> before = Table(standings, limits.Share);
    Packet packet = PacketOf("X", 7, c.flood);
    packet.Created = 20261212120000;
    const MergeResult result = MergePacket(standings, packet, limits);
    EXPECT_EQ(result.Kept, c.expected.Kept) << c.name;
    EXPECT_EQ(result.TooRich, c.expected.TooRich) << c.name;
    EXPECT_EQ(result.Negative, c.expected.Negative) << c.name;
    EXPECT_EQ(result.AfterPacket, c.expected.AfterPacket) << c.name;
    EXPECT_EQ(result.OtherMonth, c.expected.OtherMonth) << c.name;
    EXPECT_EQ(result.BeyondShare, c.expected.BeyondShare) << c.name;
    const std::vector<LeagueRun> after = Table(standings, limits.Share);
    const size_t x = static_cast<size_t>(std::count_if(
        after.begin(), after.end(), [](const LeagueRun& r) { return r.Board == "X"; }));
    EXPECT_EQ(x, c.xPlaces) << c.name;
    for (const std::string board : {"A", "B"}) {
      // AddRun's default keep is kTableSize, so all 40 runs stay in each record whatever X sends.
      EXPECT_EQ(standings.Records[202612][board].size(), 40u)
          << c.name << ": " << board << "'s own record";
      const auto places = [&](const std::vector<LeagueRun>& t) {
        return std::count_if(t.begin(), t.end(),
                             [&](const LeagueRun& r) { return r.Board == board; });
      };
      EXPECT_EQ(places(after), places(before)) << c.name << ": " << board << "'s places";
    }
  }
}

TEST(StandingsTest, ARemovedMemberLosesItsRuns) {
  LeagueStandings standings;
  StartMonth(standings, 202612);
  AddRun(standings, MakeRun("A", 5));
  AddRun(standings, MakeRun("X", 9));
  AddRun(standings, MakeRun("X", 8, 20261203000000));
  standings.Champion = MakeRun("X", 99, 20261103000000);
  const auto dropped = DropOtherBoards(standings, {"A", "B"});
  // X's two December runs are reported; A keeps its run and B, which had none, is not listed.
  EXPECT_EQ(dropped, (std::vector<std::pair<std::string, size_t>>{{"X", 2}}));
  EXPECT_EQ(Table(standings), (std::vector<LeagueRun>{MakeRun("A", 5)}));
  EXPECT_FALSE(standings.Champion) << "nor does it keep the champion";
}

TEST(StandingsTest, ANewMonthStartsEmptyAndKeepsTheChampion) {
  LeagueStandings standings;
  StartMonth(standings, 202611);
  AddRun(standings, MakeRun("A", 5, 20261130235959));
  AddRun(standings, MakeRun("B", 9, 20261102000000));
  // Starting the month the standings are already in leaves the records untouched.
  StartMonth(standings, 202611);
  EXPECT_EQ(Table(standings).size(), 2u) << "the same month changes nothing";

  StartMonth(standings, 202612);
  EXPECT_TRUE(Table(standings).empty());
  // Entering December makes November the month before, and its best run, B's 9, becomes champion.
  EXPECT_EQ(standings.Champion, MakeRun("B", 9, 20261102000000));
  StartMonth(standings, 202701);
  EXPECT_EQ(standings.Champion, MakeRun("B", 9, 20261102000000)) << "an empty month keeps the last champion";
  StartMonth(standings, 202704);
  EXPECT_EQ(standings.Champion, MakeRun("B", 9, 20261102000000))
      << "after months without a pass too";
  // April drops every month before March, which removes November, December and January; starting
  // April adds no entry of its own.
  EXPECT_TRUE(standings.Records.empty());
}

// Board clocks differ by hours: a run belongs to the month of its own finish time, wherever it is
// merged, and runs of the month before still count for kLateDays days after the month turns.
TEST(StandingsTest, LateAndEarlyRunsCountInTheirOwnMonth) {
  LeagueStandings ahead;  // a board three hours ahead, already in January
  StartMonth(ahead, 202612);
  AddRun(ahead, MakeRun("A", 5, 20261231100000));
  StartMonth(ahead, 202701);
  EXPECT_EQ(ahead.Champion, MakeRun("A", 5, 20261231100000));
  Packet late = PacketOf("C", 4, {MakeRun("C", 7, 20261231220000, "LATE")});
  late.Created = 20261231230000;
  // Today 20270101 is within kLateDays of the turn, so December runs are still taken.
  const MergeResult taken = MergePacket(ahead, late, {kTableSize, kTableSize, 20270101});
  EXPECT_EQ(taken.Kept, 1);
  // MergePacket does not leave the new champion in place here; the test calls UpdateChampion
  // before checking it.
  UpdateChampion(ahead, kTableSize);
  EXPECT_EQ(ahead.Champion, MakeRun("C", 7, 20261231220000, "LATE"))
      << "the champion is worked out again";

  LeagueStandings behind;  // a board still in December gets a January run of the board ahead
  StartMonth(behind, 202612);
  Packet early = PacketOf("A", 9, {MakeRun("A", 3, 20270101010000, "EARLY")});
  early.Created = 20270101020000;
  // The board is still in December but keeps the month after it, so the January run stands in its
  // January record.
  EXPECT_EQ(MergePacket(behind, early, {kTableSize, kTableSize, 20261231}).Kept, 1);
  EXPECT_TRUE(Table(behind).empty()) << "not in December's table";
  StartMonth(behind, 202701);
  EXPECT_EQ(Table(behind), (std::vector<LeagueRun>{MakeRun("A", 3, 20270101010000, "EARLY")}));

  Packet tooLate = PacketOf("C", 5, {MakeRun("C", 8, 20261231230000, "TOOLATE")});
  tooLate.Created = 20270110000000;
  const MergeResult dropped =
      MergePacket(ahead, tooLate, {kTableSize, kTableSize, 20270100 + kLateDays + 1});
  EXPECT_EQ(dropped.OtherMonth, 1);
  EXPECT_EQ(ahead.Champion, MakeRun("C", 7, 20261231220000, "LATE"));
}

TEST(StandingsTest, OnlyTheBestRunsAreKept) {
  LeagueStandings standings;
  StartMonth(standings, 202612);
  // 37 and 250 share no factor, so every money value from 0 to 249 is added once; the record keeps
  // 249 down to 150.
  for (int i = 0; i < 250; ++i) AddRun(standings, MakeRun("A", (i * 37) % 250));
  ASSERT_EQ(Table(standings).size(), kTableSize);
  EXPECT_EQ(Table(standings).front().Money, 249);
  EXPECT_EQ(Table(standings).back().Money, 250 - static_cast<int64_t>(kTableSize));
  // 149 ranks below 150, the lowest of a full record of 100, so it does not stand.
  EXPECT_FALSE(AddRun(standings, MakeRun("A", 150 - 1)));
  EXPECT_EQ(FairShare(3), 33u);
  // 100 places among 500 boards rounds down to 0, which is raised to kLeastShare.
  EXPECT_EQ(FairShare(500), kLeastShare);
  EXPECT_EQ(Table(standings, 33).size(), 33u) << "one board holds its share of places at most";
}

TEST(StandingsTest, SeenNumbersCollapseIntoRanges) {
  SeenSequences seen;
  // 1 to 5 join into one range; 9 stays alone because 6 to 8 were never seen.
  for (uint64_t s : {5, 3, 1, 2, 4, 9}) seen.Add(s);
  EXPECT_EQ(seen.Ranges(), (std::vector<std::pair<uint64_t, uint64_t>>{{1, 5}, {9, 9}}));
  EXPECT_TRUE(seen.Contains(3));
  EXPECT_FALSE(seen.Contains(6));
  EXPECT_FALSE(seen.Contains(10));
  // A sender with many gaps: the oldest gaps close first, the ranges stay few.
  SeenSequences gappy;
  // 500 odd numbers would make 500 single ranges; closing the oldest gaps keeps 64, so the early
  // gap at 2 is closed while the late gap at 998 stays open.
  for (uint64_t s = 1; s < 1000; s += 2) gappy.Add(s);
  EXPECT_EQ(gappy.Ranges().size(), SeenSequences::kMaxSeqRanges);
  EXPECT_TRUE(gappy.Contains(2));
  EXPECT_FALSE(gappy.Contains(998));
}

TEST(StandingsTest, TheFileReadsBackAsWritten) {
  LeagueStandings standings;
  StartMonth(standings, 202611);
  AddRun(standings, MakeRun("A", 7, 20261101000000, "OLD"));
  StartMonth(standings, 202612);
  AddRun(standings, MakeRun("A", 5, 20261210120000, "JOHN SMITH"));
  AddRun(standings, MakeRun("B", 3));
  standings.NextSeq = 42;
  standings.LastWholeSend = 20261210;
  // Two empty packets with a gap between their numbers give B two seen ranges to write and read
  // back.
  MergePacket(standings, PacketOf("B", 3, {}), kDecember);
  MergePacket(standings, PacketOf("B", 5, {}), kDecember);
  std::string error;
  std::optional<LeagueStandings> back = ParseStandings(StandingsText(standings), error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(StandingsText(*back), StandingsText(standings));
  EXPECT_EQ(Table(*back), Table(standings));
  EXPECT_EQ(back->Records[202611]["A"], (RunRecord{MakeRun("A", 7, 20261101000000, "OLD")}));
  EXPECT_TRUE(back->Seen["B"].Contains(5));

  // Each of these texts must be refused, and ParseStandings sets the error.
  for (const char* bad : {"", "FIZZORA-LEAGUE-STATE 1\nrun A 1 2 X\n",
                                "FIZZORA-LEAGUE-STATE 1\nseen B 5-3\n",
                                "FIZZORA-LEAGUE-STATE 1\nseen B 1-3 2-4\n",
                                "FIZZORA-LEAGUE-STATE 1\nwhat\n"}) {
    EXPECT_FALSE(ParseStandings(bad, error)) << bad;
  }
}

}  // namespace
}  // namespace fizzora
