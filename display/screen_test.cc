/*
 * Tests for Screen, checked through the exact bytes a remote caller receives and the cells of the
 * local console. The fixture builds a remote caller with ANSI, colour and the local display on,
 * and records every byte sent on a RecordingLine. Each check calls Take, which empties that
 * record, so it sees only the bytes sent since the previous Take. Tests that change the output
 * switches, or compare the local screen with an untouched one, build their own Screen over a fresh
 * LocalConsole and line.
 */
#include "display/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display/console_cells_testing.h"

namespace fizzora {
namespace {

using console_testing::AttrAt;
using console_testing::CharAt;
using console_testing::RowText;

// Records what the door sends to the caller.
class RecordingLine : public Line {
 public:
  uint8_t ReadChar() override { return 0; }
  // Appends rather than replaces, so bytes from several output calls build up until Take collects
  // them.
  void Send(std::string_view bytes) override { sent.append(bytes); }
  bool CarrierLost() override { return false; }
  bool TakeCarrierEvent() override { return false; }
  void Close() override {}
  int PollFd() const override { return -1; }

  // Swapping with an empty string returns everything sent so far and leaves the record empty.
  // Calling it and ignoring the result throws away bytes from setup calls.
  std::string Take() {
    std::string out;
    out.swap(sent);
    return out;
  }

  std::string sent;
};

// A remote ANSI colour caller with the local display on.
class ScreenTest : public ::testing::Test {
 protected:
  // The switches are set in the body, after screen_ is built. Screen holds a reference to caller_,
  // so it sees these values and any later change a test makes to them.
  ScreenTest() : screen_(caller_, console_, clock_, identity_, inputResult_) {
    caller_.AnsiOn = -1;
    caller_.ColorOn = -1;
    caller_.LocalDisplay = -1;
    caller_.LocalMode = 0;
    screen_.SetLine(&line_);
  }

