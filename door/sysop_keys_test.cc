// The sysop's keys, shell and chat, served by a real input loop against a scripted caller and
// keyboard on the fake clock.
#include "door/sysop_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "door/door.h"
#include "door/door_test_support.h"

namespace fizzora {
namespace {

using door_testing::CallerScreen;
using door_testing::ConsoleRow;
using door_testing::ConsoleText;
using door_testing::DoorRig;
using door_testing::ReadFile;
using door_testing::ScratchDirectory;
using door_testing::Seconds;
using door_testing::StartRemoteDoor;

std::string Key(int scanCode) { return ExtendedKey(scanCode); }

class FakeStation : public SysopStation {
 public:
  bool ShellAvailable() override { return available; }
  void RunShell() override {
    ++shells;
    if (shell) shell();
  }

  bool available = true;
  int shells = 0;
  std::function<void()> shell;
};

// Row `row` of the caller's screen after everything sent so far.
std::string CallerRow(DoorRig& r, int row) {
  LocalConsole screen;
  screen.Write(r.line.Sent());
  return ConsoleRow(screen, row);
}

char CellChar(const LocalConsole& console, int row, int col) {
  return static_cast<char>(console.Cell(row, col) & 0xFF);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A door serving a remote caller with 60 minutes left, started at 12:00:00 (or `start`), with
// the sysop keys in its input loop. The clock stands one second after the start, so the first
// pass does not fall on a 30-second refresh of the bars.
class SysopKeysTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(rig); }

  void Start(DoorRig& r) {
    StartRemoteDoor(r);
    r.door().SetSysopControls(&keys);
    r.door().Caller().LocalDisplay = -1;
    r.clock.AdvanceMs(Seconds(1));
  }

  // An echoed line of up to 80 characters with no time-out, as the game's prompts read; false
  // when the door ended instead.
  bool Input(DoorRig& r) {
    return r.Run([](Door& door) { door.GetInput(80, 0, 15, 0, 0, "", 11, 0, 0, 0, 1); }) == -1;
  }
  bool Input() { return Input(rig); }
  int64_t At(double seconds) { return Seconds(1 + seconds); }
  std::string Row(int row) { return ConsoleRow(rig.door().Console(), row); }

  ScratchDirectory dir;
  FakeStation station;
  SysopKeys keys{&station};
  DoorRig rig{"fzzrip.cfg"};
};

TEST_F(SysopKeysTest, TimeAndLevelKeysRedrawTheStatusBars) {
  struct Case {
    std::vector<int> scanCodes;
    int timeAdjust;
    int timeLeft;
    int levelChange;
  };
  const Case cases[] = {
      {{kScanUp, kScanUp, kScanUp}, -15, 75, 0},  // fifteen minutes more for the caller
      {{kScanDown, kScanDown}, 10, 50, 0},
      {{kScanUp, kScanDown}, 0, 60, 0},
      {{kScanRight, kScanRight, kScanLeft}, 0, 60, 1},
      {{kScanLeft}, 0, 60, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.scanCodes));
    ScratchDirectory scratch;
    DoorRig r("fzzrip.cfg");
    Start(r);
    const int32_t level = r.door().Caller().SecurityLevel;
    for (size_t i = 0; i < c.scanCodes.size(); ++i) {
      r.keyboard.Press(At(1 + static_cast<double>(i)), Key(c.scanCodes[i]));
    }
    r.line.Arrive(At(10), "\r");
    ASSERT_TRUE(Input(r));
    EXPECT_EQ(r.door().Caller().TimeAdjust, c.timeAdjust);
    EXPECT_EQ(r.door().Caller().TimeLeft, c.timeLeft);
    EXPECT_EQ(r.door().Caller().SecurityLevel, level + c.levelChange);
    // Redrawn at once, long before the next 30-second refresh.
    const std::string bar = ConsoleRow(r.door().Console(), 25);
    EXPECT_EQ(bar.substr(70, 3), " " + std::to_string(c.timeLeft)) << bar;
    EXPECT_NE(bar.find("Sec(0)=" + std::to_string(level + c.levelChange) + " "), std::string::npos)
        << bar;
    // Nothing of it reaches the caller.
    EXPECT_EQ(r.line.Sent().find("Sec("), std::string::npos);
  }
}

