// Placed and coloured text for both screens: DisplayText and its companions ClearScreen,
// NewLine and ColourCodes, with the inline colour markers.
#include <algorithm>
#include <string>

#include "display/screen.h"
#include "os/hot_path.h"

namespace fizzora {

namespace {

constexpr char kEsc = '\x1b';
const std::string kReset = "\x1b[0m";
const std::string kCrLf = "\r\n";
// The last row of the caller's screen; rows below it are the sysop's.
constexpr int kLastCallerRow = 23;

// Foreground prefixes in the door's colour order (dark 0-7, bright 8-15).
const char* const kForegroundPrefix[16] = {
    "[0;30;", "[0;34;", "[0;32;", "[0;36;", "[0;31;", "[0;35;", "[0;33;", "[0;37;",
    "[1;30;", "[1;34;", "[1;32;", "[1;36;", "[1;31;", "[1;35;", "[1;33;", "[1;37;"};
const char* const kBackgroundSuffix[8] = {"40m", "44m", "42m", "46m", "41m", "45m", "43m", "47m"};

struct Marker {
  char ch;
  int colour;
};
constexpr Marker kMarkers[] = {{'@', 11}, {'^', 12}, {'|', 13}, {'{', 14},
                               {'}', 15}, {'~', 9},  {'`', 10}};

int MarkerColour(char c) {
  for (const Marker& m : kMarkers) {
    if (m.ch == c) return m.colour;
  }
  return -1;
}

bool IsMarker(char c) { return MarkerColour(c) >= 0; }

// The colour sequence of a pair, blinking when asked: a bright colour sends the sequence twice,
// the second time with attribute 5, so that the terminal keeps it bright and adds the blink; a
// dark colour sends it once with 5 in place of 0.
FIZZORA_HOT std::string ColourSequence(const std::string& prefix, const std::string& suffix, int fg,
                           int blink) {
  std::string codes = prefix + suffix;
  if (blink == 0) return codes;
  if (fg > 7) {
    codes += codes;
    codes[12] = '5';
  } else {
    codes[2] = '5';
  }
  return codes;
}

FIZZORA_HOT void ConvertCase(std::string& text, int caseMode) {
  for (char& c : text) {
    if (caseMode == 1 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (caseMode == -1 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

void RemoveFirstTwo(std::string& text, char c) {
  for (int n = 0; n < 2; ++n) {
    size_t at = text.find(c);
    if (at == std::string::npos) return;
    text.erase(at, 1);
  }
}

}  // namespace

Screen::Screen(CallerInfo& caller, LocalConsole& console, Clock& clock,
               const DoorIdentity& identity, const std::string& inputResult)
    : caller_(caller),
      console_(console),
      clock_(clock),
      identity_(identity),
      input_result_(inputResult) {}

void Screen::SetLine(Line* line) { line_ = line; }
Line* Screen::GetLine() const { return line_; }

FIZZORA_HOT void Screen::SendToCaller(std::string_view bytes) {
  if (line_ != nullptr && caller_.LocalMode == 0) line_->Send(bytes);
}

FIZZORA_HOT void Screen::ColourCodes(int fg, int bg, std::string& prefix,
                                     std::string& suffix) const {
  if (caller_.ColorOn == 0) {
    prefix = std::string(1, kEsc) + "[1;37;";
    suffix = "40m";
    return;
  }
  prefix = std::string(1, kEsc) + (fg >= 0 && fg <= 15 ? kForegroundPrefix[fg] : "[1;37;");
  suffix = bg >= 0 && bg <= 7 ? kBackgroundSuffix[bg] : "40m";
}

void StripMarkerPrefixes(std::string& text, int start) {
  auto prefixedMarker = [&text](size_t i, size_t prefixLength) {
    if (i + prefixLength >= text.size()) return false;
    if (!IsMarker(text[i + prefixLength])) return false;
    if (prefixLength == 2) {
      return text.compare(i, 2, "%*") == 0 || text.compare(i, 2, "*%") == 0;
    }
    return text[i] == '*' || text[i] == '%';
  };
  const size_t entryLength = text.size();
  for (size_t i = static_cast<size_t>(std::max(start, 0)); i < entryLength; ++i) {
    if (prefixedMarker(i, 2)) text.erase(i, 3);
    if (prefixedMarker(i, 1)) text.erase(i, 2);
  }
}

std::string Screen::MarkerPass(const std::string& coloured, std::string& plain, int fg, int bg,
                               int blink) const {
  std::string k = coloured;
  std::string prefix;
  std::string suffix;
  size_t pos = 0;
  while (pos < k.size()) {
    const char c = k[pos];
    size_t close = IsMarker(c) ? k.find(c, pos + 1) : std::string::npos;
    if (close == std::string::npos) {
      ++pos;
      continue;
    }
    const size_t open = pos;
    RemoveFirstTwo(plain, c);

    int highlight = MarkerColour(c);
    bool stretchBlinks = false;
    size_t headLength = open;
    auto before = [&k, open](size_t back) { return open >= back ? k[open - back] : '\0'; };
    if ((before(2) == '%' && before(1) == '*') || (before(2) == '*' && before(1) == '%')) {
      headLength = open - 2;
      highlight -= 8;
      stretchBlinks = true;
    } else if (before(1) == '*') {
      headLength = open - 1;
      highlight -= 8;
    } else if (before(1) == '%') {
      headLength = open - 1;
      stretchBlinks = true;
    }

    ColourCodes(highlight, bg, prefix, suffix);
    std::string stretch = ColourSequence(prefix, suffix, highlight, stretchBlinks ? 1 : 0) +
                          k.substr(open + 1, close - open - 1);
    ColourCodes(fg, bg, prefix, suffix);
    std::string tail = ColourSequence(prefix, suffix, fg, blink) + k.substr(close + 1);
    k = k.substr(0, headLength) + kReset + stretch + kReset + tail;
    // The scan goes on inside the new stretch: a marker there opens a stretch of its own.
    pos = open + 1;
  }
  return k;
}

FIZZORA_HOT void Screen::DisplayText(const std::string& text, int fg, int bg, int blink, int bell,
                                     int row, int col, int newLine, int centre, int caseMode,
                                     int markers) {
  std::string copy = text;
  DisplayText(copy, fg, bg, blink, bell, row, col, newLine, centre, caseMode, markers);
}

FIZZORA_HOT void Screen::DisplayText(std::string& text, int fg, int bg, int blink, int bell,
                                     int row, int col, int newLine, int centre, int caseMode,
                                     int markers) {
  if (row != 0) CursorRow = row;
  if (col != 0) CursorCol = col;
  ConvertCase(text, caseMode);

  std::string prefix;
  std::string suffix;
  ColourCodes(fg, bg, prefix, suffix);
  std::string coloured = ColourSequence(prefix, suffix, fg, blink) + text;
  std::string plain = text;
  if (markers != 0) {
    size_t p = plain.find_first_of("*%");
    if (p != std::string::npos) StripMarkerPrefixes(plain, static_cast<int>(p));
    if (SuppressMarkers == 0) coloured = MarkerPass(coloured, plain, fg, bg, blink);
  }

  CursorRow = std::clamp(CursorRow, 1, kLastCallerRow);
  CursorCol = std::clamp(CursorCol, 1, kConsoleCols);
  if (centre == 1 && plain.size() <= static_cast<size_t>(kConsoleCols)) {
    CursorCol = std::max(1, (kConsoleCols - static_cast<int>(plain.size())) / 2);
  }

  std::string out;
  if (caller_.AnsiOn == -1) {
    // Built in one buffer: a typed key's echo comes through here, and every allocation and copy
    // on its way delays what the caller sees.
    const std::string& shown = caller_.ColorOn == -1 ? coloured : plain;
    out.reserve(16 + shown.size() + kReset.size() + 1);
    out += kEsc;
    out += '[';
    out += std::to_string(CursorRow);
    out += ';';
    out += std::to_string(CursorCol);
    out += 'f';
    out += shown;
    out += kReset;
  } else {
    out = plain;
  }

  // The caller is sent the text first: a typed key's echo comes through here, and the local
  // console's copy can wait the few microseconds its interpreting takes.
  if (caller_.LocalMode == 0) {
    if (bell != 0) out += '\a';
    SendToCaller(out);
    if (bell != 0) out.pop_back();
  }
  if (caller_.LocalDisplay == -1) {
    // The caller's terminal comes to this text after the reset that ends the previous one,
    // while the console still holds the 15 on 0 set after it; a sequence that only adds to the
    // colours (blink on a dark colour) would otherwise show bright here and dark there.
    console_.SetAttribute(0x07);
    console_.PlaceCursor(CursorRow, CursorCol);
    console_.Write(out);
  }

  CursorCol = static_cast<int>(
      std::min<size_t>(kConsoleCols, static_cast<size_t>(CursorCol) + plain.size()));
  if (newLine != 0) NewLine(1);
  console_.SetColours(15, 0);
  SuppressMarkers = 0;
}

void Screen::ClearScreen(int background) { ClearBothScreens(background); }
void Screen::ClearScreen(int& background) { ClearBothScreens(background); }

void Screen::ClearBothScreens(int& background) {
  CursorRow = 1;
  CursorCol = 1;
  if (background >= 8 && background <= 15) {
    background -= 8;
  } else if (background >= 16 && background <= 23) {
    background -= 16;
  } else if (background >= 24 && background <= 31) {
    background -= 24;
  } else if (background > 31) {
    background = 0;
  }

  std::string prefix;
  std::string suffix;
  ColourCodes(15, background, prefix, suffix);
  const std::string clear = prefix + suffix + kEsc + "[2J";

  if (caller_.LocalMode == 0) SendToCaller(caller_.AnsiOn == -1 ? clear : std::string("\f"));
  if (caller_.LocalDisplay == -1) {
    console_.PlaceCursor(1, 1);
    if (caller_.AnsiOn == -1) {
      console_.Write(clear + kCrLf);
    } else {
      console_.SetColours(15, background >= 0 && background <= 7 ? background : 0);
      console_.ClearWindow();
    }
    StatusLine();
  }
}

void Screen::NewLine(int count) {
  if (count < 1) return;
  for (int i = 0; i < count; ++i) {
    if (caller_.LocalMode == 0) SendToCaller(kCrLf);
    if (caller_.LocalDisplay == -1) console_.Write(kCrLf);
    if (++CursorRow > kLastCallerRow) {
      CursorRow = kLastCallerRow;
      if (input_result_ != "\r" && caller_.LocalMode == 0) SendToCaller(kCrLf);
    }
  }
  CursorCol = 1;
}

}  // namespace fizzora