  CallerInfo caller_;
  LocalConsole console_;
  // A fixed clock keeps the time that StatusLine reads the same on every run.
  FakeClock clock_{LocalTime{1995, 6, 1, 10, 30, 0}};
  DoorIdentity identity_;
  std::string inputResult_;
  RecordingLine line_;
  // Declared last: members start up in declaration order, so everything screen_ refers to already
  // exists when it is built.
  Screen screen_;
};

// The defaults describe grey 7 on black with no position: row 0 and column 0 let the text continue
// at the tracked cursor. The designated initialisers in the cases below must list fields in this
// order.
struct TextCall {
  std::string text;
  int fg = 7, bg = 0, blink = 0, bell = 0, row = 0, col = 0, newLine = 0, centre = 0, caseMode = 0,
      markers = 0;
};

// ansiOn and colorOn become the caller's switches for one case, sent is the exact byte string
// expected, and cursorRow and cursorCol are the tracked position expected afterwards.
struct DisplayCase {
  const char* what;
  int ansiOn;
  int colorOn;
  std::vector<TextCall> before;  // calls whose bytes are not checked
  TextCall call;
  std::string sent;
  int cursorRow;
  int cursorCol;
};

// Worked cursor numbers from the cases: "Hello" at 3,1 leaves column 6, so "World!!" goes to 3;6
// and leaves column 13. Row 24 and column 95 clamp to 23 and 80, and a text that reaches column 80
// leaves the column at 80, not 81. A row given with column 0 keeps the tracked column: "ab" at 2,7
// leaves column 9, so "c" goes to 5;9.
TEST_F(ScreenTest, DisplayTextSendsTheCallerExactBytes) {
  // Centring uses the text the caller reads, with markers removed. Ten characters start at
  // (80-10)/2 = 35 and end at 45. The continue prompt reads 27 characters, so it starts at 26 and
  // ends at 53. A text longer than 80 keeps its given column. Marker colours as sent: @ bright
  // cyan, ^ bright red, ~ bright blue, } bright white. A blinking bright colour repeats the
  // sequence with 5, while a dark one puts 5 in place of 0.
  const std::vector<DisplayCase> cases = {
      {"empty text with a position only moves the cursor",
       -1,
       -1,
       {},
       {.text = "", .fg = 14, .bg = 1, .row = 5, .col = 10},
       "\x1b[5;10f\x1b[1;33;44m\x1b[0m",
       5,
       10},
      {"a second call continues at the tracked column",
       -1,
       -1,
       {{.text = "Hello", .row = 3, .col = 1}},
       {.text = "World!!"},
       "\x1b[3;6f\x1b[0;37;40mWorld!!\x1b[0m",
       3,
       13},
      {"row 24 and column 95 are clamped",
       -1,
       -1,
       {},
       {.text = "X", .fg = 2, .row = 24, .col = 95},
       "\x1b[23;80f\x1b[0;32;40mX\x1b[0m",
       23,
       80},
      {"column 0 with a row keeps the column",
       -1,
       -1,
       {{.text = "ab", .row = 2, .col = 7}},
       {.text = "c", .row = 5},
       "\x1b[5;9f\x1b[0;37;40mc\x1b[0m",
       5,
       10},
      {"text reaching column 80 leaves the column at 80",
       -1,
       -1,
       {},
       {.text = "abcdef", .row = 1, .col = 78},
       "\x1b[1;78f\x1b[0;37;40mabcdef\x1b[0m",
       1,
       80},
      {"no ANSI: the plain text alone",
       0,
       -1,
       {},
       {.text = "Hi @there@", .fg = 12, .bell = 1, .row = 4, .col = 4, .markers = 1},
       "Hi there\a",
       4,
       12},
      {"ANSI without colour: position, plain text, reset",
       -1,
       0,
       {},
       {.text = "Hi @there@", .fg = 12, .row = 1, .col = 1, .markers = 1},
       "\x1b[1;1fHi there\x1b[0m",
       1,
       9},
      {"colour off asks for bright white on black whatever the colours",
       -1,
       0,
       {},
       {.text = "", .fg = 2, .bg = 3, .blink = 1, .row = 1, .col = 1},
       "\x1b[1;1f\x1b[0m",
       1,
       1},
      {"one pair of @ markers in colour 7",
       -1,
       -1,
       {},
       {.text = "Say @hi@ now", .row = 1, .col = 1, .markers = 1},
       "\x1b[1;1f\x1b[0;37;40mSay \x1b[0m\x1b[1;36;40mhi\x1b[0m\x1b[0;37;40m now\x1b[0m",
       1,
       11},
      {"markers left as they are when not asked for",
       -1,
       -1,
       {},
       {.text = "Say @hi@", .row = 1, .col = 1},
       "\x1b[1;1f\x1b[0;37;40mSay @hi@\x1b[0m",
       1,
       9},
      {"a marker without a partner is an ordinary character",
       -1,
       -1,
       {},
       {.text = "50@ off", .row = 1, .col = 1, .markers = 1},
       "\x1b[1;1f\x1b[0;37;40m50@ off\x1b[0m",
       1,
       8},
      {"blink with bright 14 sends the sequence again with 5",
       -1,
       -1,
       {},
       {.text = "X", .fg = 14, .blink = 1, .row = 1, .col = 1},
       "\x1b[1;1f\x1b[1;33;40m\x1b[5;33;40mX\x1b[0m",
       1,
       2},
      {"blink with dark 4 puts 5 in place of 0",
       -1,
       -1,
       {},
       {.text = "X", .fg = 4, .blink = 1, .row = 1, .col = 1},
       "\x1b[1;1f\x1b[5;31;40mX\x1b[0m",
       1,
       2},
      {"the bell goes after the text",
       -1,
       -1,
       {},
       {.text = "", .bell = 1, .row = 2, .col = 2},
       "\x1b[2;2f\x1b[0;37;40m\x1b[0m\a",
       2,
       2},
      {"colours outside the table are bright white on black",
       -1,
       -1,
       {},
       {.text = "", .fg = 40, .bg = 9, .row = 1, .col = 1},
       "\x1b[1;1f\x1b[1;37;40m\x1b[0m",
       1,
       1},
      {"centred: a 10-character text at column 35",
       -1,
       -1,
       {},
       {.text = "0123456789", .row = 6, .col = 3, .centre = 1},
       "\x1b[6;35f\x1b[0;37;40m0123456789\x1b[0m",
       6,
       45},
      {"a text longer than 80 is not centred",
       -1,
       -1,
       {},
       {.text = std::string(81, '-'), .row = 6, .col = 3, .centre = 1},
       "\x1b[6;3f\x1b[0;37;40m" + std::string(81, '-') + "\x1b[0m",
       6,
       80},
      {"the continue prompt: centred on what the caller reads, ENTER blinking white",
       -1,
       -1,
       {},
       {.text = " Press (%}ENTER}) to Continue ",
        .fg = 12,
        .row = 23,
        .col = 1,
        .centre = 1,
        .markers = 1},
       "\x1b[23;26f\x1b[1;31;40m Press (\x1b[0m\x1b[1;37;40m\x1b[5;37;40mENTER\x1b[0m"
       "\x1b[1;31;40m) to Continue \x1b[0m",
       23,
       53},
      {"* gives the dark form of the marker colour",
       -1,
       -1,
       {},
       {.text = "*@ab@", .row = 1, .col = 1, .markers = 1},
       "\x1b[1;1f\x1b[0;37;40m\x1b[0m\x1b[0;36;40mab\x1b[0m\x1b[0;37;40m\x1b[0m",
       1,
       3},
      {"%* and *% blink the dark form",
       -1,
       -1,
       {},
       {.text = "%*{a{*%{b{", .row = 1, .col = 1, .markers = 1},
       "\x1b[1;1f\x1b[0;37;40m\x1b[0m\x1b[5;33;40ma\x1b[0m\x1b[0;37;40m\x1b[0m"
       "\x1b[5;33;40mb\x1b[0m\x1b[0;37;40m\x1b[0m",
       1,
       3},
      {"an inner stretch returns to the foreground, not to the outer marker colour",
       -1,
       -1,
       {},
       {.text = "a@b^c^d@e", .row = 1, .col = 1, .markers = 1},
       "\x1b[1;1f\x1b[0;37;40ma\x1b[0m\x1b[1;36;40mb\x1b[0m\x1b[1;31;40mc\x1b[0m"
       "\x1b[0;37;40md\x1b[0m\x1b[0;37;40me\x1b[0m",
       1,
       6},
      {"the tail blinks when the text does",
       -1,
       -1,
       {},
       {.text = "a~b~c", .fg = 2, .blink = 1, .row = 1, .col = 1, .markers = 1},
       "\x1b[1;1f\x1b[5;32;40ma\x1b[0m\x1b[1;34;40mb\x1b[0m\x1b[5;32;40mc\x1b[0m",
       1,
       4},
  };
  // Each case starts from column 1 of row 1 with its own ANSI and colour switches. This makes the
  // before calls and the checked call independent of earlier cases.
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.what);
    caller_.AnsiOn = static_cast<int16_t>(c.ansiOn);
    caller_.ColorOn = static_cast<int16_t>(c.colorOn);
    screen_.CursorRow = 1;
    screen_.CursorCol = 1;
    for (const TextCall& b : c.before) {
      // These calls only set up the tracked cursor position that the checked call continues from.
      screen_.DisplayText(b.text, b.fg, b.bg, b.blink, b.bell, b.row, b.col, b.newLine, b.centre,
                          b.caseMode, b.markers);
    }
    // Drops the bytes of the before calls, so c.sent covers only the checked call.
    line_.Take();
    const TextCall& t = c.call;
    screen_.DisplayText(t.text, t.fg, t.bg, t.blink, t.bell, t.row, t.col, t.newLine, t.centre,
                        t.caseMode, t.markers);
    EXPECT_EQ(line_.Take(), c.sent);
    EXPECT_EQ(screen_.CursorRow, c.cursorRow);
    EXPECT_EQ(screen_.CursorCol, c.cursorCol);
  }
}