TEST_F(SysopKeysTest, FlagKeysToggleAndShowTheHelpBarsWithTheNewState) {
  struct Case {
    int scanCode;
    int16_t CallerInfo::*flag;
    int column;  // of the flag's Y or N on row 25
  };
  const Case cases[] = {
      {kScanF3, &CallerInfo::PrinterOn, 12},
      {kScanF4, &CallerInfo::PageBell, 24},
      {kScanF7, &CallerInfo::CallerAlarm, 47},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scanCode);
    for (int16_t initial : {0, -1}) {
      ScratchDirectory scratch;
      DoorRig r("fzzrip.cfg");
      Start(r);
      CallerInfo& caller = r.door().Caller();
      caller.*c.flag = initial;
      const char* before = initial == -1 ? "Y" : "N";
      const char* after = initial == -1 ? "N" : "Y";
      for (const char* shown : {after, before}) {
        r.keyboard.Press(r.NowMs() + Seconds(1), Key(c.scanCode));
        r.line.Arrive(r.NowMs() + Seconds(2), "\r");
        ASSERT_TRUE(Input(r));
        const std::string bar = ConsoleRow(r.door().Console(), 25);
        EXPECT_EQ(bar.substr(0, 11), "  F3=Print[");
        EXPECT_EQ(bar.substr(static_cast<size_t>(c.column - 1), 1), shown) << bar;
      }
      // Pressed twice: as it was.
      EXPECT_EQ(caller.*c.flag, initial);
    }
  }
}

TEST_F(SysopKeysTest, HomeSwitchesBetweenStatusAndHelpBars) {
  rig.door().StatusLine();
  const std::string status = Row(25);
  ASSERT_EQ(status.substr(0, 3), "G (");
  rig.keyboard.Press(At(1), Key(kScanHome));
  rig.line.Arrive(At(2), "\r");
  ASSERT_TRUE(Input());
  EXPECT_EQ(Row(25).substr(0, 10), "  F3=Print");
  rig.keyboard.Press(At(3), Key(kScanHome));
  rig.line.Arrive(At(4), "\r");
  ASSERT_TRUE(Input());
  EXPECT_EQ(Row(25), status);
}

TEST_F(SysopKeysTest, NextFlagKeysChangeOnlyPcBoardFormatsButAlwaysRedraw) {
  struct Case {
    int dropFormat;
    int scanCode;
    const char* before;
    const char* after;
    int16_t localDisplay;
  };
  const Case cases[] = {
      {1, kScanAltX, " ", "X", -1},
      {1, kScanAltX, "X", " ", -1},
      {2, kScanAltN, "X", "N", -1},
      {2, kScanAltN, "N", " ", -1},
      {1, kScanAltN, "", "N", -1},
      {3, kScanAltX, " ", " ", -1},  // DOOR.SYS carries no such flag: only the redraw
      {3, kScanAltN, "X", "X", -1},
      {1, kScanAltX, " ", "X", 0},  // the bars are the sysop's: redrawn with the display off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dropFormat << " " << c.scanCode << " '" << c.before
                                      << "' display " << c.localDisplay);
    ScratchDirectory scratch;
    DoorRig r("fzzrip.cfg");
    Start(r);
    CallerInfo& caller = r.door().Caller();
    caller.DropFormat = static_cast<int16_t>(c.dropFormat);
    caller.SysopNext = c.before;
    caller.LocalDisplay = c.localDisplay;
    // Something on the bar row that only a redraw takes away.
    for (int col = 1; col <= 80; ++col) r.door().Console().WriteCell(24, col, '#', 0x07);
    r.keyboard.Press(At(1), Key(c.scanCode));
    r.line.Arrive(At(2), "\r");
    ASSERT_TRUE(Input(r));
    EXPECT_EQ(caller.SysopNext, c.after);
    const std::string bar = ConsoleRow(r.door().Console(), 24);
    EXPECT_EQ(bar.find('#'), std::string::npos) << bar;
    // The PCBoard formats show the flag in column 74.
    if (c.dropFormat != 3) {
      EXPECT_EQ(CellChar(r.door().Console(), 24, 74), c.after[0]);
    }
  }
}

