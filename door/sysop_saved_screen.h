// What the shell and chat take over and must hand back to the GetInput they interrupt: the
// screen, the tracked cursor position and the half-typed input.
#ifndef FIZZORA_DOOR_SYSOP_SAVED_SCREEN_H_
#define FIZZORA_DOOR_SYSOP_SAVED_SCREEN_H_

#include <string>

#include "display/local_console.h"
#include "door/door.h"

namespace fizzora {

struct SysopSavedScreen {
  ScreenImage image{};
  int cursorRow = 1;
  int cursorCol = 1;
  std::string inputResult;

  static SysopSavedScreen Capture(Door& door) {
    Screen& screen = door.GetScreen();
    return {screen.SaveScreen(), screen.CursorRow, screen.CursorCol, door.InputResult()};
  }

  // Repaints rows 1 to 23 on both sides, sends the game's picture again where it has one, moves
  // both cursors back and puts the input back.
  void PutBack(Door& door) const {
    Screen& screen = door.GetScreen();
    screen.RestoreScreen(image);
    if (door.Caller().LocalDisplay != -1) {
      // With the local display off, RestoreScreen leaves the local screen alone, and the chat
      // cleared it; the sysop (at the console or the monitor) gets back what they saw before,
      // the game's notes, rather than a blank screen until the game writes its next note.
      LocalConsole& console = door.Console();
      // Rows 1 to 23: the status bars below are drawn afresh by the door.
      for (int row = 1; row <= kConsoleRows - 2; ++row) {
        for (int col = 1; col <= kConsoleCols; ++col) {
          const uint16_t cell = image[(row - 1) * kConsoleCols + (col - 1)];
          console.WriteCell(row, col, static_cast<uint8_t>(cell & 0xFF),
                            static_cast<uint8_t>(cell >> 8));
        }
      }
    }
    // The sysop sees the screen back at once, before the picture goes out on a slow line.
    door.AfterOutput();
    // The restored rows end on row 23 with no line end (one would scroll the screen), and a RIP
    // terminal reads a RIP command only at the start of a line.
    if (door.HasScreenResend()) screen.SendToCaller("\r\n");
    door.ResendScreen();
    screen.CursorRow = cursorRow;
    screen.CursorCol = cursorCol;
    screen.DisplayText("", 15, 0, 0, 0, cursorRow, cursorCol, 0, 0, 0, 0);
    door.InputResult() = inputResult;
    door.AfterOutput();
  }
};

}  // namespace fizzora

#endif  // FIZZORA_DOOR_SYSOP_SAVED_SCREEN_H_
