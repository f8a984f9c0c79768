// The input loop against a scripted caller and sysop: what ends an input, what it holds, what
// each side sees, and that it waits instead of spinning.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "line/descriptor_line.h"
#include "door/door.h"
#include "door/door_test_support.h"

namespace fizzora {
namespace {

using door_testing::CallerScreen;
using door_testing::ConsoleRow;
using door_testing::DoorRig;
using door_testing::ScratchDirectory;
using door_testing::Seconds;
using door_testing::StartRemoteDoor;

struct InputArgs {
  int maxLength = 80;
  int timeout = 0;
  int endAtMax = 0;
  int echo = 1;
};

// Runs one GetInput at row 1, column 1 with echo colours 15 on 0; false when the door ended.
bool Input(DoorRig& rig, InputArgs a) {
  return rig.Run([&](Door& door) {
    door.GetInput(a.maxLength, a.timeout, 15, 0, a.endAtMax, "", 0, 0, 1, 1, a.echo);
  }) == -1;
}

class RecordingSysop : public SysopControls {
 public:
  void ServeKey(Door& door, const std::string& key) override {
    keys.push_back(key);
    codes.push_back(door.LastKeyCode);
  }
  void AddWaitDescriptors(std::vector<int>& fds) override { fds.push_back(77); }
  std::vector<std::string> keys;
  std::vector<int> codes;
};

class GetInputTest : public ::testing::Test {
 protected:
  void SetUp() override { StartRemoteDoor(rig); }
  std::string Result() { return rig.door().InputResult(); }

