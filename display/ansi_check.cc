#include "display/ansi_check.h"

#include <algorithm>
#include <cstdio>

namespace fizzora {
namespace {

// ANSI colour n (30 + n, 40 + n) in the PC's order, where 1 is blue and 4 red.
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A longer parameter list is no screen of ours; it is cut off in the message.
constexpr size_t kMaxParameterBytes = 40;

std::string Hex(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// The numbers of a parameter list; -1 where a number is left out ("1;;5", "").
std::vector<long> Numbers(const std::string& parameters) {
  std::vector<long> numbers;
  if (parameters.empty()) return numbers;
  long value = -1;
  for (char c : parameters) {
    if (c == ';') {
      numbers.push_back(value);
      value = -1;
    } else {
      value = std::min<long>((value < 0 ? 0 : value) * 10 + (c - '0'), 100000);
    }
  }
  numbers.push_back(value);
  return numbers;
}

}  // namespace

AnsiScreenChecker::AnsiScreenChecker(bool lastRowReserved) : lastRowReserved_(lastRowReserved) {}

void AnsiScreenChecker::Problem(const std::string& what) {
  // One fault repeated on every character of a row is one problem.
  std::string sentence = "byte " + std::to_string(offset_) + ": " + what;
  if (!problems_.empty()) {
    const std::string& last = problems_.back();
    size_t colon = last.find(": ");
    if (colon != std::string::npos && last.compare(colon + 2, std::string::npos, what) == 0) {
      return;
    }
  }
  problems_.push_back(sentence);
}

void AnsiScreenChecker::Read(std::string_view bytes) {
  for (char c : bytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    switch (state_) {
      case State::kText:
        if (byte == 0x1B) {
          state_ = State::kEscape;
          sequenceAt_ = offset_;
        } else if (byte == '\r') {
          col_ = 1;
          pendingWrap_ = false;
        } else if (byte == '\n') {
          LineFeed();
        } else if (byte < 0x20 || byte == 0x7F) {
          Problem("control byte " + Hex(byte) + " is not part of an ANSI screen");
        } else {
          Print(byte);
        }
        break;
      case State::kEscape:
        if (byte == '[') {
          state_ = State::kSequence;
          parameters_.clear();
          badSequence_ = false;
        } else {
          Problem("ESC followed by " + Hex(byte) + " is not a sequence an ANSI screen may use");
          state_ = State::kText;
        }
        break;
      case State::kSequence:
        if ((byte >= '0' && byte <= '9') || byte == ';') {
          if (parameters_.size() < kMaxParameterBytes) {
            parameters_ += static_cast<char>(byte);
          } else {
            badSequence_ = true;
          }
        } else if (byte >= 0x40 && byte <= 0x7E) {
          state_ = State::kText;
          Sequence(static_cast<char>(byte));
        } else if (byte >= 0x20 && byte <= 0x3F) {
          // Private markers and intermediates ("?", "=", " "): sequences of other terminals.
          badSequence_ = true;
          parameters_ += static_cast<char>(byte);
        } else {
          Problem("byte " + Hex(byte) + " inside the sequence begun at byte " +
                  std::to_string(sequenceAt_));
          state_ = State::kText;
        }
        break;
    }
    ++offset_;
  }
}

void AnsiScreenChecker::Finish() {
  if (state_ != State::kText) {
    Problem("the sequence begun at byte " + std::to_string(sequenceAt_) + " is never finished");
    state_ = State::kText;
  }
}

void AnsiScreenChecker::Print(uint8_t ch) {
  if (!cursorKnown_) {
    Problem("text before the cursor is placed: after ESC[2J, or at the start, terminals differ");
    cursorKnown_ = true;  // taken as home, as the PC's console driver leaves it
  }
  if (pendingWrap_) {
    Problem("a character after column 80 of row " + std::to_string(row_) +
            " wraps to the next row");
    pendingWrap_ = false;
    fullRow_ = false;
    col_ = 1;
    LineFeed();
  }
  if (row_ == kAnsiRows && lastRowReserved_) {
    Problem("writes on row 25, which is kept for the status line");
  }
  // With row 25 kept, row 24 is the last a terminal with a status line has.
  const int lastRow = lastRowReserved_ ? kAnsiRows - 1 : kAnsiRows;
  if (row_ == lastRow && col_ == kAnsiCols) {
    Problem("writes the last cell of row " + std::to_string(lastRow) +
            ": a terminal with that many rows that wraps at once scrolls");
  }
  fullRow_ = false;
  AnsiCell& cell = cells_[(row_ - 1) * kAnsiCols + (col_ - 1)];
  cell.ch = ch;
  cell.fg = static_cast<uint8_t>(fg_ + (bold_ ? 8 : 0));
  cell.bg = bg_;
  if (col_ == kAnsiCols) {
    pendingWrap_ = true;
    fullRow_ = true;
  } else {
    ++col_;
  }
}

void AnsiScreenChecker::LineFeed() {
  if (fullRow_) {
    // A terminal that wraps at once is on the next row already; a CR does not bring it back.
    Problem("a line feed right after column 80 moves two rows on terminals that wrap at once");
    pendingWrap_ = false;
    fullRow_ = false;
  }
  if (row_ == kAnsiRows) {
    Problem("a line feed on row 25 scrolls the screen");
  } else {
    ++row_;
  }
}

void AnsiScreenChecker::Sequence(char final) {
  const std::string shown = "ESC[" + parameters_ + final;
  if (badSequence_) {
    Problem("unknown sequence " + shown);
    return;
  }
  const std::vector<long> numbers = Numbers(parameters_);
  switch (final) {
    case 'm':
      if (numbers.empty()) {
        fg_ = 7, bg_ = 0, bold_ = false;
      }
      for (long n : numbers) {
        if (n <= 0) {
          fg_ = 7, bg_ = 0, bold_ = false;
        } else if (n == 1) {
          bold_ = true;
        } else if (n >= 30 && n <= 37) {
          fg_ = kPcColour[n - 30];
        } else if (n >= 40 && n <= 47) {
          bg_ = kPcColour[n - 40];
        } else {
          Problem("SGR " + std::to_string(n) + " in " + shown +
                  " is none of 0, 1, 30-37 and 40-47");
        }
      }
      return;
    case 'H':
    case 'f': {
      if (numbers.size() > 2) {
        Problem(shown + " places the cursor with more than a row and a column");
        return;
      }
      long row = numbers.empty() || numbers[0] <= 0 ? 1 : numbers[0];
      long col = numbers.size() < 2 || numbers[1] <= 0 ? 1 : numbers[1];
      if (row > kAnsiRows || col > kAnsiCols) {
        Problem(shown + " places the cursor outside the 80 x 25 screen");
      }
      row_ = static_cast<int>(std::min<long>(row, kAnsiRows));
      col_ = static_cast<int>(std::min<long>(col, kAnsiCols));
      cursorKnown_ = true;
      pendingWrap_ = false;
      fullRow_ = false;
      return;
    }
    case 'J':
      if (numbers.size() != 1 || numbers[0] != 2) {
        Problem(shown + ": only ESC[2J clears the screen alike on every terminal");
        return;
      }
      for (AnsiCell& cell : cells_) cell = AnsiCell{' ', 7, bg_};
      row_ = 1, col_ = 1;
      cursorKnown_ = false;
      pendingWrap_ = false;
      fullRow_ = false;
      return;
    case 'K':
      if (numbers.size() > 1 || (numbers.size() == 1 && numbers[0] > 0)) {
        Problem(shown + ": only ESC[K (to the end of the row) may be used");
        return;
      }
      if (!cursorKnown_) Problem(shown + " before the cursor is placed");
      if (row_ == kAnsiRows && lastRowReserved_) {
        Problem("clears on row 25, which is kept for the status line");
      }
      for (int c = col_; c <= kAnsiCols; ++c) {
        cells_[(row_ - 1) * kAnsiCols + (c - 1)] = AnsiCell{' ', 7, bg_};
      }
      return;
    default:
      Problem("unknown sequence " + shown);
      return;
  }
}

std::vector<std::string> AnsiScreenChecker::MissingKeys(
    const std::vector<std::string>& keys) const {
  std::vector<std::string> missing;
  for (const std::string& key : keys) {
    const std::string shown = "[" + key + "]";
    bool found = false;
    for (int row = 1; row <= kAnsiRows && !found; ++row) {
      found = RowText(row).find(shown) != std::string::npos;
    }
    if (!found) missing.push_back("the screen does not show key " + shown);
  }
  return missing;
}

AnsiCell AnsiScreenChecker::Cell(int row, int col) const {
  if (row < 1 || row > kAnsiRows || col < 1 || col > kAnsiCols) return AnsiCell{};
  return cells_[(row - 1) * kAnsiCols + (col - 1)];
}

std::string AnsiScreenChecker::RowText(int row) const {
  std::string text;
  for (int col = 1; col <= kAnsiCols; ++col) text += static_cast<char>(Cell(row, col).ch);
  return text;
}

std::vector<std::string> CheckAnsi(std::string_view bytes, const std::vector<std::string>& keys,
                                   bool lastRowReserved) {
  AnsiScreenChecker checker(lastRowReserved);
  checker.Read(bytes);
  checker.Finish();
  std::vector<std::string> problems = checker.Problems();
  for (std::string& missing : checker.MissingKeys(keys)) problems.push_back(std::move(missing));
  return problems;
}

}  // namespace fizzora
