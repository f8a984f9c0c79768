/*
 * Checks LocalConsole against byte streams and direct calls. A table of streams fixes the cells,
 * attributes and cursor that each sequence or control byte must leave. Further tests check that
 * splitting a stream anywhere changes nothing, that scrolling and clearing stay inside the window,
 * that the rows below a 1..23 window survive any Write, and that an upside-down window is refused.
 * Others check that the primitives share one attribute with the interpreter, and that bells and
 * the generation counter advance. Each test builds its own consoles, so no state carries from one
 * test to the next.
 */
#include "display/local_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/console_cells_testing.h"

namespace fizzora {
namespace {

using console_testing::AttrAt;
using console_testing::CharAt;

// The characters of one row, trailing blanks removed.
std::string RowText(const LocalConsole& console, int row) {
  return console_testing::TrimmedRowText(console, row);
}

// One expected cell: its character and attribute at a 1-based position.
struct CellCheck {
  int row;
  int col;
  char ch;
  uint8_t attribute;
};

// A named stream fed to a fresh console, with the cells it must leave and the cursor it must end
// on; cells not listed are not checked.
struct StreamCase {
  const char* what;
  std::string bytes;
  std::vector<CellCheck> cells;
  int cursorRow;
  int cursorCol;
};

// Attributes follow the PC layout: 1;33;44 is PC yellow 6 made bright 14 on blue 1, so 0x1E, and
// 5;31 is red 4 with blink, so 0x84. In the scroll case, X written at 25,80 wraps the cursor and
// scrolls the full-screen window. X ends at 24,80, the word top scrolls away, and the cursor sits
// at 25,1. The flood of digits caps at 9999 and then clamps to row 25.
TEST(LocalConsoleTest, ByteStreamsGiveCellsCursorAndAttributes) {
  // The 80-character cases show the early wrap: the 80th x moves the cursor to 2,1, so CR LF lands
  // on row 3 and leaves row 2 empty. Erases use the current attribute: 1;44 clears with 0x1F, and
  // 41 erases from column 3 with 0x47.
  const std::vector<StreamCase> cases = {
      {"plain text in the default colours", "AB", {{1, 1, 'A', 0x07}, {1, 2, 'B', 0x07}}, 1, 3},
      {"position with H", "\x1b[5;10HX", {{5, 10, 'X', 0x07}}, 5, 11},
      {"position with f", "\x1b[5;10fX", {{5, 10, 'X', 0x07}}, 5, 11},
      {"position without numbers is home", "ab\x1b[HX", {{1, 1, 'X', 0x07}}, 1, 2},
      {"row left out", "\x1b[;7HX", {{1, 7, 'X', 0x07}}, 1, 8},
      {"position beyond the screen is clamped", "\x1b[99;120H", {}, 25, 80},
      {"writing the last cell of the screen scrolls it",
       "top\x1b[25;80HX",
       {{24, 80, 'X', 0x07}, {25, 80, ' ', 0x07}, {1, 1, ' ', 0x07}},
       25,
       1},
      {"up", "\x1b[10;10H\x1b[3AX", {{7, 10, 'X', 0x07}}, 7, 11},
      {"up without a number moves one", "\x1b[10;10H\x1b[AX", {{9, 10, 'X', 0x07}}, 9, 11},
      {"up stops at row 1", "\x1b[3;10H\x1b[9AX", {{1, 10, 'X', 0x07}}, 1, 11},
      {"down", "\x1b[10;10H\x1b[2BX", {{12, 10, 'X', 0x07}}, 12, 11},
      {"down stops at row 25", "\x1b[20;10H\x1b[40BX", {{25, 10, 'X', 0x07}}, 25, 11},
      {"right stops at column 80", "\x1b[4;70H\x1b[30C", {}, 4, 80},
      {"left", "\x1b[4;10H\x1b[4DX", {{4, 6, 'X', 0x07}}, 4, 7},
      {"save and restore the cursor", "\x1b[3;4H\x1b[s\x1b[9;9H\x1b[uX", {{3, 4, 'X', 0x07}}, 3, 5},
      {"bright yellow on blue", "\x1b[1;33;44mX", {{1, 1, 'X', 0x1E}}, 1, 2},
      {"blinking red", "\x1b[5;31mX", {{1, 1, 'X', 0x84}}, 1, 2},
      {"bold then blink keeps both", "\x1b[1;33;40m\x1b[5;33;40mX", {{1, 1, 'X', 0x8E}}, 1, 2},
      {"reset", "\x1b[1;5;31;42m\x1b[0mX", {{1, 1, 'X', 0x07}}, 1, 2},
      {"m without a number resets", "\x1b[1;31m\x1b[mX", {{1, 1, 'X', 0x07}}, 1, 2},
      {"reverse", "\x1b[7mX", {{1, 1, 'X', 0x70}}, 1, 2},
      {"concealed", "\x1b[32;44;8mX", {{1, 1, 'X', 0x11}}, 1, 2},
      {"erase display clears and homes",
       "abc\x1b[5;5Hdef\x1b[1;44m\x1b[2J",
       {{1, 1, ' ', 0x1F}, {5, 6, ' ', 0x1F}},
       1,
       1},
      {"erase display needs 2", "abc\x1b[J", {{1, 1, 'a', 0x07}}, 1, 4},
      {"erase line from the cursor",
       "abcdef\x1b[1;3H\x1b[41m\x1b[K",
       {{1, 2, 'b', 0x07}, {1, 3, ' ', 0x47}, {1, 80, ' ', 0x47}},
       1,
       3},
      {"bell shows nothing", "a\ab", {{1, 1, 'a', 0x07}, {1, 2, 'b', 0x07}}, 1, 3},
      {"backspace moves back without erasing",
       "AB\bC",
       {{1, 1, 'A', 0x07}, {1, 2, 'C', 0x07}},
       1,
       3},
      {"backspace stops at column 1", "\bA", {{1, 1, 'A', 0x07}}, 1, 2},
      {"carriage return", "ABC\rX", {{1, 1, 'X', 0x07}, {1, 2, 'B', 0x07}}, 1, 2},
      {"line feed keeps the column", "A\nB", {{2, 2, 'B', 0x07}}, 2, 3},
      {"tab to the next stop of 8", "A\tB", {{1, 2, ' ', 0x07}, {1, 9, 'B', 0x07}}, 1, 10},
      {"form feed clears",
       "abc\x0c"
       "d",
       {{1, 1, 'd', 0x07}, {1, 2, ' ', 0x07}},
       1,
       2},
      {"character 0 and the arrows are glyphs",
       std::string("\0\x18\x1a", 3),
       {{1, 1, '\0', 0x07}, {1, 2, '\x18', 0x07}, {1, 3, '\x1a', 0x07}},
       1,
       4},
      {"writing column 80 moves on to the next row at once",
       std::string(80, 'x'),
       {{1, 80, 'x', 0x07}},
       2,
       1},
      {"80 characters and a line end leave an empty row",
       std::string(80, 'x') + "\r\ny",
       {{2, 1, ' ', 0x07}, {3, 1, 'y', 0x07}},
       3,
       2},
      {"unknown sequences are ignored", "a\x1b[6n\x1b[=7h\x1b[?25lb", {{1, 2, 'b', 0x07}}, 1, 3},
      {"ESC without [ is dropped", "\x1bXY", {{1, 1, 'X', 0x07}, {1, 2, 'Y', 0x07}}, 1, 3},
      {"a control byte breaks a sequence", "\x1b[3\rA", {{1, 1, 'A', 0x07}}, 1, 2},
      {"a flood of digits is capped", "\x1b[99999999999999999999;2HX", {{25, 2, 'X', 0x07}}, 25, 3},
  };
  // Each case gets a fresh console, so no attribute, cursor or parser state leaks from the
  // previous case; SCOPED_TRACE names the case in every failure.
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.what);
    LocalConsole console;
    console.Write(c.bytes);
    for (const CellCheck& cell : c.cells) {
      EXPECT_EQ(CharAt(console, cell.row, cell.col), static_cast<uint8_t>(cell.ch))
          << cell.row << "," << cell.col;
      EXPECT_EQ(AttrAt(console, cell.row, cell.col), cell.attribute) << cell.row << "," << cell.col;
    }
    EXPECT_EQ(console.CursorRow(), c.cursorRow);
    EXPECT_EQ(console.CursorCol(), c.cursorCol);
  }
}

