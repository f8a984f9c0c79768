/*
 * Tests CheckRip against whole pictures the door writes and against broken streams that each break
 * one rule. They also test RipReader's record of shapes, carried-over state and per-part problems,
 * and the colour and MegaNum helpers. Each CheckRip case is a byte string paired with the mode it
 * would be sent in. The reader tests feed Read one or more strings in turn and inspect Picture().
 * Expected boxes and values follow from the base-36 MegaNum digits in the strings, e.g. "0A" is 10
 * and "HR" is 17 * 36 + 27 = 639.
 */
#include "rip/rip_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fizzora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The top-ten picture as the game writes it: an empty line, then the fixed head, the ten places
// and the high score.
std::string Bulletin() {
  // Bulletin mode allows empty lines, so the picture can open with one; the first RIP line after
  // it clears mouse fields and resets the screen before anything is drawn.
  std::string out = "\r\n";
  // |Q loads all sixteen palette entries, then a solid bar from (0,0) to HR9P, that is (639,349),
  // covers the whole screen in colour 1.
  out += "!|1K|*|Q0001020304050K071K1L1M1N1O1P1Q1R|W00|=00000001|S0101|B0000HR9P\r\n";
  // The title is drawn twice in font size 3: in colour 0 at (22,16), then in colour 14 at (20,14),
  // two pixels up and left of it.
  out += "!|Y00000300|c00|@0M0GFizzora's Top Ten Players|c0E|@0K0EFizzora's Top Ten Players\r\n";
  out += "!|c0B|L0K1CH71C|S0100|B1S1WCN6N|R1S1WCN6N|B1S6SHR85|L1S6SHR6S|L1S85HR85|L1S6S1S85\r\n";
  // Place numbers 1. to 9. start at x 90 (2I), on rows 16 pixels apart from y 80 (28) to 208 (5S);
  // "10." follows at (80,224).
  out +=
      "!|c0F|Y00000100|@2I281.|@2I2O2.|@2I343.|@2I3K4.|@2I405.|@2I4G6.|@2I4W7.|@2I5C8.|@2I5S9.\r\n";
  out += "!|@286810.|@286WAll Time High Score Set by:|@6Y7CScore:|@6Y7S Date:\r\n";
  out += "!|c0E|@288KPress any key to go on, or click:|1B00000202YY0200080F080700000C07000000\r\n";
  // The label "Click!" escapes its "!" as \!, the only form of "!" that CheckRip accepts in text.
  out += "!|1UA08ECG8Y1V00<>Click\\!<>C^M\r\n";
  // The text window is given back as the whole screen in the 8 x 14 font: columns 0 to 79 (27),
  // rows 0 to 24 (0O), wrapping, size 2. Anything smaller or off would be reported.
  out += "!|w0000270O12\r\n";
  // Each prefix places one row of the table at x 110 (32), on the same rows as the place numbers.
  // Only the first sets colour 15 and size 1, and the rest draw in that state.
  const char* prefixes[] = {"!|c0F|Y00000100|@3228",
                            "!|@322O",
                            "!|@3234",
                            "!|@323K",
                            "!|@3240",
                            "!|@324G",
                            "!|@324W",
                            "!|@325C",
                            "!|@325S",
                            "!|@3268"};
  for (const char* prefix : prefixes) {
    out += prefix;
    // Every place holds a name padded with spaces and the largest money value, so the widest row
    // the game can write is covered.
    out += "JOHN SMITH               $999,999,999.99";
    // The tenth row also carries the all-time holder's name and score, at x 310 (8M) beside the
    // "Set by:" and "Score:" captions.
    if (std::string(prefix) == "!|@3268") out += "|@8M6WJOHN SMITH|@8M7C$1,234.50";
    out += "\r\n";
  }
  // The date line closes the picture: the three end marks share its RIP line, ahead of the final
  // CR LF.
  out += "!|@8M7S12-12-2026 |#|#|#\r\n";
  return out;
}

