/*
 * Checks the console mirror in two ways: against a model terminal fed through a real
 * pseudo-terminal, and by the exact bytes that RepaintDifference and Update return. It also checks
 * the CP437-to-Unicode table. TerminalModel decodes UTF-8 and the mirror's escape subset onto a 30
 * x 100 grid, recording anything outside that subset as a problem. Pty carries the bytes through
 * the kernel's terminal layer in raw mode. After each step of a session driven through Screen,
 * ExpectTerminalShows compares every model cell, the cursor and its visibility with the
 * LocalConsole.
 */
#include "display/console_mirror.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display/cp437.h"
#include "display/screen.h"

namespace fizzora {
namespace {

// A terminal as the sysop's xterm would be, understanding exactly the mirror's subset and
// noting anything else. It is larger than the console, so stray output would show; it waits at
// the last column as xterm does, and notes any text that would rely on that.
class TerminalModel {
 public:
  // Larger than 80 x 25, so output landing outside the console's area shows up as a mismatched
  // cell.
  static constexpr int kRows = 30;
  static constexpr int kCols = 100;

  struct Cell {
    char32_t ch = U' ';
    uint8_t attribute = 0x07;
    bool operator==(const Cell&) const = default;
  };

  TerminalModel() : cells_(kRows * kCols) {}

  void Feed(std::string_view bytes) {
    for (char c : bytes) FeedByte(static_cast<uint8_t>(c));
  }

  const Cell& At(int row, int col) const { return cells_[(row - 1) * kCols + (col - 1)]; }
  int Row() const { return row_; }
  int Col() const { return col_; }
  bool CursorVisible() const { return visible_; }
  int Bells() const { return bells_; }
  const std::vector<std::string>& Problems() const { return problems_; }

 private:
  // Escape and sequence states are handled first, then a pending UTF-8 continuation, then the
  // first byte of something new.
  void FeedByte(uint8_t b) {
    if (state_ == State::kEscape) {
      if (b == '[') {
        state_ = State::kSequence;
        sequence_.clear();
      } else {
        // An ESC not followed by '[' is a problem, and the byte after it is dropped.
        problems_.push_back("ESC without [");
        state_ = State::kText;
      }
      return;
    }
    if (state_ == State::kSequence) {
      // A byte in 0x40-0x7E ends the sequence as its final byte; every other byte joins the
      // parameters, so "?25" is kept whole.
      if (b >= 0x40 && b <= 0x7E) {
        state_ = State::kText;
        Execute(static_cast<char>(b));
      } else {
        sequence_ += static_cast<char>(b);
      }
      return;
    }
    // Each continuation byte shifts six more bits into the code. For example, E2 86 91 keeps 2
    // from the lead, then gives 0x86 and finally U+2191.
    if (pendingUtf8_ > 0) {
      if ((b & 0xC0) != 0x80) problems_.push_back("broken UTF-8");
      code_ = (code_ << 6) | (b & 0x3F);
      if (--pendingUtf8_ == 0) Put(code_);
      return;
    }
    if (b == 0x1B) {
      state_ = State::kEscape;
    } else if (b == 7) {
      ++bells_;
    } else if (b < 0x20 || b == 0x7F) {
      problems_.push_back("control byte " + std::to_string(b));
    } else if (b < 0x80) {
      Put(b);
    } else if ((b & 0xE0) == 0xC0) {
      code_ = b & 0x1F;
      pendingUtf8_ = 1;
    } else if ((b & 0xF0) == 0xE0) {
      code_ = b & 0x0F;
      pendingUtf8_ = 2;
    } else {
      problems_.push_back("unexpected UTF-8 lead byte");
    }
  }

  // Empty fields read as 0, and the appended ';' closes the last field. For example, "12;" gives
  // {12, 0} and "" gives {0}.
  std::vector<int> Numbers() const {
    std::vector<int> numbers;
    std::string current;
    for (char c : sequence_ + ";") {
      if (c == ';') {
        numbers.push_back(current.empty() ? 0 : std::stoi(current));
        current.clear();
      } else {
        current += c;
      }
    }
    return numbers;
  }