TEST(LocalConsoleTest, BellsAreCounted) {
  LocalConsole console;
  console.Write("\a\a");
  console.Bell();
  console.Teletype(7);
  // Two BEL bytes through Write, one Bell and one Teletype(7) make four, and none of them draws a
  // glyph.
  EXPECT_EQ(console.BellCount(), 4u);
  EXPECT_EQ(CharAt(console, 1, 1), ' ');
}

// A stream touching every state of the interpreter, split at every possible place.
TEST(LocalConsoleTest, OneByteAtATimeEqualsWhole) {
  // Covers colour, wrapping past column 80, save and restore, tab, erase line, up and right, bell,
  // backspace, a lone ESC and f positioning.
  std::string stream =
      "\x1b[2J\x1b[1;33;44mHello\x1b[0m\r\n\x1b[5;70H\x1b[5;31mwrapping past the end\x1b[s"
      "\x1b[10;1H\x1b[7mreverse\x1b[0m\tTab\x1b[u\x1b[K\x1b[3A\x1b[2C*\a\b\x1bZ\x1b[12;40f"
      "\x1b[1;32;41mdone";
  // Thirty lines overrun the 19-row window of rows 2..20, so scrolling is part of the comparison.
  for (int i = 0; i < 30; ++i) stream += "line\r\n";

  LocalConsole whole;
  whole.SetWindow(2, 20);
  whole.Write(stream);

  LocalConsole bytewise;
  bytewise.SetWindow(2, 20);
  // Every byte gets its own Write, so parser state, parameters and rendition must all carry over
  // between calls.
  for (char c : stream) bytewise.Write(std::string_view(&c, 1));
  EXPECT_EQ(bytewise.Cells(), whole.Cells());
  EXPECT_EQ(bytewise.CursorRow(), whole.CursorRow());
  EXPECT_EQ(bytewise.CursorCol(), whole.CursorCol());
  EXPECT_EQ(bytewise.Attribute(), whole.Attribute());

  // Splits fall inside escape sequences and parameter digits as well as between them; only the
  // cells are compared here.
  for (size_t split = 1; split < stream.size(); ++split) {
    LocalConsole halves;
    halves.SetWindow(2, 20);
    halves.Write(std::string_view(stream).substr(0, split));
    halves.Write(std::string_view(stream).substr(split));
    ASSERT_EQ(halves.Cells(), whole.Cells()) << "split at " << split;
  }
}

