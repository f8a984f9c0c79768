/*
 * Tests the sysop's bars on rows 24 and 25 by drawing them into a LocalConsole and comparing whole
 * rows or slices of rows, cell attributes, the text window, the cursor and the time fields that
 * StatusLine brings up to date first. The fixture sets up one caller and door identity and a
 * Screen over them. The table-driven cases copy that caller, change one thing, and draw onto a
 * fresh console, so no case sees another's cells. The help bars and the HelpShown toggle are
 * checked against the same fixture.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "display/console_cells_testing.h"
#include "display/screen.h"

namespace fizzora {
namespace {

using console_testing::AttrAt;
using console_testing::RowText;

// An 80-column row of blanks with texts put at their columns.
std::string Row(const std::vector<std::pair<int, std::string>>& pieces) {
  std::string row(kConsoleCols, ' ');
  // Columns are 1-based, hence col - 1; a piece reaching past column 80 would lengthen the row, so
  // no expected row made that way could match.
  for (const auto& [col, text] : pieces) row.replace(col - 1, text.size(), text);
  return row;
}

// A remote caller at 2400 with error correction on node 7, at 10:30; logged on at 10:15,
// entered the door at 10:20 with 55 minutes left.
class StatusLineTest : public ::testing::Test {
 protected:
  // The tests rely on screen_ working on these very members: they change caller_ after
  // construction and read the time fields back from it. screen_ is declared last, so the members
  // it is given already exist when it is built.
  StatusLineTest() : screen_(caller_, console_, clock_, identity_, inputResult_) {
    caller_.Node = 7;
    caller_.ConnectSpeed = "2400";
    caller_.ErrorCorrected = 1;
    caller_.LocalMode = 0;
    caller_.LocalDisplay = -1;
    caller_.AnsiOn = -1;
    caller_.ColorOn = -1;
    caller_.UserName = "Jane Doe";
    caller_.DropFormat = 3;
    caller_.LogonTime = "10:15";
    // 615 is 10:15 and 620 is 10:20, counted as minutes of the day; the clock's 10:30 is minute
    // 630.
    caller_.LogonMinute = 615;
    caller_.DoorStartMinute = 620;
    caller_.TimeLeftAtEntry = 55;
    caller_.LastCallDate = "01-02-95";
    caller_.SecurityLevel = 10;
    caller_.TimesOn = 5;
    caller_.Uploads = 3;
    caller_.Downloads = 4;
    caller_.SysopNext = "Y";
    identity_.DoorTitle = "Fizzora";
    identity_.VersionText = " v1.0";
  }

  CallerInfo caller_;
  LocalConsole console_;
  FakeClock clock_{LocalTime{1995, 6, 1, 10, 30, 0}};
  DoorIdentity identity_;
  std::string inputResult_;
  Screen screen_;
};

TEST_F(StatusLineTest, DrawsEveryFieldInItsColumn) {
  screen_.CursorRow = 12;
  screen_.CursorCol = 34;
  screen_.HelpShown = 1;
  // HelpShown is set to 1 beforehand to show that drawing the status bars clears it.
  screen_.StatusLine();
  // The 12-character title goes in column (79 - 12) / 2 = 33. MinutesUsed 15 is three wide and
  // ends in column 73, so it starts at 71. Column 74 stays blank because DropFormat 3 is not a
  // PCBoard format.
  EXPECT_EQ(RowText(console_, 24),
            Row({{1, "7 (2400E) Jane Doe"}, {33, "Fizzora v1.0"}, {71, " 15"}, {75, "10:15"}}));
  EXPECT_EQ(RowText(console_, 25), Row({{1, "G"},
                                        {3, "(01-02-95)  "},
                                        {15, "Sec(0)=10"},
                                        {27, "Times On= 5   Up:Dn=3:4"},
                                        {60, "HOME=Help"},
                                        {71, " 45"},
                                        {75, "10:30"}}));
  // Only the node digit and the blank after a one-digit node take the node colours; every cell
  // from column 3 on keeps the bar attribute.
  EXPECT_EQ(AttrAt(console_, 24, 1), 0x4E);
  EXPECT_EQ(AttrAt(console_, 24, 2), 0x4E);
  for (int col = 3; col <= 80; ++col) {
    EXPECT_EQ(AttrAt(console_, 24, col), 0x70) << col;
    EXPECT_EQ(AttrAt(console_, 25, col), 0x70) << col;
  }
  // 45 is 55 - (630 - 620) and 15 is 630 - 615.
  EXPECT_EQ(caller_.TimeLeft, 45);
  EXPECT_EQ(caller_.MinutesUsed, 15);
  EXPECT_EQ(screen_.HelpShown, 0);
  // The caller's area is left as the text window, with the cursor where output goes on.
  EXPECT_EQ(console_.WindowTop(), 1);
  EXPECT_EQ(console_.WindowBottom(), 23);
  EXPECT_EQ(console_.CursorRow(), 12);
  EXPECT_EQ(console_.CursorCol(), 34);
  EXPECT_TRUE(console_.CursorVisible());
  // EndBars leaves the console on colours 15 on 0 for the caller's output.
  EXPECT_EQ(console_.Attribute(), 0x0F);
}

struct BarCase {
  const char* what;
  std::function<void(CallerInfo&, DoorIdentity&)> change;
  int row;
  int col;
  std::string text;       // expected at row, col
  uint8_t attribute = 0;  // of the first character, when not 0
};

// In the five-digit TimeLeft case, 12355 - 10 gives "%12345" from column 70, and the clock at
// column 75 then overwrites its last digit. Across midnight, 630 - 836 + 1440 = 1234 minutes used.
// With a 39-character name the pen ends at column 50, past the title's centred column 30, so the
// title starts at 52. With an 85-character title the centred column is -6; the pen stands at 7
// after "10(E) ", so the title starts at 9 and is cut at 80.
TEST_F(StatusLineTest, FieldsAndNumberPatterns) {
  const std::vector<BarCase> cases = {
      {"node 7 with a blank on red", [](CallerInfo&, DoorIdentity&) {}, 24, 1, "7 (", 0x4E},
      {"node 12 without a blank", [](CallerInfo& c, DoorIdentity&) { c.Node = 12; }, 24, 1, "12(",
       0x4E},
      {"the E of error correction", [](CallerInfo&, DoorIdentity&) {}, 24, 3, "(2400E) "},
      {"no E in a local run", [](CallerInfo& c, DoorIdentity&) { c.LocalMode = 1; }, 24, 3,
       "(2400) J"},
      {"no E without error correction", [](CallerInfo& c, DoorIdentity&) { c.ErrorCorrected = 0; },
       24, 3, "(2400) J"},
      {"TimeLeft 45", [](CallerInfo&, DoorIdentity&) {}, 25, 69, "   45 10:30"},
      {"TimeLeft 1234", [](CallerInfo& c, DoorIdentity&) { c.TimeLeftAtEntry = 1244; }, 25, 69,
       " 1234 10:30"},
      {"TimeLeft of five digits in full after a %",
       [](CallerInfo& c, DoorIdentity&) { c.TimeLeftAtEntry = 12355; }, 25, 69, " %123410:30"},
      {"TimeLeft 0 when the time is up",
       [](CallerInfo& c, DoorIdentity&) { c.TimeLeftAtEntry = 5; }, 25, 69, "    0 10:30"},
      {"MinutesUsed over 999, counted across midnight",
       [](CallerInfo& c, DoorIdentity&) { c.LogonMinute = 836; }, 24, 69, " 1234 10:15"},
      {"TimesOn 5", [](CallerInfo&, DoorIdentity&) {}, 25, 27, "Times On= 5   Up:Dn="},
      {"TimesOn 12", [](CallerInfo& c, DoorIdentity&) { c.TimesOn = 12; }, 25, 27,
       "Times On=12  Up:Dn="},
      {"TimesOn 123", [](CallerInfo& c, DoorIdentity&) { c.TimesOn = 123; }, 25, 27,
       "Times On=123  Up:Dn="},
      {"TimesOn 1234", [](CallerInfo& c, DoorIdentity&) { c.TimesOn = 1234; }, 25, 27,
       "Times On=1,234  Up:Dn="},
      {"TimesOn of five digits", [](CallerInfo& c, DoorIdentity&) { c.TimesOn = 12345; }, 25, 27,
       "Times On=12,345  Up:Dn="},
      {"TimesOn negative", [](CallerInfo& c, DoorIdentity&) { c.TimesOn = -3; }, 25, 27,
       "Times On=-3   Up:Dn="},
      {"A for a caller without ANSI", [](CallerInfo& c, DoorIdentity&) { c.AnsiOn = 0; }, 25, 1,
       "A (01"},
      {"no sysop-next flag outside the PCBoard formats", [](CallerInfo&, DoorIdentity&) {}, 24, 73,
       "5 10:15", 0x70},
      {"PCBoard format 1 shows the blinking sysop-next flag",
       [](CallerInfo& c, DoorIdentity&) { c.DropFormat = 1; }, 24, 74, "Y10:15", 0xF0},
      {"PCBoard format 2 as well", [](CallerInfo& c, DoorIdentity&) { c.DropFormat = 2; }, 24, 74,
       "Y", 0xF0},
      {"a long name pushes the title two columns on",
       [](CallerInfo& c, DoorIdentity& d) {
         c.UserName = std::string(39, 'n');
         d.DoorTitle = "Fizzora Deluxe";  // with " v1.0", 19 characters: column 30
       },
       24, 48, "nn  Fizzora Deluxe v1.0"},
      {"a name running past the row is cut, not wrapped",
       [](CallerInfo& c, DoorIdentity&) { c.UserName = std::string(100, 'n'); }, 25, 1, "G (01"},
      {"a title longer than the row starts two columns after the name and is cut",
       [](CallerInfo& c, DoorIdentity& d) {
         c.Node = 10;
         c.ConnectSpeed = "";
         c.UserName = "";
         d.DoorTitle = std::string(85, 't');
       },
       24, 5, ")   ttt"},
  };
  // Each case copies the fixture's caller and identity, so a change made by one case never reaches
  // the next.
  for (const BarCase& c : cases) {
    SCOPED_TRACE(c.what);
    CallerInfo caller = caller_;
    DoorIdentity identity = identity_;
    c.change(caller, identity);
    LocalConsole console;
    Screen screen(caller, console, clock_, identity, inputResult_);
    screen.StatusLine();
    EXPECT_EQ(RowText(console, c.row).substr(c.col - 1, c.text.size()), c.text);
    if (c.attribute != 0) {
      EXPECT_EQ(AttrAt(console, c.row, c.col), c.attribute);
    }
    EXPECT_EQ(console.WindowBottom(), 23);
    // Cell (1, 1) must still equal a fresh console's, so nothing written to the bars scrolled or
    // wrapped into the caller's rows.
    EXPECT_EQ(console.Cell(1, 1), LocalConsole().Cell(1, 1));  // nothing spilt above the bars
  }
}

// With the local display off the caller's rows stay blank, but the bars are the sysop's: drawn,
// with the time brought up to date.
TEST_F(StatusLineTest, AccountsForTimeAndDrawsTheBarsWithTheDisplayOff) {
  caller_.LocalDisplay = 0;
  caller_.TimeAdjust = 5;
  clock_.Set(LocalTime{1995, 6, 2, 0, 10, 0});  // after midnight
  // The clock reads minute 10 of the next day. 10 + 1440 - 1430 gives 20 minutes in the door, and
  // 10 + 1440 - 1420 gives 30 minutes used. The test expects 60 - 20 - 5 = 35 minutes left, taking
  // off the TimeAdjust of 5.
  caller_.DoorStartMinute = 1430;
  caller_.LogonMinute = 1420;
  caller_.TimeLeftAtEntry = 60;
  screen_.StatusLine();
  EXPECT_EQ(caller_.MinutesInDoor, 20);
  EXPECT_EQ(caller_.MinutesUsed, 30);
  EXPECT_EQ(caller_.TimeLeft, 35);
  for (int row = 1; row <= 23; ++row) {
    for (int col = 1; col <= 80; ++col) {
      EXPECT_EQ(console_.Cell(row, col), LocalConsole().Cell(row, col)) << row << "," << col;
    }
  }
  // The mask keeps the cell's low byte, which the test reads as the character.
  EXPECT_EQ(console_.Cell(25, 73) & 0xFF, '5');  // time left, ending in column 73
  EXPECT_EQ(console_.Cell(25, 75) & 0xFF, '0');  // the clock: 00:10
  EXPECT_EQ(console_.WindowBottom(), 23);
}

TEST_F(StatusLineTest, HelpBarsForBothKindsOfBbs) {
  struct Case {
    int dropFormat;
    std::string keys;
  };
  const std::vector<Case> cases = {
      {1,
       "ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1a = Level+   "
       "\x1b = Level-"},
      {2,
       "ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1a = Level+   "
       "\x1b = Level-"},
      {3,
       " \x18 = Add Time     \x19 = Subtract Time     \x1a = Add Level     "
       "\x1b = Subtract Level "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dropFormat);
    // Each key text is 77 characters, so "7 " plus the keys plus one blank fills the 80-column row
    // exactly.
    ASSERT_EQ(c.keys.size(), 77u);
    caller_.DropFormat = static_cast<int16_t>(c.dropFormat);
    caller_.PrinterOn = 0;
    caller_.PageBell = -1;
    caller_.CallerAlarm = -1;
    screen_.HelpShown = 0;
    screen_.CursorRow = 3;
    screen_.CursorCol = 9;
    screen_.HelpLine();
    EXPECT_EQ(screen_.HelpShown, 1);
    // PrinterOn 0 shows N, and the -1 flags show Y in the brackets at columns 12, 24 and 47.
    EXPECT_EQ(RowText(console_, 24), "7 " + c.keys + " ");
    EXPECT_EQ(RowText(console_, 25),
              "  F3=Print[N]  F4=Page[Y]  F5=Shell  F7=Alarm[Y]  F8=Dump  F9=Display  F10=Chat ");
    EXPECT_EQ(AttrAt(console_, 24, 1), 0x4E);
    EXPECT_EQ(AttrAt(console_, 24, 3), 0x70);
    EXPECT_EQ(console_.WindowBottom(), 23);
    EXPECT_EQ(console_.CursorRow(), 3);
    EXPECT_EQ(console_.CursorCol(), 9);
  }
}

TEST_F(StatusLineTest, HelpLineToggles) {
  // The fixture starts with HelpShown 0, so the first call draws the help bars and the second one
  // draws the status bars again.
  screen_.HelpLine();
  EXPECT_EQ(screen_.HelpShown, 1);
  EXPECT_EQ(RowText(console_, 25).substr(0, 10), "  F3=Print");
  screen_.HelpLine();
  EXPECT_EQ(screen_.HelpShown, 0);
  EXPECT_EQ(RowText(console_, 25).substr(0, 4), "G (0");

  // With the local display off only the flag changes.
  caller_.LocalDisplay = 0;
  const ScreenImage before = console_.Cells();
  screen_.HelpLine();
  EXPECT_EQ(screen_.HelpShown, 1);
  screen_.HelpLine();
  EXPECT_EQ(screen_.HelpShown, 0);
  EXPECT_EQ(console_.Cells(), before);
}

}  // namespace
}  // namespace fizzora
