/*
 * Checks TelnetFilter against a table of wire bytes paired with the data the door must read. Each
 * case is fed three ways: whole, split into two Feed calls at every byte position, and one byte
 * per call. The filter keeps its state between calls, so all three runs must give the same data. A
 * disagreement means some state was carried wrongly across a read boundary. Further tests cover a
 * subnegotiation left open across calls and EscapeOutput doubling 0xFF.
 */
#include "line/telnet_filter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace fizzora {
namespace {

using namespace std::string_literals;

// Bytes as the caller's telnet client puts them on the wire, and what the door must read.
struct FilterCase {
  const char* name;
  std::string wire;
  std::string data;
};

// The s suffix keeps embedded NUL bytes inside the std::string. Literals are split where a hex
// escape would otherwise absorb the next character, as in "\xff\xff" "b". In "CR NUL NUL" only the
// first NUL pairs with the CR, because Emit clears afterCr_, so the second NUL passes.
const FilterCase kFilterCases[] = {
    {"plain text", "Hello"s, "Hello"s},
    {"escaped 0xFF",
     "a\xff\xff"
     "b"s,
     "a\xff"
     "b"s},
    {"two escaped 0xFF", "\xff\xff\xff\xff"s, "\xff\xff"s},
    {"WILL ECHO", "\xff\xfb\x01x"s, "x"s},
    {"WONT, DO and DONT",
     "\xff\xfc\x03"
     "a\xff\xfd\x18"
     "b\xff\xfe\x1f"
     "c"s,
     "abc"s},
    {"option byte 0xFF is an option, not data",
     "\xff\xfb\xff"
     "z"s,
     "z"s},
    {"terminal type subnegotiation",
     "\xff\xfa\x18\x00"
     "ANSI\xff\xf0"
     "go"s,
     "go"s},
    {"0xFF escaped inside a subnegotiation",
     "\xff\xfa\x18\xff\xff\xff\xf0"
     "k"s,
     "k"s},
    {"SE inside subnegotiation data is not the end",
     "\xff\xfa\x18\xf0"
     "x\xff\xf0"
     "y"s,
     "y"s},
    {"unfinished subnegotiation ended by another command",
     "\xff\xfa\x18"
     "ab\xff\xfb\x01"
     "c"s,
     "c"s},
    {"NOP, AYT, GA and a stray SE",
     "\xff\xf1"
     "a\xff\xf6"
     "b\xff\xf9"
     "c\xff\xf0"
     "d"s,
     "abcd"s},
    {"CR NUL",
     "\r\x00"
     "a"s,
     "\ra"s},
    {"CR LF", "one\r\ntwo"s, "one\rtwo"s},
    {"CR CR LF", "\r\r\n"s, "\r\r"s},
    {"CR before other data", "\rx"s, "\rx"s},
    {"LF and NUL alone pass", "\n\x00"s, "\n\x00"s},
    {"CR NUL NUL keeps the second NUL", "\r\x00\x00"s, "\r\x00"s},
    {"command between CR and LF", "\r\xff\xfb\x01\n"s, "\r"s},
    {"CR then escaped 0xFF", "\r\xff\xff"s, "\r\xff"s},
    {"incomplete command at the end", "a\xff"s, "a"s},
    {"incomplete negotiation at the end", "a\xff\xfd"s, "a"s},
};

class TelnetFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(TelnetFilterTest, WholeInput) {
  TelnetFilter filter;
  std::string out;
  filter.Feed(GetParam().wire, out);
  EXPECT_EQ(out, GetParam().data);
}

// A read may end anywhere: after every split point the two halves must give the same data.
TEST_P(TelnetFilterTest, SplitAtEveryByte) {
  const std::string& wire = GetParam().wire;
  // cut runs from 0 to wire.size() inclusive, so an empty first or second Feed is covered too.
  for (size_t cut = 0; cut <= wire.size(); ++cut) {
    // A fresh filter for each cut, so state left by one split cannot carry into the next.
    TelnetFilter filter;
    std::string out;
    filter.Feed(std::string_view(wire).substr(0, cut), out);
    filter.Feed(std::string_view(wire).substr(cut), out);
    EXPECT_EQ(out, GetParam().data) << "split after byte " << cut;
  }
}

TEST_P(TelnetFilterTest, OneByteAtATime) {
  TelnetFilter filter;
  std::string out;
  for (char c : GetParam().wire) filter.Feed(std::string_view(&c, 1), out);
  EXPECT_EQ(out, GetParam().data);
}

INSTANTIATE_TEST_SUITE_P(Cases, TelnetFilterTest, ::testing::ValuesIn(kFilterCases),
                         [](const auto& info) {
                           // gtest parameter names may hold only letters, digits and underscores,
                           // so every other character in the case name becomes '_'.
                           std::string name;
                           for (char c : std::string(info.param.name)) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

TEST(TelnetFilterStateTest, CommandStateCarriesOverBetweenFeeds) {
  TelnetFilter filter;
  std::string out;
  // IAC SB 0x18 leaves the filter inside a subnegotiation, so the next call's NUL and text are
  // parameters and produce nothing until IAC SE.
  filter.Feed("\xff\xfa\x18", out);  // subnegotiation left open
  filter.Feed("\x00xterm"s, out);
  EXPECT_EQ(out, "");
  filter.Feed(
      "\xff\xf0"
      "ok",
      out);
  EXPECT_EQ(out, "ok");
}

TEST(TelnetEscapeTest, DoublesEvery0xFF) {
  const struct {
    std::string plain;
    std::string wire;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"\xff", "\xff\xff"},
      {"a\xff\xff"
       "b",
       "a\xff\xff\xff\xff"
       "b"},
      {std::string("\x00\r\n", 3), std::string("\x00\r\n", 3)},  // nothing else is touched
  };
  // Only 0xFF is doubled; EscapeOutput does no CR, LF or NUL handling, as the last case shows.
  for (const auto& c : cases) EXPECT_EQ(TelnetFilter::EscapeOutput(c.plain), c.wire);
}

}  // namespace
}  // namespace fizzora
