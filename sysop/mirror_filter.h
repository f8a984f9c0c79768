// What reaches a sysop's terminal from the mirror of the door's local screen. The mirror (see
// display/console_mirror.h) speaks a small, fixed subset of a terminal's language; the filter
// passes on that subset and nothing else, and lays the door's 25 rows out on a terminal of any
// height:
// - kept: printable text (ASCII and UTF-8 but the C1 controls), BEL (a few per call), and the
//   sequences ESC [ r;c H, ESC [ H, ESC [ 2 J, ESC [ ? 25 h/l and ESC [ ... m with the renditions
//   0, 1, 5, 30-37 and 40-47;
// - dropped whole: every other control byte and sequence (OSC such as a title or a clipboard
//   write, DCS and the other string sequences up to their end, other CSI and ESC sequences);
// - the sysop's rows, the door's rows 24 and 25, are always shown: in the terminal's last two
//   rows (a terminal taller than the door's screen keeps the rows together at its top). The
//   caller's rows 1..23 fill the rows above, from the first (where the game's notes start) as
//   far as there is room, below an optional top line of the viewer's own that the door's output
//   never paints over. Text of a row that has no place on the terminal is dropped.
// The filter holds no more than one sequence's worth of state, whatever it is fed.
#ifndef FIZZORA_SYSOP_MIRROR_FILTER_H_
#define FIZZORA_SYSOP_MIRROR_FILTER_H_

#include <string>
#include <string_view>

namespace fizzora {

class MirrorFilter {
 public:
  // The door's screen: rows 1..23 the caller's, 24 and 25 the sysop's.
  static constexpr int kDoorRows = 25;
  static constexpr int kCallerRows = 23;
  // Bells passed on per Feed at most.
  static constexpr int kMaxBells = 3;

  // `rows`: the terminal's height (below 3 counts as 3). `topLine`: shown in the first row,
  // reverse video, after each clear of the screen; empty for none (the row is then the caller's).
  explicit MirrorFilter(int rows = kDoorRows, std::string topLine = "");

  // The terminal's height changed; the next placements use it.
  void SetRows(int rows);
  int Rows() const { return rows_; }

  // Appends to `out` what of `in` the terminal may receive, laid out on its rows.
  void Feed(std::string_view in, std::string& out);

  // The terminal row door row `doorRow` is shown in, or 0 when it has no place.
  int TerminalRow(int doorRow) const;

 private:
  enum class State { kText, kEscape, kCsi, kString, kStringEscape, kUtf8 };

  void Csi(char final, std::string& out);
  void Place(int doorRow, int col, std::string& out);

  int rows_;
  std::string top_line_;
  State state_ = State::kText;
  std::string params_;  // of the CSI being read, capped
  bool params_bad_ = false;
  char utf8_[4] = {};
  int utf8_have_ = 0;
  int utf8_need_ = 0;
  bool row_shown_ = false;  // text goes to a row the terminal shows
  int bells_ = 0;
};

// The height of the terminal at `fd`, or MirrorFilter::kDoorRows when it tells none.
int TerminalRows(int fd);

}  // namespace fizzora

#endif  // FIZZORA_SYSOP_MIRROR_FILTER_H_