TEST_F(SysopKeysTest, CtrlRightShowsTheAuthorCreditLocallyOnly) {
  rig.door().Identity().AuthorCredit = "Made by the Fizz team";
  rig.door().DisplayText("Hello", 7, 0, 0, 0, 5, 10, 0, 0, 0, 0);
  rig.keyboard.Press(At(1), Key(kScanCtrlRight));
  rig.line.Arrive(At(2), "ab");
  rig.line.Arrive(At(3), "\r");
  ASSERT_TRUE(Input());
  EXPECT_EQ(Row(1).substr(0, 21), "Made by the Fizz team");
  EXPECT_EQ(rig.line.Sent().find("Fizz team"), std::string::npos);
  // The input went on where it was: right after "Hello".
  EXPECT_EQ(Row(5), "         Helloab");
  EXPECT_EQ(rig.door().InputResult(), "ab");
}

TEST_F(SysopKeysTest, F9BlanksTheLocalScreenAndBringsItBack) {
  rig.door().DisplayText("Before", 7, 0, 0, 0, 3, 1, 0, 0, 0, 0);
  LocalConsole& console = rig.door().Console();
  rig.keyboard.Press(At(1), Key(kScanF9));
  rig.line.Arrive(At(2), "ab");
  rig.line.Arrive(At(3), "\r");
  ASSERT_TRUE(Input());
  // Off: the caller's 23 rows blank, the cursor hidden; the caller's echo no longer shows
  // locally. The bars stay: they are the sysop's.
  EXPECT_EQ(rig.door().Caller().LocalDisplay, 0);
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(Row(row), "") << row;
  EXPECT_NE(Row(25).find("HOME=Help"), std::string::npos) << Row(25);
  EXPECT_FALSE(console.CursorVisible());
  EXPECT_EQ(CallerRow(rig, 3), "Beforeab");

  rig.keyboard.Press(At(4), Key(kScanF9));
  rig.line.Arrive(At(5), "\r");
  ASSERT_TRUE(Input());
  // On: fresh bars, an empty text area until new output, the window rows 1 to 23.
  EXPECT_EQ(rig.door().Caller().LocalDisplay, -1);
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(Row(row), "") << row;
  EXPECT_EQ(Row(25).substr(0, 3), "G (");
  EXPECT_EQ(console.Cell(24, 80) >> 8, 0x70);
  EXPECT_TRUE(console.CursorVisible());
  EXPECT_EQ(console.WindowBottom(), 23);
}

TEST_F(SysopKeysTest, F8SendsTheCallerBackWithTheFarewell) {
  rig.keyboard.Press(At(1), Key(kScanF8));
  EXPECT_EQ(rig.Run([](Door& door) { door.GetInput(80, 0, 15, 0, 0, "", 11, 0, 0, 0, 1); }), 0);
  EXPECT_NE(CallerScreen(rig.line.Sent()).find("Thank you for using"), std::string::npos);
  EXPECT_NE(ReadFile("DOOR.SYS"), "<missing>");
  EXPECT_EQ(rig.line.Closes(), 1);
}

// Keys that must leave no trace: the visit is the same as one without them.
TEST_F(SysopKeysTest, KeysOutsideTheTableDoNothing) {
  const std::string keys[] = {"\x1b", Key(59) /* F1 */, Key(kScanF10 + 1), "\x01"};
  auto run = [&](const std::string* key) {
    ScratchDirectory scratch;
    DoorRig r("fzzrip.cfg");
    Start(r);
    r.line.Arrive(At(1), "ab");
    if (key) r.keyboard.Press(At(2), *key);
    r.line.Arrive(At(3), "c\r");
    EXPECT_TRUE(Input(r));
    return r.door().InputResult() + "|" + r.line.Sent() + "|" + ConsoleText(r.door().Console()) +
           "|" + std::to_string(r.door().Caller().TimeAdjust) + "|" + r.door().Caller().SysopNext;
  };
  const std::string plain = run(nullptr);
  ASSERT_EQ(plain.substr(0, 4), "abc|");
  for (const std::string& key : keys) {
    SCOPED_TRACE(::testing::PrintToString(key));
    EXPECT_EQ(run(&key), plain);
  }
}

