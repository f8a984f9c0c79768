// Kill points: the real door, in a real directory, fails at each of its changes to the files of
// a visit's end (and of a new month's first visit, whose reset comes first), one trial per
// change: killed just before it (SIGKILL), or the change refused as by a full disk (ENOSPC).
// Then the next caller's visit runs as usual, and what the files hold is checked: the run is in
// every file or in none of them, the month is reset whole, nothing earlier is lost, no step is
// left pending and no temporary is left as litter. The faults are made by a small library
// preloaded into the door (kill_point/kill_point_shim.cc).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/caller_line.h"
#include "e2e/child_process.h"
#include "e2e/data_files_check.h"
#include "e2e/door_dir.h"
#include "e2e/drop_files.h"
#include "e2e/game_caller.h"
#include "game/data_files.h"
#include "os/files.h"

namespace fizzora::e2e {
namespace {

namespace fs = std::filesystem;

enum class Step { kVisitEnd, kNewMonth };
enum class Fault { kKill, kDiskFull };

struct KillPointCase {
  Step step;
  Fault fault;
  // Only the changes of the visit's first step (the month's reset): what follows is a visit's
  // end, which the cases of a visit's end fail at. A refused change costs the error trap's
  // pause for the sysop, so these cases keep to their own changes.
  bool firstStepOnly;
};

void PrintTo(const KillPointCase& c, std::ostream* os) {
  *os << (c.step == Step::kVisitEnd ? "a visit's end" : "a new month's first visit") << ", "
      << (c.fault == Fault::kKill ? "killed" : "disk full")
      << (c.firstStepOnly ? ", its first step" : "");
}

constexpr const char* kDropFile = "node1/door.sys";

// How many times `text` stands in `bytes`.
int Count(const std::string& bytes, const std::string& text) {
  int n = 0;
  for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) ++n;
  return n;
}

// One caller's visit on node 1: enters and quits at once, which records a run of $1.00. With
// `faultEnv` the door fails as those variables say; the caller's steps may then fail too.
struct NodeVisit {
  NodeVisit(DoorDir& dir, const std::string& name,
            const std::vector<std::pair<std::string, std::string>>& faultEnv)
      : line(LineKind::kTelnetHandle) {
    dir.Put(kDropFile, DoorSysText(name, 1, "COM1:"));
    Launch launch = line.DoorLaunch(dir.Path(), dir.ErrorLogPath());
    launch.setEnv.emplace_back("PCBNODE", "1");
    for (const auto& entry : faultEnv) launch.setEnv.push_back(entry);
    door = std::make_unique<ChildProcess>(launch);
    line.DoorStarted();
    GameCaller caller(line.End(), true);
    entered = caller.Enter() && caller.QuitAndLeave();
    if (!door->WaitForExit(kPatienceMs)) door->Signal(SIGKILL);
    door->WaitForExit(kPatienceMs);
    line.End().TakeTheRest();
  }
  CallerLine line;
  std::unique_ptr<ChildProcess> door;
  bool entered = false;
};

class KillPointTest : public ::testing::TestWithParam<KillPointCase> {
 protected:
  // The directory every trial starts from: set up by the utility, an earlier caller's run
  // recorded, the high score reset (so that the run under test raises it) and, for a new month,
  // the last maintenance dated in the month before. league.cfg is one the league's pass
  // refuses, so the queued runs stay in league.que to be counted.
  void SetUp() override {
    ASSERT_TRUE(start_.SetUp("node%PCBNODE%/door.sys", 3, 3));
    start_.Put("league.cfg", "not a league\n");
    const std::string highAtStart = start_.Get("fzzhigh.dat");
    NodeVisit earlier(start_, "Earlier Caller", {});
    ASSERT_TRUE(earlier.entered) << start_.ErrorLog();
    ASSERT_EQ(earlier.door->ExitCode(), 0) << earlier.door->Describe();
    start_.Put("fzzhigh.dat", highAtStart);
    ASSERT_EQ(Count(start_.Get("league.que"), " EARLIER CALLER\n"), 1) << start_.Get("league.que");
    if (GetParam().step == Step::kNewMonth) {
      const MaintState maint = ParseMaint(start_.Get("maint.dat"), 0);
      const int month = static_cast<int>(maint.MaintMonth);
      const int before = month == 1 ? 12 : month - 1;
      std::string date = maint.MaintDate;
      date.replace(0, 2, (before < 10 ? "0" : "") + std::to_string(before));
      if (before == 12) date.replace(6, 4, std::to_string(std::stoi(date.substr(6, 4)) - 1));
      start_.Put("maint.dat", MaintFileText({date, static_cast<float>(before)}));
    }
  }

