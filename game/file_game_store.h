// FileGameStore: the GameStore over the data files in the door's directory. Every step that
// reads and rewrites shared files runs under the exclusive lock on fizzora.lck: the flow may
// hold LockShared() across several steps (maintenance through allowance, around RecordResult),
// and each step also takes it itself when the flow does not, so a step is never unprotected.
// Text files are replaced atomically; players.dat records are written in place and flushed to
// disk before the step goes on.
#ifndef FIZZORA_GAME_FILE_GAME_STORE_H_
#define FIZZORA_GAME_FILE_GAME_STORE_H_

#include <functional>
#include <memory>
#include <string>

#include "os/files.h"
#include "game/game_store.h"

namespace fizzora {

class FileGameStore : public GameStore {
 public:
  // `dir`: the door's directory, where all the game's files are.
  explicit FileGameStore(std::string dir);
  ~FileGameStore() override;

  // Nested calls share the one lock; it is released when the outermost Lock is destroyed.
  // REQUIRES: every Lock is destroyed before the store.
  std::unique_ptr<Lock> LockShared() override;

  HighScores ReadHighScores() override;
  bool DailyMaintenance(const LocalTime& today) override;
  GameSettings ReadSettings() override;
  void AppendLog(const std::string& userName, const LocalTime& now) override;
  AllowanceResult CountEntry(const std::string& userName, float playsPerDay,
                             const LocalTime& today) override;
  // Reads fzzhigh.dat afresh under the lock before comparing, so a higher score another node
  // set during this run is never overwritten; `high` comes back as the file now holds it. The
  // player's record gets its money only if it is still today's record of this player.
  void RecordResult(int recordNumber, const PlayerRecord& record, const std::string& userName,
                    Money money, HighScores& high, const LocalTime& today) override;
  void WriteTopTenPreview(const std::string& userName, Money money,
                          const HighScores& high) override;

  // Called at the end of RecordResult, under the same lock, with what the run recorded (the
  // league queues the run there). Its failures fail the step like the game's own files.
  using FinishedRunHook =
      std::function<void(const std::string& userName, Money money, const LocalTime& finished)>;
  void SetFinishedRunHook(FinishedRunHook hook) { finishedRun_ = std::move(hook); }
  // Called at the end of DailyMaintenance, under the same lock (the league's daily pass). The
  // hook keeps its own failures to itself: a caller's entry never stops for it.
  using DailyHook = std::function<void(const LocalTime& today)>;
  void SetDailyHook(DailyHook hook) { daily_ = std::move(hook); }

  // The path of one of the game's files in the door's directory.
  std::string PathOf(const std::string& fileName) const;

 private:
  // fzzbull.rip, then its ANSI twin fzzbull.ans made from it.
  void WriteBulletin(const std::string& ripText);
  class HeldLock;

  std::string dir_;
  int lockDepth_ = 0;
  std::unique_ptr<FileLock> fileLock_;
  FinishedRunHook finishedRun_;
  DailyHook daily_;
};

}  // namespace fizzora

#endif  // FIZZORA_GAME_FILE_GAME_STORE_H_
