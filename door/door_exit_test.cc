// The two ways out, as the caller, the sysop and the files see them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "door/door.h"
#include "door/door_test_support.h"
#include "door/door_texts.h"

namespace fizzora {
namespace {

using door_testing::CallerScreen;
using door_testing::ConsoleRow;
using door_testing::DoorRig;
using door_testing::ReadFile;
using door_testing::SawAt;
using door_testing::ScratchDirectory;
using door_testing::Seconds;
using door_testing::StartRemoteDoor;

TEST(ExitDoorTest, OnlyYesInEitherCaseSaysFarewell) {
  struct Case {
    const char* mode;
    bool farewell;
  };
  const Case cases[] = {{"Y", true},  {"y", true}, {"N", false},
                        {"x", false}, {"", false}, {"YES", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ScratchDirectory dir;
    DoorRig rig("fzzrip.cfg");
    StartRemoteDoor(rig);
    // Emptied in place: the file the door read, so the write-back fills it again.
    std::ofstream("DOOR.SYS", std::ios::trunc).close();
    EXPECT_EQ(rig.Run([&](Door& door) { door.ExitDoor(c.mode); }), 0);
    const std::string screen = CallerScreen(rig.line.Sent());
    EXPECT_EQ(screen.find("Thank you for using Fizzora! RIP") != std::string::npos, c.farewell);
    EXPECT_EQ(screen.find("Please wait while The Fizz BBS reloads.") != std::string::npos,
              c.farewell);
    // Either way the drop file goes back and the line is handed back once.
    EXPECT_NE(ReadFile("DOOR.SYS").find("JOHN SMITH"), std::string::npos);
    EXPECT_EQ(rig.line.Closes(), 1);
    EXPECT_EQ(ReadFile("KESTRX.ERR"), "<missing>");
  }
}

// Without ANSI the farewell lines are padded by hand: half of what they leave of 80 columns.
TEST(ExitDoorTest, FarewellPaddingForPlainTextCallers) {
  struct Case {
    const char* title;
    size_t titleBlanks;
  };
  const Case cases[] = {{"Fizzora! RIP", 24}, {"Fizzora! RIPs", 24}, {"Fizz", 28}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ScratchDirectory dir;
    DoorRig rig("fzzrip.cfg");
    rig.door().Identity().DoorTitle = c.title;
    StartRemoteDoor(rig);
    rig.door().Caller().AnsiOn = 0;
    EXPECT_EQ(rig.Run([](Door& door) { door.ExitDoor("Y"); }), 0);
    // "Please wait while The Fizz BBS RELOADS." is 39 characters: 20.5 blanks, so 20.
    EXPECT_EQ(rig.line.Sent(), "\r\n" + std::string(c.titleBlanks, ' ') + "Thank you for using " +
                                   c.title + "\r\n\r\n" + std::string(20, ' ') +
                                   "Please wait while The Fizz BBS reloads. \r\n");
  }
}

// A scene's buttons would stay live in the caller's RIP terminal at the BBS's next menu: they are
// deleted on every way out that follows a scene, before anything else is said, and only then.
TEST(ExitDoorTest, TheScenesButtonsAreDeletedBeforeTheCallerGoesBack) {
  constexpr const char* kDelete = "\r\n!|1K|#|#|#\r\n";
  struct Case {
    const char* name;
    bool scene;
    bool trap;  // leaves through the error trap instead of ExitDoor
    bool deleted;
  };
  const Case cases[] = {
      {"farewell after a scene", true, false, true},
      {"trap after a scene", true, true, true},
      {"no scene sent", false, false, false},
      {"trap, no scene", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    DoorRig rig("fzzrip.cfg");
    StartRemoteDoor(rig);
    door_testing::WriteFile("fzz17.rip", "!|1K|*|1U2S2M5F6Z0C00<>Click!<>C^M|#|#|#\r\n");
    if (c.scene) {
      ASSERT_EQ(rig.Run([](Door& door) { door.SendFile("fzz17.rip"); }), -1);
    }
    rig.line.ClearSent();
    EXPECT_EQ(rig.Run([&](Door& door) {
      if (c.trap) door.ErrorTrap(57, 203);
      door.ExitDoor("Y");
    }),
              0);
    const std::string& sent = rig.line.Sent();
    EXPECT_EQ(sent.rfind(kDelete, 0) == 0, c.deleted) << sent;
    // Once, whatever follows.
    EXPECT_EQ(sent.find("|1K", sizeof kDelete), std::string::npos) << sent;
  }
}

TEST(ExitDoorTest, ALocalRunReturnsToDosWithoutWritingBack) {
  ScratchDirectory dir;
  DoorRig rig("fzzrip.cfg LOCAL");
  ASSERT_EQ(rig.Run([](Door& door) { door.StartDoor(); }), -1);
  EXPECT_EQ(rig.Run([](Door& door) { door.ExitDoor("Y"); }), 0);
  const std::string screen = door_testing::ConsoleText(rig.door().Console());
  EXPECT_NE(screen.find("\nReturning you to DOS\n"), std::string::npos);
  EXPECT_EQ(screen.find("Thank you"), std::string::npos);
  EXPECT_EQ(rig.line.Sent(), "");
  EXPECT_FALSE(SawAt(rig.frames, 20, 20, "Error writing System File!!"));
}

TEST(ExitDoorTest, APendingErrorIsLogged) {
  ScratchDirectory dir;
  DoorRig rig("fzzrip.cfg");
  StartRemoteDoor(rig);
  rig.door().SetPendingError(62, 7);
  EXPECT_EQ(rig.Run([](Door& door) { door.ExitDoor("N"); }), 0);
  EXPECT_EQ(ReadFile("KESTRX.ERR"),
            "Kestrix: ERROR #  62  AT LINE  7  ON 06-15-1995 AT 12:00:00\r\n");
}

TEST(ExitDoorTest, AFailedWriteBackGoesToTheErrorTrap) {
  ScratchDirectory dir;
  DoorRig rig("fzzrip.cfg");
  StartRemoteDoor(rig);
  // The drop file has become a directory: it cannot be replaced.
  std::filesystem::remove("DOOR.SYS");
  std::filesystem::create_directory("DOOR.SYS");
  EXPECT_EQ(rig.Run([](Door& door) { door.ExitDoor("N"); }), 0);
  const std::string log = ReadFile("KESTRX.ERR");
  EXPECT_EQ(log.rfind("Kestrix: ERROR # ", 0), 0u) << log;
  EXPECT_NE(log.find(" in Line 203  ON "), std::string::npos) << log;
  EXPECT_EQ(rig.line.Closes(), 1);
}

TEST(ExitDoorTest, HangingUpWhileLeavingDoesNotStartAnotherExit) {
  ScratchDirectory dir;
  DoorRig rig("fzzrip.cfg");
  StartRemoteDoor(rig);
  rig.line.DropCarrierAfterSends(1);
  EXPECT_EQ(rig.Run([](Door& door) { door.ExitDoor("Y"); }), 0);
  EXPECT_FALSE(SawAt(rig.frames, 10, 20, "Carrier lost ..."));
  EXPECT_EQ(rig.line.Closes(), 1);
}

TEST(ErrorTrapTest, ShowsLogsAndEnds) {
  struct Case {
    int number;
    int location;
    const char* text;
    bool startUpFailure;  // locations 10, 20, ... 70 switch to talking to the sysop only
  };
  const Case cases[] = {
      {53, 30, "File not found", true},     {99, 5, "Undefined error", false},
      {62, 70, "Input Past End", true},     {5, 75, "Illegal Function Call", false},
      {57, 203, "Device I/O Error", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    ScratchDirectory dir;
    DoorRig rig("fzzrip.cfg");
    StartRemoteDoor(rig);
    rig.door().SetLocalDisplay(false);
    door_testing::WriteFile("KESTRX.ERR", "an earlier line\r\n");
    std::filesystem::remove("DOOR.SYS");
    EXPECT_EQ(rig.Run([&](Door& door) { door.ErrorTrap(c.number, c.location); }), 0);

    const CallerInfo& caller = rig.door().Caller();
    EXPECT_EQ(caller.LocalMode, c.startUpFailure ? 1 : 0);
    EXPECT_EQ(caller.LocalDisplay, c.startUpFailure ? -1 : 0);
    const LocalConsole& console = rig.door().Console();
    const std::string row20 = ConsoleRow(console, 20);
    EXPECT_EQ(row20, std::string(19, ' ') + c.text + "  Aborting.......");
    EXPECT_EQ(console.Cell(20, 20) >> 8, MakeAttribute(28, 0));
    EXPECT_EQ(console.Cell(20, 20 + static_cast<int>(std::string(c.text).size())) >> 8,
              MakeAttribute(15, 0));
    // Appended after what was there, stamped two seconds later (the pause to read it).
    EXPECT_EQ(ReadFile("KESTRX.ERR"),
              "an earlier line\r\nKestrix: ERROR #  " + std::to_string(c.number) + "  in Line " +
                  std::to_string(c.location) + "  ON 06-15-1995 AT 12:00:02\r\n");
    // A caller on a line that still works hears why the door ends, in one plain line; after a
    // start-up failure the line is not trusted and gets nothing.
    if (c.startUpFailure) {
      EXPECT_EQ(rig.line.Sent(), "");
    } else {
      EXPECT_NE(rig.line.Sent().find(kCallerTrapLine), std::string::npos) << rig.line.Sent();
      EXPECT_EQ(rig.line.Sent().find("error"), std::string::npos) << rig.line.Sent();
    }
    EXPECT_EQ(rig.line.Closes(), 1);
    EXPECT_EQ(ReadFile("DOOR.SYS"), "<missing>");
  }
}

TEST(ErrorTrapTest, AKeyCutsThePauseShort) {
  ScratchDirectory dir;
  DoorRig rig("fzzrip.cfg LOCAL");
  ASSERT_EQ(rig.Run([](Door& door) { door.StartDoor(); }), -1);
  rig.keyboard.Press(Seconds(0.5), " ");
  EXPECT_EQ(rig.Run([](Door& door) { door.ErrorTrap(53, 1); }), 0);
  EXPECT_EQ(rig.NowMs(), Seconds(0.5));
}

TEST(ErrorTrapTest, ALogThatCannotBeWrittenEndsWithAFailureStatus) {
  ScratchDirectory dir;
  DoorRig rig("fzzrip.cfg");
  StartRemoteDoor(rig);
  std::filesystem::create_directory("KESTRX.ERR");
  EXPECT_EQ(rig.Run([](Door& door) { door.ErrorTrap(53, 1); }), 1);
  EXPECT_EQ(rig.line.Closes(), 1);
  // The sysop still learns of the failure, and why its log line is missing.
  // Nothing claims the line is in KESTRX.ERR.
  EXPECT_EQ(rig.told, (std::vector<std::string>{
                          "File not found (error 53 at location 1); fix: name a configuration "
                          "file of the door directory on the BBS's command line for the door "
                          "(`fizzora CHECK` checks them)",
                          "KESTRX.ERR: Is a directory (the error log cannot be written; the "
                          "failure above is not in it)"}));
}

// main's one handler: what is thrown ends in the trap with its number and location, and the
// sysop's readable line carries the failure's own words.
TEST(ErrorTrapTest, RunDoorTrapsWhatTheBodyThrows) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    const char* logged;
    const char* told;
  };
  const Case cases[] = {
      {"run-time error", [] { throw RunError(61, 9, "players.dat: No space left on device"); },
       "ERROR #  61  in Line 9 ",
       "players.dat: No space left on device (error 61 at location 9); fix: free space on the "
       "disk that holds the door directory"},
      // Bytes from a file cannot start a line or an escape sequence in the sysop's log.
      {"control bytes in the detail",
       [] { throw RunError(53, 30, "A\x1b[2J\r\nB\x9b\xc3\xa9: drop file not found"); },
       "ERROR #  53  in Line 30 ",
       "A?[2J??B???: drop file not found (error 53 at location 30, working directory <cwd>); "
       "fix: check the drop-file path the door was given (line 1 of the configuration file, or "
       "-D on its command line) with `fizzora CHECK`"},
      {"out of memory", [] { throw std::bad_alloc(); }, "ERROR #  7  in Line 0 ",
       "Out of Memory (error 7 at location 0)"},
      {"anything else", [] { throw std::out_of_range("x"); }, "ERROR #  5  in Line 0 ",
       "Illegal Function Call (error 5 at location 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    DoorRig rig("fzzrip.cfg LOCAL");
    ASSERT_EQ(rig.Run([](Door& door) { door.StartDoor(); }), -1);
    EXPECT_EQ(rig.Run([&](Door&) { c.fail(); }), 0);
    EXPECT_NE(ReadFile("KESTRX.ERR").find(c.logged), std::string::npos) << ReadFile("KESTRX.ERR");
    std::string told = c.told;
    if (size_t at = told.find("<cwd>"); at != std::string::npos) {
      told.replace(at, 5, std::filesystem::current_path().string());
    }
    EXPECT_EQ(rig.told, std::vector<std::string>{told});
  }
}

// The game's files: the trap's readable line names the file the failure was about and says
// what to do about it, whichever way the failure reached the trap.
TEST(ErrorTrapTest, TheReadableLineNamesTheGamesFile) {
  struct Case {
    RunError error;
    const char* told;
  };
  const Case cases[] = {
      {RunError(70, 171, "fizzora.lck: Permission denied"),
       "fizzora.lck: Permission denied (error 70 at location 171); fix: let the user the door "
       "runs as read and write fizzora.lck (`fizzora CHECK`, run as that user, shows what else "
       "it cannot reach)"},
      {RunError(62, 121, "maint.dat: Input Past End (line 2)"),
       "maint.dat: Input Past End (line 2) (error 62 at location 121); fix: run `fizzora "
       "UTILITY` in the door directory and choose 1 (reset from scratch)"},
      {RunError(53, 111, "fzzhigh.dat: No such file or directory"),
       "fzzhigh.dat: No such file or directory (error 53 at location 111, working directory "
       "<cwd>); fix: run `fizzora UTILITY` in the door directory and choose 4 (reset the high "
       "score)"},
      {RunError(53, 111, "/bbs/fizzora/fzzhigh.dat: No such file or directory"),
       "/bbs/fizzora/fzzhigh.dat: No such file or directory (error 53 at location 111); fix: "
       "run `fizzora UTILITY` in the door directory and choose 4 (reset the high score)"},
      {RunError(70, 171, "fizzora.lck: held by another node"),
       "fizzora.lck: held by another node (error 70 at location 171); fix: another door held "
       "the lock over the shared files for seconds: look for a door that hangs (`fizzora "
       "MONITOR` lists the running nodes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.what());
    ScratchDirectory dir;
    DoorRig rig("fzzrip.cfg LOCAL");
    ASSERT_EQ(rig.Run([](Door& door) { door.StartDoor(); }), -1);
    // As the game hands a failure over: its detail first, then the trap by number.
    EXPECT_EQ(rig.Run([&](Door& door) {
      door.NoteFailureDetail(c.error.what());
      door.ErrorTrap(c.error.Number(), c.error.Location());
    }),
              0);
    std::string told = c.told;
    if (size_t at = told.find("<cwd>"); at != std::string::npos) {
      told.replace(at, 5, std::filesystem::current_path().string());
    }
    EXPECT_EQ(rig.told, std::vector<std::string>{told});
  }
}

}  // namespace
}  // namespace fizzora