TEST_F(SysopKeysTest, ChatGivesItsMinutesBack) {
  struct Case {
    LocalTime start;
    int64_t escAtS;  // after F10 (which comes one second after the start)
    int minutes;
    const char* began;
    const char* ended;
    int64_t wallStepS = 0;  // the wall clock stepped by this much a minute into the chat
  };
  const Case cases[] = {
      {{1995, 6, 15, 12, 0, 0}, 7 * 60, 7, "12:00", "12:07"},
      {{1995, 6, 15, 23, 57, 59}, 5 * 60, 5, "23:58", "00:03"},  // across midnight
      {{1995, 6, 15, 12, 0, 0}, 30, 0, "12:00", "12:00"},
      // Summer time begins, or the clock is set back: the minutes given back are the minutes
      // the chat took.
      {{1995, 6, 15, 12, 0, 0}, 7 * 60, 7, "12:00", "13:07", 3600},
      {{1995, 6, 15, 12, 0, 0}, 7 * 60, 7, "12:00", "11:37", -1800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.began);
    ScratchDirectory scratch;
    DoorRig r("fzzrip.cfg", c.start);
    Start(r);
    r.door().StatusLine();
    const int16_t timeLeft = r.door().Caller().TimeLeft;
    const int64_t f10 = r.NowMs() + Seconds(1);
    r.keyboard.Press(f10, Key(kScanF10));
    if (c.wallStepS != 0) r.waiter.StepWallAt(f10 + Seconds(60), c.wallStepS);
    // Both sides type, often enough that inactivity does not end the visit.
    for (int64_t s = 10; s < c.escAtS; s += 60) {
      r.keyboard.Type(f10 + Seconds(s), "hi\r");
      r.line.Arrive(f10 + Seconds(s + 5), "yo\r");
    }
    r.keyboard.Press(f10 + Seconds(c.escAtS), "\x1b");
    r.line.Arrive(f10 + Seconds(c.escAtS + 1), "\r");  // the continue prompt
    r.line.Arrive(f10 + Seconds(c.escAtS + 2), "\r");  // the interrupted input
    ASSERT_TRUE(Input(r));
    const std::string& sent = r.line.Sent();
    EXPECT_NE(sent.find(std::string("Sysop CHAT active at ") + c.began), std::string::npos);
    EXPECT_NE(sent.find(std::string("Sysop CHAT ended at ") + c.ended), std::string::npos);
    EXPECT_EQ(r.door().Caller().TimeAdjust, -c.minutes);
    // The caller's time stands where it would have stood without the chat.
    r.door().StatusLine();
    EXPECT_EQ(r.door().Caller().TimeLeft, timeLeft);
    EXPECT_EQ(r.door().ChatActive, 0);
  }
}

TEST_F(SysopKeysTest, ChatMixesBothSidesAndHandsTheInputBack) {
  for (int16_t localDisplay : {-1, 0}) {
    SCOPED_TRACE(localDisplay);
    ScratchDirectory scratch;
    DoorRig r("fzzrip.cfg");
    Start(r);
    Door& door = r.door();
    door.DisplayText("Glasses to make?", 14, 0, 0, 0, 5, 1, 0, 0, 0, 0);
    door.Caller().LocalDisplay = localDisplay;

    r.line.Arrive(At(1), "12");
    r.keyboard.Press(At(2), Key(kScanF10));
    r.keyboard.Type(At(3), "Hel");
    r.line.Arrive(At(3.5), "xy");
    r.keyboard.Type(At(4), "lo\r");
    r.keyboard.Press(At(5), Key(kScanF10));  // chat already runs: nothing
    r.keyboard.Press(At(6), "\x1b");
    r.line.Arrive(At(7), "\r");
    r.line.Arrive(At(8), "3\r");
    ASSERT_TRUE(Input(r));

    const std::string& sent = r.line.Sent();
    EXPECT_EQ(Count(sent, "Sysop CHAT active at"), 1u);
    EXPECT_EQ(Count(sent, "Sysop CHAT ended at"), 1u);
    // Both sides' keys landed on one line, on the caller's row 3.
    std::string chatScreen = CallerScreen(sent.substr(0, sent.find("Sysop CHAT ended")));
    EXPECT_EQ(chatScreen.substr(0, chatScreen.find("\n", chatScreen.find("\n") + 1) + 1),
              "Sysop CHAT active at 12:00\n\n")
        << chatScreen;
    EXPECT_NE(chatScreen.find("\nHelxylo\n"), std::string::npos) << chatScreen;
    // The interrupted input went on with what was typed before.
    EXPECT_EQ(door.InputResult(), "123");
    EXPECT_EQ(door.Caller().LocalDisplay, localDisplay);
    if (localDisplay == -1) {
      // The caller's screen shows again what it showed before, the input continued after "12".
      for (int row = 1; row <= 23; ++row) {
        EXPECT_EQ(CallerRow(r, row), row == 5 ? "Glasses to make?123" : "") << row;
      }
    } else {
      // With the local display off the caller's screen is not echoed locally; the local screen
      // gets back what it showed before the chat (a game's notes), the input not echoed there.
      for (int row = 1; row <= 23; ++row) {
        EXPECT_EQ(ConsoleRow(door.Console(), row), row == 5 ? "Glasses to make?" : "") << row;
      }
    }
  }
}

