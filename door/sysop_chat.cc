// F10: the sysop and the caller type into one line until the sysop presses ESC.
#include "door/door.h"
#include "door/sysop_keys.h"
#include "door/sysop_saved_screen.h"

namespace fizzora {

namespace {

constexpr int kChatLineMax = 800;

}  // namespace

void SysopKeys::SysopChat(Door& door) {
  CallerInfo& caller = door.Caller();
  Screen& screen = door.GetScreen();
  LocalConsole& console = door.Console();

  const int16_t localDisplay = caller.LocalDisplay;
  caller.LocalDisplay = -1;
  const SysopSavedScreen saved = SysopSavedScreen::Capture(door);

  screen.ClearScreen(0);
  const LocalTime start = door.GetClock().Now();
  // Minutes are counted on the steady clock, so a clock step during the chat refunds nothing.
  const int startMinute = door.GetClock().SteadyMinuteOfDay();
  screen.DisplayText("Sysop CHAT active at " + TimeHhMm(start), 15, 0, 0, 0, screen.CursorRow,
                     screen.CursorCol, 1, 0, 0, 0);

  door.ChatActive = 1;
  screen.CursorRow = 3;
  screen.CursorCol = 1;
  console.PlaceCursor(3, 1);
  door.AfterOutput();

  // Each line ends with a carriage return from either side; only the sysop's ESC ends the chat.
  // A line also ends by itself after ten rows' worth of text: the input wraps a line at the
  // right edge a limited number of times, and two wrapped rows always hold at least 80
  // characters, so a line of 800 never runs out of wraps and never grows past the edge.
  do {
    door.GetInput(kChatLineMax, 0, 10, 0, 1, "", 11, 0, 0, 0, 1);
    console.PlaceCursor(screen.CursorRow, screen.CursorCol);
  } while (door.InputResult() != "\x1b");

  door.InputResult().clear();
  screen.NewLine(2);
  const LocalTime end = door.GetClock().Now();
  screen.DisplayText("Sysop CHAT ended at " + TimeHhMm(end), 15, 0, 0, 0, screen.CursorRow,
                     screen.CursorCol, 1, 0, 0, 0);

  // Chat time is not charged: the caller gets its minutes back.
  int minutes = door.GetClock().SteadyMinuteOfDay() - startMinute;
  if (minutes < 0) minutes += 1440;
  caller.TimeAdjust = static_cast<int16_t>(caller.TimeAdjust - minutes);

  door.ChatActive = 0;
  caller.LocalDisplay = localDisplay;
  if (localDisplay == 0) {
    // The caller's rows go blank again; the bars below stay the sysop's.
    console.SetColours(7, 0);
    console.SetWindow(1, kConsoleRows - 2);
    console.ClearWindow();
  }
  screen.StatusLine();
  door.AfterOutput();

  door.PressEnter();
  saved.PutBack(door);
}

}  // namespace fizzora
