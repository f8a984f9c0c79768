/*
 * Tests the ANSI checker, mostly through CheckAnsi and once through AnsiScreenChecker itself. Two
 * tables drive most of it: inputs the door sends, each expected to give no problem, and faulty
 * inputs, each expected to give exactly one problem whose sentence holds a given phrase. Further
 * tests cover several cases. The last cell of the last row is checked with row 25 kept and with it
 * free. A fault repeated along one row must count once. Keys must be shown as "[K]" on the final
 * screen, not merely present in the bytes. Characters, colours and the cursor must carry over from
 * one Read to the next.
 */
#include "display/ansi_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fizzora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// A whole screen as the scene files hold it: reset, clear, every row placed and written whole
// (row 24 up to column 79), the cursor home and the colours reset at the end.
std::string FullScreen() {
  // Reset, clear and home come first, so the cursor is placed before any text is written.
  std::string bytes = "\x1b[0m\x1b[2J\x1b[H";
  for (int row = 1; row <= 24; ++row) {
    bytes += "\x1b[" + std::to_string(row) + ";1H\x1b[1;33;44m";
    // Row 24 stops at column 79: where row 25 is kept, its 80th cell is the last cell of the
    // screen and would scroll it.
    bytes += std::string(row < 24 ? 80 : 79, static_cast<char>(0xDB));
  }
  // Writes the keys as "[N]" and "[Enter]" on row 12, then ends with the cursor home and the
  // colours reset.
  bytes += "\x1b[12;3H\x1b[0;30;47m[N] Next day \x1b[1;31m[Enter]\x1b[1;1H\x1b[0m";
  return bytes;
}

TEST(AnsiCheckTest, AcceptsWhatTheDoorSends) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> keys;
    bool lastRowReserved;
  } cases[] = {
      {"a whole screen with its keys", FullScreen(), {"N", "Enter"}, true},
      {"a value written onto it", FullScreen() + "\x1b[6;16H\x1b[1;33;44m $1.00\x1b[0m", {}, true},
      {"CR LF inside the screen", "\x1b[H\x1b[0mYou may play\r\nagain\r\n", {}, true},
      {"parameters left out", "\x1b[;H\x1b[m\x1b[f\x1b[0;1m\x1b[K\x1b[0K", {}, true},
      {"row 25 where it is free, short of its last cell",
       "\x1b[25;1H" + std::string(79, 'x'),
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The trace names the case, so a failure shows which of the accepted inputs gave a problem.
    EXPECT_THAT(CheckAnsi(c.bytes, c.keys, c.lastRowReserved), IsEmpty());
  }
}

TEST(AnsiCheckTest, ReportsWhatATerminalWouldShowOtherwise) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* problem;
  } cases[] = {
      {"a character past column 80", "\x1b[3;80Hab", "after column 80 of row 3 wraps"},
      {"CR LF after a full row", "\x1b[3;80Ha\r\n", "moves two rows"},
      {"a line feed on the last row", "\x1b[24;1H\n\n", "scrolls the screen"},
      {"writing on the kept row", "\x1b[25;1Hhello", "row 25, which is kept"},
      {"clearing the kept row", "\x1b[25;1H\x1b[K", "row 25, which is kept"},
      {"the cursor placed off the screen", "\x1b[26;1H", "outside the 80 x 25 screen"},
      {"a column off the screen", "\x1b[1;81H", "outside the 80 x 25 screen"},
      {"text before any placement", "hello", "before the cursor is placed"},
      {"text right after a clear", "\x1b[2Jhello", "before the cursor is placed"},
      {"a bell", "\x1b[H\x07", "control byte 0x07"},
      {"a tab", "\x1b[H\t", "control byte 0x09"},
      {"a delete", "\x1b[H\x7f", "control byte 0x7F"},
      {"blink", "\x1b[5m", "SGR 5"},
      {"bright backgrounds of other terminals", "\x1b[104m", "SGR 104"},
      {"a private sequence", "\x1b[?25l", "unknown sequence ESC[?25l"},
      {"cursor movement", "\x1b[3A", "unknown sequence ESC[3A"},
      {"a partial clear", "\x1b[J", "only ESC[2J"},
      {"clearing from the start of a row", "\x1b[H\x1b[1K", "only ESC[K"},
      {"an escape that is no CSI",
       "\x1b"
       "c",
       "ESC followed by 0x63"},
      {"a control byte inside a sequence", "\x1b[1\r", "inside the sequence begun at byte 0"},
      {"a sequence never finished", "\x1b[1;3", "never finished"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> problems = CheckAnsi(c.bytes, {}, true);
    // ASSERT rather than EXPECT, so that problems[0] on the next line exists before it is read.
    ASSERT_THAT(problems, SizeIs(1));
    EXPECT_THAT(problems[0], HasSubstr(c.problem));
  }
}