  ScratchDirectory dir;
  DoorRig rig{"fzzrip.cfg"};
};

TEST_F(GetInputTest, HotKeyEndsAtTheFirstCharacter) {
  struct Case {
    const char* typed;
    const char* result;
    size_t unread;
  };
  const Case cases[] = {{"yz", "y", 1}, {"\r", "", 0}, {"\r\r", "", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.typed));
    ScratchDirectory scratch;
    DoorRig r("fzzrip.cfg");
    StartRemoteDoor(r);
    r.line.Arrive(Seconds(1), c.typed);
    ASSERT_TRUE(Input(r, {.maxLength = 1, .timeout = 240, .endAtMax = 1, .echo = 0}));
    EXPECT_EQ(r.door().InputResult(), c.result);
    EXPECT_EQ(r.line.Unread(), c.unread);
  }
}

TEST_F(GetInputTest, CharactersBeyondTheMaximumAreRefusedWithABell) {
  const std::string eighty(80, 'x');
  rig.line.Arrive(Seconds(1), eighty + "y");
  rig.line.Arrive(Seconds(2), "\r");
  ASSERT_TRUE(Input(rig, {.maxLength = 80}));
  EXPECT_EQ(Result(), eighty);
  // The refused 81st character rang the caller's bell and was not echoed.
  EXPECT_NE(rig.line.Sent().find('\a'), std::string::npos);
  EXPECT_EQ(rig.line.Sent().find('y'), std::string::npos);
}

TEST_F(GetInputTest, OnlySevenBitCharactersAreTyped) {
  rig.line.Arrive(Seconds(1),
                  "\x80\xff\x01\x1b"
                  "a~\r");
  ASSERT_TRUE(Input(rig, {}));
  EXPECT_EQ(Result(), "a~");
}

// Bytes the caller sends, and when (seconds after the input began).
struct Piece {
  double atS;
  const char* bytes;
};

// A caller's terminal keys arrive as escape sequences; each is one key that is not typed (and
// never a sysop key), however it is split across reads. A lone ESC is what it always was.
TEST_F(GetInputTest, CallerTerminalKeysAreNotTyped) {
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    int maxLength;
    const char* result;
  };
  const Case cases[] = {
      {"arrow keys", {{1, "\x1b[A\x1b[Dab\r"}}, 80, "ab"},
      {"Home at a hot key", {{1, "\x1b[H"}, {2, "n"}}, 1, "n"},
      {"ESC O x", {{1, "\x1bOPz\x1bOH\r"}}, 80, "z"},
      {"with parameters", {{1, "\x1b[1;5C\x1b[2~q\r"}}, 80, "q"},
      {"Left Left 5 Enter", {{1, "\x1b[D\x1b[D5\r"}}, 5, "5"},
      {"split across reads",
       {{1, "\x1b"}, {1.05, "["}, {1.1, "1;"}, {1.15, "5"}, {1.2, "D"}, {1.3, "k\r"}},
       80,
       "k"},
      {"lone ESC, then typing", {{1, "\x1b"}, {3, "[b\r"}}, 80, "[b"},
      {"ESC and a letter", {{1, "\x1bq\r"}}, 80, "q"},
      {"ESC ESC and a key", {{1, "\x1b\x1b[Cw\r"}}, 80, "w"},
      {"a sequence cut by a control byte", {{1, "\x1b[1\r"}}, 80, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    DoorRig r("fzzrip.cfg");
    StartRemoteDoor(r);
    RecordingSysop sysop;
    r.door().SetSysopControls(&sysop);
    for (const Piece& p : c.pieces) r.line.Arrive(Seconds(p.atS), p.bytes);
    ASSERT_TRUE(Input(r, {.maxLength = c.maxLength, .endAtMax = c.maxLength < 80 ? 1 : 0}));
    EXPECT_EQ(r.door().InputResult(), c.result);
    EXPECT_TRUE(sysop.keys.empty());
  }
}

// A NUL from the caller is no key, but what comes behind it is read at once: the line already
// holds it, so there is nothing to wait for on the descriptor.
TEST(GetInputLineTest, ANulByteDelaysNothing) {
  ScratchDirectory dir;
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  DoorRig rig("fzzrip.cfg");
  rig.realLine = [&] { return OpenHandleLine(ends[0]); };
  StartRemoteDoor(rig);
  ASSERT_EQ(write(ends[1], "\0a\0\0b\r", 6), 6);
  const int64_t start = rig.NowMs();
  ASSERT_TRUE(Input(rig, {}));
  EXPECT_EQ(rig.door().InputResult(), "ab");
  EXPECT_EQ(rig.NowMs(), start);
  rig.door().GetLine()->Close();
  close(ends[0]);
  close(ends[1]);
}

// The price answer ends by itself at its third digit; the Enter the caller presses after it, as
// the screen asks, belongs to it and must not be taken by the next prompt, however long the
// caller took. Only the very next key counts so: anything else first, and Enter is Enter again.
TEST_F(GetInputTest, TheEnterAfterAFullAnswerBelongsToIt) {
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    int busyS;  // the game's work between the two inputs
    const char* answer;
    const char* next;
  };
  const Case cases[] = {
      {"typed together", {{1, "150\r"}, {5, "x\r"}}, 0, "150", "x"},
      {"CR LF", {{1, "150\r\n"}, {5, "x\r"}}, 0, "150", "x"},
      {"0.1 s later", {{1, "150"}, {1.1, "\r"}, {5, "x\r"}}, 0, "150", "x"},
      {"1.5 s later", {{1, "150"}, {2.5, "\r"}, {5, "x\r"}}, 0, "150", "x"},
      {"30 s later", {{1, "150"}, {31, "\r"}, {40, "x\r"}}, 0, "150", "x"},
      {"while the door was busy", {{1, "150"}, {4, "\r"}, {10, "x\r"}}, 5, "150", "x"},
      {"after another key", {{1, "150y\r"}}, 0, "150", "y"},
      {"another key between, Enter 30 s later", {{1, "150"}, {2, "y"}, {32, "\r"}}, 0, "150",
       "y"},
      {"Backspace between", {{1, "150"}, {2, "\b"}, {3, "\r"}}, 0, "150", ""},
      {"a terminal key between", {{1, "150"}, {2, "\x1b[A"}, {3, "\r"}}, 0, "150", ""},
      {"the answer did not fill its field", {{1, "15\r"}, {2, "\r"}}, 0, "15", ""},
  };
  // A hot key is no answer with a field: the Enter after it is typed ahead for the next prompt.
  {
    ScratchDirectory scratch;
    DoorRig r("fzzrip.cfg");
    StartRemoteDoor(r);
    r.line.Arrive(Seconds(1), "C\r");
    ASSERT_EQ(r.Run([](Door& door) {
      door.GetInput(1, 240, 0, 0, 1, "", 0, 0, 22, 1, 0);
      door.GetInput(80, 0, 0, 0, 0, "", 11, 0, 0, 0, 0);
    }),
              -1);
    EXPECT_EQ(r.line.Unread(), 0u);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    DoorRig r("fzzrip.cfg");
    StartRemoteDoor(r);
    for (const Piece& p : c.pieces) r.line.Arrive(Seconds(p.atS), p.bytes);
    std::string answer;
    ASSERT_EQ(r.Run([&](Door& door) {
      door.GetInput(3, 240, 15, 0, 1, "", 0, 0, 1, 1, 1);
      answer = door.InputResult();
      door.DelaySeconds(c.busyS);
      door.GetInput(80, 0, 0, 0, 0, "", 11, 0, 0, 0, 0);
    }),
              -1);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(r.door().InputResult(), c.next);
  }
}