// A caller who types on and on without Enter during chat: the line keeps wrapping at the right
// edge and ends by itself after ten rows, as if Enter had been pressed. Once the input's wrapped
// pieces ran out, the line used to grow without end and every further key landed on the one
// cell at the right edge, so the caller's last words never showed.
TEST_F(SysopKeysTest, ChatLineEndsByItselfAfterTenRows) {
  char word[8];
  std::string words;
  for (int n = 0; n < 333; ++n) {
    snprintf(word, sizeof word, "w%04d ", n);
    words += word;
  }
  rig.keyboard.Press(At(1), Key(kScanF10));
  rig.line.Arrive(At(2), words);
  rig.keyboard.Press(At(30), "\x1b");
  rig.line.Arrive(At(31), "\r");
  rig.line.Arrive(At(32), "\r");
  ASSERT_TRUE(Input());
  const std::string& sent = rig.line.Sent();
  const std::string screen = CallerScreen(sent.substr(0, sent.find("Sysop CHAT ended")));
  for (const char* last : {"w0330", "w0331", "w0332"}) {
    EXPECT_NE(screen.find(last), std::string::npos) << last << " missing from\n" << screen;
  }
}

TEST_F(SysopKeysTest, ShellLetsTheCallerWaitAndHandsTheInputBack) {
  LocalConsole& console = rig.door().Console();
  rig.door().DisplayText("Price per glass?", 14, 0, 0, 0, 4, 1, 0, 0, 0, 0);
  std::string localDuringShell;
  int windowBottomDuringShell = 0;
  station.shell = [&] {
    localDuringShell = ConsoleText(console);
    windowBottomDuringShell = console.WindowBottom();
    // Ten minutes in the shell, far beyond the inactivity limit of four: the caller is still
    // there afterwards.
    rig.clock.AdvanceMs(Seconds(600));
  };
  rig.line.Arrive(At(1), "ab");
  rig.keyboard.Press(At(2), Key(kScanF5));
  rig.line.Arrive(At(605), "\r");
  rig.line.Arrive(At(606), "c\r");
  ASSERT_TRUE(Input());

  EXPECT_EQ(station.shells, 1);
  EXPECT_EQ(localDuringShell, std::string(25, '\n'));
  EXPECT_EQ(windowBottomDuringShell, 25);
  const std::string& sent = rig.line.Sent();
  const size_t away = sent.find("Sysop has exited to DOS ...");
  const size_t back = sent.find("I'm back. Thanks for waiting!");
  ASSERT_NE(away, std::string::npos);
  ASSERT_NE(back, std::string::npos);
  EXPECT_LT(away, back);
  EXPECT_NE(sent.find("Press (", back), std::string::npos);
  EXPECT_EQ(rig.door().InputResult(), "abc");
  // The caller's screen shows again what it showed before; the input went on after "ab".
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(CallerRow(rig, row), row == 4 ? "Price per glass?abc" : "") << row;
  }
}

