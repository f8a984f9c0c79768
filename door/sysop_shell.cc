// F5: the sysop leaves for a command interpreter while the caller waits.
#include "door/door.h"
#include "door/sysop_keys.h"
#include "door/sysop_saved_screen.h"

namespace fizzora {

void SysopKeys::SysopShell(Door& door) {
  if (station_ == nullptr || !station_->ShellAvailable()) {
    ShowSysopNote(door, kNoShellNote);
    return;
  }
  Screen& screen = door.GetScreen();
  LocalConsole& console = door.Console();
  const SysopSavedScreen saved = SysopSavedScreen::Capture(door);

  screen.NewLine(1);
  screen.DisplayText("Sysop has exited to DOS ...", 12, 0, 0, 0, 0, 0, 1, 0, 0, 0);
  screen.NewLine(1);
  door.AfterOutput();

  console.SetWindow(1, kConsoleRows);
  console.ClearAll();
  door.AfterOutput();
  station_->RunShell();
  console.ClearAll();

  // The shell's time is charged to the caller, but it is not the caller being idle.
  door.LastActivity = door.NowSeconds();

  screen.ClearScreen(0);
  screen.NewLine(2);
  screen.DisplayText("I'm back. Thanks for waiting!", 11, 0, 0, 0, 0, 0, 1, 1, 0, 0);
  door.AfterOutput();
  door.PressEnter();
  saved.PutBack(door);
}

}  // namespace fizzora