TEST_F(GetInputTest, TheSysopsKeyWinsWhenBothTypeAtOnce) {
  rig.line.Arrive(Seconds(1), "c");
  rig.keyboard.Press(Seconds(1), "L");
  rig.line.Arrive(Seconds(2), "d\r");
  ASSERT_TRUE(Input(rig, {}));
  EXPECT_EQ(Result(), "Ld");
}

TEST_F(GetInputTest, Backspace) {
  struct Case {
    const char* typed;
    const char* result;
    const char* callerRow1;
  };
  const Case cases[] = {
      {"\b\r", "", ""},         // nothing to erase: nothing happens
      {"ab\bc\r", "ac", "ac"},  // the erased column is typed over
      {"ab\b\b\b\bd\r", "d", "d"},
      // DEL, which many terminals send for their Backspace key, erases as Backspace does.
      {"1\x7f"
       "2\r",
       "2", "2"},
      {"ab\x7f\x7f\x7f"
       "c\r",
       "c", "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.typed));
    for (bool localDisplay : {true, false}) {
      ScratchDirectory scratch;
      DoorRig r("fzzrip.cfg");
      StartRemoteDoor(r);
      r.door().SetLocalDisplay(localDisplay);
      r.line.Arrive(Seconds(1), c.typed);
      ASSERT_TRUE(Input(r, {}));
      EXPECT_EQ(r.door().InputResult(), c.result);
      // What the caller's screen shows is what was typed, with the local display on or off.
      const std::string screen = CallerScreen(r.line.Sent());
      EXPECT_EQ(screen.substr(0, screen.find('\n')), c.callerRow1) << localDisplay;
    }
  }
}

// A line of 85 characters with a blank at position 70 wraps when the echo reaches column 80.
TEST_F(GetInputTest, LongLinesWrapAtTheLastBlank) {
  const std::string first = std::string(69, 'a') + " ";
  const std::string rest(15, 'b');
  rig.line.Arrive(Seconds(1), first + rest + "\r");
  ASSERT_TRUE(Input(rig, {.maxLength = 0}));
  EXPECT_EQ(Result(), first + rest);
  for (const std::string& screen :
       {CallerScreen(rig.line.Sent()), door_testing::ConsoleText(rig.door().Console())}) {
    EXPECT_EQ(screen.substr(0, screen.find('\n', screen.find('\n') + 1)),
              std::string(69, 'a') + "\n" + rest)
        << screen;
  }
}

TEST_F(GetInputTest, BackspaceStepsBackOverAWrap) {
  // 79 characters wrap "bbbbbbbbb" onto row 2; ten backspaces erase it and the blank before it.
  rig.line.Arrive(Seconds(1), std::string(69, 'a') + " " + std::string(9, 'b'));
  rig.line.Arrive(Seconds(2), std::string(10, '\b') + "c\r");
  ASSERT_TRUE(Input(rig, {.maxLength = 0}));
  EXPECT_EQ(Result(), std::string(69, 'a') + "c");
  const std::string screen = CallerScreen(rig.line.Sent());
  EXPECT_EQ(screen.substr(0, screen.find('\n', screen.find('\n') + 1)),
            std::string(69, 'a') + "c\n");
}

TEST_F(GetInputTest, TimeOutCountsFromTheStartOfTheCall) {
  struct Case {
    int timeout;
    LocalTime start;
  };
  const Case cases[] = {{240, {1995, 6, 15, 12, 0, 0}},
                        {-240, {1995, 6, 15, 12, 0, 0}},
                        {240, {1995, 6, 15, 23, 58, 0}}};  // across midnight
  for (const auto& [timeout, startTime] : cases) {
    SCOPED_TRACE(timeout);
    ScratchDirectory scratch;
    DoorRig r("fzzrip.cfg", startTime);
    StartRemoteDoor(r);
    const int64_t start = r.NowMs();
    for (int s = 10; s < 300; s += 20) r.line.Arrive(start + Seconds(s), "k");
    ASSERT_TRUE(Input(r, {.timeout = timeout}));
    EXPECT_EQ(r.door().InputResult(), "-1");
    EXPECT_EQ(r.NowMs() - start, Seconds(241));
    // Ending at once writes no line end.
    EXPECT_EQ(r.line.Sent().find("\r\n"), std::string::npos);
  }
}

// The status bars are redrawn every 30 seconds while the door waits: the clock on them moves on.
TEST_F(GetInputTest, TheStatusBarsFollowTheClockWhileWaiting) {
  rig.line.Arrive(Seconds(61), "\r");
  EXPECT_EQ(ConsoleRow(rig.door().Console(), 25).substr(74, 5), "12:00");
  ASSERT_TRUE(Input(rig, {}));
  EXPECT_EQ(ConsoleRow(rig.door().Console(), 25).substr(74, 5), "12:01");
}

TEST_F(GetInputTest, StarIsDroppedInFossilModeOnly) {
  struct Case {
    const char* tail;
    const char* result;
  };
  const Case cases[] = {{"fzzrip.cfg /FD", "ab"}, {"fzzrip.cfg", "a*b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    ScratchDirectory scratch;
    DoorRig r(c.tail);
    StartRemoteDoor(r);
    r.line.Arrive(Seconds(1), "a*b\r");
    ASSERT_TRUE(Input(r, {}));
    EXPECT_EQ(r.door().InputResult(), c.result);
  }
}

TEST_F(GetInputTest, NoNewlineAfterInputIsOneShot) {
  rig.line.Arrive(Seconds(1), "a\rb\r");
  rig.door().NoNewlineAfterInput = 1;
  ASSERT_TRUE(Input(rig, {.echo = 0}));
  EXPECT_EQ(rig.line.Sent().find("\r\n"), std::string::npos);
  EXPECT_EQ(rig.door().NoNewlineAfterInput, 0);
  ASSERT_TRUE(Input(rig, {.echo = 0}));
  EXPECT_EQ(rig.line.Sent().substr(rig.line.Sent().size() - 2), "\r\n");
}

TEST_F(GetInputTest, PressEnterEndsOnlyOnACarriageReturn) {
  for (bool fromSysop : {false, true}) {
    SCOPED_TRACE(fromSysop);
    ScratchDirectory scratch;
    DoorRig r("fzzrip.cfg");
    StartRemoteDoor(r);
    r.door().GetScreen().CursorRow = 5;
    r.door().GetScreen().CursorCol = 17;
    r.line.Arrive(Seconds(1), "abc y");
    r.keyboard.Press(Seconds(2), std::string(1, '\0') + "\x3b");  // F1: not in the sysop's table
    if (fromSysop) {
      r.keyboard.Press(Seconds(3), "\r");
    } else {
      r.line.Arrive(Seconds(3), "\r");
    }
    r.line.Arrive(Seconds(4), "left over");
    ASSERT_EQ(r.Run([](Door& door) { door.PressEnter(); }), -1);
    EXPECT_LT(r.NowMs(), Seconds(4));
    EXPECT_EQ(r.door().GetScreen().CursorRow, 5);
    EXPECT_EQ(r.door().GetScreen().CursorCol, 17);
    const std::string screen = CallerScreen(r.line.Sent());
    // The prompt was shown centred on row 23 and cleared again; the keys were not shown.
    EXPECT_NE(r.line.Sent().find("Press ("), std::string::npos);
    EXPECT_EQ(screen.find("abc"), std::string::npos);
    EXPECT_EQ(screen.find("Press"), std::string::npos);
  }
}

TEST_F(GetInputTest, LocalKeysThatAreNotTypingGoToTheSysopControls) {
  RecordingSysop sysop;
  rig.door().SetSysopControls(&sysop);
  const std::string f10 = std::string(1, '\0') + "\x44";
  const std::string up = std::string(1, '\0') + "\x48";
  rig.keyboard.Press(Seconds(1), f10);
  rig.keyboard.Press(Seconds(2), up);
  rig.keyboard.Press(Seconds(3), "\x1b");
  rig.keyboard.Press(Seconds(4), "\r");
  ASSERT_TRUE(Input(rig, {}));
  EXPECT_EQ(sysop.keys, (std::vector<std::string>{f10, up, "\x1b"}));
  EXPECT_EQ(sysop.codes, (std::vector<int>{17408, 18432, 27}));
  EXPECT_EQ(Result(), "");
  // While chat runs, ESC ends the chat line at once, with no line end and the pieces dropped.
  rig.door().ChatActive = 1;
  rig.line.Arrive(rig.NowMs() + Seconds(1), "hello");
  rig.keyboard.Press(rig.NowMs() + Seconds(2), "\x1b");
  rig.line.ClearSent();
  ASSERT_TRUE(Input(rig, {.maxLength = 0}));
  EXPECT_EQ(Result(), "\x1b");
  EXPECT_EQ(rig.line.Sent().find("\r\n"), std::string::npos);
  EXPECT_EQ(sysop.keys.size(), 3u);
}

// An idle door sleeps until the next moment something can happen: the status refresh every 30
// seconds, the idle refresh windows of the line, the time-out, the inactivity limit. It wakes at
// those whole seconds only, watching the line, the keyboard and the sysop's descriptors.
TEST_F(GetInputTest, IdlePassesSleepUntilSomethingIsDue) {
  struct Case {
    int timeout;
    std::vector<int64_t> wakeS;  // the deadlines of the waits, in seconds since start-up
  };
  const Case cases[] = {
      {10, {11}},
      // In a window each pass refreshes the line, a pause of 2 seconds, then sleeps a second.
      {0, {30, 50, 53, 56, 60, 90, 110, 113, 116, 120, 150, 180, 210, 240, 241}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeout);
    ScratchDirectory scratch;
    DoorRig r("fzzrip.cfg");
    StartRemoteDoor(r);
    RecordingSysop sysop;
    r.door().SetSysopControls(&sysop);
    const size_t before = r.waiter.Waits().size();
    Input(r, {.timeout = c.timeout});
    std::vector<int64_t> wakes;
    for (size_t i = before; i < r.waiter.Waits().size(); ++i) {
      const auto& w = r.waiter.Waits()[i];
      if (w.fds.empty()) continue;  // the refresh's own pause
      EXPECT_EQ(w.fds, (std::vector<int>{door_testing::ScriptedKeyboard::kFd,
                                         door_testing::ScriptedLine::kFd, 77}));
      wakes.push_back(w.deadlineMs / 1000);
      EXPECT_EQ(w.deadlineMs % 1000, 0);
    }
    EXPECT_EQ(wakes, c.wakeS);
  }
}

TEST(GetInputLocalTest, ALocalRunReadsOnlyTheKeyboard) {
  ScratchDirectory dir;
  DoorRig rig("LOCAL X");
  ASSERT_EQ(rig.Run([](Door& door) { door.StartDoor(); }), -1);
  rig.line.Arrive(Seconds(1), "caller\r");
  rig.keyboard.Type(Seconds(2), "sysop\r");
  ASSERT_TRUE(Input(rig, {}));
  EXPECT_EQ(rig.door().InputResult(), "sysop");
  EXPECT_EQ(ConsoleRow(rig.door().Console(), 1), "sysop");
  EXPECT_EQ(rig.line.Sent(), "");
  for (const auto& w : rig.waiter.Waits()) {
    EXPECT_EQ(std::count(w.fds.begin(), w.fds.end(), door_testing::ScriptedLine::kFd), 0);
  }
}

}  // namespace
}  // namespace fizzora