// Case mode 1 gives upper case and -1 lower case. Both 0 and 2 leave the text as it is. The
// converted text is both sent and written back.
TEST_F(ScreenTest, CaseConversionIsWrittenBackIntoTheCallersString) {
  struct Case {
    int caseMode;
    std::string after;
  };
  for (const Case& c :
       std::vector<Case>{{1, "MIXED 1A!"}, {-1, "mixed 1a!"}, {0, "MiXed 1a!"}, {2, "MiXed 1a!"}}) {
    std::string text = "MiXed 1a!";
    // A non-const string selects the by-reference overload of DisplayText, the one that writes the
    // converted text back.
    screen_.DisplayText(text, 7, 0, 0, 0, 1, 1, 0, 0, c.caseMode, 0);
    EXPECT_EQ(text, c.after) << c.caseMode;
    EXPECT_EQ(line_.Take(), "\x1b[1;1f\x1b[0;37;40m" + c.after + "\x1b[0m");
  }
}

TEST_F(ScreenTest, SuppressMarkersShowsTypedMarkersOnceAndIsCleared) {
  // With SuppressMarkers set, the next call shows its marker characters literally even though
  // markers is 1, and then resets the flag. The second call therefore colours "x" as usual.
  screen_.SuppressMarkers = 1;
  screen_.DisplayText("@x@", 7, 0, 0, 0, 1, 1, 0, 0, 0, 1);
  EXPECT_EQ(line_.Take(), "\x1b[1;1f\x1b[0;37;40m@x@\x1b[0m");
  EXPECT_EQ(screen_.SuppressMarkers, 0);
  screen_.DisplayText("@x@", 7, 0, 0, 0, 1, 1, 0, 0, 0, 1);
  EXPECT_EQ(line_.Take(), "\x1b[1;1f\x1b[0;37;40m\x1b[0m\x1b[1;36;40mx\x1b[0m\x1b[0;37;40m\x1b[0m");
}