  void Execute(char final) {
    if (sequence_ == "?25" && (final == 'h' || final == 'l')) {
      visible_ = final == 'h';
      return;
    }
    std::vector<int> n = Numbers();
    if (final == 'H') {
      // With parameters, both row and column are read, as PlaceCursor always sends both.
      row_ = sequence_.empty() ? 1 : n.at(0);
      col_ = sequence_.empty() ? 1 : n.at(1);
      // An explicit placement clears the wait at column 80, which is what lets text follow column
      // 80 without a problem.
      pendingWrap_ = false;
    } else if (final == 'J' && sequence_ == "2") {
      // The clear fills with the current attribute, which is 0x07 after RepaintAll's leading
      // ESC[0m.
      for (Cell& c : cells_) c = Cell{U' ', attribute_};
    } else if (final == 'm') {
      // This is the same table as kPcToAnsi: swapping blue with red and cyan with brown undoes
      // itself.
      static const int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
      for (int p : n) {
        if (p == 0) attribute_ = 0x07;
        if (p == 1) attribute_ |= 0x08;
        if (p == 5) attribute_ |= 0x80;
        // The foreground replaces the low three bits and keeps bright; the background replaces
        // bits 4-6 and keeps blink.
        if (p >= 30 && p <= 37) attribute_ = (attribute_ & 0xF8) | kAnsiToPc[p - 30];
        if (p >= 40 && p <= 47) attribute_ = (attribute_ & 0x8F) | kAnsiToPc[p - 40] << 4;
      }
    } else {
      problems_.push_back("sequence " + sequence_ + final);
    }
  }

  void Put(char32_t code) {
    // Any character written while waiting at column 80 means the output depends on how a terminal
    // wraps.
    if (pendingWrap_) problems_.push_back("text relies on wrapping");
    if (row_ < 1 || row_ > kRows || col_ < 1 || col_ > kCols) {
      problems_.push_back("text off the terminal");
      return;
    }
    cells_[(row_ - 1) * kCols + (col_ - 1)] = Cell{code, attribute_};
    // Column 80 is the console's last column, not the model's; the model waits there as an
    // 80-column terminal would.
    if (col_ == 80) {
      pendingWrap_ = true;  // an 80-column terminal would wait here
    } else {
      ++col_;
    }
  }

  enum class State { kText, kEscape, kSequence };
  State state_ = State::kText;
  std::string sequence_;
  int pendingUtf8_ = 0;
  char32_t code_ = 0;
  std::vector<Cell> cells_;
  uint8_t attribute_ = 0x07;
  int row_ = 1;
  int col_ = 1;
  bool pendingWrap_ = false;
  bool visible_ = true;
  int bells_ = 0;
  std::vector<std::string> problems_;
};

// A real pseudo-terminal in raw mode: what the door writes on the terminal side comes out of
// the other side.
class Pty {
 public:
  Pty() {
    // If openpty fails, both descriptors stay -1 and Open() reports it; the test asserts that
    // before using the pty.
    if (openpty(&master_, &terminal_, nullptr, nullptr, nullptr) != 0) return;
    termios t{};
    tcgetattr(terminal_, &t);
    cfmakeraw(&t);
    tcsetattr(terminal_, TCSANOW, &t);
    // Both sides are non-blocking, so PassThrough can interleave writes and reads under poll
    // without blocking on a full buffer.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(terminal_, F_SETFL, fcntl(terminal_, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    if (master_ >= 0) close(master_);
    if (terminal_ >= 0) close(terminal_);
  }
  bool Open() const { return master_ >= 0 && terminal_ >= 0; }

