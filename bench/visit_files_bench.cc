// The file work of one visit, as the door does it: the entry's log line, the daily maintenance's
// look at maint.dat, the play counted in players.dat, and the end of the run (its money, the top
// ten, the high score, the bulletin, the league's queue) written down first as one step and
// every append flushed to disk. Beside it, in the same run and directory, the reference: the
// same files written as the door wrote them before the end of a run became one step (each text
// file replaced atomically and synced, the two appends left to the page cache). The difference
// is what a visit pays for never leaving a run half-recorded.
//
//   visit_files_bench [visits per round (40)] [rounds (5)] [directory (a scratch folder here)]
//
// The directory should be on the disk the door's directory is on: a tmpfs makes fsync free.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/activity_log.h"
#include "game/bulletins.h"
#include "game/data_files.h"
#include "game/file_game_store.h"
#include "game/players_file.h"
#include "game/top_ten.h"
#include "os/files.h"

namespace {

using namespace fizzora;
namespace fs = std::filesystem;

double NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void FreshDoorDirectory(const std::string& dir, const LocalTime& today) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  WriteFileAtomically(dir + "/" + kHighScoresFileName, HighScoresFileText(InitialHighScores(today)),
                      0);
  WriteFileAtomically(dir + "/" + kMaintFileName,
                      MaintFileText({DateMmDdYyyy(today), static_cast<float>(today.month)}), 0);
  WriteFileAtomically(dir + "/" + kSettingsFileName, SettingsFileText({3, 1000}), 0);
  WriteFileAtomically(dir + "/" + kTopTenFileName, EmptyTopTenFileText("Nobody"), 0);
}

std::string QueueLine(const std::string& name, Money money) {
  return "20261213120000 " + std::to_string(money.Units()) + " " + name + "\n";
}

// The old way's appends: one O_APPEND write, not synced.
void AppendUnsynced(const std::string& path, const std::string& bytes) {
  const int fd = OpenSharedFile(path, O_WRONLY | O_APPEND);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::perror(path.c_str());
    std::exit(1);
  }
  close(fd);
}

// One visit the door's way; the money rises, so the high score is rewritten every time.
void VisitAsTheDoor(FileGameStore& store, const std::string& name, Money money,
                    const LocalTime& now) {
  {
    auto lock = store.LockShared();
    store.DailyMaintenance(now);
    store.AppendLog(name, now);
    const AllowanceResult allowance = store.CountEntry(name, 1000, now);
    HighScores high = store.ReadHighScores();
    store.RecordResult(allowance.RecordNumber, allowance.Record, name, money, high, now);
  }
}

// The same visit the old way.
void VisitAsBefore(const std::string& dir, const std::string& name, Money money,
                   const LocalTime& now) {
  FileLock lock(dir + "/" + kLockFileName, 0);
  auto path = [&](const char* file) { return dir + "/" + file; };
  ParseMaint(ReadWholeFile(path(kMaintFileName), 0), 0);
  RemoveStaleTemporaries(dir);
  AppendUnsynced(path(kLogFileName), ActivityLogLine(name, now));
  const AllowanceResult allowance = CountPlayerEntry(path(kPlayersFileName), name, 1000, now, 0);
  HighScores high = ParseHighScores(ReadWholeFile(path(kHighScoresFileName), 0), 0);
  TopTen slots;
  ReadTopTenEntries(ReadWholeFile(path(kTopTenFileName), 0), slots, 0);
  WritePlayerMoney(path(kPlayersFileName), allowance.RecordNumber, allowance.Record, money, 0);
  slots[10] = TopTenSlot{FitTopTenName(name), money};
  SortTopTen(slots);
  WriteFileAtomically(path(kTopTenFileName), TopTenFileText(slots), 0);
  high.HighScore = money;
  high.HighName = name;
  WriteFileAtomically(path(kHighScoresFileName), HighScoresFileText(high), 0);
  WriteFileAtomically(path(kBulletinFileName), RipBulletinText(slots, high), 0);
  AppendUnsynced(path("league.que"), QueueLine(name, money));
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int visits = argc > 1 ? std::atoi(argv[1]) : 40;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string base = argc > 3 ? argv[3] : fs::current_path().string() + "/visit-files-bench";
  if (visits < 1 || rounds < 1) {
    std::fprintf(stderr, "usage: visit_files_bench [visits] [rounds] [directory]\n");
    return 2;
  }
  const LocalTime now{2026, 12, 13, 12, 0, 0};
  std::vector<double> door;
  std::vector<double> before;
  try {
    // Rounds alternate the two ways, so a busier moment of the machine falls on both.
    for (int round = 0; round < rounds; ++round) {
      for (int way = 0; way < 2; ++way) {
        const std::string dir = base + (way == 0 ? "/door" : "/before");
        FreshDoorDirectory(dir, now);
        FileGameStore store(dir);
        store.SetFinishedRunHook([](const std::string& name, Money money, const LocalTime&) {
          return FileGameStore::QueuedLine{"league.que", QueueLine(name, money)};
        });
        const double start = NowMs();
        for (int i = 0; i < visits; ++i) {
          const std::string name = "PLAYER " + std::to_string(i);
          const Money money = Money::FromWhole(100 + i);
          if (way == 0) {
            VisitAsTheDoor(store, name, money, now);
          } else {
            VisitAsBefore(dir, name, money, now);
          }
        }
        (way == 0 ? door : before).push_back((NowMs() - start) / visits);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "visit_files_bench: %s\n", e.what());
    return 1;
  }
  fs::remove_all(base);
  const double d = Median(door);
  const double b = Median(before);
  double load[3] = {};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = 0;
    std::fclose(f);
  }
  std::printf(
      "visit_files_bench: a visit's file work %.2f ms (the run's end as one step, appends "
      "synced) vs %.2f ms before (reference): +%.2f ms per visit; median of %d rounds of %d "
      "visits; load %.2f\n",
      d, b, d - b, rounds, visits, load[0]);
  return 0;
}