TEST(CheckRipTest, AcceptsWhatTheDoorWrites) {
  // The cases reach the edges of the rules: values at their widest, escaped "|", "!" and "\" in
  // text, an empty text right before CR LF, and a flood fill bounded by an outline whose colour no
  // text uses. Others turn the text window off or narrow it and then give it back whole, and the
  // last uses every command in the safe set.
  struct Case {
    const char* what;
    std::string bytes;
    RipCheckMode mode;
  } cases[] = {
      {"smallest scene", "!|*|c0E|@0A0AHello\r\n!|#|#|#\r\n", RipCheckMode::kScene},
      {"reset overlay", "!|*|#|#|#\r\n", RipCheckMode::kOverlay},
      {"main-screen overlay, longest values",
       "!|c0E|Y00000100|@4G2G 99999\r\n!|@3C20 $999,999,999.99\r\n"
       "!|@5U2W $999,999,999.99 |#|#|#\r\n",
       RipCheckMode::kOverlay},
      {"weather overlay", "!|c01|Y00000100|@9Q40105\r\n!|@824G 69%|#|#|#\r\n",
       RipCheckMode::kOverlay},
      {"glasses overlay", "!|c0B|Y00000100|@6E34 60000|#|#|#\r\n", RipCheckMode::kOverlay},
      {"profit overlay",
       "!|@0K20Glasses Made: 2.5\r\n!|@0K3CGlasses Sold: 0\r\n!|@0K4OYour Cost: $.05\r\n"
       "!|@0K60Total Sales: $.00\r\n!|@0K7CProfit: -$.05\r\n!|#|#|#\r\n",
       RipCheckMode::kOverlay},
      {"high-score overlay with escaped values",
       "!|c0D|Y00000100|@CS2GA\\|B\\!C\\\\\r\n!|@CS2W$1.00\r\n!|@CS3C12-12-2026\r\n"
       "!|@CS4ONobody                   \r\n!|@CS54$.00|#|#|#\r\n",
       RipCheckMode::kOverlay},
      {"empty text at the end of a line", "!|c0D|@CS2G\r\n!|#|#|#\r\n", RipCheckMode::kOverlay},
      {"top-ten picture", Bulletin(), RipCheckMode::kBulletin},
      {"flood fill inside an outline, text elsewhere in another colour",
       "!|*|c0E|@0A0AHello|c0B|R3232HR9P|S0101|F40400B|#|#|#\r\n", RipCheckMode::kScene},
      {"text window given back whole in the 8 x 14 font", "!|*|w000N270O02|w0000270O12|#|#|#\r\n",
       RipCheckMode::kScene},
      {"text window on again after being off", "!|*|w0000000000|w0000271610|#|#|#\r\n",
       RipCheckMode::kScene},
      {"every command of the safe set",
       "!|*|Q0001020304050K071K1L1M1N1O1P1Q1R|a0F1R|c0F|Y00000100|W01|=00000003|S010E\r\n"
       "!|F0A0A0F|L0000HR9P|R0000HR9P|B0000HR9P|C0A0A05|O0A0A00A00505|o0A0A0505\r\n"
       "!|P0300000A0A0A00|p0300000A0A0A00|X0101|E|v0000HR9P|w0000271600|1K\r\n"
       "!|1M0000000A0A10000000^M|T text|@0000\\\\|1B00000200YY020F080F080700000C07000000\r\n"
       "!|1U00000A0A2600<>N Next day<>N|#|#|#\r\n",
       RipCheckMode::kScene},
  };
  // Any problem at all fails the case, and the description names which one.
  for (const Case& c : cases) {
    EXPECT_THAT(CheckRip(c.bytes, c.mode), IsEmpty()) << c.what;
  }
}