TEST(LocalConsoleTest, WindowScrollsOnlyItsOwnRows) {
  LocalConsole console;
  console.WriteCell(1, 1, 'T', 0x07);
  console.WriteCell(24, 1, 'S', 0x70);
  console.WriteCell(25, 1, 'H', 0x70);
  // Window 2..5, with a mark above it on row 1 and in the bars on rows 24 and 25.
  console.SetWindow(2, 5);
  console.PlaceCursor(2, 1);
  // Six lines into four rows: scrolling drops one and two, and six ends on the bottom row without
  // another scroll, since no line end follows it.
  console.Write("one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix");
  EXPECT_EQ(RowText(console, 1), "T");
  EXPECT_EQ(RowText(console, 2), "three");
  EXPECT_EQ(RowText(console, 3), "four");
  EXPECT_EQ(RowText(console, 4), "five");
  EXPECT_EQ(RowText(console, 5), "six");
  EXPECT_EQ(RowText(console, 6), "");
  EXPECT_EQ(CharAt(console, 24, 1), 'S');
  EXPECT_EQ(CharAt(console, 25, 1), 'H');
  EXPECT_EQ(console.CursorRow(), 5);

  // Wrapping at column 80 on the window's last row scrolls it as well.
  console.PlaceCursor(5, 80);
  // x fills 5,80, and the cursor wraps on the window's last row and scrolls, so x moves up to row
  // 4 and y starts row 5.
  console.Write("xy");
  // Inner blanks are kept, so row 4 reads six, 76 blanks, and x in column 80.
  EXPECT_EQ(RowText(console, 4), "six" + std::string(76, ' ') + "x");
  EXPECT_EQ(RowText(console, 5), "y");
  EXPECT_EQ(RowText(console, 1), "T");

  // Clearing affects the window only.
  console.Write("\x1b[2J");
  EXPECT_EQ(RowText(console, 1), "T");
  EXPECT_EQ(RowText(console, 3), "");
  EXPECT_EQ(console.CursorRow(), 2);
  EXPECT_EQ(CharAt(console, 24, 1), 'S');
}

