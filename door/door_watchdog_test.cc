// The three things that end a visit without the game asking (inactivity, the time limit, the
// caller hanging up) and the idle refresh of the line, run on the fake clock.
#include <gtest/gtest.h>

#include "door/door.h"
#include "door/door_test_support.h"

namespace fizzora {
namespace {

using door_testing::CallerScreen;
using door_testing::DoorRig;
using door_testing::ReadFile;
using door_testing::SawAt;
using door_testing::ScratchDirectory;
using door_testing::Seconds;
using door_testing::StartRemoteDoor;

// Line `number` (from 1) of the DOOR.SYS in the working directory.
std::string DropFileLine(int number) {
  const std::string text = ReadFile("DOOR.SYS");
  size_t at = 0;
  for (int i = 1; i < number && at != std::string::npos; ++i) at = text.find("\r\n", at) + 2;
  if (at == std::string::npos || at > text.size()) return "<none>";
  return text.substr(at, text.find("\r\n", at) - at);
}

// Waits for a line with no time-out of its own, as PressEnter does. -1: the input ended;
// otherwise the exit code of the door's end.
int WaitForLine(DoorRig& rig) {
  return rig.Run([](Door& door) { door.GetInput(80, 0, 0, 0, 0, "", 11, 0, 0, 0, 0); });
}

TEST(WatchdogTest, InactivityEndsTheDoorOnlyBeyondTheLimit) {
  struct Case {
    int idleLimit;
    int64_t enterAtS;  // when the caller presses ENTER; 0: never
    int exitCode;      // -1: the input ended normally
    int64_t endS;      // when it was over (the timeout message stays up 3 seconds)
    const char* message;
  };
  const Case cases[] = {
      {240, 240, -1, 240, nullptr},
      {240, 0, 0, 241 + 3, "Keyboard timeout after 4.0 minutes . . ."},
      {30, 0, 0, 301 + 3, "Keyboard timeout after 5.0 minutes . . ."},
      {90, 0, 0, 91 + 3, "Keyboard timeout after 1.50 minutes . . ."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idleLimit);
    ScratchDirectory dir;
    DoorRig rig("fzzrip.cfg");
    rig.door().Identity().IdleLimit = c.idleLimit;
    StartRemoteDoor(rig);
    // A picture's worth of text fills the screen the message must be read on.
    for (int row = 1; row <= 23; ++row) {
      rig.door().DisplayText(std::string(79, '='), 14, 0, 0, 0, row, 1, 0, 0, 0, 0);
    }
    if (c.enterAtS != 0) rig.line.Arrive(Seconds(c.enterAtS), "\r");
    EXPECT_EQ(WaitForLine(rig), c.exitCode);
    EXPECT_EQ(rig.NowMs(), Seconds(c.endS));
    if (c.message != nullptr) {
      // On a screen cleared for it, centred in light red with the caller's bell, then the
      // farewell and the write-back.
      const std::string& sent = rig.line.Sent();
      size_t at = sent.find(c.message);
      ASSERT_NE(at, std::string::npos) << sent;
      EXPECT_EQ(CallerScreen(sent).find('='), std::string::npos) << CallerScreen(sent);
      EXPECT_EQ(sent.find('\a', at), at + std::string(c.message).size() + 4);  // after ESC[0m
      EXPECT_NE(CallerScreen(sent).find("Thank you for using Fizzora! RIP"), std::string::npos);
      EXPECT_NE(ReadFile("DOOR.SYS"), "<missing>");
      EXPECT_EQ(rig.line.Closes(), 1);
    }
  }
}

TEST(WatchdogTest, AnIdleLimitBelowAMinuteBecomesFiveMinutes) {
  ScratchDirectory dir;
  DoorRig rig("fzzrip.cfg");
  rig.door().Identity().IdleLimit = 59;
  StartRemoteDoor(rig);
  rig.line.Arrive(Seconds(1), "\r");
  EXPECT_EQ(WaitForLine(rig), -1);
  EXPECT_EQ(rig.door().Identity().IdleLimit, 300);
}

TEST(WatchdogTest, TheTimeLimit) {
  struct Case {
    int timeLeft;
    int64_t enterAtS;  // the caller's ENTER
    int64_t endS;      // when the time limit ended the door; 0: it did not
  };
  const Case cases[] = {
      {2, 1, 0},  // 2 minutes left lets the caller go on
      {1, 1, 1},  // 1 or 0 end the door at the first pass
      {0, 1, 1},
      {4, 200, 181},  // at 12:03:00 the status redraw finds 1 minute left; the next pass ends it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeLeft);
    ScratchDirectory dir;
    DoorRig rig("fzzrip.cfg");
    StartRemoteDoor(rig, c.timeLeft);
    // Typing keeps the inactivity watchdog away.
    for (int s = 20; s < c.enterAtS; s += 20) rig.line.Arrive(Seconds(s), "k");
    rig.line.Arrive(Seconds(c.enterAtS), "\r");
    rig.door().DisplayText(std::string(79, '='), 14, 0, 0, 0, 12, 1, 0, 0, 0, 0);
    const int code = WaitForLine(rig);
    const std::string screen = CallerScreen(rig.line.Sent());
    const bool expired = screen.find("Sorry, but your time has expired!") != std::string::npos;
    EXPECT_EQ(expired, c.endS != 0);
    // The farewell goes on a cleared screen, not over what was there.
    EXPECT_EQ(screen.find('=') == std::string::npos, expired) << screen;
    if (c.endS == 0) {
      EXPECT_EQ(code, -1);
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_LE(rig.NowMs(), Seconds(c.endS));
      EXPECT_GE(rig.NowMs(), Seconds(c.endS - 1));
    }
  }
}

TEST(WatchdogTest, MinutesLeftAcrossMidnight) {
  ScratchDirectory dir;
  DoorRig rig("fzzrip.cfg", {1995, 6, 15, 23, 50, 0});
  StartRemoteDoor(rig, 30);
  for (int s = 60; s <= 600; s += 60) rig.line.Arrive(Seconds(s), "k");
  rig.line.Arrive(Seconds(601), "\r");
  EXPECT_EQ(WaitForLine(rig), -1);
  EXPECT_EQ(rig.door().Caller().TimeLeft, 20);
}

TEST(WatchdogTest, AnIdleCallerIsTimedOutAcrossMidnight) {
  ScratchDirectory dir;
  DoorRig rig("fzzrip.cfg", {1995, 6, 15, 23, 58, 0});
  StartRemoteDoor(rig);
  EXPECT_EQ(WaitForLine(rig), 0);
  EXPECT_EQ(rig.NowMs(), Seconds(241 + 3));
}

// NTP, the sysop or summer time stepping the wall clock while the caller sits at a prompt: the
// idle time, the minutes charged and the drop file written back see only the time that passed.
TEST(WatchdogTest, WallClockStepsAtAPromptChangeNothing) {
  struct Case {
    int64_t stepS;
    LocalTime start;
  };
  const Case cases[] = {
      {-30, {1995, 6, 15, 12, 0, 0}},    {-3600, {1995, 6, 15, 12, 0, 0}},
      {3600, {1995, 6, 15, 12, 0, 0}},   {-30, {1995, 6, 15, 23, 58, 0}},
      {-3600, {1995, 6, 15, 23, 58, 0}}, {3600, {1995, 6, 15, 23, 58, 0}},
  };
  for (const Case& c : cases) {
    for (bool types : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.stepS << " s at " << TimeHhMm(c.start)
                                        << (types ? ", caller answers" : ", caller idle"));
      ScratchDirectory dir;
      DoorRig rig("fzzrip.cfg", c.start);
      StartRemoteDoor(rig, 60);
      rig.waiter.StepWallAt(Seconds(10), c.stepS);
      if (types) rig.line.Arrive(Seconds(200), "\r");
      const int code = WaitForLine(rig);
      if (types) {
        ASSERT_EQ(code, -1);
        EXPECT_EQ(rig.NowMs(), Seconds(200));
        // 3 minutes 20 seconds in the door: 3 minutes charged.
        EXPECT_EQ(rig.door().Caller().TimeLeft, 57);
        EXPECT_EQ(rig.Run([](Door& door) { door.ExitDoor("Y"); }), 0);
        EXPECT_EQ(DropFileLine(19), "57");
      } else {
        // Only the inactivity watchdog ends it, on time.
        EXPECT_EQ(code, 0);
        EXPECT_EQ(rig.NowMs(), Seconds(241 + 3));
        EXPECT_NE(CallerScreen(rig.line.Sent()).find("Keyboard timeout after 4.0 minutes"),
                  std::string::npos);
        EXPECT_EQ(DropFileLine(19), "56");
      }
    }
  }
}

// A send the caller holds up may stall for the idle limit, and may not go on past the moment the
// time watchdog would end the visit: the start of the minute at which fewer than 2 are left.
TEST(WatchdogTest, TheLineIsToldTheLimitsOfAStalledSend) {
  struct Case {
    const char* what;
    LocalTime start;
    int timeLeft;
    int64_t deadlineMs;  // on the fake clock, which starts at 0 with the door
  };
  const Case cases[] = {
      {"on the minute", {1995, 6, 15, 12, 0, 0}, 60, 59 * 60000},
      {"half a minute in", {1995, 6, 15, 12, 0, 30}, 3, 90000},
      {"before midnight", {1995, 6, 15, 23, 59, 30}, 3, 90000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    DoorRig rig("fzzrip.cfg", c.start);
    StartRemoteDoor(rig, c.timeLeft);
    EXPECT_EQ(rig.line.sendStallMs, 240000);
    EXPECT_EQ(rig.line.sendDeadlineMs, c.deadlineMs);
    // Still the same moment a minute on (past midnight, for the last case).
    rig.line.Arrive(Seconds(60), "\r");
    ASSERT_EQ(WaitForLine(rig), -1);
    EXPECT_EQ(rig.line.sendDeadlineMs, c.deadlineMs);
    // The sysop's five minutes more move it on.
    rig.door().Caller().TimeAdjust = -5;
    rig.door().StatusLine();
    EXPECT_EQ(rig.line.sendDeadlineMs, c.deadlineMs + 5 * 60000);
  }
}

// The refresh shows as its two-second pause with nothing watched. It repeats while the idle
// time stays in a window, and never comes after 115 idle seconds.
TEST(WatchdogTest, TheLineIsRefreshedOnlyInTheIdleWindows) {
  for (bool local : {false, true}) {
    SCOPED_TRACE(local);
    ScratchDirectory dir;
    DoorRig rig(local ? "fzzrip.cfg LOCAL" : "fzzrip.cfg");
    StartRemoteDoor(rig);
    EXPECT_EQ(WaitForLine(rig), 0);  // ended by the inactivity watchdog at 241 idle seconds
    const std::vector<int64_t> refreshes = rig.waiter.PausesOf(2000);
    int early = 0;
    int late = 0;
    for (int64_t at : refreshes) {
      const int64_t idle = at / 1000;
      EXPECT_TRUE((idle >= 50 && idle <= 55) || (idle >= 110 && idle <= 115)) << at;
      (idle <= 55 ? early : late)++;
    }
    EXPECT_EQ(early > 1 && late > 1, !local);
    EXPECT_EQ(refreshes.empty(), local);
    // The refresh keeps the caller's line open: only the exit closes it.
    EXPECT_EQ(rig.line.Closes(), local ? 0 : 1);
  }
}

TEST(WatchdogTest, ALocalRunNeverLosesItsCarrier) {
  ScratchDirectory dir;
  DoorRig rig("LOCAL X");
  ASSERT_EQ(rig.Run([](Door& door) { door.StartDoor(); }), -1);
  rig.line.DropCarrierAt(Seconds(1));
  rig.keyboard.Press(Seconds(5), "\r");
  EXPECT_EQ(WaitForLine(rig), -1);
  EXPECT_FALSE(SawAt(rig.frames, 10, 20, "Carrier lost ..."));
}

TEST(WatchdogTest, ACallerWhoHangsUpIsHandedBackQuietly) {
  struct Case {
    const char* name;
    int64_t dropAtS;
  };
  // While typing, and during the idle refresh.
  const Case cases[] = {{"typing", 5}, {"idle", 51}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    DoorRig rig("fzzrip.cfg");
    StartRemoteDoor(rig);
    rig.line.Arrive(Seconds(1), "abc");
    rig.line.DropCarrierAt(Seconds(c.dropAtS));
    EXPECT_EQ(WaitForLine(rig), 0);
    EXPECT_LE(rig.NowMs(), Seconds(c.dropAtS + 2));
    EXPECT_TRUE(SawAt(rig.frames, 10, 20, "Carrier lost ... Loading The Fizz BBS"));
    // No farewell to the caller, but the drop file goes back and the line is handed back.
    EXPECT_EQ(rig.line.Sent().find("Thank you"), std::string::npos);
    EXPECT_NE(ReadFile("DOOR.SYS").find("JOHN SMITH"), std::string::npos);
    EXPECT_EQ(rig.line.Closes(), 1);
  }
}

// The sysop sets the idle limit in the door's environment; a value that makes no sense keeps the
// game's own and says so in the sysop's log.
TEST(WatchdogTest, TheIdleLimitFromTheEnvironment) {
  struct Case {
    const char* setting;
    int limit;
    bool told;
  };
  const Case cases[] = {
      {"", 240, false},    {"600", 600, false}, {"60", 60, false},    {"3600", 3600, false},
      {"59", 240, true},   {"3601", 240, true}, {"0", 240, true},     {"-300", 240, true},
      {"10m", 240, true},  {" 600", 240, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    ScratchDirectory dir;
    DoorRig rig;
    if (*c.setting != '\0') rig.env[kIdleSetting] = c.setting;
    EXPECT_EQ(static_cast<const DoorApi&>(rig.door()).IdleLimitSeconds(), c.limit);
    EXPECT_EQ(rig.told.size(), c.told ? 1u : 0u);
  }
}

}  // namespace
}  // namespace fizzora