// A game with a picture on the caller's screen gets to send it again once the sysop hands the
// screen back, after the saved text screen is restored and before the interrupted input goes on.
// The picture covers what the caller had typed so far; it is shown again where it stood, so what
// the caller sees is what the door takes.
TEST_F(SysopKeysTest, ShellAndChatHandBackThePicture) {
  for (int scan : {kScanF5, kScanF10}) {
    SCOPED_TRACE(scan);
    ScratchDirectory scratch;
    DoorRig r("fzzrip.cfg");
    Start(r);
    Door& door = r.door();
    int resent = 0;
    door.SetScreenResend([&] {
      ++resent;
      // A RIP picture starts by clearing the screen, the text on it too.
      door.GetScreen().SendToCaller("<picture>\x1b[2J");
    });
    door.DisplayText("Glasses to make?", 14, 0, 0, 0, 5, 1, 0, 0, 0, 0);
    r.line.Arrive(At(1), "1");
    r.keyboard.Press(At(2), Key(scan));
    if (scan == kScanF10) r.keyboard.Press(At(3), "\x1b");
    r.line.Arrive(At(4), "\r");  // the continue prompt
    r.line.Arrive(At(5), "2\r");
    ASSERT_TRUE(Input(r));
    EXPECT_EQ(resent, 1);
    const std::string& sent = r.line.Sent();
    const size_t prompt = sent.rfind("Press (");
    const size_t picture = sent.find("<picture>");
    ASSERT_NE(picture, std::string::npos);
    EXPECT_LT(prompt, picture);
    // The restored text screen went first: the row the caller was on is repainted before it.
    EXPECT_NE(sent.substr(prompt, picture - prompt).find("\x1b[5;1"), std::string::npos);
    // The picture starts on a line of its own, where a RIP terminal looks for its commands.
    EXPECT_EQ(sent.substr(picture - 2, 2), "\r\n");
    // The half answer is echoed again after the picture, then the caller's next key.
    const size_t again = sent.find("1", picture);
    ASSERT_NE(again, std::string::npos);
    EXPECT_NE(sent.find("2", again), std::string::npos);
    EXPECT_EQ(CallerRow(r, 5), std::string(16, ' ') + "12");
    EXPECT_EQ(door.InputResult(), "12");
  }
}

TEST_F(SysopKeysTest, TimeAwayInShellOrChatDoesNotTimeOutTheInput) {
  // The game's one-key reads give up after 240 seconds; a sysop who keeps the caller in chat or
  // the shell for longer must not make that read time out the moment it resumes.
  for (int scan : {kScanF5, kScanF10}) {
    SCOPED_TRACE(scan);
    ScratchDirectory scratch;
    DoorRig r("fzzrip.cfg");
    Start(r);
    station.shell = [&] { r.clock.AdvanceMs(Seconds(300)); };
    r.keyboard.Press(At(2), Key(scan));
    if (scan == kScanF10) {
      for (int s = 60; s < 300; s += 60) r.keyboard.Type(At(2 + s), "x\r");
      r.keyboard.Press(At(302), "\x1b");
    }
    r.line.Arrive(At(303), "\r");  // the continue prompt after the shell or chat
    r.line.Arrive(At(310), "N");
    ASSERT_TRUE(r.Run([](Door& door) { door.GetInput(1, 240, 0, 0, 1, "", 0, 0, 22, 1, 0); }) ==
                -1);
    EXPECT_EQ(r.door().InputResult(), "N");
  }
}

TEST_F(SysopKeysTest, NoShellWithoutATerminalForIt) {
  for (bool haveStation : {true, false}) {
    SCOPED_TRACE(haveStation);
    ScratchDirectory scratch;
    DoorRig r("fzzrip.cfg");
    Start(r);
    station.available = false;
    SysopKeys bare;
    if (!haveStation) r.door().SetSysopControls(&bare);
    r.line.Arrive(At(1), "ab");
    r.keyboard.Press(At(2), Key(kScanF5));
    r.line.Arrive(At(3), "c\r");
    ASSERT_TRUE(Input(r));
    EXPECT_EQ(station.shells, 0);
    EXPECT_EQ(r.door().InputResult(), "abc");
    EXPECT_EQ(r.line.Sent().find("Sysop has exited"), std::string::npos);
    EXPECT_EQ(ConsoleRow(r.door().Console(), 25).substr(0, 9), "No shell ");
  }
}

}  // namespace
}  // namespace fizzora
