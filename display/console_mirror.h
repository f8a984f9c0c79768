// Shows the local console on the sysop's terminal (xterm, the Linux console, anything that
// understands the common escape sequences and UTF-8). A frame is the console's cells and cursor;
// the repaint functions are pure: from the frame the terminal shows to the frame wanted, they
// give the bytes that repaint only what differs. The door writes those bytes to the terminal.
//
// What the terminal receives stays within a small subset: ESC [ r;c H, ESC [ 2 J, ESC [ ? 25 h/l,
// ESC [ 0;1;5;3x;4x m, BEL and UTF-8 text. The cursor is always placed explicitly after column
// 80, so terminals that wrap at once and terminals that wait both show the same.
#ifndef FIZZORA_DISPLAY_CONSOLE_MIRROR_H_
#define FIZZORA_DISPLAY_CONSOLE_MIRROR_H_

#include <cstdint>
#include <optional>
#include <string>

#include "display/local_console.h"

namespace fizzora {

struct ConsoleFrame {
  ScreenImage cells{};
  int cursorRow = 1;
  int cursorCol = 1;
  bool cursorVisible = true;
  uint64_t bells = 0;

  static ConsoleFrame Capture(const LocalConsole& console);
};

// Bells rung for one repaint at most; a flood of bells from the caller's output would otherwise
// hold up the sysop's terminal.
inline constexpr int kMaxBellsPerRepaint = 3;

// The SGR sequence for a PC attribute byte: bright as bold, blink as blink.
std::string AttributeSequence(uint8_t attribute);

// Everything, on a terminal in any state: colours reset, screen cleared, all 2000 cells, cursor.
// Rings no bells.
std::string RepaintAll(const ConsoleFrame& wanted);

// The cells that differ, the cursor when it or any cell changed, and a bell for each one rung
// since `shown` (at most kMaxBellsPerRepaint). "" when the two frames look the same.
std::string RepaintDifference(const ConsoleFrame& shown, const ConsoleFrame& wanted);

// Remembers what the terminal shows, so the door can call Update after each step.
class ConsoleMirror {
 public:
  // The bytes that bring the terminal up to date; the first call paints everything.
  std::string Update(const LocalConsole& console);
  // Paints everything again (a terminal just attached, or one a shell has scribbled on).
  std::string FullRepaint(const LocalConsole& console);
  // Forget what the terminal shows; the next Update paints everything.
  void Reset();

 private:
  std::optional<ConsoleFrame> shown_;
  uint64_t shown_generation_ = 0;
};

}  // namespace fizzora

#endif  // FIZZORA_DISPLAY_CONSOLE_MIRROR_H_
