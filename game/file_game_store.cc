#include "game/file_game_store.h"

#include <utility>

#include "game/activity_log.h"
#include "game/bulletins.h"
#include "game/data_files.h"
#include "game/maintenance.h"
#include "game/players_file.h"
#include "game/top_ten.h"

namespace fizzora {

class FileGameStore::HeldLock : public GameStore::Lock {
 public:
  explicit HeldLock(FileGameStore& store) : store_(store) {}
  ~HeldLock() override {
    if (--store_.lockDepth_ == 0) store_.fileLock_.reset();
  }

 private:
  FileGameStore& store_;
};

FileGameStore::FileGameStore(std::string dir) : dir_(std::move(dir)) {}

FileGameStore::~FileGameStore() = default;

std::string FileGameStore::PathOf(const std::string& fileName) const {
  return dir_ + "/" + fileName;
}

std::unique_ptr<GameStore::Lock> FileGameStore::LockShared() {
  // flock belongs to the open file, so a second FileLock in this process would wait for the
  // first: nested holders share it instead.
  if (lockDepth_ == 0) {
    fileLock_ = std::make_unique<FileLock>(PathOf(kLockFileName), kLocSharedLock);
  }
  ++lockDepth_;
  return std::make_unique<HeldLock>(*this);
}

HighScores FileGameStore::ReadHighScores() {
  return ParseHighScores(ReadWholeFile(PathOf(kHighScoresFileName), kLocHighRead, kDataFileLimit),
                         kLocHighRead);
}

bool FileGameStore::DailyMaintenance(const LocalTime& today) {
  auto lock = LockShared();
  // Temporaries a crashed node left behind; under the lock no other node is writing one.
  RemoveStaleTemporaries(dir_);
  const bool monthly = RunDailyMaintenance(dir_, today);
  if (daily_) daily_(today);
  return monthly;
}

GameSettings FileGameStore::ReadSettings() {
  return ParseSettings(ReadWholeFile(PathOf(kSettingsFileName), kLocSettingsRead, kDataFileLimit),
                       kLocSettingsRead);
}

void FileGameStore::AppendLog(const std::string& userName, const LocalTime& now) {
  AppendToFile(PathOf(kLogFileName), ActivityLogLine(userName, now), kLocLogAppend);
}

AllowanceResult FileGameStore::CountEntry(const std::string& userName, float playsPerDay,
                                          const LocalTime& today) {
  auto lock = LockShared();
  return CountPlayerEntry(PathOf(kPlayersFileName), userName, playsPerDay, today, kLocPlayersCount);
}

void FileGameStore::RecordResult(int recordNumber, const PlayerRecord& record,
                                 const std::string& userName, Money money, HighScores& high,
                                 const LocalTime& today) {
  auto lock = LockShared();
  // Everything is read before anything is written, so a damaged file stops the step with every
  // file as it was.
  HighScores current = ReadHighScores();
  TopTen slots;
  ReadTopTenEntries(ReadWholeFile(PathOf(kTopTenFileName), kLocTopTenRead, kDataFileLimit), slots,
                    kLocTopTenRead);

  PendingStep step("the end of a run: " + userName + ", " + FormatMoney(money) + " on " +
                   DateMmDdYyyy(today) + " at " + TimeHhMmSs(today));
  long long moneyAt = 0;
  std::string moneyBytes;
  if (PlayerMoneyWrite(PathOf(kPlayersFileName), recordNumber, record, money, kLocPlayersMoney,
                       moneyAt, moneyBytes)) {
    step.WriteAt(kPlayersFileName, moneyAt, moneyBytes, kLocPlayersMoney);
  }

  slots[10] = TopTenSlot{FitTopTenName(userName), money};
  SortTopTen(slots);
  step.Replace(kTopTenFileName, TopTenFileText(slots), kLocTopTenWrite);
  if (money > current.HighScore) {
    current.HighScore = money;
    current.HighName = userName;
    current.HighDate = DateMmDdYyyy(today);
    const std::string highText = HighScoresFileText(current);
    step.Replace(kHighScoresFileName, highText, kLocHighWrite);
    // From here on as the file holds them (a name made safe for it), as every later run reads.
    current = ParseHighScores(highText, kLocHighWrite);
  }
  // The picture comes after the high score: the caller who has just beaten it, and everyone the
  // BBS shows the bulletin to, sees the new holder at once.
  const std::string ripBulletin = RipBulletinText(slots, current);
  step.Replace(kBulletinFileName, ripBulletin, kLocBulletinWrite);
  // Its twin for the board's ANSI callers, in the same step and after it.
  step.Replace(AnsiTwinName(kBulletinFileName), AnsiBulletinText(ripBulletin), kLocBulletinWrite);
  if (finishedRun_) {
    if (std::optional<QueuedLine> queued = finishedRun_(userName, money, today)) {
      step.AppendLineOnce(queued->fileName, queued->line, kLocPendingStep);
    }
  }
  RunPendingStep(PathOf(kLockFileName), step, kLocPendingStep);
  high = current;
}

void FileGameStore::WriteTopTenPreview(const std::string& userName, Money money,
                                       const HighScores& high) {
  auto lock = LockShared();
  TopTen slots;
  ReadTopTenEntries(ReadWholeFile(PathOf(kTopTenFileName), kLocTopTenRead, kDataFileLimit), slots,
                    kLocTopTenRead);
  slots[10] = TopTenSlot{FitTopTenName(userName), money};
  SortTopTen(slots);
  WriteFileAtomically(PathOf(kPreviewFileName), RipBulletinText(slots, high), kLocPreviewWrite);
}

}  // namespace fizzora
