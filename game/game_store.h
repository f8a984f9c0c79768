// GameStore: the game's data files as the session flow needs them. The flow does the talking
// (scenes, notes, keys); the store does the file work: fzzhigh.dat, maint.dat, sysopr.cfg,
// players.dat, fizzo.bul, the two RIP bulletins and the activity log. Several nodes share these
// files; the store serialises the steps that read and rewrite them and replaces every text file
// atomically. Failures throw RunError (53 file not found, 62 input past end, ...).
#ifndef FIZZORA_GAME_GAME_STORE_H_
#define FIZZORA_GAME_GAME_STORE_H_

#include <memory>
#include <string>

#include "os/clock.h"
#include "game/money.h"

namespace fizzora {

struct HighScores {
  std::string HighName;
  Money HighScore;
  std::string HighDate;
  std::string MonthName;
  Money MonthScore;
};

struct GameSettings {
  float GameDaysPerPlay = 0;
  float PlaysPerDay = 0;
};

struct PlayerRecord {
  std::string Name;  // up to 40 characters (the file pads with blanks)
  std::string Date;  // mm-dd-yyyy
  Money Money_;      // money at the end of the last recorded run today
  int32_t Plays = 0;
};

struct AllowanceResult {
  bool OutOfPlays = false;
  int RecordNumber = 0;  // from 1
  float PlaysLeft = 0;
  PlayerRecord Record;   // the record as counted (written back unless out of plays)
};

class GameStore {
 public:
  virtual ~GameStore() = default;

  // Held from the daily maintenance through the play allowance, and around RecordResult: an
  // exclusive lock over the shared files. Released when the returned object is destroyed.
  class Lock {
   public:
    virtual ~Lock() = default;
  };
  virtual std::unique_ptr<Lock> LockShared() = 0;

  virtual HighScores ReadHighScores() = 0;
  // Daily maintenance for `today`; returns true when the monthly reset ran (the flow clears the
  // caller's screen for it).
  virtual bool DailyMaintenance(const LocalTime& today) = 0;
  virtual GameSettings ReadSettings() = 0;
  virtual void AppendLog(const std::string& userName, const LocalTime& now) = 0;
  virtual AllowanceResult CountEntry(const std::string& userName, float playsPerDay,
                                     const LocalTime& today) = 0;

  // End of a recorded run: the money into the player's record, the top ten re-ranked into
  // fizzo.bul, the high score raised when strictly beaten (and `high` updated), then fzzbull.rip
  // written with the high score as it now stands. The flow sends fzzbull.rip afterwards.
  virtual void RecordResult(int recordNumber, const PlayerRecord& record,
                            const std::string& userName, Money money, HighScores& high,
                            const LocalTime& today) = 0;
  // The T command: writes fzzbullt.rip with the player's current money ranked in; nothing else
  // changes. The flow sends it.
  virtual void WriteTopTenPreview(const std::string& userName, Money money,
                                  const HighScores& high) = 0;
};

}  // namespace fizzora

#endif  // FIZZORA_GAME_GAME_STORE_H_
