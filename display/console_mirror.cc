/*
 * Turns LocalConsole frames into the bytes that make a UTF-8 terminal show them. Repaint walks all
 * 2000 cells in row order and skips unchanged cells when it has a shown frame to compare with. It
 * also tracks the terminal's cursor and attribute, so a placement or SGR is sent only when needed.
 * ConsoleMirror keeps the frame it last sent and the console's generation. Update therefore paints
 * everything when no frame is kept, returns "" when the generation is unchanged, and otherwise
 * sends only the difference.
 */
#include "display/console_mirror.h"

#include <algorithm>

#include "display/cp437.h"

namespace fizzora {

namespace {

// PC colour number to the ANSI colour digit.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string PlaceCursor(int row, int col) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

enum class Paint { kChangedCells, kEveryCell };

// `shown` may be null only with kEveryCell, because kChangedCells reads shown->cells.
std::string Repaint(const ConsoleFrame* shown, const ConsoleFrame& wanted, Paint paint) {
  std::string out;
  bool painted = false;
  int attribute = -1;  // what the terminal draws in now; unknown at first
  int termRow = 0;     // where the terminal's cursor stands; 0: not known
  int termCol = 0;
  for (int row = 1; row <= kConsoleRows; ++row) {
    for (int col = 1; col <= kConsoleCols; ++col) {
      const size_t i = static_cast<size_t>((row - 1) * kConsoleCols + (col - 1));
      const uint16_t cell = wanted.cells[i];
      if (paint == Paint::kChangedCells && shown->cells[i] == cell) continue;
      if (!painted) {
        out += "\x1b[?25l";  // no cursor flickering across the screen while painting
        painted = true;
      }
      // Neighbours in one row need no placement: after writing (3,5) termCol is 6, so (3,6)
      // follows directly.
      if (termRow != row || termCol != col) out += PlaceCursor(row, col);
      // The attribute is the cell's high byte and the CP437 character its low byte.
      if (attribute != cell >> 8) {
        attribute = cell >> 8;
        out += AttributeSequence(static_cast<uint8_t>(attribute));
      }
      AppendUtf8(Cp437ToUnicode(static_cast<uint8_t>(cell & 0xFF)), out);
      // After column 80 this names column 81, so the next cell is always placed explicitly:
      // terminals differ in what writing the last column does to the cursor.
      termRow = row;
      termCol = col + 1;
    }
  }
  // Without a shown frame, the cursor always counts as changed.
  const bool cursorChanged = shown == nullptr || shown->cursorRow != wanted.cursorRow ||
                             shown->cursorCol != wanted.cursorCol ||
                             shown->cursorVisible != wanted.cursorVisible;
  // Painting hides the cursor, so whenever anything was painted the cursor is placed and its
  // visibility restored afterwards.
  if (painted || cursorChanged) {
    out += PlaceCursor(wanted.cursorRow, wanted.cursorCol);
    out += wanted.cursorVisible ? "\x1b[?25h" : "\x1b[?25l";
  }
  // Only a difference rings bells; RepaintAll passes null and rings none. For example, five new
  // bells give three BELs.
  if (shown != nullptr && wanted.bells > shown->bells) {
    const uint64_t rung = std::min<uint64_t>(wanted.bells - shown->bells, kMaxBellsPerRepaint);
    out.append(static_cast<size_t>(rung), '\a');
  }
  return out;
}

}  // namespace

ConsoleFrame ConsoleFrame::Capture(const LocalConsole& console) {
  ConsoleFrame frame;
  frame.cells = console.Cells();
  frame.cursorRow = console.CursorRow();
  frame.cursorCol = console.CursorCol();
  frame.cursorVisible = console.CursorVisible();
  frame.bells = console.BellCount();
  return frame;
}

// Starting from 0 drops any earlier bold or blink. For example, 0x9E has bright (0x08) and blink
// (0x80), foreground 6 becomes ANSI 3 and background 1 becomes ANSI 4, giving ESC[0;1;5;33;44m.
std::string AttributeSequence(uint8_t attribute) {
  std::string sgr = "\x1b[0";
  if (attribute & 0x08) sgr += ";1";
  if (attribute & 0x80) sgr += ";5";
  sgr += ";3" + std::to_string(kPcToAnsi[attribute & 7]);
  sgr += ";4" + std::to_string(kPcToAnsi[(attribute >> 4) & 7]);
  return sgr + "m";
}

std::string RepaintAll(const ConsoleFrame& wanted) {
  // Reset, home and clear first, so a terminal in any state starts from a known screen; Repaint's
  // unknown attribute then forces the first SGR.
  return "\x1b[0m\x1b[H\x1b[2J" + Repaint(nullptr, wanted, Paint::kEveryCell);
}

std::string RepaintDifference(const ConsoleFrame& shown, const ConsoleFrame& wanted) {
  return Repaint(&shown, wanted, Paint::kChangedCells);
}

std::string ConsoleMirror::Update(const LocalConsole& console) {
  // Nothing is remembered yet, so paint everything and remember that frame.
  if (!shown_) return FullRepaint(console);
  // An unchanged generation means the console is taken as unchanged, so nothing is captured or
  // sent.
  if (console.Generation() == shown_generation_) return "";
  ConsoleFrame wanted = ConsoleFrame::Capture(console);
  std::string out = RepaintDifference(*shown_, wanted);
  // Remember the frame just sent, so that the next difference and the next bell count start from
  // it.
  shown_ = wanted;
  shown_generation_ = console.Generation();
  return out;
}

std::string ConsoleMirror::FullRepaint(const LocalConsole& console) {
  shown_ = ConsoleFrame::Capture(console);
  shown_generation_ = console.Generation();
  return RepaintAll(*shown_);
}

void ConsoleMirror::Reset() { shown_.reset(); }

}  // namespace fizzora
