// The sysop's bars on local rows 24 and 25: the status bars (who is in the door, how the visit
// stands) and the key help. Nothing here reaches the caller, and nothing of the caller's reaches
// them: they stay drawn, and are kept up to date, also while the local display is off (then
// rows 1 to 23 stay blank).
#include <string>
#include <string_view>

#include "display/screen.h"

namespace fizzora {

namespace {

constexpr int kStatusRow = 24;
constexpr int kHelpRow = 25;
constexpr int kBarAttribute = 0x70;  // black on light grey

// Writes cells of one bar row directly. Text is cut at column 80 rather than wrapped: a long
// name must not spill into the next row or scroll the screen.
class BarPen {
 public:
  explicit BarPen(LocalConsole& console) : console_(console) {}

  void MoveTo(int row, int col) {
    row_ = row;
    col_ = col;
  }
  void SetColours(int fg, int bg) { attribute_ = MakeAttribute(fg, bg); }
  void Put(std::string_view text) {
    for (char c : text) {
      if (col_ >= 1 && col_ <= kConsoleCols) {
        console_.WriteCell(row_, col_, static_cast<uint8_t>(c), static_cast<uint8_t>(attribute_));
      }
      ++col_;
    }
  }
  int Col() const { return col_; }

 private:
  LocalConsole& console_;
  int row_ = 1;
  int col_ = 1;
  int attribute_ = kBarAttribute;
};

bool IsPcBoardFormat(int dropFormat) { return dropFormat == 1 || dropFormat == 2; }

// A number right-aligned so that it ends in column 73: four columns from 1000 on, else three. A
// number too wide for its field is written in full after a "%", from the field's first column.
void PutTimeField(BarPen& pen, int row, int value) {
  const int width = value > 999 ? 4 : 3;
  std::string digits = std::to_string(value);
  std::string field = digits.size() > static_cast<size_t>(width)
                          ? "%" + digits
                          : std::string(width - digits.size(), ' ') + digits;
  pen.MoveTo(row, 74 - width);
  pen.Put(field);
}

std::string WithThousandsComma(int value) {
  std::string digits = std::to_string(value);
  return digits.substr(0, digits.size() - 3) + "," + digits.substr(digits.size() - 3);
}

std::string TimesOnText(int value) {
  if (value >= 1000) return WithThousandsComma(value);
  if (value >= 10) return std::to_string(value);
  // Small numbers take the plain number form: a sign place in front (blank when not negative)
  // and a blank after.
  return (value < 0 ? "" : " ") + std::to_string(value) + " ";
}

void PutNode(BarPen& pen, int node) {
  pen.MoveTo(kStatusRow, 1);
  pen.SetColours(14, 4);
  pen.Put(std::to_string(node));
  if (node < 10) pen.Put(" ");
  pen.SetColours(0, 7);
}

void StartBars(LocalConsole& console) {
  console.SetWindow(1, kConsoleRows);
  console.SetCursorVisible(false);
  for (int row = kStatusRow; row <= kHelpRow; ++row) {
    for (int col = 1; col <= kConsoleCols; ++col) console.WriteCell(row, col, ' ', kBarAttribute);
  }
}

std::string YesNo(int flag) { return flag == -1 ? "Y" : "N"; }

}  // namespace

void Screen::EndBars() {
  console_.SetWindow(1, kStatusRow - 1);
  console_.SetColours(15, 0);
  console_.PlaceCursor(CursorRow, CursorCol);
  console_.SetCursorVisible(true);
}

void Screen::StatusLine() {
  // The minutes are counted on the steady time of day, the start minute too; the bars show the
  // wall clock.
  UpdateTimeAccounting(caller_, clock_.SteadyMinuteOfDay());
  // The bars are the sysop's own rows: they are drawn whether the caller's output is shown
  // locally or not.
  DrawStatusBars(clock_.Now());
}

void Screen::DrawStatusBars(const LocalTime& now) {
  HelpShown = 0;
  StartBars(console_);
  BarPen pen(console_);

  PutNode(pen, caller_.Node);
  pen.Put("(" + caller_.ConnectSpeed);
  if (caller_.LocalMode == 0 && caller_.ErrorCorrected != 0) pen.Put("E");
  pen.Put(") " + ShownName(caller_.UserName));

  const std::string title = identity_.DoorTitle + identity_.VersionText;
  int titleCol = (79 - static_cast<int>(title.size()));
  titleCol = titleCol >= 0 ? titleCol / 2 : (titleCol - 1) / 2;
  if (pen.Col() > titleCol) titleCol = pen.Col() + 2;
  if (titleCol < 1) titleCol = 1;
  pen.MoveTo(kStatusRow, titleCol);
  pen.Put(title);

  PutTimeField(pen, kStatusRow, caller_.MinutesUsed);
  if (IsPcBoardFormat(caller_.DropFormat)) {
    pen.MoveTo(kStatusRow, 74);
    pen.SetColours(16, 7);
    pen.Put(caller_.SysopNext.empty() ? std::string(" ") : caller_.SysopNext.substr(0, 1));
    pen.SetColours(0, 7);
  }
  pen.MoveTo(kStatusRow, 75);
  pen.Put(std::string_view(caller_.LogonTime).substr(0, 5));

  pen.MoveTo(kHelpRow, 1);
  pen.Put(caller_.AnsiOn == -1 ? "G" : "A");
  pen.MoveTo(kHelpRow, 3);
  pen.Put("(" + caller_.LastCallDate + ")  ");
  pen.MoveTo(kHelpRow, 15);
  pen.Put("Sec(0)=" + std::to_string(caller_.SecurityLevel));
  pen.MoveTo(kHelpRow, 27);
  pen.Put("Times On=" + TimesOnText(caller_.TimesOn));
  pen.Put("  Up:Dn=" + std::to_string(caller_.Uploads) + ":" + std::to_string(caller_.Downloads));
  pen.MoveTo(kHelpRow, 60);
  pen.Put("HOME=Help");
  PutTimeField(pen, kHelpRow, caller_.TimeLeft);
  pen.MoveTo(kHelpRow, 75);
  pen.Put(TimeHhMm(now).substr(0, 5));
  EndBars();
}

void Screen::HelpLine() {
  if (HelpShown == 0) {
    HelpShown = 1;
    DrawHelpBars();
  } else {
    HelpShown = 0;
    StatusLine();
  }
}

void Screen::DrawHelpBars() {
  StartBars(console_);
  BarPen pen(console_);
  PutNode(pen, caller_.Node);
  if (IsPcBoardFormat(caller_.DropFormat)) {
    pen.Put(
        "ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1a = Level+   "
        "\x1b = Level-");
  } else {
    pen.Put(
        " \x18 = Add Time     \x19 = Subtract Time     \x1a = Add Level     "
        "\x1b = Subtract Level ");
  }
  pen.MoveTo(kHelpRow, 1);
  pen.Put("  F3=Print[ ]  F4=Page[ ]  F5=Shell  F7=Alarm[ ]  F8=Dump  F9=Display  F10=Chat");
  pen.MoveTo(kHelpRow, 12);
  pen.Put(YesNo(caller_.PrinterOn));
  pen.MoveTo(kHelpRow, 24);
  pen.Put(YesNo(caller_.PageBell));
  pen.MoveTo(kHelpRow, 47);
  pen.Put(YesNo(caller_.CallerAlarm));
  EndBars();
}

}  // namespace fizzora
