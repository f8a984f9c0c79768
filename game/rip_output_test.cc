// Every RIP file the game writes must be clean RIP whatever names and dates it carries: a caller
// whose name holds "|", "!" or "\" must not be able to put commands on another caller's screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/bulletins.h"
#include "game/overlays.h"
#include "game/top_ten.h"
#include "rip/rip_check.h"

namespace fizzora {
namespace {

const char* const kHostileNames[] = {
    "JOHN DOE",                   // ordinary
    "A|1K|*|c04|B0000HR9P",       // tries to clear and paint the screen
    "BANG!|#|#|#",                // tries to end the picture early
    "BACK\\SLASH\\",              // a trailing backslash would continue the line
    "!|*",                        //
    "|||!!!\\\\\\",               //
    "OLD\x1b[2J\x07\x1a\x7f",      // a data file written before names were made safe
};

// Control bytes other than the line ends: a terminal command or a DOS end-of-file mark.
bool HasControlBytes(const std::string& bytes) {
  for (char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte < 32 && c != '\r' && c != '\n') || byte == 127) return true;
  }
  return false;
}

std::string Joined(const std::vector<std::string>& problems) {
  std::string out;
  for (const std::string& p : problems) out += p + "\n";
  return out;
}

TEST(RipOutputTest, HighScoreOverlayIsCleanForHostileNamesAndDates) {
  for (const char* name : kHostileNames) {
    HighScores high{name, Money::FromUnits(12345000), std::string("12-12|2026!") + name, name,
                    Money::FromUnits(-5000)};
    std::string bytes = OverlayBytes(HighScoreOverlay(high));
    EXPECT_EQ(Joined(CheckRip(bytes, RipCheckMode::kOverlay)), "") << name << "\n" << bytes;
    EXPECT_FALSE(HasControlBytes(bytes)) << name << "\n" << bytes;
  }
}

TEST(RipOutputTest, EveryOverlayIsClean) {
  std::vector<std::vector<std::string>> overlays = {
      ResetOverlay(),
      MainScreenOverlay(30, Money::FromWhole(1), Money::FromCents(2)),
      MainScreenOverlay(-1, Money::FromUnits(9999999999900), Money::FromCents(200)),
      WeatherOverlay(88, 0),
      WeatherOverlay(105, 69),
      GlassesOverlay(Money::FromWhole(60000)),
      ProfitOverlay(Money::FromUnits(25000), Money(), Money::FromCents(5), Money(),
                    Money::FromUnits(-5000)),
  };
  for (const auto& lines : overlays) {
    std::string bytes = OverlayBytes(lines);
    // The reset overlay is a whole (empty) picture of its own.
    RipCheckMode mode = lines == ResetOverlay() ? RipCheckMode::kScene : RipCheckMode::kOverlay;
    EXPECT_EQ(Joined(CheckRip(bytes, mode)), "") << bytes;
  }
}

TEST(RipOutputTest, BulletinIsCleanForHostileNames) {
  for (const char* name : kHostileNames) {
    TopTen slots;
    for (size_t i = 0; i < slots.size(); ++i) {
      slots[i].Name = FitTopTenName(i % 2 ? name : "Nobody");
      slots[i].Score = Money::FromUnits(static_cast<int64_t>(1000 - i) * 10000);
    }
    HighScores high{name, Money::FromWhole(1234), std::string("06-07|1995") + name, "Nobody",
                    Money()};
    std::string bytes = RipBulletinText(slots, high);
    EXPECT_EQ(Joined(CheckRip(bytes, RipCheckMode::kBulletin)), "") << name << "\n" << bytes;
    EXPECT_FALSE(HasControlBytes(bytes)) << name << "\n" << bytes;
  }
}

}  // namespace
}  // namespace fizzora
