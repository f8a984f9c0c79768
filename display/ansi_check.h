// Reads and checks the ANSI screens the door sends to a caller without RIP: the scene files
// (fzzN.ans) and whatever the door writes onto them. Terminals differ in what they do after the
// 80th column (some wrap at once, some only at the next character) and in what a sequence they
// do not know draws, so the bytes are held to a small safe set:
//
//   - CP437 characters 0x20-0x7E and 0x80-0xFF; CR and LF; ESC starting a sequence below. Any
//     other control byte (and DEL) is a problem.
//   - ESC [ n ; ... m with 0, 1 (bold: the bright foregrounds), 30-37 and 40-47;
//     ESC [ row ; col H (or f) inside the 80 x 25 screen; ESC [ 2 J; ESC [ K (or 0 K).
//     Anything else is a problem.
//
// AnsiScreenChecker follows the cursor as a terminal that wraps only at the next character
// would, and reports every place where another terminal would do something else: a character
// after the 80th column of a row (it wraps), a line feed on the last row or after a full row, the
// last cell of the last row (they scroll: where row 25 is kept, row 24 is the last, as on a
// terminal whose status line takes row 25), text before the cursor was placed or after
// ESC [ 2 J (which homes the cursor on some terminals only). Writing on row 25 is a problem
// where that row is kept for the sysop's status bar or a terminal's status line (the door's
// screens keep it). It also keeps the characters and colours of the screen, so that tests can
// ask what a caller sees where, and whether every key of a screen is shown as "[K]".
#ifndef FIZZORA_DISPLAY_ANSI_CHECK_H_
#define FIZZORA_DISPLAY_ANSI_CHECK_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fizzora {

inline constexpr int kAnsiRows = 25;
inline constexpr int kAnsiCols = 80;

// One character cell: a CP437 character, its foreground (0-15, PC colour order: 1 blue, 4 red,
// 8-15 the bright ones) and background (0-7).
struct AnsiCell {
  uint8_t ch = ' ';
  uint8_t fg = 7;
  uint8_t bg = 0;
};

class AnsiScreenChecker {
 public:
  // `lastRowReserved`: nothing may be written on row 25.
  explicit AnsiScreenChecker(bool lastRowReserved = true);

  // Reads bytes as a terminal would, one or more times: the cursor and colours carry over from
  // one call to the next, as when the door writes values onto a scene it has sent.
  void Read(std::string_view bytes);
  // The bytes are over: a sequence left unfinished is a problem.
  void Finish();

  // Every problem found so far, one sentence each, starting with the byte offset into all the
  // bytes read ("byte 1234: ...").
  const std::vector<std::string>& Problems() const { return problems_; }

  // A sentence for each of `keys` that no row of the screen shows as "[K]" (a key of more than
  // one letter, such as "Enter", the same way).
  std::vector<std::string> MissingKeys(const std::vector<std::string>& keys) const;

  // Rows and columns count from 1; cells outside the screen read as a blank.
  AnsiCell Cell(int row, int col) const;
  // The characters of one row as they are (CP437 bytes).
  std::string RowText(int row) const;
  bool CursorKnown() const { return cursorKnown_; }
  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }

 private:
  enum class State { kText, kEscape, kSequence };

  void Problem(const std::string& what);
  void Print(uint8_t ch);
  void LineFeed();
  void Sequence(char final);

  bool lastRowReserved_;
  std::array<AnsiCell, kAnsiRows * kAnsiCols> cells_{};
  std::vector<std::string> problems_;
  size_t offset_ = 0;      // bytes read so far, for the messages
  size_t sequenceAt_ = 0;  // where the sequence being read started
  State state_ = State::kText;
  std::string parameters_;  // of the sequence being read
  int row_ = 1;
  int col_ = 1;
  bool cursorKnown_ = false;
  bool pendingWrap_ = false;  // the last character went into column 80
  bool fullRow_ = false;      // and the cursor has not been placed since (a CR keeps this)
  bool badSequence_ = false;  // the sequence being read holds a byte no sequence here may hold
  uint8_t fg_ = 7;
  uint8_t bg_ = 0;
  bool bold_ = false;
};

// Every problem of `bytes` read on a fresh screen, and every key of `keys` not shown as "[K]".
std::vector<std::string> CheckAnsi(std::string_view bytes, const std::vector<std::string>& keys,
                                   bool lastRowReserved = true);

}  // namespace fizzora

#endif  // FIZZORA_DISPLAY_ANSI_CHECK_H_