// The rows below the window are the sysop's: written text, line ends and cursor sequences stay
// inside the window, wherever the cursor was left.
TEST(LocalConsoleTest, WritesNeverReachTheRowsBelowTheWindow) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The cursor starts on row 25, below the 1..23 window. Write pulls it to row 23 before any byte,
  // each sequence is clamped again afterwards, and 200 characters wrap and scroll inside the
  // window.
  const Case cases[] = {
      {"text and line ends from below", "ab\r\n\n"},
      {"placed there", "\x1b[24;1Hc\x1b[25;80Hd"},
      {"moved down", "\x1b[30Be\x1b[B\x1b[Bf"},
      {"restored there", "\x1b[s\x1b[1;1H\x1b[ug"},
      {"wrapping", std::string(200, 'h')},
  };
  for (const Case& c : cases) {
    LocalConsole console;
    // Rows 24 and 25 are filled as the sysop's bars before the window is set.
    for (int col = 1; col <= 80; ++col) {
      console.WriteCell(24, col, 'S', 0x70);
      console.WriteCell(25, col, 'S', 0x70);
    }
    console.SetWindow(1, 23);
    console.PlaceCursor(25, 1);
    console.Write(c.bytes);
    EXPECT_EQ(RowText(console, 24), std::string(80, 'S')) << c.name;
    EXPECT_EQ(RowText(console, 25), std::string(80, 'S')) << c.name;
    EXPECT_LE(console.CursorRow(), 23) << c.name;
  }
}

TEST(LocalConsoleTest, WindowRejectsUpsideDownRows) {
  LocalConsole console;
  console.SetWindow(1, 23);
  // An inverted window leaves 1..23 in place.
  console.SetWindow(10, 5);
  EXPECT_EQ(console.WindowTop(), 1);
  EXPECT_EQ(console.WindowBottom(), 23);
  // Out-of-range rows clamp to 1..25 and are accepted.
  console.SetWindow(0, 40);
  EXPECT_EQ(console.WindowTop(), 1);
  EXPECT_EQ(console.WindowBottom(), 25);
}

TEST(LocalConsoleTest, PrimitivesActDirectly) {
  LocalConsole console;
  // 31 is bright white 15 plus the blink bit 16; on blue 4 that gives 15 + 64 + 128 = 207.
  console.SetColours(31, 4);
  EXPECT_EQ(console.Attribute(), 207);
  console.PlaceCursor(3, 5);
  // Four bytes become glyphs, ESC included, and the cursor ends at 3,9, where the next checks
  // begin.
  console.WriteText("\x1b[2J");  // no escape interpretation
  EXPECT_EQ(CharAt(console, 3, 5), 27);
  EXPECT_EQ(AttrAt(console, 3, 5), 207);
  EXPECT_EQ(CharAt(console, 3, 6), '[');

  // Colours set as an attribute carry on into escape sequences that only add to them, and
  // what those sequences set carries on into the primitives.
  console.SetAttribute(0x1E);
  // B at 3,9 gets the blink on top of bright yellow on blue.
  console.Write("\x1b[5mB");
  EXPECT_EQ(AttrAt(console, 3, 9), 0x9E);
  console.WriteText("C");
  EXPECT_EQ(AttrAt(console, 3, 10), 0x9E);
  // SetColours replaces the whole attribute, blink included: 15 on 0 is 0x0F.
  console.SetColours(15, 0);
  console.Write("D");
  EXPECT_EQ(AttrAt(console, 3, 11), 0x0F);

  // Teletype keeps the cell's own colours.
  console.WriteCell(7, 7, 'Q', 0x4F);
  console.PlaceCursor(7, 7);
  console.Teletype('Z');
  EXPECT_EQ(console.Cell(7, 7), 'Z' | (0x4F << 8));
  EXPECT_EQ(console.CursorCol(), 8);

  // WriteCell leaves the cursor alone and ignores cells off the screen.
  console.WriteCell(26, 1, 'x', 0x07);
  console.WriteCell(1, 81, 'x', 0x07);
  EXPECT_EQ(console.CursorRow(), 7);
  EXPECT_EQ(console.Cell(26, 1), 0);

  console.SetAttribute(0x20);
  // ClearAll fills with the current attribute, so the last cell becomes a blank in 0x20.
  console.ClearAll();
  EXPECT_EQ(console.Cell(25, 80), ' ' | (0x20 << 8));
  EXPECT_EQ(console.CursorRow(), 1);
}

// Each changing call must advance the counter, and the final check shows that reading it does not.
TEST(LocalConsoleTest, GenerationMovesOnEveryChange) {
  LocalConsole console;
  uint64_t seen = console.Generation();
  auto changed = [&] {
    bool moved = console.Generation() != seen;
    seen = console.Generation();
    return moved;
  };
  console.Write("a");
  EXPECT_TRUE(changed());
  console.PlaceCursor(2, 2);
  EXPECT_TRUE(changed());
  console.SetCursorVisible(false);
  EXPECT_TRUE(changed());
  console.WriteCell(1, 1, 'b', 7);
  EXPECT_TRUE(changed());
  console.Teletype('c');
  EXPECT_TRUE(changed());
  console.Bell();
  EXPECT_TRUE(changed());
  EXPECT_FALSE(changed());
}

}  // namespace
}  // namespace fizzora