  // Writes `bytes` to the terminal side and returns what the other side read.
  std::string PassThrough(const std::string& bytes) {
    std::string received;
    size_t written = 0;
    // Loops until as many bytes have come out as went in, which works because raw mode passes
    // bytes through unchanged.
    while (received.size() < bytes.size()) {
      pollfd fds[2] = {{master_, POLLIN, 0}, {terminal_, POLLOUT, 0}};
      // Once every byte is written, only the reading side is polled.
      const nfds_t count = written < bytes.size() ? 2 : 1;
      // The bound only keeps a broken pty from hanging the test run.
      if (poll(fds, count, 10000) <= 0) break;
      if (count == 2 && (fds[1].revents & POLLOUT)) {
        ssize_t n = write(terminal_, bytes.data() + written, bytes.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
      }
      if (fds[0].revents & POLLIN) {
        char buffer[4096];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) received.append(buffer, static_cast<size_t>(n));
      }
    }
    return received;
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
};

void ExpectTerminalShows(const TerminalModel& terminal, const LocalConsole& console) {
  // Any sequence outside the subset, any text relying on a wrap, or any stray byte fails the step.
  EXPECT_EQ(terminal.Problems(), std::vector<std::string>{});
  int wrong = 0;
  for (int row = 1; row <= TerminalModel::kRows; ++row) {
    for (int col = 1; col <= TerminalModel::kCols; ++col) {
      TerminalModel::Cell want;
      if (row <= kConsoleRows && col <= kConsoleCols) {
        const uint16_t cell = console.Cell(row, col);
        want = {Cp437ToUnicode(static_cast<uint8_t>(cell & 0xFF)), static_cast<uint8_t>(cell >> 8)};
      }
      const TerminalModel::Cell& got = terminal.At(row, col);
      // Outside the console only the character is compared; there `want` stays a blank.
      if (got.ch == want.ch &&
          (got.attribute == want.attribute || row > kConsoleRows || col > kConsoleCols)) {
        continue;
      }
      ADD_FAILURE() << "cell " << row << "," << col << ": U+" << std::hex
                    << static_cast<uint32_t>(got.ch) << " in " << int{got.attribute} << ", want U+"
                    << static_cast<uint32_t>(want.ch) << " in " << int{want.attribute};
      // Stops after five mismatches, so one bad repaint does not flood the log.
      if (++wrong == 5) return;
    }
  }
  EXPECT_EQ(terminal.Row(), console.CursorRow());
  EXPECT_EQ(terminal.Col(), console.CursorCol());
  EXPECT_EQ(terminal.CursorVisible(), console.CursorVisible());
}

TEST(ConsoleMirrorTest, DrivesARealTerminalToShowTheConsole) {
  Pty pty;
  ASSERT_TRUE(pty.Open());
  TerminalModel terminal;
  ConsoleMirror mirror;

  CallerInfo caller;
  caller.LocalDisplay = -1;
  caller.LocalMode = 1;
  caller.AnsiOn = -1;
  caller.ColorOn = -1;
  caller.Node = 3;
  caller.UserName = "Sysop";
  LocalConsole console;
  FakeClock clock(LocalTime{1995, 6, 1, 23, 59, 0});
  DoorIdentity identity{"Fizzora", " 1.0", "", 240};
  std::string inputResult;
  Screen screen(caller, console, clock, identity, inputResult);

  // Each step sends only the bytes Update returns for the changes since the last step, then checks
  // the whole model against the console.
  auto step = [&](const char* what) {
    SCOPED_TRACE(what);
    terminal.Feed(pty.PassThrough(mirror.Update(console)));
    ExpectTerminalShows(terminal, console);
  };

  screen.ClearScreen(0);
  screen.DisplayText("Welcome to {Fizzora{, %@stranger@!", 10, 1, 0, 0, 2, 5, 1, 0, 0, 1);
  step("first frame");

  screen.BigText("Hi!", "", 4, 10, MakeAttribute(28, 2));
  // Writes all 256 characters over rows 14-17 with attribute ch ^ 0x5A; because XOR is one to one,
  // this also covers all 256 attributes.
  for (int ch = 0; ch < 256; ++ch) {
    console.WriteCell(14 + ch / 80, 1 + ch % 80, static_cast<uint8_t>(ch),
                      static_cast<uint8_t>(ch ^ 0x5A));
  }
  screen.HelpLine();
  step("big letters, every character, the help bar's arrows");

  // Thirty lines of text drive the window into scrolling.
  for (int i = 0; i < 30; ++i)
    screen.DisplayText("scrolling " + std::to_string(i), 7, 0, 0, 0, 0, 0, 1, 0, 0, 0);
  console.Bell();
  console.Bell();
  step("scrolled window and bells");
  // Two bells, under the cap of three, reach the terminal as two BEL bytes.
  EXPECT_EQ(terminal.Bells(), 2);

  // Nothing has changed since the last Update, so the generation matches and "" comes back.
  EXPECT_EQ(mirror.Update(console), "");

  console.SetCursorVisible(false);
  // Row 25 column 80 is reached by a placement, not by text, so nothing relies on a wrap.
  console.PlaceCursor(25, 80);
  step("cursor hidden in the corner");

  // Writes straight into the model, so the mirror still believes its old frame is shown.
  // FullRepaint must then overwrite both the text and the leftover red-on-blue attribute.
  terminal.Feed("\x1b[1;1Hscribbled over by a shell\x1b[5;5H\x1b[1;31;44mmore");
  terminal.Feed(pty.PassThrough(mirror.FullRepaint(console)));
  ExpectTerminalShows(terminal, console);
}

TEST(ConsoleMirrorTest, RepaintsOnlyWhatDiffers) {
  LocalConsole console;
  // Every case compares a fresh, changed console against this untouched one.
  const ConsoleFrame before = ConsoleFrame::Capture(console);
  struct Case {
    const char* what;
    void (*change)(LocalConsole&);
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"nothing", [](LocalConsole&) {}, ""},
      {"one cell in bright yellow blinking on blue",
       [](LocalConsole& c) { c.WriteCell(3, 5, 'x', 0x9E); },
       "\x1b[?25l\x1b[3;5H\x1b[0;1;5;33;44mx\x1b[1;1H\x1b[?25h"},
      {"neighbours in one colour: one placing, one colour",
       [](LocalConsole& c) {
         // Adjacent cells in one attribute: the second needs neither a placement nor an SGR.
         c.WriteCell(3, 5, 'x', 0x07);
         c.WriteCell(3, 6, 'y', 0x07);
       },
       "\x1b[?25l\x1b[3;5H\x1b[0;37;40mxy\x1b[1;1H\x1b[?25h"},
      {"after column 80 the cursor is placed again",
       [](LocalConsole& c) {
         // After column 80 termCol names 81, so (4,1) gets its own placement even though it
         // follows in row order.
         c.WriteCell(3, 80, 'a', 0x07);
         c.WriteCell(4, 1, 'b', 0x07);
       },
       "\x1b[?25l\x1b[3;80H\x1b[0;37;40ma\x1b[4;1Hb\x1b[1;1H\x1b[?25h"},
      {"PC characters as UTF-8",
       [](LocalConsole& c) {
         // 0x18 and 0xDB go out as three-byte UTF-8; 0x00 goes out as a space.
         c.WriteCell(1, 1, 0x18, 0x70);
         c.WriteCell(1, 2, 0xDB, 0x70);
         c.WriteCell(1, 3, 0x00, 0x70);
       },
       "\x1b[?25l\x1b[1;1H\x1b[0;30;47m\xe2\x86\x91\xe2\x96\x88 \x1b[1;1H\x1b[?25h"},
      {"the cursor alone", [](LocalConsole& c) { c.PlaceCursor(7, 9); }, "\x1b[7;9H\x1b[?25h"},
      {"the cursor hidden", [](LocalConsole& c) { c.SetCursorVisible(false); },
       "\x1b[1;1H\x1b[?25l"},
      {"bells, at most three",
       [](LocalConsole& c) {
         // Five bells are cut to kMaxBellsPerRepaint.
         for (int i = 0; i < 5; ++i) c.Bell();
       },
       "\a\a\a"},
  };
  for (const Case& c : cases) {
    LocalConsole changed;
    c.change(changed);
    EXPECT_EQ(RepaintDifference(before, ConsoleFrame::Capture(changed)), c.bytes) << c.what;
  }
}

TEST(ConsoleMirrorTest, FirstUpdatePaintsEverythingWithoutOldBells) {
  LocalConsole console;
  // A bell rung before the first Update is not replayed, because the full repaint rings none.
  console.Bell();
  console.Write("\x1b[1;32mok");
  ConsoleMirror mirror;
  const std::string first = mirror.Update(console);
  // rfind at position 0 tests that the output starts with the reset, home and clear.
  EXPECT_EQ(first.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_EQ(first.find('\a'), std::string::npos);
  EXPECT_NE(first.find("\x1b[0;1;32;40mok"), std::string::npos);
  mirror.Reset();
  // After Reset, Update paints everything again, byte for byte the same as the first time.
  EXPECT_EQ(mirror.Update(console), first);
}

TEST(Cp437Test, EveryCodeHasItsGlyph) {
  struct Case {
    uint8_t ch;
    char32_t code;
  };
  const std::vector<Case> cases = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x18, U'\u2191'}, {0x19, U'\u2193'}, {0x1A, U'\u2192'},
      {0x1B, U'\u2190'}, {'A', U'A'},       {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0xB0, U'\u2591'},
      {0xC9, U'\u2554'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUnicode(c.ch), c.code) << int{c.ch};

  // Apart from the two blanks, no two codes share a glyph.
  std::vector<char32_t> seen;
  // Starting at 1 and skipping ' ' leaves out the two codes that both show U' '; 0xFF's U+00A0 is
  // still checked.
  for (int ch = 1; ch < 256; ++ch) {
    if (ch == ' ') continue;
    char32_t code = Cp437ToUnicode(static_cast<uint8_t>(ch));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), code), 0) << ch;
    seen.push_back(code);
  }
}

}  // namespace
}  // namespace fizzora
