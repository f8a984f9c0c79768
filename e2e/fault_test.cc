// What goes wrong at a BBS: the caller hangs up anywhere, the BBS signals the door at a prompt,
// the disk refuses a write while a result is recorded, two callers play on two nodes at once.
// Whatever happens, the door ends promptly, hands the drop file back when it leaves through its
// exit, and leaves every data file whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "e2e/caller_line.h"
#include "e2e/child_process.h"
#include "e2e/data_files_check.h"
#include "e2e/door_dir.h"
#include "e2e/drop_files.h"
#include "e2e/game_caller.h"

namespace fizzora::e2e {
namespace {

// A door that has lost its caller must be gone within a second: a BBS waits for it before it
// answers the next call on the node. The sanitizer build leaves in a few tens of milliseconds, so
// the bound holds on a loaded machine; a door that missed the loss would sit out its four-minute
// time-out.
constexpr int kPromptExitMs = 1000;

// One door on one line in a fresh directory, with John Doe's drop file.
struct Visit {
  explicit Visit(LineKind kind) : line(kind) {}

  ::testing::AssertionResult Start(long fileSizeLimit = -1) {
    if (auto ok = line.Ok(); !ok) return ok;
    if (auto ok = dir.SetUp(line.DropFileName(), 3, 3); !ok) return ok;
    dropFile = line.DropFileText("John Doe", 1);
    dir.Put(line.DropFileName(), dropFile);
    Launch launch = line.DoorLaunch(dir.Path(), dir.ErrorLogPath());
    launch.fileSizeLimit = fileSizeLimit;
    door = std::make_unique<ChildProcess>(launch);
    if (door->Pid() <= 0) return ::testing::AssertionFailure() << "fork failed";
    line.DoorStarted();
    caller = std::make_unique<GameCaller>(line.End(), line.Telnet());
    return ::testing::AssertionSuccess();
  }

  // Waits at most `boundMs` for the door to end, and takes what it still sent.
  ::testing::AssertionResult Ends(int boundMs) {
    const int64_t start = NowMs();
    if (!door->WaitForExit(boundMs)) {
      return ::testing::AssertionFailure()
             << "the door was still running " << boundMs << " ms later\n"
             << dir.ErrorLog();
    }
    // Kept with the test's results: how long the door took, for whoever watches it drift.
    ::testing::Test::RecordProperty("door_exit_ms", std::to_string(NowMs() - start));
    line.End().TakeTheRest();
    return ::testing::AssertionSuccess();
  }

  // The drop file is back (DOOR.SYS) or untouched (DOOR32.SYS, which is never written).
  ::testing::AssertionResult DropFileBack() {
    if (line.Kind() == LineKind::kDoor32Socket) {
      if (dir.Get(line.DropFileName()) == dropFile) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "DOOR32.SYS was changed";
    }
    return DoorSysWrittenBack(dir, line.DropFileName(), dropFile);
  }

  CallerLine line;
  DoorDir dir;
  std::string dropFile;
  std::unique_ptr<ChildProcess> door;
  std::unique_ptr<GameCaller> caller;
};

// The one entry counted, nothing recorded, every file whole, no error logged.
void ExpectEntryCountedOnly(const Visit& visit) {
  std::vector<PlayerRow> players;
  ASSERT_TRUE(ReadPlayers(visit.dir, players));
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].name, "JOHN DOE");
  EXPECT_EQ(players[0].plays, 1);
  EXPECT_TRUE(NothingRecorded(visit.dir));
  EXPECT_TRUE(DataFilesAreWhole(visit.dir));
  EXPECT_FALSE(visit.dir.Has("KESTRX.ERR")) << visit.dir.Get("KESTRX.ERR");
}

// --- The caller hangs up ----------------------------------------------------------------------

enum class HangUpPoint { kInScene, kInNumberAnswer, kAtProfitStatement };

