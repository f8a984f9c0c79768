// FakeGameStore: the game's data files held in memory, for tests of the session flow. Each call
// is written as one line into a journal (its own, or one shared with a ScriptedDoor, so the
// order of file steps and screen steps can be checked together), and the exclusive lock is
// tracked: "Lock" and "Unlock" lines bracket the steps that ran under it, and a step that must
// run under the lock but does not is recorded with a "!unlocked" mark.
//
// FailOn names one operation that throws RunError instead, as a missing or damaged file would.
#ifndef FIZZORA_GAME_FAKE_GAME_STORE_H_
#define FIZZORA_GAME_FAKE_GAME_STORE_H_

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "os/clock.h"
#include "os/run_error.h"
#include "game/game_store.h"
#include "game/money.h"

namespace fizzora {

class FakeGameStore : public GameStore {
 public:
  explicit FakeGameStore(std::vector<std::string>* journal = nullptr) : shared_(journal) {
    High = {"Nobody", Money(), "06-01-1995", "Nobody", Money()};
    Settings.GameDaysPerPlay = 30;
    Settings.PlaysPerDay = 3;
  }

  const std::vector<std::string>& Journal() const { return shared_ ? *shared_ : own_; }

  // --- GameStore ---------------------------------------------------------------------------
  std::unique_ptr<Lock> LockShared() override {
    Step("Lock", false);
    if (locked_) Note("!nested lock");
    locked_ = true;
    return std::make_unique<FakeLock>(*this);
  }
  HighScores ReadHighScores() override {
    Step("ReadHighScores", false);
    return High;
  }
  bool DailyMaintenance(const LocalTime& today) override {
    Step("DailyMaintenance " + DateMmDdYyyy(today), true);
    if (MonthlyReset) High = HighAfterMonthlyReset;
    return MonthlyReset;
  }
  GameSettings ReadSettings() override {
    Step("ReadSettings", false);
    return Settings;
  }
  void AppendLog(const std::string& userName, const LocalTime& now) override {
    Step("AppendLog", true);
    Log.push_back(userName + " enter the (RIP) door on " + DateMmDdYyyy(now) + " at " +
                  TimeHhMmSs(now));
  }
  AllowanceResult CountEntry(const std::string& userName, float playsPerDay,
                             const LocalTime& today) override {
    Step("CountEntry " + userName, true);
    AllowanceResult result;
    std::string name = userName.substr(0, 40);
    for (size_t i = 0; i < Players.size(); ++i) {
      if (Players[i].Name != name) continue;
      PlayerRecord counted = Players[i];
      ++counted.Plays;
      result.RecordNumber = static_cast<int>(i) + 1;
      result.Record = counted;
      if (static_cast<float>(counted.Plays) > playsPerDay) {
        result.OutOfPlays = true;
        return result;
      }
      Players[i] = counted;
      result.PlaysLeft = std::floor(playsPerDay - static_cast<float>(counted.Plays));
      return result;
    }
    PlayerRecord fresh{name, DateMmDdYyyy(today), Money(), 1};
    Players.push_back(fresh);
    result.RecordNumber = static_cast<int>(Players.size());
    result.Record = fresh;
    result.PlaysLeft = std::floor(playsPerDay - 1);
    return result;
  }
  void RecordResult(int recordNumber, const PlayerRecord& record, const std::string& userName,
                    Money money, HighScores& high, const LocalTime& today) override {
    Step("RecordResult " + std::to_string(recordNumber) + " " + userName + " " +
             MoneyItemText(money),
         true);
    if (recordNumber >= 1 && recordNumber <= static_cast<int>(Players.size())) {
      PlayerRecord updated = record;
      updated.Money_ = money;
      Players[recordNumber - 1] = updated;
    }
    Results.push_back(money);
    if (money > high.HighScore) {
      high.HighScore = money;
      high.HighName = userName;
      high.HighDate = DateMmDdYyyy(today);
      High = high;
    }
  }
  void WriteTopTenPreview(const std::string& userName, Money money, const HighScores&) override {
    Step("WriteTopTenPreview " + userName + " " + MoneyItemText(money), false);
  }

  HighScores High;
  HighScores HighAfterMonthlyReset;
  bool MonthlyReset = false;
  GameSettings Settings;
  std::vector<PlayerRecord> Players;
  std::vector<std::string> Log;
  std::vector<Money> Results;
  std::string FailOn;  // an operation name, e.g. "ReadHighScores"
  int FailNumber = kFileNotFound;
  int FailLocation = 210;

 private:
  class FakeLock : public Lock {
   public:
    explicit FakeLock(FakeGameStore& store) : store_(store) {}
    ~FakeLock() override {
      store_.locked_ = false;
      store_.Note("Unlock");
    }

   private:
    FakeGameStore& store_;
  };

  void Note(const std::string& line) { (shared_ ? *shared_ : own_).push_back("Store " + line); }
  void Step(const std::string& line, bool needsLock) {
    Note(needsLock && !locked_ ? line + " !unlocked" : line);
    std::string op = line.substr(0, line.find(' '));
    if (!FailOn.empty() && op == FailOn) throw RunError(FailNumber, FailLocation, op + " failed");
  }

  std::vector<std::string>* shared_;  // not owned; null: own_ is the journal
  std::vector<std::string> own_;
  bool locked_ = false;
};

}  // namespace fizzora

#endif  // FIZZORA_GAME_FAKE_GAME_STORE_H_