TEST(AnsiCheckTest, TheLastCellOfTheLastRowScrolls) {
  // Row 24 is the last on a terminal whose status line takes row 25.
  EXPECT_THAT(CheckAnsi("\x1b[24;80Hx", {}, true), ElementsAre(HasSubstr("last cell of row 24")));
  // With row 25 free, row 24 column 80 is no longer the last cell of the screen, so writing it
  // scrolls nothing.
  EXPECT_THAT(CheckAnsi("\x1b[24;80Hx", {}, false), IsEmpty());
  EXPECT_THAT(CheckAnsi("\x1b[25;80Hx", {}, false), ElementsAre(HasSubstr("last cell of row 25")));
}

TEST(AnsiCheckTest, AFaultRepeatedAlongARowIsOneProblem) {
  // Each of the forty characters writes on the kept row, yet the checker must report them as one
  // problem.
  EXPECT_THAT(CheckAnsi("\x1b[25;1H" + std::string(40, 'x'), {}, true), SizeIs(1));
}

TEST(AnsiCheckTest, KeysMustBeShownInBrackets) {
  // "N" alone, or in the bytes but overwritten, is not a key shown.
  std::string bytes = "\x1b[H\x1b[0mPress N to go on  [Q] Quit\x1b[2;1H[Enter] xx\x1b[2;2HX";
  // Only N and Enter are missing. "N" appears only without brackets, and row 2 reads "[Xnter]"
  // once column 2 is overwritten with "X".
  EXPECT_THAT(
      CheckAnsi(bytes, {"N", "Q", "Enter"}, true),
      ElementsAre("the screen does not show key [N]", "the screen does not show key [Enter]"));
}

TEST(AnsiCheckTest, KeepsCharactersAndColoursAcrossReads) {
  AnsiScreenChecker checker;
  checker.Read(FullScreen());
  // " $1.00" fills columns 16 to 21 of row 6, which leaves the cursor at column 22.
  checker.Read("\x1b[6;16H\x1b[1;33;44m $1.");
  checker.Read("00\x1b[0m");  // a sequence split between two reads
  checker.Finish();
  EXPECT_THAT(checker.Problems(), IsEmpty());
  // RowText indexes from 0, so index 15 is column 16.
  EXPECT_EQ(checker.RowText(6).substr(15, 6), " $1.00");
  AnsiCell cell = checker.Cell(6, 17);
  EXPECT_EQ(cell.ch, '$');
  EXPECT_EQ(cell.fg, 14);  // bold brown is yellow
  EXPECT_EQ(cell.bg, 1);   // ANSI 44 is the PC's blue, colour 1
  // Column 4 of row 12 is the "N" of "[N]", drawn with 0;30;47: black on white.
  EXPECT_EQ(checker.Cell(12, 4).fg, 0);
  EXPECT_EQ(checker.Cell(12, 4).bg, 7);
  EXPECT_EQ(checker.Cell(12, 17).fg, 12);  // bold red is light red
  // Row 0 lies outside the screen, so it reads as a blank.
  EXPECT_EQ(checker.Cell(0, 1).ch, ' ');
  EXPECT_EQ(checker.CursorRow(), 6);
  EXPECT_EQ(checker.CursorCol(), 22);
}

}  // namespace
}  // namespace fizzora