// Each case breaks one rule, and `problem` need only appear in one reported sentence. Other
// problems the same bytes cause are not checked.
TEST(CheckRipTest, ReportsFaults) {
  // The numbers in the messages follow from the digits. "HS" is 17 * 36 + 28 = 640 and "9Q" is 9 *
  // 36 + 26 = 350, each one past the screen; "0G" is 16 and "1S" is 64. In |w, column "28" is 80,
  // rows "0N" to "0O" are 23 to 24, and "16" is row 42. The fill seed F0F0F0B is (15,15), inside
  // the size-2 text at (10,10); F50500E starts at (180,180) and stops at colour 14 (0E), the
  // text's colour.
  struct Case {
    const char* what;
    std::string bytes;
    RipCheckMode mode;
    const char* problem;  // part of the one sentence expected
  } cases[] = {
      // Bytes and lines.
      {"nothing", "", RipCheckMode::kOverlay, "no bytes"},
      {"LF alone", "!|*\n!|#|#|#\r\n", RipCheckMode::kScene, "line 1: ends in LF without CR"},
      {"CR alone", "!|*\r!|#|#|#\r\n", RipCheckMode::kScene, "line 1: ends in CR without LF"},
      {"no line end at the end", "!|*|#|#|#", RipCheckMode::kScene, "has no CR LF"},
      {"plain text line", "!|*\r\nHello\r\n!|#|#|#\r\n", RipCheckMode::kScene,
       "line 2: does not start with \"!|\""},
      {"command mid-line", "x!|c0E\r\n!|#|#|#\r\n", RipCheckMode::kOverlay, "does not start"},
      {"empty line in a scene", "!|*\r\n\r\n!|#|#|#\r\n", RipCheckMode::kScene, "line 2: is empty"},
      {"scene without reset", "!|c0E\r\n!|#|#|#\r\n", RipCheckMode::kScene,
       "must start with \"!|*\""},
      {"bulletin that draws before its reset", "\r\n!|c0E|@0000X|*|#|#|#\r\n",
       RipCheckMode::kBulletin, "does not reset the screen"},
      {"overlay that resets after drawing", "!|c0E|@0A0AX|*|#|#|#\r\n", RipCheckMode::kOverlay,
       "|* in the middle of an overlay"},
      // End marks.
      {"no end marks", "!|*|c0E\r\n", RipCheckMode::kScene, "must be a RIP line ending"},
      {"two end marks", "!|*|#|#\r\n", RipCheckMode::kScene, "must be a RIP line ending"},
      {"four end marks", "!|*|#|#|#|#\r\n", RipCheckMode::kScene, "4 end marks"},
      {"drawing after the end", "!|*|#|#|#\r\n!|c0E|#|#|#\r\n", RipCheckMode::kScene,
       "|c after the end mark"},
      {"end marks on a line of their own, then text", "!|*\r\n!|#|#|#\r\nBye\r\n",
       RipCheckMode::kScene, "does not start"},
      // Commands and parameters.
      {"unknown command", "!|*|Z0000|#|#|#\r\n", RipCheckMode::kScene, "unknown command |Z"},
      {"region text is not safe", "!|*|1T000000000000\r\n!|#|#|#\r\n", RipCheckMode::kScene,
       "unknown command |1T"},
      {"erase to end of line is not safe", "!|*|>\r\n!|#|#|#\r\n", RipCheckMode::kScene,
       "unknown command |>"},
      {"bar at the end of a line", "!|*|\r\n!|#|#|#\r\n", RipCheckMode::kScene, "names no command"},
      {"lower-case MegaNum", "!|*|c0e|#|#|#\r\n", RipCheckMode::kScene, "lower case"},
      {"not a MegaNum", "!|*|c0-|#|#|#\r\n", RipCheckMode::kScene, "is not a MegaNum"},
      {"short colour", "!|*|cE|#|#|#\r\n", RipCheckMode::kScene,
       "|c is cut short: its colour needs 2 MegaNum digits, found \"E\""},
      {"short at the line end", "!|*|L000000\r\n!|#|#|#\r\n", RipCheckMode::kScene, "cut short"},
      {"long colour", "!|*|c00E|#|#|#\r\n", RipCheckMode::kScene,
       "|c has extra characters \"E\" after its parameters"},
      {"x off the screen", "!|*|@HS00Hi|#|#|#\r\n", RipCheckMode::kScene,
       "|@ x 640 (\"HS\") is outside 0 to 639"},
      {"y off the screen", "!|*|L0000009Q|#|#|#\r\n", RipCheckMode::kScene,
       "y 350 (\"9Q\") is outside 0 to 349"},
      {"colour 16", "!|*|c0G|#|#|#\r\n", RipCheckMode::kScene, "colour 16"},
      {"palette value 64", "!|*|a0F1S|#|#|#\r\n", RipCheckMode::kScene, "palette value 64"},
      {"palette with fifteen entries", "!|*|Q0001020304050K071K1L1M1N1O1P1Q|#|#|#\r\n",
       RipCheckMode::kScene, "|Q is cut short"},
      {"line two pixels thick", "!|*|=00000002|#|#|#\r\n", RipCheckMode::kScene, "1 or 3"},
      {"font size 0", "!|*|Y00000000|#|#|#\r\n", RipCheckMode::kScene, "size 0"},
      {"polygon short of its points", "!|*|p03000010100A|#|#|#\r\n", RipCheckMode::kScene,
       "|p is cut short"},
      {"polygon of one point", "!|*|P010000|#|#|#\r\n", RipCheckMode::kScene, "point count 1"},
      {"bar corners reversed", "!|*|B0A0A0000|#|#|#\r\n", RipCheckMode::kScene,
       "|B corners are reversed"},
      {"text window past column 79", "!|*|w0000280A00|#|#|#\r\n", RipCheckMode::kScene,
       "column 80"},
      // Text sent after the picture (the farewell, the BBS's next screen) must have a place.
      {"text window left off", "!|*|w0000000000|#|#|#\r\n", RipCheckMode::kScene,
       "leaves the text window off"},
      {"text window left off by an overlay", "!|w0000000000|#|#|#\r\n", RipCheckMode::kOverlay,
       "leaves the text window off"},
      {"text window left on two rows", "\r\n!|*|w000N270O02|#|#|#\r\n", RipCheckMode::kBulletin,
       "at columns 0-79, rows 23-24 of text size 2"},
      {"text window short of the right edge", "!|*|w0000261610|#|#|#\r\n", RipCheckMode::kScene,
       "columns 0-78, rows 0-42"},
      {"text window corners reversed", "!|*|w0A0A000000|#|#|#\r\n", RipCheckMode::kScene,
       "|w corners are reversed"},
      {"button style of 35 characters", "!|*|1B00000200YY020F080F080700000C0700000|#|#|#\r\n",
       RipCheckMode::kScene, "|1B is cut short"},
      {"button without a style", "!|*|1U00000A0A2600<>N<>N|#|#|#\r\n", RipCheckMode::kScene,
       "before any button style"},
      {"button text of four parts",
       "!|*|1B00000200YY020F080F080700000C07000000|1U00000A0A2600<>N<>N<>X|#|#|#\r\n",
       RipCheckMode::kScene, "4 parts"},
      // Text.
      {"unescaped ! in text", "!|*|@0000Hi!|#|#|#\r\n", RipCheckMode::kScene, "unescaped \"!\""},
      {"unescaped | in a name ends the text: |J is no command",
       "!|c0D|Y00000100|@CS2GAL|JONES|#|#|#\r\n", RipCheckMode::kOverlay, "unknown command |J"},
      {"unescaped | in a name ends the text: |B takes the rest",
       "!|c0D|Y00000100|@CS2GAL|BOB|#|#|#\r\n", RipCheckMode::kOverlay, "|B is cut short"},
      {"unknown escape", "!|*|@0000a\\b|#|#|#\r\n", RipCheckMode::kScene, "backslash before \"b\""},
      {"backslash at the end of the line", "!|*|@0000a\\\r\n!|#|#|#\r\n", RipCheckMode::kScene,
       "join the next line"},
      {"control character in text", "!|*|@0000a\tb|#|#|#\r\n", RipCheckMode::kScene,
       "control character \\x09"},
      // Flood fills whose extent depends on how the terminal draws a font.
      {"fill seeded in a text", "!|*|c0E|Y0A000200|@0A0AHello|S0101|F0F0F0B|#|#|#\r\n",
       RipCheckMode::kScene, "from (15,15) starts inside the text \"Hello\""},
      {"fill stopped by a text's colour", "!|*|c0E|@0A0AHello|c0B|F50500E|#|#|#\r\n",
       RipCheckMode::kScene, "stops at colour 14, the colour of the text \"Hello\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> problems = CheckRip(c.bytes, c.mode);
    // ASSERT returns from the whole test body, so a case that reports nothing also skips every
    // case after it.
    ASSERT_FALSE(problems.empty()) << c.what;
    bool found = false;
    // A match anywhere in any sentence counts; once set, found stays true.
    for (const std::string& p : problems) found = found || p.find(c.problem) != std::string::npos;
    EXPECT_TRUE(found) << c.what << ": " << ::testing::PrintToString(problems);
  }
}

// Each prefix shorter than the whole, starting with the empty string, lacks at least the final CR
// LF, so each must report something in all three modes. The damaged copies only need to return.
TEST(CheckRipTest, SurvivesEveryCutAndDamagedByte) {
  // Damaged files end in a report, never in a crash: every prefix of a picture, and the picture
  // with any one byte replaced by one of the characters that matter to the syntax.
  const std::string good =
      "!|1K|*|c0E|W00|=00000001|Y00000300|@2D0DFizzora's Top Ten Players|S010E\r\n"
      "!|F2E1G0B|c0B|L2C1NF11N|P0300000A0A0A00|Q0001020304050K071K1L1M1N1O1P1Q1R\r\n"
      "!|1B00000202ZI030F000F080700020A07000000|Y00000200|1U267C6Q851V00<>Click\\!<>C^M\r\n"
      "!|w0000270O12|1M0000000A0A10000000^M|@CS2GA\\|B\\\\ |#|#|#\r\n";
  // The untouched picture passes, so anything reported for a prefix comes from the cut.
  ASSERT_THAT(CheckRip(good, RipCheckMode::kBulletin), IsEmpty());
  const RipCheckMode modes[] = {RipCheckMode::kScene, RipCheckMode::kOverlay,
                                RipCheckMode::kBulletin};
  for (size_t cut = 0; cut < good.size(); ++cut) {
    for (RipCheckMode mode : modes) {
      EXPECT_FALSE(CheckRip(good.substr(0, cut), mode).empty()) << cut;
    }
  }
  // The damage covers the separator, escape, "!" and line-end bytes, a lower-case digit, a NUL
  // (kept inside std::string by its length) and a byte above 0x7F.
  const char damage[] = {'|', '\\', '!', '\r', '\n', 'z', '\0', '\xFF'};
  for (size_t i = 0; i < good.size(); ++i) {
    for (char c : damage) {
      std::string bad = good;
      bad[i] = c;
      // The result is ignored: only a crash or a hang fails here.
      CheckRip(bad, RipCheckMode::kBulletin);
    }
  }
}

// |c0e is the one bad value; the valid |L after it is still parsed and adds nothing, so exactly
// one sentence is expected, checked word for word.
TEST(CheckRipTest, OneSlipGivesOneProblem) {
  // A wrong digit is reported once and the rest of the line is still read.
  EXPECT_THAT(CheckRip("!|*|c0e|L0000000A|#|#|#\r\n", RipCheckMode::kScene),
              ElementsAre("line 1: |c colour \"0e\" is written in lower case; MegaNums are upper "
                          "case"));
}

TEST(RipReaderTest, FollowsWhatIsDrawn) {
  RipReader reader;
  // Seven shapes come out: |*, |@, |T, |B, |L, |1U and |p. The colour, font, fill, line,
  // button-style and palette commands only change state.
  reader.Read(
      "!|*|c0E|Y00000200|@0A0BAB|Y00000100|T\\|x|S010C|B00050A10\r\n"
      "!|=00000003|L0A0A1414|1B00000200YY020F080F080700000C07000000\r\n"
      "!|1U0A0A1414260000<>N Next<>N|p03000A0A140514|a0E01\r\n");
  const RipPicture& picture = reader.Picture();
  ASSERT_THAT(picture.problems, IsEmpty());
  ASSERT_EQ(picture.shapes.size(), 7u);
  const std::vector<RipShape>& s = picture.shapes;
  EXPECT_EQ(s[0].kind, RipShapeKind::kReset);

  // Size 2 text: 16 x 16 cells.
  EXPECT_EQ(s[1].kind, RipShapeKind::kText);
  EXPECT_EQ(s[1].text, "AB");
  EXPECT_EQ(s[1].colour, 14);
  // |@0A0B places the text at (10,11); two 16-pixel cells end it at x 10 + 32 - 1 = 41 and y 11 +
  // 16 - 1 = 26.
  EXPECT_EQ(s[1].box.x0, 10);
  EXPECT_EQ(s[1].box.y0, 11);
  EXPECT_EQ(s[1].box.x1, 41);
  EXPECT_EQ(s[1].box.y1, 26);
  // |T starts at the current position (0, 0 after the reset); escapes resolved.
  EXPECT_EQ(s[2].text, "|x");
  // Back at size 1, two 8-pixel cells from (0,0) end at (15,7).
  EXPECT_EQ(s[2].box.x1, 15);
  EXPECT_EQ(s[2].box.y1, 7);

  // A bar's colour is its fill colour.
  EXPECT_EQ(s[3].kind, RipShapeKind::kBar);
  EXPECT_EQ(s[3].fillColour, 12);
  // |B00050A10 gives (0,5)-(10,36), "10" being 36.
  EXPECT_EQ(s[3].box.x0, 0);
  EXPECT_EQ(s[3].box.y0, 5);
  EXPECT_EQ(s[3].box.x1, 10);
  EXPECT_EQ(s[3].box.y1, 36);

  // A thick line spreads a pixel either side.
  EXPECT_EQ(s[4].box.x0, 9);
  EXPECT_EQ(s[4].box.x1, 41);

  // A button grows by its bevel; its label, hot key and host command are kept.
  EXPECT_EQ(s[5].kind, RipShapeKind::kButton);
  // The bevel of 2 from |1B moves (10,10)-(40,40) out to (8,8)-(42,42). Hot key "26" is 2 * 36 + 6
  // = 78, the code of 'N'. The style's surface colour 07 becomes the fill colour.
  EXPECT_EQ(s[5].box.x0, 8);
  EXPECT_EQ(s[5].box.y1, 42);
  EXPECT_EQ(s[5].hotKey, 'N');
  EXPECT_EQ(s[5].text, "N Next");
  EXPECT_EQ(s[5].hostCommand, "N");
  EXPECT_EQ(s[5].fillColour, 7);

  // Points (0,10) (10,40) (5,40), outlined three pixels thick.
  EXPECT_EQ(s[6].kind, RipShapeKind::kFilledPolygon);
  // The three-pixel outline reaches one pixel past every point, so x0 lies off the screen at -1.
  EXPECT_EQ(s[6].box.x0, -1);
  EXPECT_EQ(s[6].box.y0, 9);
  EXPECT_EQ(s[6].box.x1, 11);
  EXPECT_EQ(s[6].box.y1, 41);

  // |a0E01 sets palette entry 14 to EGA value 1.
  EXPECT_EQ(picture.palette[14], 1);
}

TEST(RipReaderTest, StateCarriesOverFromSceneToOverlay) {
  // An overlay that sets no colour or font draws in what the scene left behind.
  RipReader reader;
  // The scene sets colour 1 and size 2 and draws nothing but its reset; the overlay's text draws
  // in both.
  reader.Read("!|*|c01|Y00000200|#|#|#\r\n");
  reader.Read("!|@0K20Glasses Made: 1\r\n!|#|#|#\r\n");
  const RipShape& text = reader.Picture().shapes.back();
  // part counts Read calls from 0, and line restarts at 1 in each part.
  EXPECT_EQ(text.part, 1);
  EXPECT_EQ(text.line, 1);
  EXPECT_EQ(text.colour, 1);
  EXPECT_EQ(text.fontSize, 2);
  EXPECT_EQ(text.box.x1, 20 + 15 * 16 - 1);  // 15 characters at 16 pixels
}

TEST(RipReaderTest, ProblemsOfLaterPartsNameThePart) {
  RipReader reader;
  reader.Read("!|*|#|#|#\r\n");
  // Only the second Read is at fault (colour 16). Its problem names "part 2", counting parts from
  // 1, while RipShape::part counts from 0.
  reader.Read("!|c0G|#|#|#\r\n");
  EXPECT_THAT(reader.Picture().problems, ElementsAre(HasSubstr("part 2, line 1: |c colour 16")));
}

TEST(RipColourTest, EgaColoursAndContrast) {
  EXPECT_EQ(EgaRgb(0), 0x000000);
  EXPECT_EQ(EgaRgb(1), 0x0000AA);
  // From bit 5 down, an EGA value holds low-intensity bits r g b (0x55 each) and high-intensity
  // bits R G B (0xAA each). 20 sets g and R, giving 0xAA5500; 62 sets all but B, giving 0xFFFF55.
  EXPECT_EQ(EgaRgb(20), 0xAA5500);  // brown
  EXPECT_EQ(EgaRgb(62), 0xFFFF55);  // yellow
  EXPECT_EQ(EgaRgb(63), 0xFFFFFF);
  // Black on white is the top of the range and equal colours the bottom; 4.5 is the threshold
  // GroundProblems applies.
  EXPECT_NEAR(ContrastRatio(0x000000, 0xFFFFFF), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(0x123456, 0x123456), 1.0, 1e-9);
  EXPECT_GT(ContrastRatio(0x0000AA, 0xFFFFFF), 4.5);  // blue on white reads
  EXPECT_LT(ContrastRatio(0x0000AA, 0x000000), 4.5);  // blue on black does not
}

TEST(RipColourTest, MegaNums) {
  EXPECT_EQ(MegaNum(0, 2), "00");
  EXPECT_EQ(MegaNum(35, 2), "0Z");
  EXPECT_EQ(MegaNum(220, 2), "64");
  EXPECT_EQ(MegaNum(1295, 2), "ZZ");
  // 1296 is 36 * 36, one past what two digits hold, so the result is empty, as for a negative
  // value.
  EXPECT_EQ(MegaNum(1296, 2), "");
  // 1802 = 1 * 1296 + 14 * 36 + 2, written with a leading zero to fill four digits.
  EXPECT_EQ(MegaNum(1802, 4), "01E2");
  EXPECT_EQ(MegaNum(-1, 2), "");
}

}  // namespace
}  // namespace fizzora