// Only a "*", "%", "%*" or "*%" that comes directly before a marker character is removed; the
// marker itself stays. "50% off *" has no marker after either prefix and is left alone. A start of
// 3 leaves the first "*@" in place, and a lone "*" at the end stays.
TEST(StripMarkerPrefixesTest, DeletesPrefixedMarkersOnly) {
  struct Case {
    std::string text;
    int start;
    std::string after;
  };
  const std::vector<Case> cases = {
      {" Press (%}ENTER}) ", 0, " Press (ENTER}) "},
      {"a*@b@", 0, "ab@"},
      {"%*{x{ *%{y{", 0, "x{ y{"},
      {"50% off *", 0, "50% off *"},  // no marker after the prefix
      {"*@a *@b", 3, "*@a b"},        // from the start position on
      {"*", 0, "*"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    StripMarkerPrefixes(text, c.start);
    EXPECT_EQ(text, c.after) << c.text;
  }
}

// Local attributes follow MakeAttribute. 14 on 1 is 14+16 = 0x1E, and the bright cyan marker
// colour 11 on blue is 11+16 = 0x1B. Markers are not drawn locally: "Hi you" fills columns 10 to
// 15, so column 16 stays blank.
TEST_F(ScreenTest, LocalCopyRendersAtTheSamePlaceInTheSameColours) {
  screen_.DisplayText("Hi @you@", 14, 1, 0, 0, 5, 10, 0, 0, 0, 1);
  EXPECT_EQ(CharAt(console_, 5, 10), 'H');
  EXPECT_EQ(AttrAt(console_, 5, 10), 0x1E);
  EXPECT_EQ(CharAt(console_, 5, 13), 'y');
  EXPECT_EQ(AttrAt(console_, 5, 13), 0x1B);  // bright cyan on blue
  EXPECT_EQ(CharAt(console_, 5, 16), ' ');
  EXPECT_EQ(console_.Attribute(), 0x0F);  // set back to 15 on 0

  // With blink on, the 0x80 bit is added. 14 on 0 gives 0x8E, and 4 on 2 gives 4+32 = 0x24, which
  // becomes 0xA4.
  screen_.DisplayText("B", 14, 0, 1, 0, 6, 1, 0, 0, 0, 0);
  screen_.DisplayText("d", 4, 2, 1, 0, 6, 2, 0, 0, 0, 0);
  EXPECT_EQ(AttrAt(console_, 6, 1), 0x8E);
  EXPECT_EQ(AttrAt(console_, 6, 2), 0xA4);

  // Without ANSI the plain text is placed at the tracked position.
  caller_.AnsiOn = 0;
  // substr(2, 5) covers columns 3 to 7, where the text was placed.
  screen_.DisplayText("plain", 2, 0, 0, 0, 8, 3, 0, 0, 0, 0);
  EXPECT_EQ(RowText(console_, 8).substr(2, 5), "plain");
}

// LocalMode non-zero keeps every output call off the line, LocalDisplay 0 keeps the local console
// untouched, and without a line nothing is sent. Each case runs every kind of output call once.
TEST_F(ScreenTest, OutputSwitchesDecideWhereOutputGoes) {
  struct Case {
    const char* what;
    int localMode;
    int localDisplay;
    bool lineSet;
    bool callerGets;
    bool localShows;
  };
  const std::vector<Case> cases = {
      {"remote caller, local display", 0, -1, true, true, true},
      {"local run writes nothing to the line", 1, -1, true, false, true},
      {"local display off leaves the local screen alone", 0, 0, true, true, false},
      {"no line open", 0, -1, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh console per case, so a local screen that must stay untouched can be compared with a
    // newly built LocalConsole.
    LocalConsole console;
    caller_.LocalMode = static_cast<int16_t>(c.localMode);
    caller_.LocalDisplay = static_cast<int16_t>(c.localDisplay);
    Screen screen(caller_, console, clock_, identity_, inputResult_);
    RecordingLine line;
    if (c.lineSet) screen.SetLine(&line);
    EXPECT_EQ(screen.GetLine(), c.lineSet ? &line : nullptr);
    screen.DisplayText("Text", 7, 0, 0, 1, 3, 3, 1, 0, 0, 0);
    screen.ClearScreen(0);
    screen.NewLine(2);
    screen.ClearToEol(2, 2, 0);
    screen.SendToCaller("raw");
    // Only checks whether any byte at all reached the line from the calls above.
    EXPECT_EQ(!line.sent.empty(), c.callerGets);
    if (!c.localShows) {
      EXPECT_EQ(console.Cells(), LocalConsole().Cells());
    }
  }
}

// The reduced background expected in every case equals background & 7, for example 20 gives 4 and
// 32 gives 0. The caller gets bright white on that background, then ESC[2J. Locally the window is
// filled with 15 on that background, the bars are drawn again and the cursor goes to 1,1.
TEST_F(ScreenTest, ClearScreenReducesTheBackgroundAndClearsBothScreens) {
  struct Case {
    int background;
    int reduced;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {9, 1, "\x1b[1;37;44m\x1b[2J"},  {0, 0, "\x1b[1;37;40m\x1b[2J"},
      {20, 4, "\x1b[1;37;41m\x1b[2J"}, {31, 7, "\x1b[1;37;47m\x1b[2J"},
      {32, 0, "\x1b[1;37;40m\x1b[2J"}, {7, 7, "\x1b[1;37;47m\x1b[2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.background);
    // Writing junk and moving the tracked cursor first makes the clearing and the reset to 1,1
    // visible.
    console_.Write("junk");
    screen_.CursorRow = 9;
    screen_.CursorCol = 9;
    int background = c.background;
    // The by-reference form, which writes the reduced background back.
    void (Screen::*clearWithWriteBack)(int&) = &Screen::ClearScreen;
    (screen_.*clearWithWriteBack)(background);
    EXPECT_EQ(background, c.reduced);
    EXPECT_EQ(line_.Take(), c.sent);
    EXPECT_EQ(screen_.CursorRow, 1);
    EXPECT_EQ(screen_.CursorCol, 1);
    EXPECT_EQ(CharAt(console_, 1, 1), ' ');
    EXPECT_EQ(AttrAt(console_, 12, 40), 0x0F | (c.reduced << 4));
    // The status bars are drawn again below the cleared window.
    EXPECT_EQ(AttrAt(console_, 25, 80), 0x70);
    EXPECT_EQ(console_.WindowBottom(), 23);
    EXPECT_EQ(console_.CursorRow(), 1);
    EXPECT_EQ(console_.CursorCol(), 1);
  }
}

// Without ANSI the caller gets a form feed as the clear, while the local console is still cleared.
TEST_F(ScreenTest, ClearScreenWithoutAnsiSendsAFormFeed) {
  caller_.AnsiOn = 0;
  console_.Write("junk");
  screen_.ClearScreen(0);
  EXPECT_EQ(line_.Take(), "\f");
  EXPECT_EQ(CharAt(console_, 1, 1), ' ');
}

// Each count sends one CR LF, and the row stops at 23. A line end made while already on row 23 is
// sent twice, unless the last input was exactly "\r". From row 22 with count 2: the first line end
// reaches 23 and is sent once, the second is made on 23 and sent twice, three in all. The column
// goes to 1 only when the count is 1 or more.
TEST_F(ScreenTest, NewLineDoublesTheLineEndAtRow23UnlessTheInputWasALoneReturn) {
  struct Case {
    const char* what;
    int startRow;
    int count;
    std::string inputResult;
    std::string sent;
    int row;
  };
  const std::vector<Case> cases = {
      {"nothing below 1", 5, 0, "", "", 5},
      {"one line end", 5, 1, "", "\r\n", 6},
      {"row 23 sends it twice", 23, 1, "", "\r\n\r\n", 23},
      {"reaching 23 is not passing it", 22, 1, "", "\r\n", 23},
      {"two from row 22", 22, 2, "", "\r\n\r\n\r\n", 23},
      {"a lone return as the last input", 23, 1, "\r", "\r\n", 23},
      {"any other input", 23, 1, "\r\r", "\r\n\r\n", 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // screen_ holds a reference to inputResult_, so this assignment changes what NewLine consults.
    inputResult_ = c.inputResult;
    screen_.CursorRow = c.startRow;
    screen_.CursorCol = 40;
    screen_.NewLine(c.count);
    EXPECT_EQ(line_.Take(), c.sent);
    EXPECT_EQ(screen_.CursorRow, c.row);
    EXPECT_EQ(screen_.CursorCol, c.count < 1 ? 40 : 1);
  }
}

// A line end on row 23 scrolls only the local 23-row window. "last" moves up to row 22, "first"
// leaves row 1, and the status bar on row 24 keeps its place.
TEST_F(ScreenTest, NewLineScrollsTheLocalWindowOnly) {
  screen_.StatusLine();
  screen_.DisplayText("first", 7, 0, 0, 0, 1, 1, 0, 0, 0, 0);
  screen_.DisplayText("last", 7, 0, 0, 0, 23, 1, 1, 0, 0, 0);
  EXPECT_EQ(RowText(console_, 22).substr(0, 4), "last");
  EXPECT_EQ(CharAt(console_, 1, 1), ' ');
  EXPECT_EQ(AttrAt(console_, 24, 1), 0x4E);  // the node number is still there
}

// Foreground 0 to 7 give "0;" and 8 to 15 give "1;", with ANSI codes in the order 30, 34, 32, 36,
// 31, 35, 33, 37. Foregrounds 16 and -1 fall back to bright white "1;37;". The background uses 40
// plus the same order, and -1 gives 40.
TEST_F(ScreenTest, ColourCodesFollowTheTable) {
  struct Case {
    int fg, bg;
    const char* prefix;
    const char* suffix;
  };
  const std::vector<Case> cases = {
      {0, 0, "\x1b[0;30;", "40m"},  {1, 1, "\x1b[0;34;", "44m"},  {2, 2, "\x1b[0;32;", "42m"},
      {3, 3, "\x1b[0;36;", "46m"},  {4, 4, "\x1b[0;31;", "41m"},  {5, 5, "\x1b[0;35;", "45m"},
      {6, 6, "\x1b[0;33;", "43m"},  {7, 7, "\x1b[0;37;", "47m"},  {8, 8, "\x1b[1;30;", "40m"},
      {9, -1, "\x1b[1;34;", "40m"}, {10, 0, "\x1b[1;32;", "40m"}, {11, 0, "\x1b[1;36;", "40m"},
      {12, 0, "\x1b[1;31;", "40m"}, {13, 0, "\x1b[1;35;", "40m"}, {14, 0, "\x1b[1;33;", "40m"},
      {15, 0, "\x1b[1;37;", "40m"}, {16, 0, "\x1b[1;37;", "40m"}, {-1, 0, "\x1b[1;37;", "40m"},
  };
  for (const Case& c : cases) {
    std::string prefix;
    std::string suffix;
    screen_.ColourCodes(c.fg, c.bg, prefix, suffix);
    EXPECT_EQ(prefix, c.prefix) << c.fg;
    EXPECT_EQ(suffix, c.suffix) << c.bg;
  }
}

// MakeAttribute adds foreground bits 0 to 3, sixteen times the background, and turns foreground
// bit 16 into bit 7. For 31 on 4: 15 + 64 = 79, plus 128 = 207. For 7 on 9: 7 + 144 = 151, where
// bit 7 comes from the background. The round trip is tested only for foregrounds 0 to 31 and
// backgrounds 0 to 7.
TEST(AttributeTest, MakeAndSplit) {
  struct Case {
    int fg, bg, attribute;
  };
  for (const Case& c : std::vector<Case>{{31, 4, 207}, {7, 9, 151}, {15, 0, 15}, {0, 7, 112}}) {
    EXPECT_EQ(MakeAttribute(c.fg, c.bg), c.attribute) << c.fg << " on " << c.bg;
  }
  int fg = 0;
  int bg = 0;
  SplitAttribute(207, fg, bg);
  EXPECT_EQ(fg, 31);
  EXPECT_EQ(bg, 4);
  for (int f = 0; f <= 31; ++f) {
    for (int b = 0; b <= 7; ++b) {
      SplitAttribute(MakeAttribute(f, b), fg, bg);
      EXPECT_EQ(fg, f);
      EXPECT_EQ(bg, b);
    }
  }
}

// In the remote case the caller first gets an empty DisplayText at the cleared position (0;30;40
// and a reset), then the erase in 15 on 4, then a second empty DisplayText. The first call has
// already moved the tracked cursor to 23,40, so the second repeats that position. Local runs keep
// 4,6, and row 24 or column 0 returns before anything is done.
TEST_F(ScreenTest, ClearToEol) {
  struct Case {
    const char* what;
    int localMode;
    int row, col;
    std::string sent;
    int trackedRow, trackedCol;  // afterwards
  };
  const std::vector<Case> cases = {
      {"remote: the caller's cursor moves there and stays", 0, 23, 40,
       "\x1b[23;40f\x1b[0;30;40m\x1b[0m\x1b[1;37;41m\x1b[0K\x1b[23;40f\x1b[0;30;40m\x1b[0m", 23,
       40},
      {"local: the tracked position is kept", 1, 23, 40, "", 4, 6},
      {"row 24 does nothing", 0, 24, 1, "", 4, 6},
      {"column 0 does nothing", 0, 5, 0, "", 4, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocalConsole console;
    caller_.LocalMode = static_cast<int16_t>(c.localMode);
    Screen screen(caller_, console, clock_, identity_, inputResult_);
    RecordingLine line;
    screen.SetLine(&line);
    screen.CursorRow = 4;
    screen.CursorCol = 6;
    // Draws the bars below the 23-row window, so a scroll caused by the local erase would show.
    screen.StatusLine();
    // The 'x' cells in column 79 of each row show both the erased cell on row 23 and whether any
    // row moved.
    for (int r = 1; r <= 23; ++r) console.WriteCell(r, 79, 'x', 0x07);
    console.WriteCell(1, 1, 'T', 0x07);
    // The snapshot lets the cases that change nothing locally compare the whole console.
    const ScreenImage before = console.Cells();
    screen.ClearToEol(c.row, c.col, 4);
    EXPECT_EQ(line.sent, c.sent);
    EXPECT_EQ(screen.CursorRow, c.trackedRow);
    EXPECT_EQ(screen.CursorCol, c.trackedCol);
    EXPECT_EQ(console.CursorRow(), c.trackedRow);
    EXPECT_EQ(console.CursorCol(), c.trackedCol);
    if (c.row == 23 && c.col == 40) {
      EXPECT_EQ(CharAt(console, 23, 79), ' ');
      EXPECT_EQ(AttrAt(console, 23, 79), 0x4F);
      EXPECT_EQ(CharAt(console, 22, 79), 'x');  // nothing scrolled
      EXPECT_EQ(CharAt(console, 1, 1), 'T');
    } else {
      EXPECT_EQ(console.Cells(), before);
    }
  }
}

// The copy includes rows 24 and 25 and a cell holding character 0.
TEST_F(ScreenTest, SaveScreenCopiesTheConsole) {
  console_.WriteCell(25, 80, 'z', 0x9C);
  console_.WriteCell(1, 1, 0, 0x07);
  EXPECT_EQ(screen_.SaveScreen(), console_.Cells());
}

// From column 1 the blanked cell is column 80 of the row above. At 1,1 nothing moves and 1,1
// itself is blanked. Otherwise the column drops by one.
TEST_F(ScreenTest, BackspaceLocalBlanksTheCellBeforeTheCursor) {
  struct Case {
    int row, col;
    int blankedRow, blankedCol;
  };
  for (const Case& c : std::vector<Case>{{5, 1, 4, 80}, {1, 1, 1, 1}, {7, 12, 7, 11}}) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
    console_.SetAttribute(0x1E);
    console_.ClearAll();
    console_.WriteCell(c.blankedRow, c.blankedCol, 'x', 0x4F);
    console_.PlaceCursor(c.row, c.col);
    int row = 0;
    int col = 0;
    screen_.BackspaceLocal(row, col);
    EXPECT_EQ(row, c.blankedRow);
    EXPECT_EQ(col, c.blankedCol);
    // The space keeps the cell's own 0x4F, not the 0x1E set as the console attribute at the start
    // of the case.
    EXPECT_EQ(console_.Cell(c.blankedRow, c.blankedCol), ' ' | (0x4F << 8));
  }
}

TEST_F(ScreenTest, BigTextDrawsWithTheFillCharacterOnly) {
  console_.WriteCell(8, 20, 'k', 0x07);
  // Six letters at column 20 take columns 20 to 67 (eight per letter) and rows 8 to 15 (eight font
  // rows). Only set font bits are written, so any cell not drawn keeps its old content, such as
  // the 'k' at 8,20.
  screen_.BigText("ERROR!", "#", 8, 20, 207);
  int drawn = 0;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      if (AttrAt(console_, r, c) == 207) {
        ++drawn;
        EXPECT_EQ(CharAt(console_, r, c), '#');
        EXPECT_TRUE(r >= 8 && r <= 15 && c >= 20 && c <= 67) << r << "," << c;
      }
    }
  }
  // More than one drawn cell per letter per row on average, 48 in all.
  EXPECT_GT(drawn, 6 * 8);  // every letter leaves marks
  // Each of the six letters has pixels in its own 8 columns.
  for (int letter = 0; letter < 6; ++letter) {
    bool any = false;
    for (int r = 8; r <= 15; ++r) {
      for (int c = 20 + 8 * letter; c < 28 + 8 * letter; ++c) any |= AttrAt(console_, r, c) == 207;
    }
    EXPECT_TRUE(any) << letter;
  }

  LocalConsole blocks;
  Screen screen(caller_, blocks, clock_, identity_, inputResult_);
  // An empty fill draws with character 219; some cell in the second font row of "I" must hold it.
  screen.BigText("I", "", 1, 1, 0x0F);
  bool fullBlock = false;
  for (int c = 1; c <= 8; ++c) fullBlock |= blocks.Cell(2, c) == (219 | (0x0F << 8));
  EXPECT_TRUE(fullBlock);

  LocalConsole empty;
  Screen emptyScreen(caller_, empty, clock_, identity_, inputResult_);
  emptyScreen.BigText("", "#", 1, 1, 0x0F);
  EXPECT_EQ(empty.Cells(), LocalConsole().Cells());
  // Letters that run off the screen are cut, not wrapped.
  emptyScreen.BigText("WWWWWWWWWWWW", "#", 20, 70, 0x0F);
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c < 70; ++c) EXPECT_EQ(AttrAt(empty, r, c), 0x07) << r << "," << c;
  }
}

