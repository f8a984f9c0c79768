/*
 * Tests the plain edition's text helpers. Each overlay case is written by the game's own overlay
 * builder and read back through RipTexts, so it covers the whole path from overlay bytes to spoken
 * lines. The other test checks that SplitPlainScene keeps the last line as the keys, and that
 * WrapLine breaks at blanks or at the width.
 */
#include "game/edition_door.h"

#include <gtest/gtest.h>

#include "game/overlays.h"

namespace fizzora {
namespace {

// Each overlay's values said with what they are; an overlay the words do not fit (another count
// of values) is read as it stands, each line a sentence.
TEST(EditionDoorTest, PlainValues) {
  struct Case {
    const char* scene;
    std::vector<std::string> overlay;
    std::vector<std::string> lines;
  };
  HighScores high{"ALICE", Money::FromWhole(50), "06-15-1995", "BOB", Money::FromCents(350)};
  // "$.02" stays as written here, because PlainLine only adds the 0 as the line goes out. fzz9 has
  // no known words, so each line just gains a full stop. The last fzz8 case has one value instead
  // of two, so it also falls back.
  const Case cases[] = {
      {"fzz5",
       MainScreenOverlay(3, Money::FromCents(125), Money::FromCents(2)),
       {"Days left: 3.", "Money: $1.25.", "Cost per glass: $.02."}},
      {"fzz8", WeatherOverlay(92, 30), {"Temperature: 92 degrees.", "Chance of rain: 30%."}},
      {"fzz4", GlassesOverlay(Money::FromWhole(50)), {"Most you can make: 50 glasses."}},
      {"fzz9",
       ProfitOverlay(Money::FromWhole(10), Money::FromWhole(8), Money::FromCents(20),
                     Money::FromCents(80), Money::FromCents(60)),
       {"Glasses Made: 10.", "Glasses Sold: 8.", "Your Cost: $.20.", "Total Sales: $.80.",
        "Profit: $.60."}},
      {"fzz16",
       HighScoreOverlay(high),
       {"All-time high score set by ALICE.", "High score: $50.00.", "Set on 06-15-1995.",
        "Last month's winner: BOB.", "Last month's winning score: $3.50."}},
      {"fzz8", GlassesOverlay(Money::FromWhole(7)), {"7."}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlainValueLines(c.scene, RipTexts(OverlayBytes(c.overlay))), c.lines) << c.scene;
  }
}

TEST(EditionDoorTest, PlainSceneAndWrapping) {
  const PlainScene scene = SplitPlainScene("It is hot.\r\nVery hot.\r\nPress any key.\r\n");
  EXPECT_EQ(scene.sentences, (std::vector<std::string>{"It is hot.", "Very hot."}));
  EXPECT_EQ(scene.keys, (std::vector<std::string>{"Press any key."}));
  // An empty file has no lines, so nothing is taken as keys.
  EXPECT_TRUE(SplitPlainScene("").keys.empty());

  const std::string name(100, 'x');
  // The first cut falls at the blank before the name (index 26). The 101 characters left have no
  // blank, so they are cut at 79, leaving 22.
  EXPECT_EQ(WrapLine("All-time high score set by " + name + ".", 79),
            (std::vector<std::string>{"All-time high score set by", name.substr(0, 79),
                                      name.substr(79) + "."}));
  EXPECT_EQ(WrapLine("short", 79), (std::vector<std::string>{"short"}));
}

}  // namespace
}  // namespace fizzora
