// The text a RIP command file puts on the screen, for the editions that draw no RIP: the values
// the overlays place on a picture, the top ten and the league table the door writes as RIP
// pictures. Only the text commands are read ("@" with its place, "c" for its colour); lines,
// bars and buttons are the picture's, which the ANSI screens and the plain texts carry
// themselves. Pure: bytes in, placed texts, ANSI bytes or plain lines out.
//
// A RIP pixel (x, y) of the 640 x 350 screen is the cell (x / 8 + 1, y / 14 + 1) of the 80 x 25
// text screen, the same cell the ANSI pictures leave blank for it. Row 25 is never written: it
// stays free for a terminal's status line.
#ifndef FIZZORA_GAME_RIP_TEXTS_H_
#define FIZZORA_GAME_RIP_TEXTS_H_

#include <string>
#include <string_view>
#include <vector>

namespace fizzora {

struct PlacedText {
  int row = 1;       // 1..24
  int col = 1;       // 1..80
  int colour = 15;   // the RIP colour in force, 0..15
  std::string text;  // no control bytes; cut so that it ends by column 80
};

inline constexpr int kTextRows = 24;  // rows of the picture; row 25 stays free
inline constexpr int kTextCols = 80;

// The ANSI colour a RIP text colour is shown in on black: the same, or its bright twin where the
// dark one would hardly show (black text becomes white).
int ColourOnBlack(int ripColour);
// The same on the background `bg` (0-7): on black as above; on any other ground the RIP colour
// itself, unless it would vanish into it.
int ColourOn(int ripColour, int bg);

// The text commands of a RIP file (or of one overlay), in the order they are drawn.
std::vector<PlacedText> RipTexts(std::string_view rip);

// A RIP picture's prompt that names its mouse button ("Press any key to go on, or click:") ends
// at the key instead: the other editions have no mouse button.
void DropClickPrompts(std::vector<PlacedText>& texts);

// An ANSI screen of the texts alone: reset and clear first, every text placed in its colour on
// black (ColourOnBlack), reset at the end. What the board shows its ANSI callers beside a RIP
// bulletin.
std::string AnsiScreen(const std::vector<PlacedText>& texts);

// The ANSI bytes that put the texts in place over a picture already on the screen.
std::string AnsiPlacedTexts(const std::vector<PlacedText>& texts);

// The texts in reading order (top to bottom, then left to right), one line per screen row, runs
// of blanks made one, printable ASCII only (a CP437 letter becomes "?"), a line said twice in a
// row said once (a title drawn again as its own shadow).
std::vector<std::string> PlainLines(const std::vector<PlacedText>& texts);

}  // namespace fizzora

#endif  // FIZZORA_GAME_RIP_TEXTS_H_
