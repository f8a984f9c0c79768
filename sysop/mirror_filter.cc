#include "sysop/mirror_filter.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <utility>

namespace fizzora {

namespace {

constexpr char kEsc = 0x1b;
constexpr char kBel = 0x07;
// Longer parameters than any the mirror sends make the sequence one to drop.
constexpr size_t kMaxParams = 16;

bool IsFinalByte(unsigned char b) { return b >= 0x40 && b <= 0x7e; }

// The renditions the mirror uses; anything else (reverse, hidden, 256 colours ...) is not its.
bool MirrorRendition(std::string_view params) {
  size_t start = 0;
  while (start <= params.size()) {
    size_t end = params.find(';', start);
    if (end == std::string_view::npos) end = params.size();
    const std::string_view p = params.substr(start, end - start);
    const bool ok = p.empty() || p == "0" || p == "1" || p == "5" ||
                    (p.size() == 2 && (p[0] == '3' || p[0] == '4') && p[1] >= '0' && p[1] <= '7');
    if (!ok) return false;
    start = end + 1;
  }
  return true;
}

// Two numbers "r;c" (either may be left out, meaning 1); false for anything else.
bool Position(std::string_view params, int& row, int& col) {
  row = col = 1;
  int* target = &row;
  int value = -1;
  for (char c : params) {
    if (c == ';') {
      if (target == &col) return false;
      if (value > 0) row = value;
      target = &col;
      value = -1;
    } else if (c >= '0' && c <= '9') {
      value = std::min((value < 0 ? 0 : value) * 10 + (c - '0'), 9999);
    } else {
      return false;
    }
  }
  if (value > 0) *target = value;
  return true;
}

}  // namespace

MirrorFilter::MirrorFilter(int rows, std::string topLine) : top_line_(std::move(topLine)) {
  SetRows(rows);
  // Printable ASCII only, and no wider than a terminal's row.
  std::erase_if(top_line_, [](char c) { return c < 0x20 || c > 0x7e; });
  if (top_line_.size() > 80) top_line_.resize(80);
}

void MirrorFilter::SetRows(int rows) { rows_ = std::clamp(rows, 3, 9999); }

int MirrorFilter::TerminalRow(int doorRow) const {
  if (doorRow < 1 || doorRow > kDoorRows) return 0;
  const int top = top_line_.empty() ? 0 : 1;
  // A taller terminal keeps the door's rows together at its top.
  const int used = std::min(rows_, kDoorRows + top);
  if (doorRow > kCallerRows) return used - (kDoorRows - doorRow);
  // The caller's rows from the top: with the caller's output off they hold the game's notes,
  // which start there.
  const int room = used - 2 - top;
  return doorRow <= room ? top + doorRow : 0;
}

void MirrorFilter::Place(int doorRow, int col, std::string& out) {
  int row = TerminalRow(doorRow);
  row_shown_ = row != 0;
  // A row without a place: the cursor waits on the last of the caller's rows shown.
  if (row == 0) row = std::max(1, TerminalRow(kCallerRows + 1) - 1);
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(std::clamp(col, 1, 80)) + "H";
}

void MirrorFilter::Csi(char final, std::string& out) {
  if (params_bad_) return;
  const std::string_view p = params_;
  if (final == 'H' || final == 'f') {
    int row = 1;
    int col = 1;
    if (Position(p, row, col)) Place(row, col, out);
  } else if (final == 'J' && p == "2") {
    out += "\x1b[0m\x1b[2J";
    if (!top_line_.empty()) out += "\x1b[1;1H\x1b[0;7m" + top_line_ + "\x1b[0m";
    row_shown_ = false;
  } else if ((final == 'h' || final == 'l') && p == "?25") {
    out += "\x1b[?25";
    out += final;
  } else if (final == 'm' && MirrorRendition(p)) {
    out += "\x1b[" + params_ + "m";
  }
}

void MirrorFilter::Feed(std::string_view in, std::string& out) {
  bells_ = 0;
  for (char ch : in) {
    const unsigned char b = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::kText:
        if (b == static_cast<unsigned char>(kEsc)) {
          state_ = State::kEscape;
        } else if (b == static_cast<unsigned char>(kBel)) {
          if (bells_ < kMaxBells) out += kBel;
          ++bells_;
        } else if (b >= 0x20 && b < 0x7f) {
          if (row_shown_) out += ch;
        } else if (b >= 0xc2 && b <= 0xf4) {
          utf8_[0] = ch;
          utf8_have_ = 1;
          utf8_need_ = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
          state_ = State::kUtf8;
        }
        // Every other byte: a control the mirror never sends, or a stray UTF-8 byte.
        break;

      case State::kUtf8:
        if ((b & 0xc0) != 0x80) {
          // Cut off: the sequence is dropped and this byte counts on its own.
          state_ = State::kText;
          Feed(std::string_view(&ch, 1), out);
          break;
        }
        utf8_[utf8_have_++] = ch;
        if (utf8_have_ < utf8_need_) break;
        state_ = State::kText;
        {
          const unsigned char b0 = static_cast<unsigned char>(utf8_[0]);
          const unsigned char b1 = static_cast<unsigned char>(utf8_[1]);
          // C1 controls (U+0080..U+009F), overlong and surrogate forms, beyond U+10FFFF.
          const bool bad = (b0 == 0xc2 && b1 < 0xa0) || (b0 == 0xe0 && b1 < 0xa0) ||
                           (b0 == 0xed && b1 >= 0xa0) || (b0 == 0xf0 && b1 < 0x90) ||
                           (b0 == 0xf4 && b1 >= 0x90);
          if (!bad && row_shown_) out.append(utf8_, static_cast<size_t>(utf8_have_));
        }
        break;

      case State::kEscape:
        if (b == '[') {
          state_ = State::kCsi;
          params_.clear();
          params_bad_ = false;
        } else if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
          state_ = State::kString;  // OSC, DCS, SOS, PM, APC: dropped up to their end
        } else if (b == static_cast<unsigned char>(kEsc)) {
          state_ = State::kEscape;
        } else if (b >= 0x20 && b <= 0x2f) {
          state_ = State::kEscape;  // intermediate bytes of an ESC sequence
        } else {
          state_ = State::kText;  // a two-byte ESC sequence, dropped
        }
        break;

      case State::kCsi:
        if (IsFinalByte(b)) {
          state_ = State::kText;
          Csi(ch, out);
        } else if (b >= 0x20 && b <= 0x3f) {
          if (params_.size() < kMaxParams) {
            params_ += ch;
          } else {
            params_bad_ = true;
          }
          if (b <= 0x2f) params_bad_ = true;  // intermediates: not the mirror's
        } else if (b == static_cast<unsigned char>(kEsc)) {
          state_ = State::kEscape;
        } else {
          params_bad_ = true;  // a control inside a sequence; the sequence is dropped whole
        }
        break;

      case State::kString:
        if (b == static_cast<unsigned char>(kBel)) {
          state_ = State::kText;
        } else if (b == static_cast<unsigned char>(kEsc)) {
          state_ = State::kStringEscape;
        }
        break;

      case State::kStringEscape:
        // ESC \ ends the string; any other ESC x is still inside it.
        state_ = b == '\\' ? State::kText : State::kString;
        break;
    }
  }
}

int TerminalRows(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return MirrorFilter::kDoorRows;
}

}  // namespace fizzora
