/*
 * Interprets a byte stream the way a DOS ANSI console driver would, and keeps the result as 2000
 * cells of character and attribute. Write resets nothing between calls: parser state, parameters
 * and rendition persist, so a sequence split across two writes ends as if it were whole. Feed
 * passes plain bytes to ExecuteControl and finished sequences to ExecuteSequence. Both end in
 * PutGlyph, LineFeed or a cursor move, and the window's bounds decide whether a line feed scrolls.
 * The primitives bypass the parser but share the cursor, window and attribute with it, and every
 * change advances the generation counter.
 */
#include "display/local_console.h"

#include <algorithm>

namespace fizzora {

namespace {

constexpr uint8_t kBlank = ' ';
constexpr uint8_t kEscape = 27;

// ANSI colour digits run black, red, green, yellow, blue, magenta, cyan, white; the PC's
// colour numbers run black, blue, green, cyan, red, magenta, brown, grey.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Flattens a 1-based row and column into the cell array, so row 2 column 1 is index 80. Callers
// pass rows 1..25 and columns 1..80; the one exception is ScrollWindowUp, which uses row 26 column
// 1 only as the end position 2000.
int Index(int row, int col) { return (row - 1) * kConsoleCols + (col - 1); }

// Character in the low byte, attribute in the high byte: 'A' (0x41) in attribute 0x1E gives
// 0x1E41.
uint16_t MakeCell(uint8_t ch, uint8_t attribute) {
  return static_cast<uint16_t>(ch | (attribute << 8));
}

}  // namespace

// attribute_ already holds 0x07 here, so a fresh screen is 2000 cells of 0x0720.
LocalConsole::LocalConsole() { cells_.fill(MakeCell(kBlank, attribute_)); }

// The cursor is pulled into the window before any byte, so a cursor left outside by PlaceCursor or
// WriteText cannot put this text on the sysop's rows. Touch runs once for the whole batch.
void LocalConsole::Write(std::string_view bytes) {
  KeepInWindow();
  for (char c : bytes) Feed(static_cast<uint8_t>(c));
  Touch();
}

void LocalConsole::KeepInWindow() { row_ = std::clamp(row_, window_top_, window_bottom_); }

// The state, parameters and private flag live in members and outlast each Write, which is what
// lets a stream fed one byte at a time give the same cells as the whole stream.
void LocalConsole::Feed(uint8_t byte) {
  switch (state_) {
    case ParseState::kText:
      if (byte == kEscape) {
        state_ = ParseState::kEscape;
      } else {
        ExecuteControl(byte);
      }
      return;
    case ParseState::kEscape:
      if (byte == '[') {
        state_ = ParseState::kControlSequence;
        parameter_count_ = 0;
        private_sequence_ = false;
        return;
      }
      // A lone ESC is dropped; what follows it is ordinary output.
      state_ = ParseState::kText;
      Feed(byte);
      return;
    case ParseState::kControlSequence:
      if (byte >= '0' && byte <= '9') {
        // A digit with no parameter yet opens the first slot. A slot holds -1 until its first
        // digit, so the digits 1 and 2 give 12.
        if (parameter_count_ == 0) parameters_[parameter_count_++] = -1;
        int& p = parameters_[parameter_count_ - 1];
        // Capped so that a flood of digits cannot overflow; no position or colour needs more.
        p = std::min((p < 0 ? 0 : p) * 10 + (byte - '0'), 9999);
      } else if (byte == ';') {
        // A leading ';' first opens the left-out first parameter, so ESC [ ; 7 H has parameters
        // (left out, 7) and lands at row 1 column 7. After 16 parameters, further separators are
        // dropped and digits run on into the last one.
        if (parameter_count_ == 0) parameters_[parameter_count_++] = -1;
        if (parameter_count_ < kMaxParameters) parameters_[parameter_count_++] = -1;
      } else if (byte == '=' || byte == '?') {
        // Marks the whole sequence private; ExecuteSequence then ignores it, whatever its final
        // byte.
        private_sequence_ = true;
      } else if (byte >= 0x40 && byte <= 0x7E) {
        state_ = ParseState::kText;
        ExecuteSequence(byte);
        // A sequence may move the cursor anywhere on the 25 rows; this brings it back into the
        // window, so ESC [ 30 B with a window of 1..23 ends on row 23.
        KeepInWindow();
      } else if (byte < 0x20 || byte > 0x7E) {
        // A broken sequence is abandoned; the byte that broke it is shown or acted on.
        state_ = ParseState::kText;
        Feed(byte);
      }
      // Other characters (intermediates) are passed over.
      return;
  }
}

void LocalConsole::ExecuteControl(uint8_t byte) {
  switch (byte) {
    case 7:
      ++bells_;
      return;
    case 8:
      if (col_ > 1) --col_;
      return;
    case 9:
      // The console expands a tab into blanks up to the next stop (every 8 columns).
      do {
        // At least one blank is always written, so a tab that starts on a stop moves a full 8
        // columns: from column 1 it fills 1..8 and stops at 9. At column 80 the write wraps to
        // column 1 and the loop ends.
        PutGlyph(kBlank);
      } while (col_ != 1 && (col_ - 1) % 8 != 0);
      return;
    case 10:
      LineFeed();
      return;
    case 12:
      ClearWindow();
      return;
    case 13:
      col_ = 1;
      return;
    default:
      PutGlyph(byte);
      return;
  }
}

// A parameter that was never opened, or that was left out (-1), takes the fallback.
int LocalConsole::Parameter(int index, int fallback) const {
  if (index >= parameter_count_ || parameters_[index] < 0) return fallback;
  return parameters_[index];
}

void LocalConsole::ExecuteSequence(uint8_t final) {
  // Mode settings (ESC [ = 7 h and the like) change nothing on this screen.
  if (private_sequence_) return;
  // Movement counts treat 0 and a missing number alike as 1.
  int count = std::max(1, Parameter(0, 1));
  switch (final) {
    case 'H':
    case 'f':
      // Clamped to the whole screen here; Feed then narrows the row to the window.
      row_ = std::clamp(std::max(1, Parameter(0, 1)), 1, kConsoleRows);
      col_ = std::clamp(std::max(1, Parameter(1, 1)), 1, kConsoleCols);
      return;
    case 'A':
      row_ = std::max(1, row_ - count);
      return;
    case 'B':
      row_ = std::min(kConsoleRows, row_ + count);
      return;
    case 'C':
      col_ = std::min(kConsoleCols, col_ + count);
      return;
    case 'D':
      col_ = std::max(1, col_ - count);
      return;
    case 's':
      saved_row_ = row_;
      saved_col_ = col_;
      return;
    case 'u':
      row_ = saved_row_;
      col_ = saved_col_;
      return;
    case 'J':
      // Erase display clears the text window only: the rows outside it belong to the sysop.
      if (Parameter(0, 0) == 2) ClearWindow();
      return;
    case 'K':
      // Only mode 0 (or no number) acts: it erases from the cursor to column 80 in the current
      // attribute and leaves the cursor where it is.
      if (Parameter(0, 0) == 0) EraseCells(row_, col_, kConsoleCols);
      return;
    case 'm':
      SelectGraphicRendition();
      return;
    default:
      return;
  }
}

void LocalConsole::SelectGraphicRendition() {
  // An empty ESC [ m still runs once with parameter 0, and so resets. Parameters apply left to
  // right, so in 31;0 the reset wins.
  int count = std::max(parameter_count_, 1);
  for (int i = 0; i < count; ++i) {
    int p = Parameter(i, 0);
    if (p == 0) {
      rendition_fg_ = 7;
      rendition_bg_ = 0;
      rendition_bold_ = rendition_blink_ = rendition_reverse_ = rendition_concealed_ = false;
    } else if (p == 1) {
      rendition_bold_ = true;
    } else if (p == 5) {
      rendition_blink_ = true;
    } else if (p == 7) {
      rendition_reverse_ = true;
    } else if (p == 8) {
      rendition_concealed_ = true;
    } else if (p >= 30 && p <= 37) {
      // Maps the ANSI order to the PC's: 31 (red) becomes PC colour 4, and 33 (yellow) becomes 6,
      // which bold turns into 14.
      rendition_fg_ = kAnsiToPc[p - 30];
    } else if (p >= 40 && p <= 47) {
      rendition_bg_ = kAnsiToPc[p - 40];
    }
  }
  UpdateAttributeFromRendition();
}

void LocalConsole::UpdateAttributeFromRendition() {
  int fg = rendition_fg_;
  int bg = rendition_bg_;
  // Reverse is applied before conceal and bold, so bold always brightens the shown foreground: 7
  // gives 0x70, and 1;7 gives 0x78. Conceal copies the background into the foreground, so 32;44;8
  // gives 0x11.
  if (rendition_reverse_) std::swap(fg, bg);
  if (rendition_concealed_) fg = bg;
  if (rendition_bold_) fg |= 8;
  // For 1;33;44 the foreground is 6|8 = 14 and the background is 1, which gives 0x1E.
  attribute_ = static_cast<uint8_t>(fg | (bg << 4) | (rendition_blink_ ? 0x80 : 0));
}

void LocalConsole::PutGlyph(uint8_t ch) {
  cells_[Index(row_, col_)] = MakeCell(ch, attribute_);
  AdvanceCursor();
}

void LocalConsole::AdvanceCursor() {
  // Like the PC's console, the cursor leaves column 80 at once: the next line starts as soon as
  // the last column is written, so 80 characters and a line end leave an empty line between.
  if (++col_ > kConsoleCols) {
    col_ = 1;
    LineFeed();
  }
}

void LocalConsole::LineFeed() {
  // Only the window's bottom row scrolls. Anywhere else the cursor steps down one row, and on row
  // 25 outside the window it stays where it is, so later text overwrites that row.
  if (row_ == window_bottom_) {
    ScrollWindowUp();
  } else if (row_ < kConsoleRows) {
    ++row_;
  }
}

void LocalConsole::ScrollWindowUp() {
  // Moves rows top+1..bottom up by one and blanks the bottom row in the current attribute; rows
  // outside the window keep their cells.
  auto first = cells_.begin() + Index(window_top_, 1);
  auto last = cells_.begin() + Index(window_bottom_ + 1, 1);
  std::copy(first + kConsoleCols, last, first);
  EraseCells(window_bottom_, 1, kConsoleCols);
}

void LocalConsole::EraseCells(int row, int fromCol, int toCol) {
  // Uses the current attribute, so an erase after ESC [ 41 m leaves red cells (0x47).
  for (int c = fromCol; c <= toCol; ++c) cells_[Index(row, c)] = MakeCell(kBlank, attribute_);
}

void LocalConsole::PlaceCursor(int row, int col) {
  // Clamped to the whole screen, not the window, so the primitives can reach the sysop's rows; a
  // later Write pulls the row back into the window.
  row_ = std::clamp(row, 1, kConsoleRows);
  col_ = std::clamp(col, 1, kConsoleCols);
  Touch();
}

void LocalConsole::SetCursorVisible(bool visible) {
  cursor_visible_ = visible;
  Touch();
}

void LocalConsole::SetColours(int foreground, int background) {
  // Foreground bit 4 becomes the blink bit: SetColours(31, 4) gives 15 + 64 = 79, plus 0x80, which
  // is 207.
  int attribute = (foreground & 15) + 16 * (background & 15);
  if (foreground & 16) attribute |= 0x80;
  SetAttribute(static_cast<uint8_t>(attribute & 0xFF));
}

void LocalConsole::SetAttribute(uint8_t attribute) {
  attribute_ = attribute;
  // The rendition is rebuilt from the byte so that a later ESC [ m only adds to these colours:
  // 0x1E followed by ESC [ 5 m gives 0x9E. Reverse and conceal have no place in an attribute byte,
  // so they are cleared.
  rendition_fg_ = attribute & 7;
  rendition_bold_ = (attribute & 8) != 0;
  rendition_bg_ = (attribute >> 4) & 7;
  rendition_blink_ = (attribute & 0x80) != 0;
  rendition_reverse_ = rendition_concealed_ = false;
  Touch();
}

uint8_t LocalConsole::Attribute() const { return attribute_; }

// Unlike Write, the cursor is not first brought into the window, so text placed on the sysop's
// rows stays there.
void LocalConsole::WriteText(std::string_view text) {
  for (char c : text) {
    auto ch = static_cast<uint8_t>(c);
    if (ch == 13) {
      col_ = 1;
    } else if (ch == 10) {
      LineFeed();
    } else {
      PutGlyph(ch);
    }
  }
  Touch();
}

void LocalConsole::WriteCell(int row, int col, uint8_t ch, uint8_t attribute) {
  if (row < 1 || row > kConsoleRows || col < 1 || col > kConsoleCols) return;
  cells_[Index(row, col)] = MakeCell(ch, attribute);
  Touch();
}

void LocalConsole::Teletype(uint8_t ch) {
  switch (ch) {
    case 7:
      ++bells_;
      break;
    case 8:
      if (col_ > 1) --col_;
      break;
    case 10:
      LineFeed();
      break;
    case 13:
      col_ = 1;
      break;
    default: {
      uint16_t& cell = cells_[Index(row_, col_)];
      // Only the low byte changes, so 'Z' on a cell of 0x4F keeps 0x4F.
      cell = static_cast<uint16_t>((cell & 0xFF00) | ch);
      AdvanceCursor();
      break;
    }
  }
  Touch();
}

void LocalConsole::SetWindow(int top, int bottom) {
  top = std::clamp(top, 1, kConsoleRows);
  bottom = std::clamp(bottom, 1, kConsoleRows);
  // An inverted window is refused after clamping and the old one stays; 0..40 clamps to 1..25 and
  // is accepted.
  if (top > bottom) return;
  window_top_ = top;
  window_bottom_ = bottom;
  Touch();
}

int LocalConsole::WindowTop() const { return window_top_; }
int LocalConsole::WindowBottom() const { return window_bottom_; }

void LocalConsole::ClearWindow() {
  for (int r = window_top_; r <= window_bottom_; ++r) EraseCells(r, 1, kConsoleCols);
  // The cursor goes to the window's top-left, not to 1,1, so ESC [ 2 J in a window starting at row
  // 2 leaves the cursor on row 2.
  row_ = window_top_;
  col_ = 1;
  Touch();
}

void LocalConsole::ClearAll() {
  cells_.fill(MakeCell(kBlank, attribute_));
  row_ = 1;
  col_ = 1;
  Touch();
}

void LocalConsole::Bell() {
  ++bells_;
  Touch();
}

int LocalConsole::CursorRow() const { return row_; }
int LocalConsole::CursorCol() const { return col_; }
bool LocalConsole::CursorVisible() const { return cursor_visible_; }

uint16_t LocalConsole::Cell(int row, int col) const {
  if (row < 1 || row > kConsoleRows || col < 1 || col > kConsoleCols) return 0;
  return cells_[Index(row, col)];
}

// Returned by value, so callers can keep snapshots and compare them with ==.
ScreenImage LocalConsole::Cells() const { return cells_; }
uint64_t LocalConsole::BellCount() const { return bells_; }
uint64_t LocalConsole::Generation() const { return generation_; }

}  // namespace fizzora
