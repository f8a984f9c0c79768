#include "game/bulletins.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/data_files.h"
#include "game/data_items.h"
#include "game/top_ten.h"
#include "rip/rip_check.h"

namespace fizzora {
namespace {

using ::testing::IsEmpty;

TopTen KnownList() {
  TopTen slots;
  slots[0] = {FitTopTenName("JOHN SMITH"), Money::FromWhole(1234)};
  slots[1] = {FitTopTenName("ANN"), Money::FromUnits(125000)};
  slots[2] = {FitTopTenName("BOB"), Money::FromUnits(5000)};
  for (int k = 3; k < 10; ++k) slots[k] = {FitTopTenName("Nobody"), Money()};
  slots[10] = {FitTopTenName("DROPPED"), Money()};
  return slots;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

// The BBS and the game rely on the twenty lines, and on where each value goes: the ten places
// after their prefixes and the high score in the last two lines.
TEST(BulletinsTest, KnownListAfterTheHead) {
  HighScores high{"PAT JONES", Money::FromUnits(50002500), "05-01-1995", "ANN", Money()};
  std::vector<std::string> lines = Lines(RipBulletinText(KnownList(), high));
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], "");
  const std::string nobody = "Nobody" + std::string(19, ' ') + "$.00";
  const std::vector<std::string> places = {
      "!|c0F|Y00000100|@3228JOHN SMITH               $1,234.00",
      "!|@322OANN                      $12.50",
      "!|@3234BOB                      $.50",
      "!|@323K" + nobody,
      "!|@3240" + nobody,
      "!|@324G" + nobody,
      "!|@324W" + nobody,
      "!|@325C" + nobody,
      "!|@325S" + nobody,
      "!|@3268" + nobody + "|@8M6WPAT JONES|@8M7C$5,000.25",
      "!|@8M7S05-01-1995 |#|#|#",
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 9, lines.end()), places);
}

// The picture must come out alike in every RIP terminal: clean RIP with no fill that hangs on how
// a font is drawn (CheckRip), every caption and value on a ground it reads on with nothing drawn
// across it, the button clear of all of them, and nothing under the status line that some
// terminals keep over the bottom rows.
TEST(BulletinsTest, HeadDrawsAlikeInEveryTerminal) {
  TopTen slots = KnownList();
  slots[0] = {FitTopTenName("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), Money::FromWhole(999999999)};
  // The high-score name is not cut to 25 characters; the terminal cuts it at the screen's edge.
  HighScores high{std::string(60, 'W'), Money::FromWhole(-999999999), "12-31-2026", "", Money()};
  std::string text = RipBulletinText(slots, high);
  EXPECT_THAT(CheckRip(text, RipCheckMode::kBulletin), IsEmpty());

  RipReader reader;
  reader.Read(text);
  const RipPicture& picture = reader.Picture();
  std::vector<const RipShape*> buttons;
  for (size_t i = 0; i < picture.shapes.size(); ++i) {
    const RipShape& shape = picture.shapes[i];
    if (shape.kind == RipShapeKind::kButton) buttons.push_back(&shape);
    if (shape.kind != RipShapeKind::kText) continue;
    RipRect box = shape.box;
    box.x1 = std::min(box.x1, 639);
    std::string name = "\"" + shape.text + "\" of line " + std::to_string(shape.line);
    EXPECT_LE(box.y1, kLastVisibleRow) << name;
    // Captions and values; the big title is drawn twice, the second time over its own shadow.
    if (shape.fontSize == 1) {
      EXPECT_THAT(GroundProblems(picture, i, box, shape.colour, name), IsEmpty());
    }
  }
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0]->text, "Click!");
  EXPECT_EQ(buttons[0]->hostCommand, "C^M");
  EXPECT_LE(buttons[0]->box.y1, kLastVisibleRow);
  EXPECT_THAT(CrowdedButtons(picture), IsEmpty());
}

// Names and dates come from callers and files; inside a RIP text command they are escaped so
// that they cannot end the command. fizzo.bul, a plain text file, keeps them as they are.
TEST(BulletinsTest, ValuesCannotEndTheirTextCommand) {
  TopTen slots = KnownList();
  slots[0].Name = FitTopTenName("A|1K|B!C\\D");
  HighScores high{"X|#|#|#", Money::FromWhole(1), "06|07!1995", "", Money()};
  std::string text = RipBulletinText(slots, high);
  EXPECT_NE(text.find("!|c0F|Y00000100|@3228A\\|1K\\|B\\!C\\\\D" + std::string(15, ' ') +
                      "$1,234.00\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("|@8M6WX\\|#\\|#\\|#|@8M7C$1.00\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("!|@8M7S06\\|07\\!1995 |#|#|#\r\n"), std::string::npos) << text;
  EXPECT_EQ(TopTenFileText(slots).substr(0, 34),
            "\"A|1K|B!C\\D" + std::string(15, ' ') + "\",1234\r\n");
}

}  // namespace
}  // namespace fizzora
