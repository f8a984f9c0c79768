/*
 * Tests KeyDecoder, which turns the bytes a terminal sends into the PC-style key strings of
 * local_keyboard.h. One table of byte strings and their expected keys is checked three ways: fed
 * whole, split at each byte offset, and fed a byte at a time. Further tests drive the clock given
 * to Feed and Flush to show how a lone ESC is told apart from the start of a sequence. Keys are
 * read after each Feed or Flush by draining HasKey and TakeKey.
 */
#include "sysop/key_decoder.h"

#include <string>
#include <vector>

#include "sysop/local_keyboard.h"
#include "gtest/gtest.h"

namespace fizzora {
namespace {

// Drains the decoder's queue in arrival order; returns an empty vector when no key is ready, such
// as while a sequence prefix is still waiting.
std::vector<std::string> TakeAll(KeyDecoder& decoder) {
  std::vector<std::string> keys;
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  return keys;
}

// Ext(kScanUp) is the two-byte string of character 0 followed by 72, the form ExtendedKey gives
// and TakeKey is expected to return.
std::string Ext(int scan) { return ExtendedKey(scan); }

// One table row: the bytes a terminal sends, and the keys they must give in order. An empty `keys`
// means the whole input is dropped.
struct Case {
  const char* what;
  std::string bytes;
  std::vector<std::string> keys;
};

// Built once and shared by the whole-input and split-input tests. NUL bytes need the
// explicit-length std::string constructor, because a plain literal would end at the NUL.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Ordinary characters, one key each, bytes kept as they are.
      {"letters", "aZ1 ", {"a", "Z", "1", " "}},
      {"enter and line feed", "\r\n", {"\r", "\n"}},
      {"control keys", "\x03\x08\t", {"\x03", "\b", "\t"}},
      {"8-bit byte", "\x82", {"\x82"}},
      {"NUL", std::string("\0", 1), {std::string("\0", 1)}},
      {"DEL is backspace", "\x7f", {"\b"}},
      // Arrows and Home: xterm normal and application modes, VT220, Linux console.
      {"up", "\x1b[A", {Ext(kScanUp)}},
      {"down", "\x1b[B", {Ext(kScanDown)}},
      {"right", "\x1b[C", {Ext(kScanRight)}},
      {"left", "\x1b[D", {Ext(kScanLeft)}},
      {"up, application mode", "\x1bOA", {Ext(kScanUp)}},
      {"down, application mode", "\x1bOB", {Ext(kScanDown)}},
      {"right, application mode", "\x1bOC", {Ext(kScanRight)}},
      {"left, application mode", "\x1bOD", {Ext(kScanLeft)}},
      {"up with explicit 1", "\x1b[1A", {Ext(kScanUp)}},
      {"home, xterm", "\x1b[H", {Ext(kScanHome)}},
      {"home, application mode", "\x1bOH", {Ext(kScanHome)}},
      {"home, VT220", "\x1b[1~", {Ext(kScanHome)}},
      {"home, rxvt", "\x1b[7~", {Ext(kScanHome)}},
      // Function keys.
      {"F3, xterm", "\x1bOR", {Ext(kScanF3)}},
      {"F3, VT220", "\x1b[13~", {Ext(kScanF3)}},
      {"F3, Linux console", "\x1b[[C", {Ext(kScanF3)}},
      {"F4, xterm", "\x1bOS", {Ext(kScanF4)}},
      {"F4, VT220", "\x1b[14~", {Ext(kScanF4)}},
      {"F4, Linux console", "\x1b[[D", {Ext(kScanF4)}},
      {"F5", "\x1b[15~", {Ext(kScanF5)}},
      {"F5, Linux console", "\x1b[[E", {Ext(kScanF5)}},
      {"F7", "\x1b[18~", {Ext(kScanF7)}},
      {"F8", "\x1b[19~", {Ext(kScanF8)}},
      {"F9", "\x1b[20~", {Ext(kScanF9)}},
      {"F10", "\x1b[21~", {Ext(kScanF10)}},
      // Ctrl+Right in its three forms.
      {"ctrl+right, xterm", "\x1b[1;5C", {Ext(kScanCtrlRight)}},
      {"ctrl+right, old form", "\x1b[5C", {Ext(kScanCtrlRight)}},
      {"ctrl+right, rxvt", "\x1bOc", {Ext(kScanCtrlRight)}},
      {"ctrl+right, application mode", "\x1bO5C", {Ext(kScanCtrlRight)}},
      // Alt + letter.
      {"alt-x", "\x1bx", {Ext(kScanAltX)}},
      {"alt-X", "\x1bX", {Ext(kScanAltX)}},
      {"alt-n", "\x1bn", {Ext(kScanAltN)}},
      {"alt-N", "\x1bN", {Ext(kScanAltN)}},
      // Sequences the door has no key for are dropped whole; what follows still counts.
      {"F1, F2, F6, F11, F12", "\x1bOP\x1bOQ\x1b[17~\x1b[23~\x1b[24~", {}},
      {"F1, Linux console", "\x1b[[A", {}},
      {"insert, delete, end, page keys", "\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[F\x1bOF", {}},
      {"shift+up", "\x1b[1;2A", {}},
      {"ctrl+left", "\x1b[1;5D", {}},
      {"shift+F5", "\x1b[15;2~", {}},
      {"alt + other letter",
       "\x1b"
       "a",
       {}},
      {"private sequence", "\x1b[?25h", {}},
      {"intermediate byte", "\x1b[1 q", {}},
      {"over-long parameters", "\x1b[11111111111111111111111111111A", {}},
      {"over-long application-mode parameters", "\x1bO11111111111111111A", {}},
      {"known key after unknown", "\x1b[3~q\x1b[A", {"q", Ext(kScanUp)}},
      // A control byte cuts a sequence off and counts itself; an ESC starts the next key.
      {"cut by CR", "\x1b[1\r", {"\r"}},
      {"cut by ESC", "\x1b[1\x1b[B", {Ext(kScanDown)}},
      {"application mode cut", "\x1bO\x1b[C", {Ext(kScanRight)}},
      {"double ESC then key", "\x1b\x1b[A", {"\x1b", Ext(kScanUp)}},
      // Mixed.
      {"typing around keys",
       "ab\x1b[Ac\x1bOR\x7f\r",
       {"a", "b", Ext(kScanUp), "c", Ext(kScanF3), "\b", "\r"}},
  };
  return cases;
}