  // A fresh copy of the starting directory.
  void CopyStart(DoorDir& trial) {
    fs::copy(start_.Path(), trial.Path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  DoorDir start_;
};

// What the files hold after the faulted visit and the next one: each broken invariant, one per
// line; empty when all hold.
std::string BrokenInvariants(const DoorDir& dir, Step step) {
  std::string broken;
  auto check = [&](bool holds, const std::string& what) {
    if (!holds) broken += what + "\n";
  };
  if (auto whole = DataFilesAreWhole(dir); !whole) return std::string(whole.message()) + "\n";
  check(!dir.Has(kPendingStepFileName),
        "a step was left pending: " + dir.Get(kPendingStepFileName));
  std::vector<TopTenRow> topTen;
  std::vector<PlayerRow> players;
  if (!ReadTopTen(dir, topTen) || !ReadPlayers(dir, players)) return "unreadable\n";
  auto placed = [&](const std::string& name) {
    return std::count_if(topTen.begin(), topTen.end(), [&](const TopTenRow& row) {
      return row.name == name + std::string(25 - name.size(), ' ');
    });
  };
  auto money = [&](const std::string& name) -> int64_t {
    for (const PlayerRow& row : players) {
      if (row.name == name) return row.money;
    }
    return -1;
  };
  const std::string queue = dir.Get("league.que");
  const HighScores high = ParseHighScores(dir.Get("fzzhigh.dat"), 0);

  // The run under test: in every file or in none.
  const bool recorded = placed("JOHN DOE") == 1;
  const std::string state = recorded ? " (the run is in the top ten)" : " (the run is not)";
  check(placed("JOHN DOE") <= 1, "JOHN DOE placed twice");
  check(Count(queue, " JOHN DOE\n") == (recorded ? 1 : 0), "league.que" + state + ": " + queue);
  check(high.HighName == (recorded ? "JOHN DOE" : "NEXT CALLER"),
        "fzzhigh.dat names " + high.HighName + state);
  const int64_t johnMoney = money("JOHN DOE");
  check(johnMoney == (recorded ? 10000 : 0) || (!recorded && johnMoney == -1),
        "players.dat holds " + std::to_string(johnMoney) + " for JOHN DOE" + state);
  check((Count(dir.Get("fzzbull.rip"), "JOHN DOE") > 0) == recorded, "fzzbull.rip" + state);
  // The next caller's run, whole.
  check(placed("NEXT CALLER") == 1, "NEXT CALLER not in the top ten");
  check(Count(queue, " NEXT CALLER\n") == 1,
        "NEXT CALLER queued " + std::to_string(Count(queue, " NEXT CALLER\n")) + " times");
  check(money("NEXT CALLER") == 10000, "NEXT CALLER's money not in players.dat");
  // Nothing earlier lost; a new month reset whole: last month's winner on record, the list
  // emptied of the earlier run, maint.dat dated today.
  check(Count(queue, " EARLIER CALLER\n") == 1, "the earlier run left the queue");
  if (step == Step::kVisitEnd) {
    check(placed("EARLIER CALLER") == 1, "the earlier run left the top ten");
  } else {
    check(placed("EARLIER CALLER") == 0, "the new month kept last month's list");
    check(high.MonthName.rfind("EARLIER CALLER ", 0) == 0 && high.MonthScore.Units() == 10000,
          "last month's winner on record: " + high.MonthName);
  }
  check(ParseMaint(dir.Get("maint.dat"), 0).MaintDate == TodayMmDdYyyy(), "maint.dat not today");
  for (const std::string& folder : {std::string(""), std::string("/node1")}) {
    for (const auto& entry : fs::directory_iterator(dir.Path() + folder)) {
      check(entry.path().filename().string().find(".tmp-") == std::string::npos,
            "left behind: " + entry.path().string());
    }
  }
  return broken;
}

TEST_P(KillPointTest, TheNextVisitFindsEveryStepWholeOrFinishesIt) {
  const KillPointCase& c = GetParam();
  const std::string countPath = start_.Path() + "-count";
  int trials = 0;
  int faulted = 0;
  for (int at = 1;; ++at) {
    DoorDir dir;
    CopyStart(dir);
    fs::remove(countPath);
    {
      NodeVisit visit(
          dir, "John Doe",
          {{"LD_PRELOAD", FIZZORA_E2E_KILL_POINT_SHIM},
           {"ASAN_OPTIONS", std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "") +
                                ":verify_asan_link_order=0"},
           {"FIZZORA_KP_DIR", dir.Path()},
           {"FIZZORA_KP_FROM", kPendingStepFileName},
           {"FIZZORA_KP_AT", std::to_string(at)},
           {"FIZZORA_KP_HOW", c.fault == Fault::kKill ? "kill" : "enospc"},
           {"FIZZORA_KP_ONE", c.firstStepOnly ? "1" : "0"},
           {"FIZZORA_KP_COUNT", countPath}});
    }
    std::string count;
    if (FILE* f = fopen(countPath.c_str(), "r")) {
      char text[64] = {};
      count = fgets(text, sizeof text, f) ? text : "";
      fclose(f);
    }
    ASSERT_FALSE(count.empty()) << "the door changed no file at its end: is the library preloaded?";
    const bool fired = count.find("fired") != std::string::npos;
    const std::string fault =
        !fired ? "no fault"
               : (c.fault == Fault::kKill ? "killed before change " : "change ") +
                     std::to_string(at) + (c.fault == Fault::kKill ? "" : " refused (ENOSPC)");
    NodeVisit next(dir, "Next Caller", {});
    EXPECT_TRUE(next.entered) << fault << "\n" << dir.ErrorLog() << dir.Get("KESTRX.ERR");
    const std::string broken = BrokenInvariants(dir, c.step);
    EXPECT_EQ(broken, "") << fault;
    if (!fired) {
      // Past the last change: the visit ran whole. Every change before it had its trial.
      EXPECT_GT(at, 10) << "too few changes counted";
      break;
    }
    ++trials;
    if (!broken.empty()) ++faulted;
    if (at > 200) {
      ADD_FAILURE() << "more than 200 changes counted";
      break;
    }
  }
  ::testing::Test::RecordProperty("trials", trials);
  ::testing::Test::RecordProperty("trials_with_a_fault", faulted);
  std::fprintf(stderr, "kill points: %d trials, %d with a fault\n", trials, faulted);
  fs::remove(countPath);
}

INSTANTIATE_TEST_SUITE_P(Steps, KillPointTest,
                         ::testing::Values(KillPointCase{Step::kVisitEnd, Fault::kKill, false},
                                           KillPointCase{Step::kVisitEnd, Fault::kDiskFull, false},
                                           KillPointCase{Step::kNewMonth, Fault::kKill, false},
                                           KillPointCase{Step::kNewMonth, Fault::kDiskFull, true}),
                         [](const ::testing::TestParamInfo<KillPointCase>& info) {
                           return std::string(info.param.step == Step::kVisitEnd ? "VisitEnd"
                                                                                 : "NewMonth") +
                                  (info.param.fault == Fault::kKill ? "Killed" : "DiskFull");
                         });

}  // namespace
}  // namespace fizzora::e2e