// A screen of 23 rows in changing colours, with blinking cells and character 0 among them, and
// status bars below.
ScreenImage BusyScreen() {
  ScreenImage image{};
  for (int row = 1; row <= kConsoleRows; ++row) {
    for (int col = 1; col <= kConsoleCols; ++col) {
      // Spreads the characters over 0 to 255 so most byte values appear in the saved rows.
      int ch = (row * 31 + col * 7) % 256;
      // Control characters would act on the caller's terminal instead of being shown; a
      // saved screen never holds them, as the console acts on them too.
      if (ch == 7 || ch == 8 || ch == 9 || ch == 10 || ch == 12 || ch == 13 || ch == 27) ch = 0;
      // The attribute changes every six columns and from row to row, so the repaint must switch
      // colours often.
      int attribute = (row * 13 + col / 6 * 29) % 256;
      // One attribute across all 80 cells tests a run that fills a whole row.
      if (row == 5) attribute = 0x1E;  // one colour for the whole row
      if (row >= 24) attribute = 0x70;
      image[(row - 1) * kConsoleCols + (col - 1)] = static_cast<uint16_t>(ch | attribute << 8);
    }
  }
  // RestoreScreen clears the blink of its starting colours, so a blinking first cell forces a
  // colour change at the very first cell.
  image[0] = static_cast<uint16_t>('B' | 0x84 << 8);  // the walk starts on a blinking cell
  return image;
}