struct HangUpCase {
  HangUpPoint point;
  LineKind kind;
};

void PrintTo(const HangUpCase& c, std::ostream* os) {
  static const char* const kPoints[] = {"in a scene", "in a number answer",
                                        "at the profit statement"};
  *os << kPoints[static_cast<int>(c.point)] << " on " << LineKindName(c.kind);
}

std::string HangUpCaseName(const ::testing::TestParamInfo<HangUpCase>& info) {
  static const char* const kPoints[] = {"InScene", "InNumberAnswer", "AtProfitStatement"};
  return std::string(kPoints[static_cast<int>(info.param.point)]) + "On" +
         LineKindName(info.param.kind);
}

class HangUpTest : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(HangUpTest, DoorLeavesAtOnceAndHandsTheDropFileBack) {
  const HangUpCase& c = GetParam();
  Visit visit(c.kind);
  // In a scene: the door's end of the socket holds only a few pieces, so while the caller does
  // not read, the door is still in the middle of the opening scene when the line drops.
  if (c.point == HangUpPoint::kInScene) visit.line.ShrinkDoorSendBuffer();
  ASSERT_TRUE(visit.Start());
  GameCaller& caller = *visit.caller;
  CallerEnd& end = visit.line.End();

  switch (c.point) {
    case HangUpPoint::kInScene:
      ASSERT_TRUE(caller.ReachGraphicsQuestion());
      ASSERT_TRUE(caller.AnswerGraphicsQuestion());
      ASSERT_TRUE(caller.PassAllowanceNotice());
      ASSERT_TRUE(end.PeekFor(Scene("fzz7.rip").substr(0, 200)));
      break;
    case HangUpPoint::kInNumberAnswer:
      ASSERT_TRUE(caller.Enter());
      ASSERT_TRUE(caller.StartDay());
      ASSERT_TRUE(end.Send("2"));
      // The echo of the digit: the door holds half an answer.
      ASSERT_TRUE(end.WaitFor("2"));
      break;
    case HangUpPoint::kAtProfitStatement:
      ASSERT_TRUE(caller.Enter());
      ASSERT_TRUE(caller.StartDay());
      ASSERT_TRUE(caller.Answer("10"));
      ASSERT_TRUE(caller.ReachPriceQuestion());
      ASSERT_TRUE(caller.Answer("10"));
      ASSERT_TRUE(caller.ReachProfitStatement());
      break;
  }
  const size_t hungUpAt = end.Received().size();
  visit.line.HangUp();

  ASSERT_TRUE(visit.Ends(kPromptExitMs));
  EXPECT_EQ(visit.door->ExitCode(), 0) << visit.door->Describe() << "\n" << visit.dir.ErrorLog();
  if (c.point == HangUpPoint::kInScene) {
    EXPECT_EQ(end.Received().find(Scene("fzz7.rip")), std::string::npos)
        << "the whole scene went out: the hang-up did not come in the middle of it";
  }
  // A lost carrier leaves quietly.
  EXPECT_EQ(end.ReceivedSince(hungUpAt).find("Thank you for using"), std::string::npos);
  EXPECT_TRUE(visit.DropFileBack());
  ExpectEntryCountedOnly(visit);
}

INSTANTIATE_TEST_SUITE_P(
    Points, HangUpTest,
    ::testing::Values(HangUpCase{HangUpPoint::kInScene, LineKind::kTelnetHandle},
                      HangUpCase{HangUpPoint::kInNumberAnswer, LineKind::kFossilPty},
                      HangUpCase{HangUpPoint::kInNumberAnswer, LineKind::kDoor32Socket},
                      HangUpCase{HangUpPoint::kAtProfitStatement, LineKind::kSerialPty}),
    HangUpCaseName);

// --- The BBS signals the door ------------------------------------------------------------------

struct SignalCase {
  int signal;
  LineKind kind;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << strsignal(c.signal) << " on " << LineKindName(c.kind);
}

class BbsSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(BbsSignalTest, AtThePromptIsALostCarrier) {
  const SignalCase& c = GetParam();
  Visit visit(c.kind);
  ASSERT_TRUE(visit.Start());
  ASSERT_TRUE(visit.caller->Enter());
  const size_t signalledAt = visit.line.End().Received().size();
  visit.door->Signal(c.signal);

  ASSERT_TRUE(visit.Ends(kPromptExitMs));
  EXPECT_EQ(visit.door->ExitCode(), 0) << visit.door->Describe() << "\n" << visit.dir.ErrorLog();
  EXPECT_EQ(visit.line.End().ReceivedSince(signalledAt).find("Thank you for using"),
            std::string::npos);
  if (visit.line.Pty()) {
    EXPECT_TRUE(visit.line.TerminalRestored());
  }
  EXPECT_TRUE(visit.DropFileBack());
  ExpectEntryCountedOnly(visit);
}

INSTANTIATE_TEST_SUITE_P(Signals, BbsSignalTest,
                         ::testing::Values(SignalCase{SIGHUP, LineKind::kFossilPty},
                                           SignalCase{SIGTERM, LineKind::kFossilPty},
                                           SignalCase{SIGTERM, LineKind::kTelnetHandle},
                                           SignalCase{SIGHUP, LineKind::kSerialPty}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return std::string(info.param.signal == SIGHUP ? "Sighup" : "Sigterm") +
                                  "On" + LineKindName(info.param.kind);
                         });

// --- The disk refuses a write ------------------------------------------------------------------

// Room for the top-ten file (ten short lines) and every smaller file, but not for the picture
// bulletin, whose fixed head alone is longer, nor for the record of the run's end that holds it
// and is written first.
constexpr long kFileSizeLimit = 700;

