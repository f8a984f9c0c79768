/*
 * Runs RunDailyMaintenance against a scratch door directory that SetUpDoor fills as the evening of
 * the 20th of a given 1995 month left it. The cases cover a second entry on the same day, the
 * daily and monthly paths chosen by the pair of stored and current months, and files that are
 * missing or damaged. Each case builds a fresh directory, so no case sees another's files.
 */
#include "game/maintenance.h"

#include <gtest/gtest.h>

#include "os/run_error.h"
#include "game/data_files.h"
#include "game/scratch_dir.h"
#include "game/top_ten.h"

namespace fizzora {
namespace {

// All-time high PAT JONES, month winner Nobody at 0; cases without a monthly reset compare against
// this to show the file is untouched.
const char kHigh[] = "\"PAT JONES\"\r\n5000.25\r\n\"05-01-1995\"\r\n\"Nobody\"\r\n0\r\n";

// A door directory as the evening of a day in `month` of 1995 left it.
void SetUpDoor(const ScratchDir& dir, int month) {
  char date[16];
  // For month 5 this gives "05-20-1995", ten characters plus the terminator in a 16-byte buffer.
  std::snprintf(date, sizeof date, "%02d-20-1995", month);
  dir.Put("maint.dat", "\"" + std::string(date) + "\"\r\n" + std::to_string(month) + "\r\n");
  dir.Put("fzzhigh.dat", kHigh);
  std::string list = "\"JOHN SMITH               \",1234.5\r\n";
  for (int k = 0; k < 9; ++k) list += "\"Nobody                   \",0\r\n";
  dir.Put("fizzo.bul", list);
  // One 62-byte record's worth of filler; maintenance only removes the file, so the tests check
  // only whether it still exists.
  dir.Put("players.dat", std::string(62, 'x'));
}

TEST(MaintenanceTest, SameDayChangesNothing) {
  ScratchDir dir;
  SetUpDoor(dir, 6);
  std::string maint = dir.Get("maint.dat");
  // Same date as maint.dat, so the function returns before reading any other file, even at the
  // last second of the day.
  EXPECT_FALSE(RunDailyMaintenance(dir.Path(), LocalTime{1995, 6, 20, 23, 59, 59}));
  EXPECT_EQ(dir.Get("maint.dat"), maint);
  EXPECT_TRUE(dir.Has("players.dat"));
}

TEST(MaintenanceTest, MonthlyResetByMonthPair) {
  struct Case {
    int maintMonth;
    LocalTime today;
    bool reset;
  } cases[] = {
      {12, {1996, 1, 2}, true},
      {11, {1996, 1, 2}, true},
      {3, {1995, 5, 2}, true},
      {6, {1995, 6, 21}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.maintMonth) + " -> " + std::to_string(c.today.month));
    ScratchDir dir;
    SetUpDoor(dir, c.maintMonth);
    std::string list = dir.Get("fizzo.bul");
    EXPECT_EQ(RunDailyMaintenance(dir.Path(), c.today), c.reset);
    // Every new day starts every player's count again.
    EXPECT_FALSE(dir.Has("players.dat"));
    std::string date = DateMmDdYyyy(c.today);
    // Without a reset (6 to 6) maint.dat keeps its stored month and only its date moves on.
    int month = c.reset ? c.today.month : c.maintMonth;
    EXPECT_EQ(dir.Get("maint.dat"), "\"" + date + "\"\r\n" + std::to_string(month) + "\r\n");
    if (c.reset) {
      EXPECT_EQ(dir.Get("fizzo.bul"), EmptyTopTenFileText("Nobody"));
      // Last month's winner is the top-ten leader exactly as stored: the name padded to 25, with
      // 1234.5; the all-time lines stay as they were.
      EXPECT_EQ(dir.Get("fzzhigh.dat"),
                "\"PAT JONES\"\r\n5000.25\r\n\"05-01-1995\"\r\n"
                "\"JOHN SMITH               \"\r\n1234.5\r\n");
    } else {
      EXPECT_EQ(dir.Get("fizzo.bul"), list);
      EXPECT_EQ(dir.Get("fzzhigh.dat"), kHigh);
    }
  }
}

TEST(MaintenanceTest, JuneResetWritesMaintDat) {
  ScratchDir dir;
  SetUpDoor(dir, 5);
  EXPECT_TRUE(RunDailyMaintenance(dir.Path(), LocalTime{1995, 6, 7, 0, 0, 1}));
  EXPECT_EQ(dir.Get("maint.dat"), "\"06-07-1995\"\r\n6\r\n");
}

// A missing or damaged file stops the maintenance before anything has changed, so once the
// sysop repairs it the next entry still runs the whole reset.
TEST(MaintenanceTest, MissingOrDamagedFilesChangeNothing) {
  struct Case {
    const char* what;
    const char* file;
    const char* content;  // nullptr: the file is missing
    int number;
    int location;
  } cases[] = {
      {"no maint.dat", "maint.dat", nullptr, kFileNotFound, kLocMaintRead},
      {"maint.dat without month", "maint.dat", "\"05-20-1995\"\r\n", kInputPastEnd, kLocMaintRead},
      {"no fzzhigh.dat", "fzzhigh.dat", nullptr, kFileNotFound, kLocHighRead},
      {"no fizzo.bul", "fizzo.bul", nullptr, kFileNotFound, kLocTopTenMonthRead},
      {"empty fizzo.bul", "fizzo.bul", "", kInputPastEnd, kLocTopTenMonthRead},
      {"first score damaged", "fizzo.bul", "\"A\",?\r\n", 13, kLocTopTenMonthRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    SetUpDoor(dir, 5);
    if (c.content) {
      dir.Put(c.file, c.content);
    } else {
      std::filesystem::remove(dir / c.file);
    }
    // Snapshots are taken after the damage, so they show that nothing further was written.
    std::string maint = dir.Get("maint.dat");
    std::string high = dir.Get("fzzhigh.dat");
    std::string list = dir.Get("fizzo.bul");
    try {
      RunDailyMaintenance(dir.Path(), LocalTime{1995, 6, 7});
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.Number(), c.number) << e.what();
      EXPECT_EQ(e.Location(), c.location) << e.what();
    }
    EXPECT_EQ(dir.Get("maint.dat"), maint);
    EXPECT_EQ(dir.Get("fzzhigh.dat"), high);
    EXPECT_EQ(dir.Get("fizzo.bul"), list);
    // players.dat survives because its removal belongs to the step that only runs after every read
    // has succeeded.
    EXPECT_TRUE(dir.Has("players.dat"));
  }
}

}  // namespace
}  // namespace fizzora
