#include "door/sysop_keys.h"

#include <cstdint>
#include <limits>

#include "door/door.h"
#include "os/hot_path.h"

namespace fizzora {

namespace {

constexpr int kBarRows[] = {24, 25};

int16_t Toggled(int16_t flag) { return flag == -1 ? 0 : -1; }

// The flag keys change what the help bars show: they are drawn again with the new state.
void ShowHelpBars(Door& door) {
  door.GetScreen().HelpShown = 0;
  door.GetScreen().HelpLine();
  door.AfterOutput();
}

// Alt-X and Alt-N: the PCBoard formats carry the flag back to the BBS; every format redraws.
void ToggleSysopNext(Door& door, const char* letter) {
  CallerInfo& caller = door.Caller();
  if (caller.DropFormat == 1 || caller.DropFormat == 2) {
    caller.SysopNext = caller.SysopNext == letter ? " " : letter;
  }
  door.StatusLine();
}

void ChangeSecurityLevel(Door& door, int step) {
  int32_t& level = door.Caller().SecurityLevel;
  // At the ends of the range the level stays put rather than wrapping round.
  if (step > 0 && level < std::numeric_limits<int32_t>::max()) ++level;
  if (step < 0 && level > std::numeric_limits<int32_t>::min()) --level;
  door.StatusLine();
}

void ChangeTimeAdjust(Door& door, int minutes) {
  int16_t& adjust = door.Caller().TimeAdjust;
  adjust = static_cast<int16_t>(adjust + minutes);
  door.StatusLine();
}

void ShowAuthorCredit(Door& door) {
  LocalConsole& console = door.Console();
  const Screen& screen = door.GetScreen();
  console.PlaceCursor(1, 1);
  console.WriteText(door.Identity().AuthorCredit);
  console.PlaceCursor(screen.CursorRow, screen.CursorCol);
  door.AfterOutput();
}

}  // namespace

FIZZORA_HOT void SysopKeys::ServePass(Door& door) {
  if (station_) station_->ServePass(door);
}

void SysopKeys::AddWaitDescriptors(std::vector<int>& fds) {
  if (station_) station_->AddWaitDescriptors(fds);
}

void SysopKeys::ServeKey(Door& door, const std::string& key) {
  (void)key;
  CallerInfo& caller = door.Caller();
  switch (door.LastKeyCode) {
    case kKeyUp:
      ChangeTimeAdjust(door, -5);
      break;
    case kKeyDown:
      ChangeTimeAdjust(door, 5);
      break;
    case kKeyRight:
      ChangeSecurityLevel(door, 1);
      break;
    case kKeyLeft:
      ChangeSecurityLevel(door, -1);
      break;
    case kKeyHome:
      door.GetScreen().HelpLine();
      door.AfterOutput();
      break;
    case kKeyF3:
      caller.PrinterOn = Toggled(caller.PrinterOn);
      ShowHelpBars(door);
      break;
    case kKeyF4:
      caller.PageBell = Toggled(caller.PageBell);
      ShowHelpBars(door);
      break;
    case kKeyF7:
      caller.CallerAlarm = Toggled(caller.CallerAlarm);
      ShowHelpBars(door);
      break;
    case kKeyF5:
      SysopShell(door);
      break;
    case kKeyF8:
      door.ExitDoor("Y");
    case kKeyF9:
      ToggleLocalDisplay(door);
      break;
    case kKeyF10:
      if (door.ChatActive == 0) SysopChat(door);
      break;
    case kKeyAltX:
      ToggleSysopNext(door, "X");
      break;
    case kKeyAltN:
      ToggleSysopNext(door, "N");
      break;
    case kKeyCtrlRight:
      ShowAuthorCredit(door);
      break;
    default:
      // ESC outside chat, and every other key: nothing.
      break;
  }
}

void SysopKeys::ToggleLocalDisplay(Door& door) {
  CallerInfo& caller = door.Caller();
  LocalConsole& console = door.Console();
  if (caller.LocalDisplay == 0) {
    caller.LocalDisplay = -1;
    console.SetWindow(1, kConsoleRows);
    console.SetColours(0, 7);
    // The bar rows are filled cell by cell: written as text, the last column of row 25 would
    // scroll the whole screen up.
    for (int row : kBarRows) {
      console.PlaceCursor(row, 1);
      console.SetCursorVisible(true);
      for (int col = 1; col <= kConsoleCols; ++col) {
        console.WriteCell(row, col, ' ', console.Attribute());
      }
    }
    console.SetColours(7, 0);
    console.SetWindow(1, kConsoleRows - 2);
    console.PlaceCursor(1, 1);
    console.SetCursorVisible(true);
    door.StatusLine();
  } else {
    // The caller's rows go blank; the bars below are the sysop's and stay.
    caller.LocalDisplay = 0;
    console.SetWindow(1, kConsoleRows - 2);
    console.SetColours(7, 0);
    console.ClearWindow();
    console.PlaceCursor(1, 1);
    console.SetCursorVisible(false);
    door.AfterOutput();
  }
}

}  // namespace fizzora