TEST(WriteFailureTest, RecordingPastTheFileSizeLimitEndsInTheErrorTrap) {
  Visit visit(LineKind::kTelnetHandle);
  ASSERT_TRUE(visit.Start(kFileSizeLimit));
  ASSERT_TRUE(visit.caller->Enter());
  ASSERT_TRUE(visit.caller->Quit());

  // The trap gives the sysop two seconds to read its banner before it ends the door.
  ASSERT_TRUE(visit.Ends(kPatienceMs));
  EXPECT_EQ(visit.door->ExitCode(), 0) << visit.door->Describe() << "\n" << visit.dir.ErrorLog();
  static const std::regex kTrapLine(
      R"(Kestrix: ERROR #  61  in Line[ -]\d+  ON \d\d-\d\d-\d{4} AT \d\d:\d\d:\d\d\r\n)");
  EXPECT_TRUE(std::regex_match(visit.dir.Get("KESTRX.ERR"), kTrapLine))
      << Printable(visit.dir.Get("KESTRX.ERR"));
  // The caller is told, in plain words, why the door ends; the sysop's line names the file.
  EXPECT_NE(visit.line.End().Received().find("Sorry, the door hit a problem. The sysop has been "
                                             "told. Returning you to the BBS..."),
            std::string::npos)
      << Printable(visit.line.End().Received());
  EXPECT_NE(visit.dir.Get("fizzora-errors.log").find("fizzora.pnd"), std::string::npos)
      << visit.dir.Get("fizzora-errors.log");
  EXPECT_FALSE(visit.dir.Has("fizzora.pnd")) << "a record over the limit was left in place";
  EXPECT_TRUE(NothingRecorded(visit.dir));
  // The trap hands nothing back to the BBS.
  EXPECT_EQ(visit.dir.Get("door.sys"), visit.dropFile);
  EXPECT_FALSE(visit.dir.Has("fzzbull.rip")) << "a bulletin over the limit was left in place";
  for (const auto& entry : std::filesystem::directory_iterator(visit.dir.Path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
        << "the failed write left " << entry.path().filename();
  }
  EXPECT_TRUE(DataFilesAreWhole(visit.dir));
}

// --- Two nodes at once -------------------------------------------------------------------------

TEST(TwoNodesTest, BothResultsAreRecorded) {
  struct Node {
    explicit Node(int n) : number(n), line(LineKind::kTelnetHandle) {}
    int number;
    CallerLine line;
    std::string dropFile;
    std::unique_ptr<ChildProcess> door;
    std::unique_ptr<GameCaller> caller;
  };
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp("node%PCBNODE%/door.sys", 3, 3));
  Node alice(1);
  Node bob(2);
  for (Node* node : {&alice, &bob}) {
    ASSERT_TRUE(node->line.Ok());
    const std::string name = node == &alice ? "Alice" : "Bob";
    const std::string drop = "node" + std::to_string(node->number) + "/door.sys";
    node->dropFile = DoorSysText(name, node->number, "COM1:");
    dir.Put(drop, node->dropFile);
    Launch launch = node->line.DoorLaunch(dir.Path(), dir.ErrorLogPath());
    launch.setEnv.emplace_back("PCBNODE", std::to_string(node->number));
    node->door = std::make_unique<ChildProcess>(launch);
    ASSERT_GT(node->door->Pid(), 0);
    node->line.DoorStarted();
    node->caller = std::make_unique<GameCaller>(node->line.End(), true);
  }
  // Step by step side by side, so that both doors are in the middle of a visit together, and
  // both quit at the same moment: their results are recorded side by side too.
  ASSERT_TRUE(alice.caller->Enter());
  ASSERT_TRUE(bob.caller->Enter());
  ASSERT_TRUE(alice.caller->PlayDay());
  ASSERT_TRUE(bob.caller->PlayDay());
  ASSERT_TRUE(alice.caller->Quit());
  ASSERT_TRUE(bob.caller->Quit());
  ASSERT_TRUE(alice.caller->LeaveAfterBulletin());
  ASSERT_TRUE(bob.caller->LeaveAfterBulletin());

  for (Node* node : {&alice, &bob}) {
    ASSERT_TRUE(node->door->WaitForExit(kPatienceMs)) << "node " << node->number;
    EXPECT_EQ(node->door->ExitCode(), 0) << node->door->Describe() << "\n" << dir.ErrorLog();
    EXPECT_TRUE(DoorSysWrittenBack(dir, "node" + std::to_string(node->number) + "/door.sys",
                                   node->dropFile));
  }

  std::vector<PlayerRow> players;
  ASSERT_TRUE(ReadPlayers(dir, players));
  ASSERT_EQ(players.size(), 2u);
  std::vector<TopTenRow> topTen;
  ASSERT_TRUE(ReadTopTen(dir, topTen));
  for (const auto& [name, caller] : {std::pair{std::string("ALICE"), alice.caller.get()},
                                     {std::string("BOB"), bob.caller.get()}}) {
    SCOPED_TRACE(name);
    const int64_t money = caller->MoneyShown();
    int records = 0;
    for (const PlayerRow& row : players) {
      if (row.name != name) continue;
      ++records;
      EXPECT_EQ(row.plays, 1);
      EXPECT_EQ(row.money, money);
    }
    EXPECT_EQ(records, 1);
    int places = 0;
    for (size_t place = 0; place < 2; ++place) {
      if (topTen[place].name == name + std::string(25 - name.size(), ' ')) {
        ++places;
        EXPECT_EQ(topTen[place].score, money);
      }
    }
    EXPECT_EQ(places, 1) << dir.Get("fizzo.bul");
  }
  std::vector<std::string> entries;
  ASSERT_TRUE(ReadLog(dir, entries));
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_TRUE(DataFilesAreWhole(dir));
  EXPECT_FALSE(dir.Has("KESTRX.ERR")) << dir.Get("KESTRX.ERR");
}

}  // namespace
}  // namespace fizzora::e2e
