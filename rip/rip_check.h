// Reads and checks the RIPscrip byte streams the door sends: the scene files shipped with it, the
// overlays it writes onto them and the top-ten pictures it writes whole. A terminal that meets a
// short MegaNum, an unknown command or a stray "|" inside a text usually draws nothing or draws
// garbage without a word, so everything the door sends is held to the safe subset here: known
// commands only, exact parameter widths, upper-case MegaNums inside the 640 x 350 screen, escaped
// text, "!|" lines ending in CR LF, and a closing "|#|#|#".
//
// RipReader also follows what the bytes draw (colours, fonts, the palette, the box every shape may
// touch), so that tests can ask where a picture leaves room for the values drawn onto it. It
// takes every coordinate as a screen coordinate: the door's pictures keep the graphics viewport
// at the whole screen.
#ifndef FIZZORA_RIP_RIP_CHECK_H_
#define FIZZORA_RIP_RIP_CHECK_H_

#include <array>
#include <string>
#include <vector>

namespace fizzora {

enum class RipCheckMode {
  // A whole picture file: starts with "!|*", every line a RIP line, ends with "|#|#|#".
  kScene,
  // Lines written onto a picture already shown: every line a RIP line, ends with "|#|#|#".
  kOverlay,
  // A picture the game writes whole (the top-ten bulletins): empty lines are allowed, the first
  // RIP line resets the screen, the last ends with "|#|#|#".
  kBulletin,
};

// Every problem found in `bytes`, one human-readable sentence each, starting with the line
// number ("line 3: ..."). Empty when the bytes are fine.
//
// Whatever a stream does to the text window, it must end with the whole screen left to text:
// any picture may be the last the door sends before its farewell and the BBS's next screen.
//
// Besides the syntax, a flood fill that starts inside a text or stops at the colour of a text
// drawn before it is a problem: no two terminals draw a font alike (the stroke fonts least of
// all), so where such a fill stops, or whether it leaks over the whole screen, depends on the
// terminal.
std::vector<std::string> CheckRip(const std::string& bytes, RipCheckMode mode);

// The lowest pixel row every caller sees: terminals that show a status line by default cover
// rows 336-349 of the picture with it, so no text or button belongs there.
constexpr int kLastVisibleRow = 335;

// A pixel rectangle, both corners included.
struct RipRect {
  int x0 = 0;
  int y0 = 0;
  int x1 = -1;
  int y1 = -1;

  bool Empty() const { return x1 < x0 || y1 < y0; }
  bool Intersects(const RipRect& other) const;
  bool Contains(const RipRect& other) const;
};

enum class RipShapeKind {
  kReset,          // |* clears the whole picture to colour 0
  kErase,          // |E clears the viewport to colour 0
  kText,           // |@ and |T
  kButton,         // |1U, its label included
  kMouseField,     // |1M (draws nothing, but clicks there send text)
  kBar,            // |B, filled with the fill colour
  kRectangle,      // |R
  kLine,           // |L
  kCircle,         // |C
  kArc,            // |O
  kFilledOval,     // |o
  kPolygon,        // |P
  kFilledPolygon,  // |p
  kPixel,          // |X
  kFloodFill,      // |F: its extent is unknown, so its box is the whole viewport
};

struct RipShape {
  RipShapeKind kind = RipShapeKind::kPixel;
  // Every pixel the shape may set lies in `box`. Where `exact` is false the box is an estimate
  // (stroke fonts, vertical text, flood fills, button labels outside the button).
  RipRect box;
  bool exact = true;
  int colour = 0;           // drawing colour at the time (text, outlines, button label colour)
  int fillColour = 0;       // bars, filled shapes, flood fills, button surface
  int fillPattern = 1;      // 0 fills with colour 0, 1 is solid, the others mix in colour 0
  int fontSize = 1;         // text
  int thickness = 1;        // outlines: 1 or 3 pixels
  std::string text;         // text as shown (escapes resolved); button label; mouse-field text
  std::string hostCommand;  // buttons: what a click sends
  int hotKey = 0;           // buttons: the character code of the hot key
  int seedX = 0;            // flood fills: the point the fill starts from, x
  int seedY = 0;            // and y
  int borderColour = 0;     // flood fills: the colour that stops them
  int part = 0;             // which RipReader::Read call drew it, from 0
  int line = 0;             // line within that part, from 1