// Each case is fed in one call, so no timing can play a part. Waiting() must be false afterwards,
// so even a sequence cut off by a control byte leaves no pending prefix behind.
TEST(KeyDecoderTest, WholeSequences) {
  for (const Case& c : Cases()) {
    KeyDecoder decoder;
    decoder.Feed(c.bytes, 1000);
    EXPECT_EQ(TakeAll(decoder), c.keys) << c.what;
    EXPECT_FALSE(decoder.Waiting()) << c.what;
  }
}

// A terminal's sequence may arrive in several reads; the split must not change the keys.
TEST(KeyDecoderTest, SplitAtEveryByte) {
  // The second part arrives 10 ms after the first, well inside the lone-escape pause, so the
  // decoder must join the parts and not end the ESC early.
  for (const Case& c : Cases()) {
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      KeyDecoder decoder;
      decoder.Feed(c.bytes.substr(0, cut), 1000);
      std::vector<std::string> keys = TakeAll(decoder);
      decoder.Feed(c.bytes.substr(cut), 1010);
      for (std::string& k : TakeAll(decoder)) keys.push_back(k);
      EXPECT_EQ(keys, c.keys) << c.what << " cut at " << cut;
    }
    // Each byte comes 1 ms after the one before. The wait is timed from the last byte, so no case
    // reaches its deadline.
    KeyDecoder decoder;
    std::vector<std::string> keys;
    int64_t t = 1000;
    for (char b : c.bytes) {
      decoder.Feed(std::string(1, b), t++);
      for (std::string& k : TakeAll(decoder)) keys.push_back(k);
    }
    EXPECT_EQ(keys, c.keys) << c.what << " byte by byte";
  }
}

