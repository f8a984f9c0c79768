#include "game/players_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "game/scratch_dir.h"

namespace fizzora {
namespace {

const LocalTime kJune7{1995, 6, 7, 14, 5, 9};

std::string JohnDoeRecord(int plays) {
  return "JOHN DOE" + std::string(32, ' ') + "06-07-1995" + std::string(8, '\0') +
         std::string(1, static_cast<char>(plays)) + std::string(3, '\0');
}

TEST(PlayersFileTest, NewRecordBytes) {
  ScratchDir dir;
  AllowanceResult result = CountPlayerEntry(dir / "players.dat", "JOHN DOE", 3, kJune7, 101);
  EXPECT_FALSE(result.OutOfPlays);
  EXPECT_EQ(result.RecordNumber, 1);
  EXPECT_EQ(result.PlaysLeft, 2);
  std::string bytes = dir.Get("players.dat");
  ASSERT_EQ(bytes.size(), 62u);
  EXPECT_EQ(bytes, JohnDoeRecord(1));
}

TEST(PlayersFileTest, RecordCodecLittleEndian) {
  PlayerRecord record{"ANN", "12-31-1999", Money::FromUnits(-2), -5};
  std::string bytes = EncodePlayerRecord(record);
  ASSERT_EQ(bytes.size(), 62u);
  EXPECT_EQ(bytes.substr(50, 8), std::string("\xfe\xff\xff\xff\xff\xff\xff\xff", 8));
  EXPECT_EQ(bytes.substr(58, 4), std::string("\xfb\xff\xff\xff", 4));
  PlayerRecord back = DecodePlayerRecord(bytes);
  EXPECT_EQ(back.Name, "ANN");
  EXPECT_EQ(back.Date, "12-31-1999");
  EXPECT_EQ(back.Money_, record.Money_);
  EXPECT_EQ(back.Plays, -5);
}

// The entries of one player in one day; nullopt marks a refused entry.
TEST(PlayersFileTest, AllowanceByPlaysPerDay) {
  struct Case {
    float playsPerDay;
    std::vector<std::optional<float>> entries;
    int32_t finalCount;
  } cases[] = {
      {3, {2, 1, 0, std::nullopt, std::nullopt}, 3},
      {0, {-1, std::nullopt, std::nullopt}, 1},  // the new record is accepted whatever the limit
      {2.5f, {1, 0, std::nullopt}, 2},           // plays left rounded down
      {-2, {-3, std::nullopt}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.playsPerDay);
    ScratchDir dir;
    // Someone else's record first, so the player's is record 2.
    CountPlayerEntry(dir / "players.dat", "ANN", 9, kJune7, 101);
    for (size_t i = 0; i < c.entries.size(); ++i) {
      AllowanceResult r =
          CountPlayerEntry(dir / "players.dat", "JOHN DOE", c.playsPerDay, kJune7, 101);
      if (c.entries[i]) {
        EXPECT_FALSE(r.OutOfPlays) << "entry " << i + 1;
        EXPECT_EQ(r.PlaysLeft, *c.entries[i]) << "entry " << i + 1;
        EXPECT_EQ(r.RecordNumber, 2);
      } else {
        EXPECT_TRUE(r.OutOfPlays) << "entry " << i + 1;
      }
    }
    std::string bytes = dir.Get("players.dat");
    ASSERT_EQ(bytes.size(), 124u);
    EXPECT_EQ(DecodePlayerRecord(bytes.substr(62)).Plays, c.finalCount);
    EXPECT_EQ(DecodePlayerRecord(bytes.substr(0, 62)).Plays, 1);
  }
}

TEST(PlayersFileTest, LongNamesAreFoundAgain) {
  struct Case {
    const char* what;
    std::string name;
    std::string stored;
  } cases[] = {
      {"45 characters", std::string(45, 'A'), std::string(40, 'A')},
      // Cut at 40 the name ends in a blank; it must still match its own record.
      {"cut at a blank", std::string(39, 'B') + " CDEF", std::string(39, 'B')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    CountPlayerEntry(dir / "players.dat", c.name, 3, kJune7, 101);
    AllowanceResult second = CountPlayerEntry(dir / "players.dat", c.name, 3, kJune7, 101);
    EXPECT_EQ(second.RecordNumber, 1);
    EXPECT_EQ(second.PlaysLeft, 1);
    std::string bytes = dir.Get("players.dat");
    ASSERT_EQ(bytes.size(), 62u);
    EXPECT_EQ(DecodePlayerRecord(bytes).Name, c.stored);
    EXPECT_EQ(DecodePlayerRecord(bytes).Plays, 2);
  }
}

TEST(PlayersFileTest, PartialRecordAtTheEndIsOverwritten) {
  ScratchDir dir;
  dir.Put("players.dat", JohnDoeRecord(1) + "JUNK");
  AllowanceResult r = CountPlayerEntry(dir / "players.dat", "ANN", 3, kJune7, 101);
  EXPECT_EQ(r.RecordNumber, 2);
  std::string bytes = dir.Get("players.dat");
  ASSERT_EQ(bytes.size(), 124u);
  EXPECT_EQ(DecodePlayerRecord(bytes.substr(62)).Name, "ANN");
}

TEST(PlayersFileTest, MoneyGoesOnlyIntoTheSameDaysRecord) {
  ScratchDir dir;
  AllowanceResult john = CountPlayerEntry(dir / "players.dat", "JOHN DOE", 3, kJune7, 101);
  // Another node counts a second entry of the same player while this run goes on.
  CountPlayerEntry(dir / "players.dat", "JOHN DOE", 3, kJune7, 101);
  EXPECT_TRUE(WritePlayerMoney(dir / "players.dat", john.RecordNumber, john.Record,
                               Money::FromUnits(125000), 102));
  PlayerRecord stored = DecodePlayerRecord(dir.Get("players.dat"));
  EXPECT_EQ(stored.Money_, Money::FromUnits(125000));
  EXPECT_EQ(stored.Plays, 2);  // the other node's count is kept

  // A new day has begun since: the file was deleted, or holds somebody else at that number.
  std::filesystem::remove(dir / "players.dat");
  EXPECT_FALSE(WritePlayerMoney(dir / "players.dat", 1, john.Record, Money::FromWhole(5), 102));
  EXPECT_FALSE(dir.Has("players.dat"));
  CountPlayerEntry(dir / "players.dat", "ANN", 3, LocalTime{1995, 6, 8}, 101);
  std::string before = dir.Get("players.dat");
  EXPECT_FALSE(WritePlayerMoney(dir / "players.dat", 1, john.Record, Money::FromWhole(5), 102));
  EXPECT_FALSE(WritePlayerMoney(dir / "players.dat", 3, john.Record, Money::FromWhole(5), 102));
  EXPECT_EQ(dir.Get("players.dat"), before);
}

}  // namespace
}  // namespace fizzora
