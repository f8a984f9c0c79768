// The game's small text data files and their item layouts:
//   fzzhigh.dat  HighName, HighScore, HighDate, MonthName, MonthScore (one item per line)
//   maint.dat    MaintDate, MaintMonth (the last daily maintenance and monthly reset)
//   sysopr.cfg   GameDaysPerPlay, PlaysPerDay (32-bit floats)
// plus the names of every file the game keeps in its directory and the location numbers its
// RunErrors carry, so that a sysop reading KESTRX.ERR can tell which file and step failed.
#ifndef FIZZORA_GAME_DATA_FILES_H_
#define FIZZORA_GAME_DATA_FILES_H_

#include <cstddef>
#include <string>

#include "os/clock.h"
#include "game/game_store.h"

namespace fizzora {

inline constexpr const char* kPlayersFileName = "players.dat";
inline constexpr const char* kHighScoresFileName = "fzzhigh.dat";
inline constexpr const char* kMaintFileName = "maint.dat";
inline constexpr const char* kSettingsFileName = "sysopr.cfg";
inline constexpr const char* kTopTenFileName = "fizzo.bul";
inline constexpr const char* kBulletinFileName = "fzzbull.rip";
inline constexpr const char* kPreviewFileName = "fzzbullt.rip";
inline constexpr const char* kLogFileName = "fzzrip.log";
inline constexpr const char* kFrameworkConfigFileName = "fzzrip.cfg";

// The most the game reads of fzzhigh.dat, maint.dat, sysopr.cfg or fizzo.bul: each is a handful
// of short lines, so anything larger is not one of them.
inline constexpr size_t kDataFileLimit = 64 * 1024;

// Location numbers of the game's and the utility's file failures. 10 to 70 in steps of ten
// belong to the drop-file readers (the error trap treats them specially), so these stay clear.
enum GameFileLocation : int {
  kLocPlayersCount = 101,      // players.dat, the play allowance
  kLocPlayersMoney = 102,      // players.dat, the money of a recorded run
  kLocPlayersDelete = 103,     // players.dat, deleted by the daily maintenance
  kLocHighRead = 111,          // fzzhigh.dat read
  kLocHighWrite = 112,         // fzzhigh.dat written
  kLocMaintRead = 121,         // maint.dat read
  kLocMaintWrite = 122,        // maint.dat written
  kLocSettingsRead = 131,      // sysopr.cfg read
  kLocTopTenRead = 141,        // fizzo.bul read for ranking
  kLocTopTenWrite = 142,       // fizzo.bul written after a recorded run
  kLocTopTenMonthRead = 143,   // fizzo.bul read by the monthly reset
  kLocTopTenMonthWrite = 144,  // fizzo.bul emptied by the monthly reset
  kLocBulletinWrite = 151,     // fzzbull.rip written
  kLocPreviewWrite = 152,      // fzzbullt.rip written
  kLocLogAppend = 161,         // fzzrip.log appended
  kLocSharedLock = 171,        // fizzora.lck, the lock over the shared files
  kLocPendingStep = 172,       // fizzora.pnd, a run's end or a new day written down first
  // The sysop utility.
  kLocUtilityTopTen = 201,     // fizzo.bul created at start or by the full reset
  kLocUtilityLog = 202,        // fzzrip.log deleted
  kLocUtilityMaint = 203,      // maint.dat written by the full reset
  kLocUtilityPlayers = 204,    // players.dat deleted
  kLocUtilityHigh = 205,       // fzzhigh.dat written by the high-score reset
  kLocUtilityFramework = 206,  // fzzrip.cfg written
  kLocUtilitySettings = 207,   // sysopr.cfg written
  kLocUtilityLock = 208,       // fizzora.lck
};

struct MaintState {
  std::string MaintDate;  // mm-dd-yyyy
  float MaintMonth = 0;   // 1 to 12
};

std::string HighScoresFileText(const HighScores& high);
HighScores ParseHighScores(const std::string& content, int location);
// The high scores of a fresh start: nobody, 0, set on `today`.
HighScores InitialHighScores(const LocalTime& today);

std::string MaintFileText(const MaintState& maint);
MaintState ParseMaint(const std::string& content, int location);

std::string SettingsFileText(const GameSettings& settings);
GameSettings ParseSettings(const std::string& content, int location);

}  // namespace fizzora

#endif  // FIZZORA_GAME_DATA_FILES_H_
