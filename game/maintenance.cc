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
  // One step, written down before any of it is done: cut short, it is finished by whoever takes
  // the lock next and never begun again, so a repeated reset can never take the list it has
  // already emptied for last month's, and maint.dat, which says it is done, comes last.
  PendingStep step((monthly ? "the monthly reset of " : "the daily maintenance of ") + todayText);
  if (monthly) {
    HighScores high =
        ParseHighScores(ReadWholeFile(highPath, kLocHighRead, kDataFileLimit), kLocHighRead);
    // The list stands best first: its first entry is last month's winner, name as stored.
    ItemReader leader(ReadWholeFile(topTenPath, kLocTopTenMonthRead, kDataFileLimit),
                      kTopTenFileName, kLocTopTenMonthRead);
    high.MonthName = leader.ReadText();
    high.MonthScore = leader.ReadMoney();
    step.Replace(kHighScoresFileName, HighScoresFileText(high), kLocHighWrite);
  }
  step.Remove(kPlayersFileName, kLocPlayersDelete);
  if (monthly) {
    step.Replace(kTopTenFileName, EmptyTopTenFileText("Nobody"), kLocTopTenMonthWrite);
  }
  step.Replace(
      kMaintFileName,
      MaintFileText({todayText, monthly ? static_cast<float>(today.month) : maint.MaintMonth}),
      kLocMaintWrite);
  RunPendingStep(dir + "/" + kLockFileName, step, kLocPendingStep);
  return monthly;
}

}  // namespace fizzora
