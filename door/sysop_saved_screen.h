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
    door.AfterOutput();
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