// Compares only the 23 caller rows; rows 24 and 25 hold the sysop bars.
bool SameCallerRows(const ScreenImage& a, const ScreenImage& b) {
  return std::equal(a.begin(), a.begin() + 23 * kConsoleCols, b.begin());
}

// The bytes sent are played into a fresh LocalConsole that stands for the caller's terminal, and
// its first 23 rows must equal the image.
TEST_F(ScreenTest, RestoreScreenRepaintsTheCallersRows) {
  const ScreenImage image = BusyScreen();
  for (int localDisplay : {-1, 0}) {
    SCOPED_TRACE(localDisplay);
    caller_.LocalDisplay = static_cast<int16_t>(localDisplay);
    LocalConsole console;
    Screen screen(caller_, console, clock_, identity_, inputResult_);
    RecordingLine line;
    screen.SetLine(&line);
    screen.RestoreScreen(image);

    LocalConsole callerView;
    callerView.Write(line.sent);
    EXPECT_TRUE(SameCallerRows(callerView.Cells(), image));
    // This loop runs only when the rows differ, and it reports the first cell that differs.
    for (int row = 1; row <= 23 && !SameCallerRows(callerView.Cells(), image); ++row) {
      for (int col = 1; col <= 80; ++col) {
        ASSERT_EQ(callerView.Cell(row, col), image[(row - 1) * 80 + col - 1]) << row << "," << col;
      }
    }
    // Row 23 ends without a line end, so the caller's screen does not scroll.
    ASSERT_GE(line.sent.size(), 4u);
    EXPECT_EQ(line.sent.substr(line.sent.size() - 4), "\x1b[0m");
    // The repaint ends at the last cell of row 23, which the tracked position reflects.
    EXPECT_EQ(screen.CursorRow, 23);
    EXPECT_EQ(screen.CursorCol, 80);

    if (localDisplay == -1) {
      EXPECT_TRUE(SameCallerRows(console.Cells(), image));
      EXPECT_EQ(AttrAt(console, 24, 1), 0x4E);  // status bars redrawn, not overwritten
      // The full-screen window used during the repaint is set back to rows 1 to 23.
      EXPECT_EQ(console.WindowTop(), 1);
      EXPECT_EQ(console.WindowBottom(), 23);
    } else {
      EXPECT_EQ(console.Cells(), LocalConsole().Cells());
    }
  }
}

// A local run sends nothing on the line but still repaints the local console.
TEST_F(ScreenTest, RestoreScreenInALocalRunSendsNothing) {
  caller_.LocalMode = 1;
  const ScreenImage image = BusyScreen();
  screen_.RestoreScreen(image);
  EXPECT_EQ(line_.sent, "");
  EXPECT_TRUE(SameCallerRows(console_.Cells(), image));
}

}  // namespace
}  // namespace fizzora
