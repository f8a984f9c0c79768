// Screen: everything the door shows goes through here, to the caller's line and to the local
// console at once, steered by the output switches of CallerInfo (LocalMode, LocalDisplay, AnsiOn,
// ColorOn). It holds the tracked output position shared by all output (CursorRow 1..23,
// CursorCol 1..80) and draws the sysop's status and help bars on local rows 24 and 25.
//
// The argument conventions are the door's own: numbers are small integers, flags are non-zero
// for on, and DisplayText writes a case-converted text back into the caller's string.
#ifndef FIZZORA_DISPLAY_SCREEN_H_
#define FIZZORA_DISPLAY_SCREEN_H_

#include <string>
#include <string_view>

#include "os/clock.h"
#include "line/line.h"
#include "display/local_console.h"
#include "dropfile/caller_info.h"

namespace fizzora {

// The door's identity as the game sets it before start-up; the status bar and farewell show it.
struct DoorIdentity {
  std::string DoorTitle;
  std::string VersionText;
  std::string AuthorCredit;
  int IdleLimit = 240;
};

class Screen {
 public:
  // `inputResult` is the input layer's InputResult; NewLine consults it (a lone carriage return
  // there suppresses the second CR LF at row 23). All references must outlive the Screen.
  Screen(CallerInfo& caller, LocalConsole& console, Clock& clock, const DoorIdentity& identity,
         const std::string& inputResult);

  // The caller's line, or nullptr while none is open. Output to the caller also requires
  // LocalMode 0.
  void SetLine(Line* line);
  Line* GetLine() const;

  // Placed, coloured text (eleven arguments, in the door's order).
  void DisplayText(std::string& text, int fg, int bg, int blink, int bell, int row, int col,
                   int newLine, int centre, int caseMode, int markers);
  void DisplayText(const std::string& text, int fg, int bg, int blink, int bell, int row, int col,
                   int newLine, int centre, int caseMode, int markers);
  void ClearScreen(int& background);
  void ClearScreen(int background = 0);
  void NewLine(int count);
  // ESC + prefix and suffix of the colour pair ("\x1b[1;33;", "40m").
  void ColourCodes(int fg, int bg, std::string& prefix, std::string& suffix) const;

  // Local screen primitives.
  void ClearToEol(int row, int col, int background);
  ScreenImage SaveScreen() const;
  void BigText(const std::string& text, const std::string& fill, int row, int col, int attribute);
  void BackspaceLocal(int& row, int& col);

  // Repaints rows 1..23 of a saved image on the caller's screen and, with LocalDisplay on,
  // locally.
  void RestoreScreen(const ScreenImage& image);

  // Sysop bars. StatusLine always brings the time accounting up to date first.
  void StatusLine();
  void HelpLine();

  // Raw bytes to the caller when a line is open and LocalMode is 0.
  void SendToCaller(std::string_view bytes);

  int CursorRow = 1;
  int CursorCol = 1;
  int SuppressMarkers = 0;
  int HelpShown = 0;

 private:
  std::string MarkerPass(const std::string& coloured, std::string& plain, int fg, int bg,
                         int blink) const;
  void ClearBothScreens(int& background);
  void DrawStatusBars(const LocalTime& now);
  void DrawHelpBars();
  void EndBars();

  CallerInfo& caller_;
  LocalConsole& console_;
  Clock& clock_;
  const DoorIdentity& identity_;
  const std::string& input_result_;
  Line* line_ = nullptr;
};

int MakeAttribute(int foreground, int background);
void SplitAttribute(int attribute, int& foreground, int& background);

// Deletes the inline-marker prefixes ("*", "%", "%*", "*%" just before a marker character) from
// `text` in place, scanning from index `start` (counting from 0).
void StripMarkerPrefixes(std::string& text, int start);

}  // namespace fizzora

#endif  // FIZZORA_DISPLAY_SCREEN_H_