TEST(KeyDecoderTest, LoneEscapeAfterFiftyMilliseconds) {
  KeyDecoder decoder;
  decoder.Feed("\x1b", 1000);
  EXPECT_FALSE(decoder.HasKey());
  EXPECT_TRUE(decoder.Waiting());
  // The deadline is 50 ms after the ESC's arrival. Flush before it yields nothing; Flush at
  // exactly 1050 releases the ESC as its own key.
  EXPECT_EQ(decoder.WaitDeadlineMs(), 1050);
  decoder.Flush(1049);
  EXPECT_FALSE(decoder.HasKey());
  decoder.Flush(1050);
  EXPECT_EQ(TakeAll(decoder), std::vector<std::string>{"\x1b"});
  EXPECT_FALSE(decoder.Waiting());
  decoder.Flush(5000);
  EXPECT_FALSE(decoder.HasKey());
}

// Each case feeds an ESC at 1000 and the rest after the given gap. A gap of 49 ms still joins into
// a sequence, while 50 ms or more first releases the ESC. An ESC arriving after the deadline
// releases the earlier one and stays waiting itself, so only one key comes out.
TEST(KeyDecoderTest, TimingDecidesBetweenEscapeAndSequence) {
  struct Timed {
    const char* what;
    int64_t gapMs;  // between the ESC and the rest
    std::string rest;
    std::vector<std::string> keys;
  } cases[] = {
      {"alt-x in time", 49, "x", {Ext(kScanAltX)}},
      {"ESC then x", 50, "x", {"\x1b", "x"}},
      {"ESC then a much later x", 5000, "x", {"\x1b", "x"}},
      {"arrow in time", 10, "[A", {Ext(kScanUp)}},
      {"ESC then typed [A", 80, "[A", {"\x1b", "[", "A"}},
      {"ESC then ESC later", 60, "\x1b", {"\x1b"}},
  };
  for (const Timed& c : cases) {
    KeyDecoder decoder;
    decoder.Feed("\x1b", 1000);
    decoder.Feed(c.rest, 1000 + c.gapMs);
    EXPECT_EQ(TakeAll(decoder), c.keys) << c.what;
  }
}

// A prefix left incomplete when its deadline passes is discarded, not typed as text. A later "A"
// then comes out as a plain letter, not as the end of the old sequence.
TEST(KeyDecoderTest, CutOffSequenceIsDroppedNotTyped) {
  for (std::string start : {"\x1b[", "\x1b[1;", "\x1bO", "\x1b[["}) {
    KeyDecoder decoder;
    decoder.Feed(start, 1000);
    EXPECT_TRUE(decoder.Waiting());
    decoder.Flush(1000 + KeyDecoder::kLoneEscapeMs);
    EXPECT_FALSE(decoder.HasKey()) << ::testing::PrintToString(start);
    EXPECT_FALSE(decoder.Waiting());
    decoder.Feed("A", 2000);
    EXPECT_EQ(TakeAll(decoder), std::vector<std::string>{"A"});
  }
}

// ESC, "[" and "1" come 40 ms apart, so the deadline becomes 1080 + 50 = 1130. The "5~" at 1120
// still finishes F5; a deadline taken from the first byte (1050) would already have passed.
TEST(KeyDecoderTest, WaitingSequenceTimesFromItsLastByte) {
  KeyDecoder decoder;
  decoder.Feed("\x1b", 1000);
  decoder.Feed("[", 1040);
  decoder.Feed("1", 1080);
  EXPECT_EQ(decoder.WaitDeadlineMs(), 1130);
  decoder.Feed("5~", 1120);
  EXPECT_EQ(TakeAll(decoder), std::vector<std::string>{Ext(kScanF5)});
}

}  // namespace
}  // namespace fizzora
