// The local screen primitives below DisplayText, and the repaint of a saved screen.
#include "display/screen.h"

#include <string>

#include "display/big_font.h"

namespace fizzora {

namespace {
constexpr int kLastCallerRow = 23;
constexpr uint8_t kFullBlock = 219;
}  // namespace

int MakeAttribute(int foreground, int background) {
  int attribute = (foreground & 15) + 16 * (background & 15);
  if (foreground & 16) attribute |= 0x80;
  return attribute & 0xFF;
}

void SplitAttribute(int attribute, int& foreground, int& background) {
  foreground = (attribute & 15) + ((attribute & 0x80) ? 16 : 0);
  background = (attribute >> 4) & 7;
}

void Screen::ClearToEol(int row, int col, int background) {
  if (row < 1 || row > kLastCallerRow || col < 1 || col > kConsoleCols) return;
  std::string prefix;
  std::string suffix;
  ColourCodes(15, background, prefix, suffix);
  const std::string erase = prefix + suffix + "\x1b[0K";
  if (caller_.LocalDisplay == -1) {
    // No line end after it locally: on row 23, the bottom of the text window, one would scroll
    // the sysop's copy away from the caller's; the cursor is placed again below anyway.
    console_.PlaceCursor(row, col);
    console_.Write(erase);
  }
  if (caller_.LocalMode == 0) {
    DisplayText("", 0, 0, 0, 0, row, col, 0, 0, 0, 0);
    SendToCaller(erase);
  }
  DisplayText("", 0, 0, 0, 0, CursorRow, CursorCol, 0, 0, 0, 0);
  console_.PlaceCursor(CursorRow, CursorCol);
}

ScreenImage Screen::SaveScreen() const { return console_.Cells(); }

void Screen::BigText(const std::string& text, const std::string& fill, int row, int col,
                     int attribute) {
  if (text.empty()) return;
  const uint8_t fillChar = fill.empty() ? kFullBlock : static_cast<uint8_t>(fill[0]);
  for (int r = 0; r < 8; ++r) {
    for (size_t i = 0; i < text.size(); ++i) {
      const uint8_t bits = BigFontRow(static_cast<uint8_t>(text[i]), r);
      for (int b = 7; b >= 0; --b) {
        if ((bits >> b) & 1) {
          console_.WriteCell(row + r, col + 8 * static_cast<int>(i) + (7 - b), fillChar,
                             static_cast<uint8_t>(attribute & 0xFF));
        }
      }
    }
  }
}

void Screen::BackspaceLocal(int& row, int& col) {
  int r = console_.CursorRow();
  int c = console_.CursorCol();
  if (c > 1) {
    --c;
  } else if (r > 1) {
    --r;
    c = kConsoleCols;
  }
  console_.PlaceCursor(r, c);
  console_.Teletype(' ');
  row = r;
  col = c;
}

void Screen::RestoreScreen(const ScreenImage& image) {
  ClearScreen(0);

  // The pieces of each row fill it to column 80, where the console moves on to the next row at
  // once; the line end after row 22 would then scroll the 23-row text window. The repaint
  // therefore runs in the full screen, as the file sender does.
  const bool local = caller_.LocalDisplay == -1;
  const int windowTop = console_.WindowTop();
  const int windowBottom = console_.WindowBottom();
  if (local) console_.SetWindow(1, kConsoleRows);

  struct Colours {
    int fg = 0;
    int bg = 0;
    int blink = 0;
    bool operator==(const Colours&) const = default;
  };
  auto coloursOf = [](uint16_t cell) {
    Colours c;
    SplitAttribute(cell >> 8, c.fg, c.bg);
    if (c.fg > 15) {
      c.fg -= 16;
      c.blink = 1;
    }
    return c;
  };
  auto send = [this](const std::string& piece, const Colours& c, int newLine) {
    DisplayText(piece, c.fg, c.bg, c.blink, 0, 0, 0, newLine, 0, 0, 0);
  };

  Colours previous = coloursOf(image[0]);
  previous.blink = 0;
  std::string run;
  for (int i = 0; i < kLastCallerRow * kConsoleCols; ++i) {
    const Colours current = coloursOf(image[i]);
    const char ch = static_cast<char>(image[i] & 0xFF);
    if (current == previous) {
      run += ch;
    } else {
      send(run, previous, 0);
      send(std::string(1, ch), current, 0);
      run.clear();
    }
    previous = current;
    if ((i + 1) % kConsoleCols == 0) {
      const int row = (i + 1) / kConsoleCols;
      send(run, current, row < kLastCallerRow ? 1 : 0);
      run.clear();
    }
  }

  if (local) {
    console_.SetWindow(windowTop, windowBottom);
    console_.PlaceCursor(CursorRow, CursorCol);
  }
}

}  // namespace fizzora
