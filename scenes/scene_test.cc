// Checks the scene files the door ships: each is clean RIP, says what to do next, and leaves a
// clear, readable box wherever the game writes a value onto it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display/ansi_check.h"
#include "rip/rip_check.h"

namespace fizzora {
namespace {

using ::testing::IsEmpty;

constexpr int kScenes[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
constexpr char kDefaultPalette[] = "|Q0001020304050K071K1L1M1N1O1P1Q1R";

std::string SourceDir() {
  const char* dir = std::getenv("FIZZORA_SOURCE_DIR");
  return dir != nullptr ? dir : FIZZORA_SOURCE_DIR_DEFAULT;
}

std::string ReadScene(int number, const std::string& suffix = "rip") {
  std::string path = SourceDir() + "/scenes/fzz" + std::to_string(number) + "." + suffix;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot open " << path;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

RipPicture ReadPicture(const std::string& bytes) {
  RipReader reader;
  reader.Read(bytes);
  return reader.Picture();
}

std::string AllText(const RipPicture& picture) {
  std::string all;
  for (const RipShape& shape : picture.shapes) {
    if (shape.kind == RipShapeKind::kText) all += shape.text + "\n";
  }
  return all;
}

// Whether values may run past the right edge of the screen, where the terminal cuts them off.
enum class RightEdge { kInside, kCut };

// What is wrong with the place each overlay text of `overlay` lands on in `scene`: it must lie on
// the screen, on a solid bar of a colour it reads on, with nothing of the scene drawn over it
// afterwards, and (where `labels` names one) after a label of the scene on the same row that it
// completes.
std::vector<std::string> OverlayProblems(const std::string& scene, const std::string& overlay,
                                         const std::vector<std::string>& labels,
                                         RightEdge edge = RightEdge::kInside) {
  std::vector<std::string> problems;
  RipReader reader;
  reader.Read(scene);
  reader.Read(overlay);
  const RipPicture& picture = reader.Picture();
  for (const std::string& p : picture.problems) problems.push_back(p);

  size_t sceneShapes = 0;
  while (sceneShapes < picture.shapes.size() && picture.shapes[sceneShapes].part == 0) {
    ++sceneShapes;
  }
  size_t labelIndex = 0;
  for (size_t i = sceneShapes; i < picture.shapes.size(); ++i) {
    const RipShape& value = picture.shapes[i];
    if (value.kind != RipShapeKind::kText) continue;
    RipRect box = value.box;
    if (edge == RightEdge::kCut) box.x1 = std::min(box.x1, 639);
    std::string name = "\"" + value.text + "\" at " + DescribeRect(box);
    if (!value.exact || value.fontSize != 1) {
      problems.push_back(name + " is not in font 0 at size 1");
    }
    if (!RipRect{0, 0, 639, kLastVisibleRow}.Contains(box)) {
      problems.push_back(name + " runs off the screen or under a terminal's status line");
    }
    for (const std::string& p : GroundProblems(picture, sceneShapes, box, value.colour, name)) {
      problems.push_back(p);
    }
    if (labelIndex < labels.size()) {
      const std::string& label = labels[labelIndex++];
      if (label.empty()) continue;
      bool found = false;
      for (size_t k = 0; k < sceneShapes; ++k) {
        const RipShape& shape = picture.shapes[k];
        found =
            found || (shape.kind == RipShapeKind::kText &&
                      shape.text.find(label) != std::string::npos && shape.box.y0 == value.box.y0 &&
                      shape.box.x1 < value.box.x0 && value.box.x0 - shape.box.x1 <= 16);
      }
      if (!found) problems.push_back(name + " follows no label \"" + label + "\"");
    }
  }
  return problems;
}

TEST(SceneTest, EverySceneIsCleanRip) {
  for (int number : kScenes) {
    SCOPED_TRACE("fzz" + std::to_string(number) + ".rip");
    std::string bytes = ReadScene(number);
    EXPECT_THAT(CheckRip(bytes, RipCheckMode::kScene), IsEmpty());
    // The palette goes out before anything is drawn.
    EXPECT_EQ(bytes.find(kDefaultPalette), 3u);
    size_t start = 0;
    while (start < bytes.size()) {
      size_t end = bytes.find("\r\n", start);
      if (end == std::string::npos) break;
      EXPECT_LT(end - start, 200u) << "line at byte " << start;
      start = end + 2;
    }
    RipPicture picture = ReadPicture(bytes);
    for (const RipShape& shape : picture.shapes) {
      if (shape.kind == RipShapeKind::kText || shape.kind == RipShapeKind::kButton) {
        EXPECT_TRUE(RipRect({0, 0, 639, kLastVisibleRow}).Contains(shape.box))
            << "\"" << shape.text << "\" at " << DescribeRect(shape.box) << ", line " << shape.line
            << ", is not all on the screen above a terminal's status line";
      }
      if (shape.kind == RipShapeKind::kButton) {
        EXPECT_FALSE(shape.text.empty()) << "a button without a label at line " << shape.line;
        EXPECT_FALSE(shape.hostCommand.empty()) << "button \"" << shape.text << "\" sends nothing";
      }
    }
    EXPECT_THAT(CrowdedButtons(picture), IsEmpty());
    // The overlays that set no font of their own draw in what the scene leaves.
    EXPECT_EQ(picture.writeMode, 0);
    EXPECT_EQ(picture.font, 0);
    EXPECT_EQ(picture.fontDirection, 0);
    EXPECT_EQ(picture.fontSize, 1);
  }
}

TEST(SceneTest, EveryScreenSaysWhatToDoNext) {
  struct Case {
    int scene;
    std::vector<std::string> words;
    bool continueButton;  // a button that sends a carriage return, for "press any key"
  } cases[] = {
      {1, {"Press any key"}, true},
      {2, {"Press any key"}, true},
      {3, {"price in cents, from 0 to 200", "press Enter"}, false},
      {4, {"Most you can make:", "the number shown", "from 0 up to", "press Enter"}, false},
      {5, {"Press a key:"}, false},
      {7, {"Press any key"}, true},
      {8, {"Press any key", "Temperature", "Chance of rain"}, true},
      {9, {"Press any key"}, true},
      {10, {"Press any key", "2 cents more"}, true},
      {11, {"Press any key", "3 cents more"}, true},
      {12, {"Press any key", "4 cents more"}, true},
      {13, {"Press any key", "OUT OF MONEY"}, true},
      {14, {"Press any key", "plays"}, true},
      {15, {"Press any key", "KEYS:", "Rain:", "Price:", "Heat:"}, true},
      {16, {"Press any key", "HIGH SCORE"}, true},
      {17, {"Press any key", "LEAGUE", "CHAMPION"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("fzz" + std::to_string(c.scene) + ".rip");
    RipPicture picture = ReadPicture(ReadScene(c.scene));
    std::string text = AllText(picture);
    for (const std::string& words : c.words) {
      EXPECT_NE(text.find(words), std::string::npos) << "no \"" << words << "\"";
    }
    bool hasContinue = false;
    for (const RipShape& shape : picture.shapes) {
      hasContinue =
          hasContinue || (shape.kind == RipShapeKind::kButton && shape.hostCommand == "^M");
    }
    EXPECT_EQ(hasContinue, c.continueButton);
  }
}

TEST(SceneTest, MainScreenNamesEveryCommandKeyAndOffersItAsAButton) {
  RipPicture picture = ReadPicture(ReadScene(5));
  std::string text = AllText(picture);
  struct Key {
    char key;
    const char* words;
  } keys[] = {{'N', "N next day"}, {'H', "H help"},   {'S', "S high score"},
              {'T', "T top ten"},  {'L', "L league"}, {'R', "R redraw"},
              {'Q', "Q quit"}};
  std::vector<RipRect> boxes;
  for (const Key& k : keys) {
    EXPECT_NE(text.find(k.words), std::string::npos) << "no \"" << k.words << "\"";
    int buttons = 0;
    for (const RipShape& shape : picture.shapes) {
      if (shape.kind != RipShapeKind::kButton || shape.hostCommand != std::string(1, k.key)) {
        continue;
      }
      ++buttons;
      EXPECT_EQ(shape.hotKey, k.key);
      EXPECT_EQ(shape.text.front(), k.key) << "label \"" << shape.text << "\"";
      for (const RipRect& other : boxes) {
        EXPECT_FALSE(other.Intersects(shape.box)) << "button " << k.key << " overlaps another";
      }
      boxes.push_back(shape.box);
    }
    EXPECT_EQ(buttons, 1) << "buttons sending " << k.key;
  }
}

// The longest values each overlay can carry, and the label of the scene each one completes.
struct OverlayCase {
  int scene;
  std::string overlay;
  std::vector<std::string> labels;
  RightEdge edge = RightEdge::kInside;
};

std::vector<OverlayCase> OverlayCases() {
  return {
      {5,
       "!|c0E|Y00000100|@4G2G 99999999\r\n!|@3C20 $999,999,999.99\r\n"
       "!|@5U2W $999,999,999.99 |#|#|#\r\n",
       {"Days left:", "Money:", "Cost per glass:"}},
      {8, "!|c01|Y00000100|@9Q40105\r\n!|@824G 69%|#|#|#\r\n", {"Temperature", "Chance of rain:"}},
      {4, "!|c0B|Y00000100|@6E34 60000|#|#|#\r\n", {"Most you can make:"}},
      // The profit lines carry their own labels.
      {9,
       "!|@0K20Glasses Made: 59999.9999\r\n!|@0K3CGlasses Sold: 60000\r\n"
       "!|@0K4OYour Cost: $999,999,999.99\r\n!|@0K60Total Sales: $999,999,999.99\r\n"
       "!|@0K7CProfit: -$999,999,999.99\r\n!|#|#|#\r\n",
       {}},
      // Names start at x 460, so 22 characters reach the right edge of the screen; the terminal
      // cuts longer ones off there, and up to there nothing may cross them.
      {16,
       "!|c0D|Y00000100|@CS2GABCDEFGHIJKLMNOPQRSTUVWXYZ0123\r\n!|@CS2W$999,999,999.99\r\n"
       "!|@CS3C12-31-2026\r\n!|@CS4OABCDEFGHIJKLMNOPQRSTUVWXYZ0123\r\n"
       "!|@CS54-$999,999,999,999.99|#|#|#\r\n",
       {"Set by:", "Money:", "On:", "Name:", "Money:"},
       RightEdge::kCut},
      // The league's longest values: 25-character players, 18-character boards and amounts,
      // on the first and the tenth row, and the champion's line of 74 characters.
      {17,
       "!|c0F|Y00000100\r\n"
       "!|@1K20ABCDEFGHIJKLMNOPQRSTUVWXY|@7C20ABCDEFGHIJKLMNOPQR\r\n"
       "!|@BK20-$999,999,999.99|@FS2012-31\r\n"
       "!|@1K60ABCDEFGHIJKLMNOPQRSTUVWXY|@7C60ABCDEFGHIJKLMNOPQR\r\n"
       "!|@BK60$99,999,999,999.99|@FS6012-31\r\n"
       "!|@0O7C" + std::string(74, 'W') + "\r\n!|#|#|#\r\n",
       {}},
  };
}

TEST(SceneTest, OverlayValuesLandInClearReadableBoxes) {
  for (const OverlayCase& c : OverlayCases()) {
    SCOPED_TRACE("fzz" + std::to_string(c.scene) + ".rip");
    EXPECT_THAT(CheckRip(c.overlay, RipCheckMode::kOverlay), IsEmpty());
    EXPECT_THAT(OverlayProblems(ReadScene(c.scene), c.overlay, c.labels, c.edge), IsEmpty());
  }
}

TEST(SceneTest, TypedAnswersEchoOnPlainBlack) {
  // The terminal echoes what the caller types in white on black at text row 1 from column 1
  // (8 x 8 cells), the cursor one cell past the last digit. That corner, and a little room round
  // it, must be black and stay clear of the scene's frame and art.
  struct Case {
    int scene;
    int width;  // characters the question takes
  } cases[] = {{3, 3}, {4, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE("fzz" + std::to_string(c.scene) + ".rip");
    RipPicture picture = ReadPicture(ReadScene(c.scene));
    RipRect room{0, 0, (c.width + 1) * 8 - 1 + 3, 7 + 3};
    EXPECT_THAT(GroundProblems(picture, picture.shapes.size(), room, 15, "the answer corner"),
                IsEmpty());
    const RipShape* ground = GroundOf(picture, picture.shapes.size(), room);
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground->fillColour, 0);
    EXPECT_EQ(ground->fillPattern, 1);
  }
}

TEST(SceneTest, OverlayCheckCatchesBadPlaces) {
  // A value of three characters at (100, 100) in yellow, after the label "Money:".
  const std::string overlay = "!|c0E|Y00000100|@2S2SABC|#|#|#\r\n";
  const std::string label = "|c0F|@1C2SMoney:";  // (48, 100) to (95, 107)
  struct Case {
    const char* what;
    std::string scene;
    const char* problem;
  } cases[] = {
      {"no bar under it", "!|*" + label + "|#|#|#\r\n", "no bar"},
      {"a bar too small", "!|*|S0101|B2S2S312U" + label + "|#|#|#\r\n", "no bar"},
      {"yellow on yellow", "!|*|S010E|B2828402Z" + label + "|#|#|#\r\n", "does not read"},
      {"patterned ground", "!|*|S0901|B2828402Z" + label + "|#|#|#\r\n", "patterned"},
      {"text over it", "!|*|S0100|B2828402Z" + label + "|@2U2UX|#|#|#\r\n", "drawn over"},
      {"line through it", "!|*|S0100|B2828402Z" + label + "|L2S2V402V|#|#|#\r\n", "drawn over"},
      {"button on it",
       "!|*|S0100|B2828402Z" + label +
           "|1B00000200YY020F080F080700000C07000000|1U2W2W302Y0000<>x<>x|#|#|#\r\n",
       "drawn over"},
      {"flood fill after it", "!|*|S0100|B2828402Z" + label + "|F00000F|#|#|#\r\n", "drawn over"},
      {"label missing", "!|*|S0100|B2828402Z|#|#|#\r\n", "no label"},
      {"label on another row", "!|*|S0100|B2828402Z|c0F|@1C2TMoney:|#|#|#\r\n", "no label"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> problems = OverlayProblems(c.scene, overlay, {"Money:"});
    bool found = false;
    for (const std::string& p : problems) found = found || p.find(c.problem) != std::string::npos;
    EXPECT_TRUE(found) << c.what << ": " << ::testing::PrintToString(problems);
  }
  // And the right place passes, with a frame round the bar (an outline touches only its sides).
  EXPECT_THAT(OverlayProblems("!|*|S0100|B2828402Z|c0B|R27274130" + label + "|#|#|#\r\n", overlay,
                              {"Money:"}),
              IsEmpty());
}

// The keys a RIP scene's buttons send, as its other editions name them: the hot key, or "Enter"
// for a button that sends a carriage return.
std::vector<std::string> ButtonKeys(const RipPicture& picture) {
  std::vector<std::string> keys;
  for (const RipShape& shape : picture.shapes) {
    if (shape.kind != RipShapeKind::kButton) continue;
    keys.push_back(shape.hostCommand == "^M" ? "Enter" : std::string(1, shape.hotKey));
  }
  return keys;
}

TEST(SceneTest, EveryAnsiSceneIsACleanScreenWithTheKeysOfItsRipScene) {
  for (int number : kScenes) {
    SCOPED_TRACE("fzz" + std::to_string(number) + ".ans");
    const std::string bytes = ReadScene(number, "ans");
    const std::vector<std::string> keys = ButtonKeys(ReadPicture(ReadScene(number)));
    EXPECT_THAT(CheckAnsi(bytes, keys), IsEmpty());
    // Colours reset and the screen cleared first, colours reset last, and never a CR or LF,
    // which a terminal at the bottom row would scroll on.
    EXPECT_EQ(bytes.rfind("\x1b[0m\x1b[2J\x1b[H", 0), 0u);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "\x1b[0m");
    EXPECT_EQ(bytes.find_first_of("\r\n"), std::string::npos);
    EXPECT_LE(bytes.size(), 6000u);
  }
}

TEST(SceneTest, AnsiScenesLeaveEveryValueBlankOnAGroundItReadsOn) {
  // Each RIP overlay text lands in the ANSI cell of column x / 8 and row y / 14, in the RIP
  // colour; those cells must be blank on one dim ground that colour reads on.
  for (const OverlayCase& c : OverlayCases()) {
    SCOPED_TRACE("fzz" + std::to_string(c.scene) + ".ans");
    AnsiScreenChecker screen;
    screen.Read(ReadScene(c.scene, "ans"));
    RipReader reader;
    reader.Read(ReadScene(c.scene));
    const size_t sceneShapes = reader.Picture().shapes.size();
    reader.Read(c.overlay);
    const std::vector<RipShape>& shapes = reader.Picture().shapes;
    for (size_t i = sceneShapes; i < shapes.size(); ++i) {
      const RipShape& value = shapes[i];
      if (value.kind != RipShapeKind::kText) continue;
      const int row = value.box.y0 / 14 + 1;
      const int first = value.box.x0 / 8 + 1;
      const int last = std::min<int>(first + static_cast<int>(value.text.size()) - 1, 80);
      const AnsiCell ground = screen.Cell(row, first);
      for (int col = first; col <= last; ++col) {
        const AnsiCell cell = screen.Cell(row, col);
        EXPECT_TRUE(cell.ch == ' ' && cell.bg == ground.bg)
            << "\"" << value.text << "\" meets '" << cell.ch << "' on " << int(cell.bg)
            << " at row " << row << ", column " << col;
      }
      EXPECT_TRUE(value.colour != ground.bg && value.colour != ground.bg + 8)
          << "\"" << value.text << "\" in colour " << value.colour << " on " << int(ground.bg);
    }
  }
  // Typed answers echo from row 1, column 1, and the cursor one cell further.
  for (auto [scene, width] : {std::pair{3, 3}, std::pair{4, 5}}) {
    AnsiScreenChecker screen;
    screen.Read(ReadScene(scene, "ans"));
    for (int col = 1; col <= width + 1; ++col) {
      EXPECT_EQ(screen.Cell(1, col).ch, ' ') << "fzz" << scene << ".ans, column " << col;
      EXPECT_EQ(screen.Cell(1, col).bg, 0) << "fzz" << scene << ".ans, column " << col;
    }
  }
}

TEST(SceneTest, EveryTextSceneReadsPlainlyAndEndsWithItsKeysInWords) {
  for (int number : kScenes) {
    SCOPED_TRACE("fzz" + std::to_string(number) + ".txt");
    const std::string text = ReadScene(number, "txt");
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find("\r\n", start);
      ASSERT_NE(end, std::string::npos) << "a line without CR LF at byte " << start;
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    ASSERT_GE(lines.size(), 2u) << "the picture in words, then the keys";
    for (const std::string& line : lines) {
      EXPECT_FALSE(line.empty());
      EXPECT_LE(line.size(), 79u) << line;
      for (char c : line)
        EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << "byte " << int(c) << " in " << line;
    }
    // The keys the RIP buttons send, each named on the last line.
    const std::string& last = lines.back();
    for (const std::string& key : ButtonKeys(ReadPicture(ReadScene(number)))) {
      bool named = key == "Enter" ? last.find("any key") != std::string::npos ||
                                        last.find("Enter") != std::string::npos
                                  : (" " + last + " ").find(" " + key + " ") != std::string::npos;
      EXPECT_TRUE(named) << "key " << key << " in \"" << last << "\"";
    }
    // A screen reader says each line once.
    for (size_t i = 0; i < lines.size(); ++i) {
      for (size_t j = i + 1; j < lines.size(); ++j) EXPECT_NE(lines[i], lines[j]);
    }
  }
}

}  // namespace
}  // namespace fizzora
