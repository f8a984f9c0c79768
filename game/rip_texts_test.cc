#include "game/rip_texts.h"

#include <gtest/gtest.h>

#include "game/bulletins.h"
#include "game/overlays.h"

namespace fizzora {
namespace {

TEST(RipTextsTest, PlacesColoursAndCuts) {
  struct Case {
    const char* what;
    std::string rip;
    int row, col, colour;
    std::string text;
  };
  const Case cases[] = {
      // x 160, y 88: column 21, row 7; the colour in force is the last "c".
      {"main screen days", "!|c0E|Y00000100|@4G2G 5\r\n", 7, 21, 14, " 5"},
      {"no colour yet", "!|@0000Hi|#|#|#\r\n", 1, 1, 15, "Hi"},
      // Escapes undone: the text holds "|" and "!" and ends at the first unescaped "|".
      {"escapes", "!|c0D|@CS2GA\\|B\\!C\\\\|#\r\n", 7, 58, 13, "A|B!C\\"},
      // A control byte from a damaged file never reaches the screen.
      {"control bytes", std::string("!|@0000a\x1b[2Jb\r\n"), 1, 1, 15, "a [2Jb"},
      // Nothing past column 80 and nothing on row 25.
      {"cut at column 80", "!|@FS00" + std::string(20, 'x') + "\r\n", 1, 72, 15,
       std::string(9, 'x')},
      {"bottom row", "!|@009Ybottom\r\n", 24, 1, 15, "bottom"},
      // A line ending in "\" goes on in the next.
      {"continued", "!|@0000ab\\\r\ncd|#\r\n", 1, 1, 15, "abcd"},
  };
  for (const Case& c : cases) {
    const std::vector<PlacedText> texts = RipTexts(c.rip);
    ASSERT_EQ(texts.size(), 1u) << c.what;
    EXPECT_EQ(texts[0].row, c.row) << c.what;
    EXPECT_EQ(texts[0].col, c.col) << c.what;
    EXPECT_EQ(texts[0].colour, c.colour) << c.what;
    EXPECT_EQ(texts[0].text, c.text) << c.what;
  }
}

TEST(RipTextsTest, OverlaysAsAnsiAndPlain) {
  const std::string weather = OverlayBytes(WeatherOverlay(92, 30));
  EXPECT_EQ(AnsiPlacedTexts(RipTexts(weather)),
            "\x1b[11;44H\x1b[1;34;40m92\x1b[12;37H\x1b[1;34;40m 30%\x1b[0m");
  EXPECT_EQ(PlainLines(RipTexts(weather)), (std::vector<std::string>{"92", "30%"}));
}

// The top ten reads top to bottom: the title once (its shadow is the same words), each place
// with its name and score on one line.
TEST(RipTextsTest, TopTenInReadingOrder) {
  TopTen slots;
  slots[0].Name = "ALICE";
  slots[0].Score = Money::FromWhole(12);
  HighScores high;
  high.HighName = "BOB";
  high.HighScore = Money::FromWhole(99);
  high.HighDate = "06-15-1995";
  const std::vector<std::string> lines = PlainLines(RipTexts(RipBulletinText(slots, high)));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Fizzora's Top Ten Players");
  EXPECT_EQ(lines[1], "1. ALICE $12.00");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Fizzora's Top Ten Players"), 1);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
  const std::string screen = AnsiScreen(RipTexts(RipBulletinText(slots, high)));
  EXPECT_TRUE(screen.starts_with("\x1b[0m\x1b[2J\x1b[H"));
  EXPECT_TRUE(screen.ends_with("\x1b[0m"));
}

}  // namespace
}  // namespace fizzora
