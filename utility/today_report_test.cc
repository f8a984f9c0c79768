/*
 * Runs the today report over scratch directories holding hand-built game files. It checks which
 * log lines and records count for today, the exact table layout, logs that end in a partial entry,
 * an empty directory and an unreadable file. Record encodes one players.dat record through the
 * game's own encoder.
 */
#include "utility/today_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "game/players_file.h"
#include "game/scratch_dir.h"
#include "os/files.h"

namespace fizzora {
namespace {

std::string Record(const std::string& name, const std::string& date, double money, int plays) {
  PlayerRecord record;
  record.Name = name;
  record.Date = date;
  // Money is given in whole currency and scaled to units: 12.5 becomes 125000 units, printed as
  // $12.50.
  record.Money_ = Money::FromUnits(static_cast<int64_t>(money * 10000));
  record.Plays = plays;
  return EncodePlayerRecord(record);
}

// Two days of the game's files: yesterday's lines and records are left out, the log counts
// every entry (a refused one too), players.dat the plays and the last recorded result.
TEST(TodayReportTest, TodaysPlayersFromTheGamesFiles) {
  ScratchDir dir;
  dir.Put("fzzrip.log",
          "OLD TIMER enter the (RIP) door on 06-06-1995 at 23:59:59\r\n"
          "JANE DOE enter the (RIP) door on 06-07-1995 at 09:15:00\r\n"
          "SAM enter the (RIP) door on 06-07-1995 at 10:00:01\r\n"
          "JANE DOE enter the (RIP) door on 06-07-1995 at 11:30:45\r\n"
          "JANE DOE enter the (RIP) door on 06-07-1995 at 12:00:00\r\n"
          "not a log line\r\n");
  // OLD TIMER is dated yesterday and is dropped, and the trailing "partial" is shorter than a
  // record and is skipped. EVENT USER has a record but no log line, so it comes last with 0
  // entries and no times.
  dir.Put("players.dat", Record("OLD TIMER", "06-06-1995", 99, 3) +
                             Record("JANE DOE", "06-07-1995", 12.5, 2) +
                             Record("SAM", "06-07-1995", 0, 1) +
                             Record("EVENT USER", "06-07-1995", 1234.5, 1) + "partial");
  std::ostringstream out;
  EXPECT_EQ(RunTodayReport(dir.Path(), LocalTime{1995, 6, 7}, out), 0);
  // The name column is as wide as "EVENT USER", 10 characters, so "Name" is padded with 6 blanks.
  // SAM's 0 result prints "-", and JANE DOE's three log lines give 3 entries against 2 runs.
  EXPECT_EQ(out.str(), "Players on 06-07-1995 in " + dir.Path() +
                           ": 3\n"
                           "Name        Entries  Runs  Last result  Entered at\n"
                           "JANE DOE          3     2       $12.50  09:15:00 11:30:45 12:00:00\n"
                           "SAM               1     1            -  10:00:01\n"
                           "EVENT USER        0     1    $1,234.50\n");
}

// An entry cut at every offset (a crash in the middle of its append), then the next caller's
// whole entry: only whole entries are counted, never a name glued from the two.
TEST(TodayReportTest, AnEntryCutShortIsNeverCounted) {
  const std::string cut = "ALICE enter the (RIP) door on 06-07-1995 at 09:15:00\r\n";
  const std::string whole = "DAVE enter the (RIP) door on 06-07-1995 at 09:16:00\r\n";
  // Every prefix from 1 byte up to size() - 1 is tried, so the last case keeps the "\r" and loses
  // only the final "\n".
  for (size_t at = 1; at < cut.size(); ++at) {
    SCOPED_TRACE("cut after " + std::to_string(at) + " bytes");
    ScratchDir dir;
    dir.Put("fzzrip.log", cut.substr(0, at));
    bool cutShort = false;
    EXPECT_TRUE(ReadTodayPlayers(dir.Path(), LocalTime{1995, 6, 7}, &cutShort).empty());
    EXPECT_TRUE(cutShort);
    // The whole entry is appended right after the partial bytes. The expectation is a single row
    // named DAVE with one entry, and no cut-short flag, because the file now ends on a complete
    // line.
    AppendToFile(dir / "fzzrip.log", whole, 1);
    const std::vector<TodayPlayer> players =
        ReadTodayPlayers(dir.Path(), LocalTime{1995, 6, 7}, &cutShort);
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0].name, "DAVE");
    EXPECT_EQ(players[0].entries, 1);
    EXPECT_FALSE(cutShort);
  }
  ScratchDir dir;
  // A complete entry followed by a 20-byte fragment: the report still succeeds and adds the note
  // about the left-out line.
  dir.Put("fzzrip.log", whole + cut.substr(0, 20));
  std::ostringstream out;
  EXPECT_EQ(RunTodayReport(dir.Path(), LocalTime{1995, 6, 7}, out), 0);
  EXPECT_NE(out.str().find("(fzzrip.log ends in an entry that is not whole, cut short; left out)"),
            std::string::npos)
      << out.str();
}

TEST(TodayReportTest, NoFilesNoPlayers) {
  ScratchDir dir;
  std::ostringstream out;
  EXPECT_EQ(RunTodayReport(dir.Path(), LocalTime{1995, 6, 7}, out), 0);
  // With no players, only the header line is printed, and no table heading follows.
  EXPECT_EQ(out.str(), "Players on 06-07-1995 in " + dir.Path() + ": 0\n");
  // Read only: nothing is created.
  EXPECT_FALSE(dir.Has("players.dat"));
  EXPECT_FALSE(dir.Has("fizzora.lck"));
}

TEST(TodayReportTest, AFileThatCannotBeReadIsNamed) {
  // Permission bits do not stop the superuser from reading, so the failure this test needs cannot
  // happen as root.
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  ScratchDir dir;
  dir.Put("players.dat", Record("SAM", "06-07-1995", 3, 1));
  // Mode 0 makes the read fail with an error other than file-not-found, which ReadIfPresent passes
  // on.
  chmod((dir / "players.dat").c_str(), 0);
  std::ostringstream out;
  EXPECT_EQ(RunTodayReport(dir.Path(), LocalTime{1995, 6, 7}, out), 1);
  // The message is the path followed by the system's error text.
  EXPECT_EQ(out.str(), "fizzora TODAY: " + (dir / "players.dat") + ": Permission denied\n");
}

}  // namespace
}  // namespace fizzora
