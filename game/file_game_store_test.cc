#include "game/file_game_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "os/files.h"
#include "os/run_error.h"
#include "game/data_files.h"
#include "game/data_items.h"
#include "game/players_file.h"
#include "game/scratch_dir.h"
#include "game/top_ten.h"
#include "rip/rip_check.h"

namespace fizzora {
namespace {

const LocalTime kJune7{1995, 6, 7, 14, 5, 9};
const std::string kNobody25 = "Nobody" + std::string(19, ' ');

// A door directory as the utility leaves it on 7 June 1995, with ten "Nobody" at 0 listed.
void SetUpDoor(const ScratchDir& dir) {
  dir.Put("maint.dat", "\"06-07-1995\"\r\n6\r\n");
  dir.Put("fzzhigh.dat", "\"Nobody\"\r\n0\r\n\"06-01-1995\"\r\n\"Nobody\"\r\n0\r\n");
  dir.Put("sysopr.cfg", "30\r\n3\r\n");
  dir.Put("fizzo.bul", EmptyTopTenFileText("Nobody"));
}

// One entry and a recorded run, as the session flow makes it.
void PlayAndRecord(FileGameStore& store, const std::string& name, Money money,
                   const LocalTime& today = kJune7) {
  HighScores high = store.ReadHighScores();
  AllowanceResult entry;
  {
    auto lock = store.LockShared();
    store.DailyMaintenance(today);
    store.AppendLog(name, today);
    entry = store.CountEntry(name, store.ReadSettings().PlaysPerDay, today);
  }
  auto lock = store.LockShared();
  store.RecordResult(entry.RecordNumber, entry.Record, name, money, high, today);
}

std::vector<std::string> Lines(const std::string& text) { return SplitTextLines(text); }

TEST(FileGameStoreTest, FirstRecordedRun) {
  ScratchDir dir;
  SetUpDoor(dir);
  FileGameStore store(dir.Path());
  PlayAndRecord(store, "JOHN DOE", Money::FromUnits(125000));

  EXPECT_EQ(dir.Get("fzzrip.log"), "JOHN DOE enter the (RIP) door on 06-07-1995 at 14:05:09\r\n");
  std::string list = "\"JOHN DOE                 \",12.5\r\n";
  for (int k = 0; k < 9; ++k) list += "\"" + kNobody25 + "\",0\r\n";
  EXPECT_EQ(dir.Get("fizzo.bul"), list);
  PlayerRecord record = DecodePlayerRecord(dir.Get("players.dat"));
  EXPECT_EQ(record.Money_, Money::FromUnits(125000));
  EXPECT_EQ(record.Plays, 1);
  std::vector<std::string> rip = Lines(dir.Get("fzzbull.rip"));
  ASSERT_EQ(rip.size(), 20u);
  EXPECT_EQ(rip[9], "!|c0F|Y00000100|@3228JOHN DOE                 $12.50");
  // The first result above nothing is the new high score, and the picture names it at once.
  EXPECT_EQ(rip[18], "!|@3268" + kNobody25 + "$.00|@8M6WJOHN DOE|@8M7C$12.50");
  EXPECT_EQ(rip[19], "!|@8M7S06-07-1995 |#|#|#");
  EXPECT_EQ(dir.Get("fzzhigh.dat"),
            "\"JOHN DOE\"\r\n12.5\r\n\"06-07-1995\"\r\n\"Nobody\"\r\n0\r\n");
}

TEST(FileGameStoreTest, HighScoreOnlyWhenStrictlyBeaten) {
  struct Case {
    const char* what;
    std::string name;
    int64_t units;
    const char* highAfter;    // fzzhigh.dat after the run
    const char* listedFirst;  // first line of fizzo.bul
    const char* bulletinHigh;  // the high score as fzzbull.rip shows it: name, score
    const char* bulletinDate;
  } cases[] = {
      {"equal", "ANN", 50000, "\"PAT\"\r\n5\r\n\"06-01-1995\"\r\n\"Nobody\"\r\n0\r\n",
       "\"ANN                      \",5", "PAT|@8M7C$5.00", "06-01-1995"},
      {"beaten", "ANN", 50001, "\"ANN\"\r\n5.0001\r\n\"06-07-1995\"\r\n\"Nobody\"\r\n0\r\n",
       "\"ANN                      \",5.0001", "ANN|@8M7C$5.00", "06-07-1995"},
      {"30 characters", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", 60000,
       "\"ABCDEFGHIJKLMNOPQRSTUVWXYZ1234\"\r\n6\r\n\"06-07-1995\"\r\n\"Nobody\"\r\n0\r\n",
       "\"ABCDEFGHIJKLMNOPQRSTUVWXY\",6", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234|@8M7C$6.00", "06-07-1995"},
      // A quote would put every later item out of step when the file is read back.
      {"quote in the name", "AL \"ACE\" BO", 60000,
       "\"AL 'ACE' BO\"\r\n6\r\n\"06-07-1995\"\r\n\"Nobody\"\r\n0\r\n",
       "\"AL 'ACE' BO              \",6", "AL 'ACE' BO|@8M7C$6.00", "06-07-1995"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    SetUpDoor(dir);
    dir.Put("fzzhigh.dat", "\"PAT\"\r\n5\r\n\"06-01-1995\"\r\n\"Nobody\"\r\n0\r\n");
    FileGameStore store(dir.Path());
    PlayAndRecord(store, c.name, Money::FromUnits(c.units));
    EXPECT_EQ(dir.Get("fzzhigh.dat"), c.highAfter);
    EXPECT_EQ(Lines(dir.Get("fizzo.bul"))[0], c.listedFirst);
    // The picture names whoever holds the high score after this run: a new holder at once.
    std::vector<std::string> rip = Lines(dir.Get("fzzbull.rip"));
    ASSERT_EQ(rip.size(), 20u);
    EXPECT_EQ(rip[18], "!|@3268" + kNobody25 + "$.00|@8M6W" + c.bulletinHigh);
    EXPECT_EQ(rip[19], "!|@8M7S" + std::string(c.bulletinDate) + " |#|#|#");
    HighScores back = store.ReadHighScores();
    EXPECT_EQ(back.MonthName, "Nobody");  // the items after the name still read in step
  }
}

TEST(FileGameStoreTest, RecordResultComparesWithTheHighScoreOnFile) {
  ScratchDir dir;
  SetUpDoor(dir);
  FileGameStore store(dir.Path());
  HighScores stale = store.ReadHighScores();  // read at start-up: Nobody at 0
  AllowanceResult entry = store.CountEntry("ANN", 3, kJune7);
  // Meanwhile another node's player sets 9.00.
  PlayAndRecord(store, "BOB", Money::FromWhole(9));
  store.RecordResult(entry.RecordNumber, entry.Record, "ANN", Money::FromWhole(4), stale, kJune7);
  EXPECT_EQ(stale.HighName, "BOB");
  EXPECT_EQ(stale.HighScore, Money::FromWhole(9));
  EXPECT_EQ(store.ReadHighScores().HighName, "BOB");
  EXPECT_TRUE(Lines(dir.Get("fzzbull.rip"))[18].ends_with("$.00|@8M6WBOB|@8M7C$9.00"));
}

// The BBS shows fzzbull.rip to other callers, and both pictures may be the last the door sends:
// each must end with the whole screen left to text, or the farewell and the BBS's next screen
// are lost.
TEST(FileGameStoreTest, BothTopTenPicturesLeaveTheScreenToText) {
  ScratchDir dir;
  SetUpDoor(dir);
  FileGameStore store(dir.Path());
  PlayAndRecord(store, "JOHN DOE", Money::FromWhole(3));
  store.WriteTopTenPreview("ANN", Money::FromWhole(1), store.ReadHighScores());
  for (const char* name : {"fzzbull.rip", "fzzbullt.rip"}) {
    SCOPED_TRACE(name);
    const std::string bytes = dir.Get(name);
    RipReader reader;
    reader.Read(bytes);
    const RipTextWindow& window = reader.Picture().textWindow;
    EXPECT_TRUE(window.known && !window.off && window.WholeScreen());
    EXPECT_TRUE(CheckRip(bytes, RipCheckMode::kBulletin).empty());
  }
}

// The league's hooks run inside the steps, with the lock over the shared files held: another
// node trying for it meanwhile gives up.
TEST(FileGameStoreTest, HooksRunUnderTheSharedLock) {
  ScratchDir dir;
  SetUpDoor(dir);
  FileGameStore store(dir.Path());
  std::vector<std::string> calls;
  auto lockedOut = [&] {
    try {
      FileLock other(dir / kLockFileName, 0, 0);
      return false;
    } catch (const RunError&) {
      return true;
    }
  };
  store.SetDailyHook([&](const LocalTime& today) {
    calls.push_back("daily " + DateMmDdYyyy(today) + (lockedOut() ? " locked" : " open"));
  });
  store.SetFinishedRunHook([&](const std::string& name, Money money, const LocalTime& when) {
    calls.push_back("run " + name + " " + FormatMoney(money) + " " + DateMmDdYyyy(when) +
                    (lockedOut() ? " locked" : " open"));
    return FileGameStore::QueuedLine{"queue.txt", name + "\n"};
  });
  PlayAndRecord(store, "ANN", Money::FromWhole(4));
  EXPECT_EQ(calls, (std::vector<std::string>{"daily 06-07-1995 locked",
                                             "run ANN $4.00 06-07-1995 locked"}));
  EXPECT_EQ(dir.Get("queue.txt"), "ANN\n");
}

TEST(FileGameStoreTest, PreviewChangesNothingElse) {
  ScratchDir dir;
  SetUpDoor(dir);
  FileGameStore store(dir.Path());
  std::string list = dir.Get("fizzo.bul");
  std::string high = dir.Get("fzzhigh.dat");
  store.WriteTopTenPreview("JOHN DOE", Money::FromWhole(1), store.ReadHighScores());
  std::vector<std::string> rip = Lines(dir.Get("fzzbullt.rip"));
  ASSERT_EQ(rip.size(), 20u);
  EXPECT_EQ(rip[9], "!|c0F|Y00000100|@3228JOHN DOE                 $1.00");
  for (int k = 10; k < 19; ++k) EXPECT_EQ(rip[k].substr(7, 29), kNobody25 + "$.00") << k;
  EXPECT_EQ(dir.Get("fizzo.bul"), list);
  EXPECT_EQ(dir.Get("fzzhigh.dat"), high);
  EXPECT_FALSE(dir.Has("fzzbull.rip"));
}

TEST(FileGameStoreTest, MissingFilesAreRunErrors) {
  struct Case {
    const char* file;
    int location;
  } cases[] = {
      {"fzzhigh.dat", kLocHighRead},
      {"sysopr.cfg", kLocSettingsRead},
      {"maint.dat", kLocMaintRead},
      {"fizzo.bul", kLocTopTenRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchDir dir;
    SetUpDoor(dir);
    std::filesystem::remove(dir / c.file);
    FileGameStore store(dir.Path());
    try {
      HighScores high{"Nobody", Money(), "06-01-1995", "Nobody", Money()};
      store.ReadHighScores();
      store.ReadSettings();
      store.DailyMaintenance(kJune7);
      AllowanceResult entry = store.CountEntry("ANN", 3, kJune7);
      store.RecordResult(entry.RecordNumber, entry.Record, "ANN", Money::FromWhole(1), high,
                         kJune7);
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.Number(), kFileNotFound) << e.what();
      EXPECT_EQ(e.Location(), c.location) << e.what();
    }
  }
}

// The flow holds the lock across several steps and each step takes it too: the store must
// share its own lock rather than wait for itself.
TEST(FileGameStoreTest, NestedLocksShareOneLock) {
  ScratchDir dir;
  SetUpDoor(dir);
  FileGameStore store(dir.Path());
  auto outer = store.LockShared();
  {
    auto inner = store.LockShared();
    store.DailyMaintenance(kJune7);
    store.CountEntry("ANN", 3, kJune7);
  }
  // Still held: another process cannot have it.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      FileLock lock(dir / "fizzora.lck", 1, /*waitMs=*/100);
      _exit(1);
    } catch (const RunError&) {
      _exit(0);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "lock was not held";
  outer.reset();
  FileLock again(dir / "fizzora.lck", 1, 100);  // released with the outermost holder
}

// Twenty nodes enter and record their runs at the same moment: nothing may be lost.
TEST(FileGameStoreTest, ConcurrentEntriesLoseNothing) {
  ScratchDir dir;
  SetUpDoor(dir);
  const int kNodes = 20;
  std::map<std::string, Money> results;
  std::vector<pid_t> children;
  for (int i = 0; i < kNodes; ++i) {
    std::string name = "PLAYER " + std::to_string(i);
    Money money = Money::FromUnits((i * 7 % kNodes + 1) * 12500);  // distinct amounts
    results[name] = money;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        FileGameStore store(dir.Path());
        PlayAndRecord(store, name, money);
        _exit(0);
      } catch (...) {
        _exit(1);
      }
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::string players = dir.Get("players.dat");
  ASSERT_EQ(players.size(), 62u * kNodes);
  std::map<std::string, Money> recorded;
  for (int n = 0; n < kNodes; ++n) {
    PlayerRecord r = DecodePlayerRecord(players.substr(n * 62, 62));
    EXPECT_EQ(r.Plays, 1) << r.Name;
    recorded[r.Name] = r.Money_;
  }
  EXPECT_EQ(recorded, results);

  std::vector<std::pair<Money, std::string>> best;
  for (const auto& [name, money] : results) best.push_back({money, name});
  std::sort(best.rbegin(), best.rend());
  std::string list;
  for (int k = 0; k < 10; ++k) {
    list += DataLine({TextItem(FitTopTenName(best[k].second)), MoneyItemText(best[k].first)});
  }
  EXPECT_EQ(dir.Get("fizzo.bul"), list);
  HighScores high = FileGameStore(dir.Path()).ReadHighScores();
  EXPECT_EQ(high.HighName, best[0].second);
  EXPECT_EQ(high.HighScore, best[0].first);
  EXPECT_EQ(Lines(dir.Get("fzzrip.log")).size(), static_cast<size_t>(kNodes));
}

// A node killed in the middle of recording leaves every text file whole: the old content or
// the new, never a mix.
TEST(FileGameStoreTest, KilledWriterLeavesWholeFiles) {
  ScratchDir dir;
  SetUpDoor(dir);
  for (int round = 0; round < 8; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      FileGameStore store(dir.Path());
      HighScores high = store.ReadHighScores();
      AllowanceResult entry = store.CountEntry("KILLED", 1e9f, kJune7);
      for (int64_t units = 1;; ++units) {
        store.RecordResult(entry.RecordNumber, entry.Record, "KILLED", Money::FromUnits(units),
                           high, kJune7);
        store.WriteTopTenPreview("KILLED", Money::FromUnits(units), high);
        if (units == 1) (void)!write(ready[1], "x", 1);
      }
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    usleep(static_cast<useconds_t>(round * 1500));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);

    SCOPED_TRACE("round " + std::to_string(round));
    TopTen slots;
    EXPECT_NO_THROW(ReadTopTenEntries(dir.Get("fizzo.bul"), slots, 1));
    EXPECT_EQ(Lines(dir.Get("fizzo.bul")).size(), 10u);
    EXPECT_NO_THROW(ParseHighScores(dir.Get("fzzhigh.dat"), 1));
    for (const char* rip : {"fzzbull.rip", "fzzbullt.rip"}) {
      std::string text = dir.Get(rip);
      EXPECT_EQ(Lines(text).size(), 20u) << rip;
      EXPECT_TRUE(text.ends_with(" |#|#|#\r\n")) << rip;
    }
  }
  // Rounds killed in the middle of a replace leave temporaries; the next entry's maintenance
  // clears them away.
  FileGameStore store(dir.Path());
  store.DailyMaintenance(kJune7);
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace fizzora
