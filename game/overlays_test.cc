#include "game/overlays.h"

#include <gtest/gtest.h>

#include "os/run_error.h"
#include "game/scratch_dir.h"
#include "game/scripted_door.h"

namespace fizzora {
namespace {

Money Cents(int64_t cents) { return Money::FromCents(cents); }

TEST(OverlaysTest, FileNameCarriesTheNode) {
  EXPECT_EQ(OverlayFileName(1), "FNAME1.rip");
  EXPECT_EQ(OverlayFileName(3), "FNAME3.rip");
  EXPECT_EQ(OverlayFileName(12), "FNAME12.rip");
}

TEST(OverlaysTest, LinesOfEachOverlay) {
  HighScores high{"JOHN DOE", Money::FromUnits(12345000), "06-07-1995", "MARY SMITH               ",
                  Money::FromUnits(5000)};
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> expected;
  } cases[] = {
      {"reset", ResetOverlay(), {"!|*|#|#|#"}},
      // 30 days, 1.00 and 0.02: the cost's text ends with a blank before the closing marks.
      {"main screen",
       MainScreenOverlay(30, Money::FromWhole(1), Cents(2)),
       {"!|c0E|Y00000100|@4G2G 30", "!|@3C20 $1.00", "!|@5U2W $.02 |#|#|#"}},
      {"main screen, fractional and negative days",
       MainScreenOverlay(-0.5f, Money::FromUnits(12345000), Cents(14)),
       {"!|c0E|Y00000100|@4G2G -.5", "!|@3C20 $1,234.50", "!|@5U2W $.14 |#|#|#"}},
      // The temperature follows its position directly; the chance after one blank.
      {"weather, no rain", WeatherOverlay(88, 0), {"!|c01|Y00000100|@9Q4088", "!|@824G 0%|#|#|#"}},
      {"weather, rain likely",
       WeatherOverlay(105, 69),
       {"!|c01|Y00000100|@9Q40105", "!|@824G 69%|#|#|#"}},
      {"glasses", GlassesOverlay(Money::FromWhole(60000)), {"!|c0B|Y00000100|@6E34 60000|#|#|#"}},
      {"profit of a bad day",
       ProfitOverlay(Money::FromUnits(25000), Money(), Cents(5), Money(), -Cents(50)),
       {"!|@0K20Glasses Made: 2.5", "!|@0K3CGlasses Sold: 0", "!|@0K4OYour Cost: $.05",
        "!|@0K60Total Sales: $.00", "!|@0K7CProfit: -$.50", "!|#|#|#"}},
      {"profit of a good day",
       ProfitOverlay(Money::FromWhole(50), Money::FromWhole(44), Money::FromWhole(1),
                     Money::FromUnits(44000), Money::FromUnits(34000)),
       {"!|@0K20Glasses Made: 50", "!|@0K3CGlasses Sold: 44", "!|@0K4OYour Cost: $1.00",
        "!|@0K60Total Sales: $4.40", "!|@0K7CProfit: $3.40", "!|#|#|#"}},
      // Last month's name keeps the trailing blanks it was stored with.
      {"high score",
       HighScoreOverlay(high),
       {"!|c0D|Y00000100|@CS2GJOHN DOE", "!|@CS2W$1,234.50", "!|@CS3C06-07-1995",
        "!|@CS4OMARY SMITH               ", "!|@CS54$.50|#|#|#"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.lines, c.expected) << c.what;
  }
}

// A caller's name is theirs to choose; written raw, a "|" would end the text command and the
// rest would run as RIP commands on every viewer's screen.
TEST(OverlaysTest, HostileNamesStayText) {
  HighScores high{"A|*|B!\\", Money::FromWhole(5), "06-07|1995", "X|c0F!", Money()};
  EXPECT_EQ(
      HighScoreOverlay(high),
      (std::vector<std::string>{"!|c0D|Y00000100|@CS2GA\\|*\\|B\\!\\\\", "!|@CS2W$5.00",
                                "!|@CS3C06-07\\|1995", "!|@CS4OX\\|c0F\\!", "!|@CS54$.00|#|#|#"}));
}

TEST(OverlaysTest, WriteOverlayReplacesTheFileAndTypesIt) {
  ScratchDir dir;
  ScriptedDoor door;
  std::string path = dir / OverlayFileName(3);
  WriteOverlay(door, path, WeatherOverlay(71, 12));
  // A shorter overlay must not leave the tail of the longer one behind.
  WriteOverlay(door, path, ResetOverlay());
  ASSERT_EQ(door.Sent.size(), 2u);
  EXPECT_TRUE(door.Sent[0].Typed);
  EXPECT_EQ(door.Sent[0].Name, path);
  EXPECT_EQ(door.Sent[0].Bytes, "!|c01|Y00000100|@9Q4071\r\n!|@824G 12%|#|#|#\r\n");
  EXPECT_EQ(door.Sent[1].Bytes, "!|*|#|#|#\r\n");
}

TEST(OverlaysTest, UnwritableOverlayIsARunError) {
  ScratchDir dir;
  ScriptedDoor door;
  try {
    WriteOverlay(door, dir / "no-such-dir/FNAME1.rip", ResetOverlay());
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.Location(), kOverlayWriteLocation);
  }
  EXPECT_TRUE(door.Sent.empty()) << "nothing is typed when the file could not be made";
}

}  // namespace
}  // namespace fizzora
