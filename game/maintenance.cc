#include "game/maintenance.h"

#include "os/files.h"
#include "game/data_files.h"
#include "game/data_items.h"
#include "game/top_ten.h"

namespace fizzora {

bool RunDailyMaintenance(const std::string& dir, const LocalTime& today) {
  const std::string maintPath = dir + "/" + kMaintFileName;
  const std::string highPath = dir + "/" + kHighScoresFileName;
  const std::string topTenPath = dir + "/" + kTopTenFileName;

  MaintState maint =
      ParseMaint(ReadWholeFile(maintPath, kLocMaintRead, kDataFileLimit), kLocMaintRead);
  const std::string todayText = DateMmDdYyyy(today);
  if (maint.MaintDate == todayText) return false;

  const bool monthly = static_cast<float>(today.month) != maint.MaintMonth;
  if (monthly) {
    HighScores high =
        ParseHighScores(ReadWholeFile(highPath, kLocHighRead, kDataFileLimit), kLocHighRead);
    // The list stands best first: its first entry is last month's winner, name as stored.
    ItemReader leader(ReadWholeFile(topTenPath, kLocTopTenMonthRead, kDataFileLimit),
                      kTopTenFileName, kLocTopTenMonthRead);
    high.MonthName = leader.ReadText();
    high.MonthScore = leader.ReadMoney();
    // The winner goes on record first: should the door stop before maint.dat is rewritten, the
    // next entry repeats the reset and finds the same winner in the list.
    WriteFileAtomically(highPath, HighScoresFileText(high), kLocHighWrite);
  }
  RemoveFile(dir + "/" + kPlayersFileName, kLocPlayersDelete);
  WriteFileAtomically(
      maintPath,
      MaintFileText({todayText, monthly ? static_cast<float>(today.month) : maint.MaintMonth}),
      kLocMaintWrite);
  if (monthly) {
    WriteFileAtomically(topTenPath, EmptyTopTenFileText("Nobody"), kLocTopTenMonthWrite);
  }
  return monthly;
}

}  // namespace fizzora
