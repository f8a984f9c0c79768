// Reading the game's data files back as a sysop's tools would, to see what a run left behind.
// Each reader fails (with the reason) on a file that is not whole in its format: a torn record,
// a line cut short, a missing closing line.
#ifndef FIZZORA_E2E_DATA_FILES_CHECK_H_
#define FIZZORA_E2E_DATA_FILES_CHECK_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/door_dir.h"

namespace fizzora::e2e {

struct PlayerRow {
  std::string name;  // trailing blanks removed
  std::string date;
  int64_t money = 0;  // ten-thousandths
  int32_t plays = 0;
};

struct TopTenRow {
  std::string name;   // as written, padding included
  int64_t score = 0;  // ten-thousandths
};

// players.dat: whole 62-byte records only.
::testing::AssertionResult ReadPlayers(const DoorDir& dir, std::vector<PlayerRow>& rows);
// fizzo.bul: exactly ten lines of a quoted name and a number.
::testing::AssertionResult ReadTopTen(const DoorDir& dir, std::vector<TopTenRow>& rows);
// fzzbull.rip (or fzzbullt.rip): twenty CR LF lines, the first empty, the last closing the
// picture.
::testing::AssertionResult BulletinIsWhole(const DoorDir& dir, const std::string& name);
// fzzrip.log: the names of the entries, each line checked against the entry form.
::testing::AssertionResult ReadLog(const DoorDir& dir, std::vector<std::string>& names);
// fzzhigh.dat (five items) and maint.dat (two).
::testing::AssertionResult SmallFilesAreWhole(const DoorDir& dir);

// Everything a run may have written is whole: the files above (the bulletins when they exist),
// and no monitor socket is left behind.
::testing::AssertionResult DataFilesAreWhole(const DoorDir& dir);

// Nothing was recorded: the top ten holds only the utility's placeholders at 0, no bulletin was
// written, and each of `players`, if present, has money 0.
::testing::AssertionResult NothingRecorded(const DoorDir& dir);

// DOOR.SYS as the door writes it back over `given`: 52 CR LF lines, the caller's name (line 10)
// upper-cased, the last-call date (17) in the MM-DD-YY form, the minutes left (19) as given or
// one less when a minute turned during the visit, and every other line as the BBS wrote it
// (line 6, the local display, is the door's to change).
::testing::AssertionResult DoorSysWrittenBack(const DoorDir& dir, const std::string& name,
                                              const std::string& given);

// The money text of the data files (12.5, .5, 0, -3.25) as ten-thousandths.
bool ParseMoneyItem(const std::string& text, int64_t& units);

}  // namespace fizzora::e2e

#endif  // FIZZORA_E2E_DATA_FILES_CHECK_H_