  // Whether the shape may set a pixel inside `area`: anywhere in its box, except that a
  // rectangle outline only touches its four sides.
  bool MayTouch(const RipRect& area) const;
};

// The window the terminal shows plain text in, in character cells of its size (RIP |w). Text
// that arrives while it is off is dropped: a picture that ends with it off, or cut down to a
// corner, hides the door's farewell and the BBS's next screen.
struct RipTextWindow {
  bool known = false;  // set by |* or |w in what was read; before that, the terminal's own
  bool off = false;    // all four corners zero
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
  int wrap = 0;
  int size = 0;  // 0 8x8, 1 7x8, 2 8x14, 3 7x14, 4 16x14

  // The whole screen in cells of `size` is the window, and it is on.
  bool WholeScreen() const;
};

// The text window a reset (|*) leaves: the whole screen in the 8 x 8 font, wrapping.
inline constexpr RipTextWindow kResetTextWindow{true, false, 0, 0, 79, 42, 1, 0};

// What a run of RIP lines leaves behind on a terminal, as far as the checks need it.
struct RipPicture {
  std::vector<RipShape> shapes;  // in drawing order
  // Palette entries as EGA colour values (0-63); starts as the default palette.
  std::array<int, 16> palette = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  int colour = 15;  // current drawing colour
  int font = 0;     // current font style
  int fontDirection = 0;
  int fontSize = 1;
  int writeMode = 0;
  int fillPattern = 1;
  int fillColour = 15;
  RipRect viewport = {0, 0, 639, 349};
  RipTextWindow textWindow;
  int endMarks = 0;                   // how many "|#" were read
  std::vector<std::string> problems;  // as CheckRip reports them, "part N, " before the line
                                      // number from the second part on
};

// Reads RIP bytes as a terminal would, one or more times: state (colour, font, palette) carries
// over from one Read to the next, as when an overlay is sent after its scene.
class RipReader {
 public:
  void Read(const std::string& bytes);
  const RipPicture& Picture() const { return picture_; }

 private:
  friend class RipLineReader;
  struct ButtonStyle {
    bool set = false;
    int orientation = 2;  // where the label goes: 0 above, 1 left, 2 centre, 3 right, 4 below
    int bevel = 0;
    int labelColour = 15;
    int surfaceColour = 7;
  };

  RipPicture picture_;
  ButtonStyle buttonStyle_;
  int positionX_ = 0;  // where |T draws
  int positionY_ = 0;
  bool thick_ = false;  // lines are three pixels wide
  bool afterEndMark_ = false;
  int parts_ = 0;
};

// The last bar among the first `end` shapes of `picture` that holds the whole of `area`, or
// nullptr: what text drawn in `area` stands on.
const RipShape* GroundOf(const RipPicture& picture, size_t end, const RipRect& area);

// What keeps text in `colour` from reading clearly in `area`, judged by the first `end` shapes of
// `picture`: it needs a solid bar of its own (GroundOf) in a colour it reads on (contrast 4.5 or
// more), and nothing drawn after that bar may touch the area. Each problem starts with `name`.
std::vector<std::string> GroundProblems(const RipPicture& picture, size_t end, const RipRect& area,
                                        int colour, const std::string& name);

// Every text that a button of `picture` comes within a character cell (8 pixels) of, one sentence
// each: a recessed or chiselled edge reaches past the bevel by as much as the terminal likes, and
// a caption it covers is lost.
std::vector<std::string> CrowdedButtons(const RipPicture& picture);

// "(x0,y0)-(x1,y1)".
std::string DescribeRect(const RipRect& rect);

// The RGB colour (0xRRGGBB) of an EGA colour value 0-63.
int EgaRgb(int egaValue);

// The contrast ratio (1 to 21) between two RGB colours, by relative luminance.
double ContrastRatio(int rgbA, int rgbB);

// MegaNum text of `value` at `width` digits, upper case; empty when it is negative or does not
// fit.
std::string MegaNum(int value, int width);

}  // namespace fizzora

#endif  // FIZZORA_RIP_RIP_CHECK_H_
