#include "game/bulletins.h"

#include "game/money.h"
#include "game/rip_text.h"

namespace fizzora {

namespace {

// Title, frame fills, the rule under the title, the place numbers, the high-score captions, the
// "Click!" button that sends C and Enter, and the text window for the door's prompts.
constexpr const char* kHead[] = {
    "",
    "!|1K|*|c0E|W00|=00000001|Y0A000200|@2D0DFizzora's Top Ten Players|S010E",
    "!|F2E1G0E|F2Y160E|F3O0Z0E|F481D0E|F4R110E|F5I140E|F60120E|F6B170E|F700Z0E",
    "!|F810S0E|F8N1F0E|F911D0E|FA50T0E|FAK160E|FB3100E|FBY140E|FCI150E|FD2160E",
    "!|FDE1C0E|FDS160E|FED120E|FEO130E|c0B|L2C1NF11N|c0F|Y00000100|@2I281.|@2I2O2.",
    "!|@2I343.|@2I3K4.|@2I405.|@2I4G6.|@2I4W7.|@2I5C8.|@2I5S9.|@286810.",
    "!|@286WAll Time High Score Set by:|@6Y7CScore:|@6Y7S Date:",
    "!|1B00000202ZI030F000F080700020A07000000|Y00000200|1U267C6Q851V00<>Click\\!<>C^M",
    "!|w000N270O02|w0000000000",
};

// Text positions of places 1 to 10: x 110, y 80 to 224 in steps of 16.
constexpr const char* kPlacePrefix[] = {
    "!|c0F|Y00000100|@3228",
    "!|@322O",
    "!|@3234",
    "!|@323K",
    "!|@3240",
    "!|@324G",
    "!|@324W",
    "!|@325C",
    "!|@325S",
    "!|@3268",
};

}  // namespace

std::string RipBulletinText(const TopTen& slots, const HighScores& high) {
  std::string text;
  for (const char* line : kHead) {
    text += line;
    text += "\r\n";
  }
  for (int k = 0; k < 10; ++k) {
    text += kPlacePrefix[k];
    text += RipText(FitTopTenName(slots[k].Name));
    text += FormatMoney(slots[k].Score);
    if (k == 9) {
      text += "|@8M6W" + RipText(high.HighName) + "|@8M7C" + FormatMoney(high.HighScore);
    }
    text += "\r\n";
  }
  text += "!|@8M7S" + RipText(high.HighDate) + " |#|#|#\r\n";
  return text;
}

}  // namespace fizzora
