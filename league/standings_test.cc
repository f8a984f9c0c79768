#include "league/standings.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fizzora {
namespace {

LeagueRun MakeRun(const std::string& board, int64_t money, int64_t finished = 20261210120000,
              const std::string& player = "P") {
  return LeagueRun{board, finished, money, player};
}

Packet PacketOf(const std::string& from, uint64_t seq, std::vector<LeagueRun> runs) {
  return Packet{"L", from, "Z", seq, 20261210120000, std::move(runs)};
}

TEST(StandingsTest, ThePacketOrderDoesNotChangeTheTable) {
  std::vector<Packet> packets = {
      PacketOf("A", 1, {MakeRun("A", 50), MakeRun("A", 10)}),
      PacketOf("B", 1, {MakeRun("B", 50), MakeRun("B", 70, 20261201000000)}),
      PacketOf("A", 2, {MakeRun("A", 70, 20261201000000, "Q")}),
      PacketOf("C", 9, {MakeRun("C", 50, 20261209000000)}),
  };
  std::sort(packets.begin(), packets.end(),
            [](const Packet& a, const Packet& b) { return a.From + std::to_string(a.Seq) < b.From + std::to_string(b.Seq); });
  std::optional<std::vector<LeagueRun>> first;
  do {
    LeagueStandings standings;
    StartMonth(standings, 202612);
    for (const Packet& p : packets) EXPECT_TRUE(MergePacket(standings, p));
    if (!first) first = standings.Table;
    EXPECT_EQ(standings.Table, *first);
  } while (std::next_permutation(packets.begin(), packets.end(), [](const Packet& a, const Packet& b) {
    return a.From + std::to_string(a.Seq) < b.From + std::to_string(b.Seq);
  }));
  const std::vector<LeagueRun> expected = {
      MakeRun("A", 70, 20261201000000, "Q"), MakeRun("B", 70, 20261201000000), MakeRun("C", 50, 20261209000000),
      MakeRun("A", 50), MakeRun("B", 50), MakeRun("A", 10)};
  EXPECT_EQ(*first, expected);
}

TEST(StandingsTest, DuplicatesAreKeptOnce) {
  LeagueStandings standings;
  StartMonth(standings, 202612);
  EXPECT_TRUE(MergePacket(standings, PacketOf("A", 1, {MakeRun("A", 5)})));
  EXPECT_FALSE(MergePacket(standings, PacketOf("A", 1, {MakeRun("A", 6)}))) << "same sender, same number";
  // The whole-month resend carries runs the table has already.
  EXPECT_TRUE(MergePacket(standings, PacketOf("A", 2, {MakeRun("A", 5), MakeRun("A", 5)})));
  EXPECT_TRUE(MergePacket(standings, PacketOf("B", 1, {MakeRun("B", 5)}))) << "numbers are per sender";
  EXPECT_EQ(standings.Table, (std::vector<LeagueRun>{MakeRun("A", 5), MakeRun("B", 5)}));
}

TEST(StandingsTest, ANewMonthStartsEmptyAndKeepsTheChampion) {
  LeagueStandings standings;
  StartMonth(standings, 202611);
  AddRun(standings, MakeRun("A", 5, 20261130235959));
  AddRun(standings, MakeRun("B", 9, 20261102000000));
  EXPECT_FALSE(AddRun(standings, MakeRun("A", 99, 20261201000000))) << "a run of the next month";
  StartMonth(standings, 202611);
  EXPECT_EQ(standings.Table.size(), 2u) << "the same month changes nothing";

  StartMonth(standings, 202612);
  EXPECT_TRUE(standings.Table.empty());
  EXPECT_EQ(standings.Champion, MakeRun("B", 9, 20261102000000));
  EXPECT_FALSE(AddRun(standings, MakeRun("A", 99, 20261130000000))) << "a late run of the old month";
  StartMonth(standings, 202701);
  EXPECT_EQ(standings.Champion, MakeRun("B", 9, 20261102000000)) << "an empty month keeps the last champion";
}

TEST(StandingsTest, OnlyTheBestRunsAreKept) {
  LeagueStandings standings;
  StartMonth(standings, 202612);
  for (int i = 0; i < 250; ++i) AddRun(standings, MakeRun("A", (i * 37) % 250));
  ASSERT_EQ(standings.Table.size(), kTableSize);
  EXPECT_EQ(standings.Table.front().Money, 249);
  EXPECT_EQ(standings.Table.back().Money, 250 - static_cast<int64_t>(kTableSize));
  EXPECT_FALSE(AddRun(standings, MakeRun("B", 150 - 1)));
}

TEST(StandingsTest, SeenNumbersCollapseIntoRanges) {
  SeenSequences seen;
  for (uint64_t s : {5, 3, 1, 2, 4, 9}) seen.Add(s);
  EXPECT_EQ(seen.Ranges(), (std::vector<std::pair<uint64_t, uint64_t>>{{1, 5}, {9, 9}}));
  EXPECT_TRUE(seen.Contains(3));
  EXPECT_FALSE(seen.Contains(6));
  EXPECT_FALSE(seen.Contains(10));
  // A sender with many gaps: the oldest gaps close first, the ranges stay few.
  SeenSequences gappy;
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
  AddRun(standings, MakeRun("B", -3));
  standings.NextSeq = 42;
  standings.LastWholeSend = 20261210;
  MergePacket(standings, PacketOf("B", 3, {}));
  MergePacket(standings, PacketOf("B", 5, {}));
  std::string error;
  std::optional<LeagueStandings> back = ParseStandings(StandingsText(standings), error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(StandingsText(*back), StandingsText(standings));
  EXPECT_EQ(back->Table, standings.Table);
  EXPECT_TRUE(back->Seen["B"].Contains(5));

  for (const char* bad : {"", "FIZZORA-LEAGUE-STATE 1\nrun A 1 2 X\n",
                                "FIZZORA-LEAGUE-STATE 1\nseen B 5-3\n",
                                "FIZZORA-LEAGUE-STATE 1\nseen B 1-3 2-4\n",
                                "FIZZORA-LEAGUE-STATE 1\nwhat\n"}) {
    EXPECT_FALSE(ParseStandings(bad, error)) << bad;
  }
}

}  // namespace
}  // namespace fizzora
