#include "game/bulletins.h"

#include "game/money.h"
#include "game/rip_texts.h"
#include "rip/rip_text.h"

namespace fizzora {

namespace {

// The fixed head. The title is in the bitmap font, and nothing here is flood-filled: terminals
// draw fonts differently, and a fill seeded between a font's strokes fills a letter in one
// terminal and floods the screen in the next. So every area is a bar or a line: a blue ground,
// the title with a black shadow, a black panel under the ten places and one open to the right
// edge under the high score (whose name the terminal cuts off only there). Below them the prompt
// and a "Click!" button that sends C and Enter, clear of every caption and above the status line
// some terminals keep on the bottom rows. Last, the whole screen goes back to text (80 x 25 in
// the 8 x 14 font, wrapping): this picture is the last the door sends before its farewell, and
// the BBS shows it as a bulletin before its own screens. A text window left off or in a corner
// would swallow all of that text without a trace; the picture itself stays as it is.
constexpr const char* kHead[] = {
    "",
    "!|1K|*|Q0001020304050K071K1L1M1N1O1P1Q1R|W00|=00000001|S0101|B0000HR9P",
    "!|Y00000300|c00|@0M0GFizzora's Top Ten Players|c0E|@0K0EFizzora's Top Ten Players",
    "!|c0B|L0K1CH71C|S0100|B1S1WCN6N|R1S1WCN6N|B1S6SHR85|L1S6SHR6S|L1S85HR85|L1S6S1S85",
    "!|c0F|Y00000100|@2I281.|@2I2O2.|@2I343.|@2I3K4.|@2I405.|@2I4G6.|@2I4W7.|@2I5C8.|@2I5S9.",
    "!|@286810.|@286WAll Time High Score Set by:|@6Y7CScore:|@6Y7S Date:",
    "!|c0E|@288KPress any key to go on, or click:|1B00000202YY0200080F080700000C07000000",
    "!|1UA08ECG8Y1V00<>Click\\!<>C^M",
    "!|w0000270O12",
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

std::string AnsiBulletinText(const std::string& ripBulletin) {
  std::vector<PlacedText> texts = RipTexts(ripBulletin);
  DropClickPrompts(texts);
  return AnsiScreen(texts);
}

std::string AnsiTwinName(const std::string& ripName) {
  const size_t dot = ripName.rfind('.');
  return (dot == std::string::npos ? ripName : ripName.substr(0, dot)) + ".ans";
}

}  // namespace fizzora
