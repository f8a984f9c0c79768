#include "sysop/mirror_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace fizzora {
namespace {

std::string Filtered(std::string_view in, int rows = 25, std::string top = "") {
  MirrorFilter filter(rows, std::move(top));
  std::string out;
  filter.Feed(in, out);
  return out;
}

// What the mirror sends passes unchanged on a terminal of the door's height; everything else a
// peer might send a terminal is dropped whole, and the text around it still arrives.
TEST(MirrorFilterTest, PassesOnlyWhatTheMirrorProduces) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const std::string at = "\x1b[3;5H";
  const Case cases[] = {
      {"mirror's own", "\x1b[0m\x1b[H\x1b[2J\x1b[?25l\x1b[3;5H\x1b[0;1;5;33;44mHi \xe2\x96\x88\a\x1b[?25h",
       "\x1b[0m\x1b[1;1H\x1b[0m\x1b[2J\x1b[?25l\x1b[3;5H\x1b[0;1;5;33;44mHi \xe2\x96\x88\a\x1b[?25h"},
      {"clipboard write (OSC 52, BEL)", at + "a\x1b]52;c;ZWNobyBwd25lZA==\ab", at + "ab"},
      {"title (OSC 0, ST)", at + "a\x1b]0;root shell\x1b\\b", at + "ab"},
      {"title with ESC inside", at + "a\x1b]2;x\x1by\x1b\\b", at + "ab"},
      {"DCS", at + "a\x1bP$q\"p\x1b\\b", at + "ab"},
      {"APC and PM", at + "a\x1b_x\x1b\\\x1b^y\ab", at + "ab"},
      {"report requests", at + "a\x1b[6n\x1b[c\x1b[>0q\x1b[21tb", at + "ab"},
      {"modes and regions", at + "a\x1b[?1049h\x1b[1;3r\x1b[3J\x1b[2Kb", at + "ab"},
      {"renditions not the mirror's", at + "a\x1b[7m\x1b[38;5;1m\x1b[8mb", at + "ab"},
      {"charset and keypad", at + "a\x1b(0\x1b=\x1b" "cb", at + "ab"},
      {"C0 controls", at + "a\r\n\b\t\x0e\x0f\x7f" "b", at + "ab"},
      {"C1 controls, raw and as UTF-8", at + "a\x9b" "2J\xc2\x9b" "2J\xc2\x9d" "0;t" "b",
       at + "a2J2J0;tb"},
      {"broken UTF-8", at + "a\xe2\x96" "b\xc0\xaf\xed\xa0\x80" "c", at + "abc"},
      {"endless parameters", at + "a\x1b[" + std::string(100, '1') + "Hb", at + "ab"},
      {"bells", std::string(10, '\a'), std::string(MirrorFilter::kMaxBells, '\a')},
      {"text before any placement", "stray\x1b[1;1Hok", "\x1b[1;1Hok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Filtered(c.in), c.out) << c.name;
  }
}

// A string sequence cut across two reads stays dropped.
TEST(MirrorFilterTest, SequencesSplitAcrossReadsStayDropped) {
  const std::string in = "\x1b[1;1Ha\x1b]52;c;AAAA\x1b\\b\xe2\x96\x88";
  for (size_t cut = 0; cut <= in.size(); ++cut) {
    MirrorFilter filter;
    std::string out;
    filter.Feed(in.substr(0, cut), out);
    filter.Feed(in.substr(cut), out);
    EXPECT_EQ(out, "\x1b[1;1Hab\xe2\x96\x88") << cut;
  }
}

// Where the door's rows go: the sysop's two always at the bottom, the caller's above them from
// the first as far as there is room, below the viewer's own top line.
TEST(MirrorFilterTest, LaysTheRowsOutOnTheTerminal) {
  struct Case {
    int rows;
    bool top;
    int door1, door2, door3, door23, door24, door25;
  };
  const Case cases[] = {
      {25, false, 1, 2, 3, 23, 24, 25},  // the door's own size
      {24, false, 1, 2, 3, 0, 23, 24},   // one short: the caller's last row goes
      {50, false, 1, 2, 3, 23, 24, 25},  // taller: together at the top
      {25, true, 2, 3, 4, 0, 24, 25},    // a top line of the monitor's own
      {24, true, 2, 3, 4, 0, 23, 24},
      {26, true, 2, 3, 4, 24, 25, 26},
      {3, true, 0, 0, 0, 0, 2, 3},
  };
  for (const Case& c : cases) {
    MirrorFilter filter(c.rows, c.top ? "top" : "");
    SCOPED_TRACE(std::to_string(c.rows) + (c.top ? " rows, top line" : " rows"));
    EXPECT_EQ(filter.TerminalRow(1), c.door1);
    EXPECT_EQ(filter.TerminalRow(2), c.door2);
    EXPECT_EQ(filter.TerminalRow(3), c.door3);
    EXPECT_EQ(filter.TerminalRow(23), c.door23);
    EXPECT_EQ(filter.TerminalRow(24), c.door24);
    EXPECT_EQ(filter.TerminalRow(25), c.door25);
  }
}

TEST(MirrorFilterTest, PlacesRowsAndKeepsTheTopLine) {
  // A row without a place shows nothing; the cursor waits on the last caller's row shown.
  EXPECT_EQ(Filtered("\x1b[23;1Hgone\x1b[24;1Hbar\x1b[23;9H\x1b[1;1Hfirst", 24, "Watching"),
            "\x1b[22;1H\x1b[23;1Hbar\x1b[22;9H\x1b[2;1Hfirst");
  // Each clear of the screen puts the top line back; control bytes in it are not passed.
  EXPECT_EQ(Filtered("\x1b[2J", 24, "Press Ctrl-]\x1b]0;x\a to detach."),
            "\x1b[0m\x1b[2J\x1b[1;1H\x1b[0;7mPress Ctrl-]]0;x to detach.\x1b[0m");
}

}  // namespace
}  // namespace fizzora
