/*
 * Checks a RIP script for faults and models what it draws. CheckRip first looks at the raw bytes
 * (line ends, lines that are not RIP), then has a RipReader read them: RipLineReader parses each
 * "!|" line against the Commands table, reports bad parameters, and appends each drawing command's
 * bounding box, stamped with the drawing state of that moment, to the reader's RipPicture. The
 * reader keeps that state across lines and across repeated Read calls, each call being one part.
 * GroundProblems and CrowdedButtons then judge where labels and buttons sit, with EgaRgb and
 * ContrastRatio rating colours.
 */
#include "rip/rip_check.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace fizzora {
namespace {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 350;
// Marks a field with no upper bound, so only its low bound is checked.
constexpr int kAny = -1;

// One fixed-width parameter and the values a terminal accepts for it.
struct Field {
  const char* name;
  int width;
  int low;
  int high;  // kAny: every MegaNum of the width
};

// Coordinates are pixels on the 640 x 350 screen: x runs 0 to 639 and y 0 to 349.
constexpr Field kX{"x", 2, 0, kScreenWidth - 1};
constexpr Field kY{"y", 2, 0, kScreenHeight - 1};
constexpr Field kColour{"colour", 2, 0, 15};
constexpr Field kEgaValue{"palette value", 2, 0, 63};
constexpr Field kRadius{"radius", 2, 0, kAny};

// `fields` are read in order, straight after the command name. When `text` is set, a free-text
// parameter follows them and runs to the next unescaped "|".
struct CommandShape {
  std::string_view name;
  std::vector<Field> fields;
  bool text;
};

// The safe command set. Polygons (P, p) carry a count and then that many points, so their
// fields are read separately.
const std::vector<CommandShape>& Commands() {
  // Built once, on the first call. A name is one character, or two when it starts with "1", which
  // is how Read splits names off the line.
  static const std::vector<CommandShape> commands = {
      {"*", {}, false},
      {"#", {}, false},
      {"E", {}, false},
      {"1K", {}, false},
      {"c", {kColour}, false},
      {"Y",
       {{"font", 2, 0, 10}, {"direction", 2, 0, 1}, {"size", 2, 1, 10}, {"reserved", 2, 0, kAny}},
       false},
      {"@", {kX, kY}, true},
      {"T", {}, true},
      {"W", {{"write mode", 2, 0, 4}}, false},
      {"=", {{"line style", 2, 0, 4}, {"pattern", 4, 0, kAny}, {"thickness", 2, 1, 3}}, false},
      {"S", {{"fill pattern", 2, 0, 11}, kColour}, false},
      {"F", {kX, kY, {"border colour", 2, 0, 15}}, false},
      {"L", {kX, kY, kX, kY}, false},
      {"R", {kX, kY, kX, kY}, false},
      {"B", {kX, kY, kX, kY}, false},
      {"v", {kX, kY, kX, kY}, false},
      {"C", {kX, kY, kRadius}, false},
      {"O",
       {kX, kY, {"start angle", 2, 0, 360}, {"end angle", 2, 0, 360}, kRadius, kRadius},
       false},
      {"o", {kX, kY, kRadius, kRadius}, false},
      {"P", {}, false},
      {"p", {}, false},
      {"X", {kX, kY}, false},
      {"w",
       {{"column", 2, 0, 79},
        {"row", 2, 0, 42},
        {"column", 2, 0, 79},
        {"row", 2, 0, 42},
        {"wrap", 1, 0, 1},
        {"text size", 1, 0, 4}},
       false},
      {"a", {kColour, kEgaValue}, false},
      {"Q", std::vector<Field>(16, kEgaValue), false},
      {"1M",
       {{"field number", 2, 0, kAny},
        kX,
        kY,
        kX,
        kY,
        {"click", 1, 0, 1},
        {"clear", 1, 0, 1},
        {"reserved", 5, 0, kAny}},
       true},
      {"1B",
       {{"width", 2, 0, kAny},
        {"height", 2, 0, kAny},
        {"label orientation", 2, 0, 4},
        {"flags", 4, 0, kAny},
        {"bevel size", 2, 0, kAny},
        {"label colour", 2, 0, 15},
        {"shadow colour", 2, 0, 15},
        {"bright colour", 2, 0, 15},
        {"dark colour", 2, 0, 15},
        {"surface colour", 2, 0, 15},
        {"group", 2, 0, kAny},
        {"second flags", 2, 0, kAny},
        {"underline colour", 2, 0, 15},
        {"corner colour", 2, 0, 15},
        {"reserved", 6, 0, kAny}},
       false},
      {"1U",
       {kX, kY, kX, kY, {"hot key", 2, 0, 255}, {"flags", 1, 0, kAny}, {"reserved", 1, 0, kAny}},
       true},
  };
  return commands;
}

// Returns a pointer into the static table, so it stays valid for the life of the program; null for
// a name the table lacks.
const CommandShape* FindCommand(std::string_view name) {
  for (const CommandShape& shape : Commands()) {
    if (shape.name == name) return &shape;
  }
  return nullptr;
}

// Maps 0-9 to 0-9 and A-Z to 10-35. Lower case gives -1 here; ReadField reports it and then
// retries it as upper case.
int MegaDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

// Shows a byte of a problem so that control characters stay readable in a report.
std::string Shown(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Orders the corners so that x0 <= x1 and y0 <= y1: (10,20) and (5,3) give (5,3)-(10,20).
RipRect Normalised(int x0, int y0, int x1, int y1) {
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// The lines of `bytes` without their line ends. A line ends at LF (CR before it removed) or,
// for a CR that no LF follows, at that CR; the checks report both of these separately.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      // The i > start test keeps `end` from falling before `start` and keeps i = 0 from reading
      // before the buffer.
      size_t end = (i > start && bytes[i - 1] == '\r') ? i - 1 : i;
      lines.push_back(bytes.substr(start, end - start));
      start = i + 1;
    } else if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) {
      lines.push_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

}  // namespace

// Reads the commands of one RIP line (without its "!" and line end) into a reader's picture.
class RipLineReader {
 public:
  // Holds references to `reader` and its picture, and a view of the caller's bytes, so it must not
  // outlive either.
  RipLineReader(RipReader& reader, std::string_view line, int part, int lineNumber)
      : reader_(reader),
        picture_(reader.picture_),
        line_(line),
        part_(part),
        lineNumber_(lineNumber) {}

  // Each command must start at a "|". A fault in one command is reported and the reader moves to
  // the next "|", so one line can yield several reports; only a bare "|" at the end stops the line
  // early.
  void Read() {
    pos_ = 0;
    while (pos_ < line_.size()) {
      if (line_[pos_] != '|') {
        Problem("unexpected \"" + Shown(line_.substr(pos_, 1)) + "\" where a command should start");
        SkipToNextCommand();
        continue;
      }
      ++pos_;
      if (pos_ >= line_.size()) {
        Problem("\"|\" at the end of the line names no command");
        return;
      }
      std::string name(1, line_[pos_++]);
      // "|1" at the very end of the line keeps the name "1", which the table lacks, so it is
      // reported as unknown.
      if (name == "1" && pos_ < line_.size()) name += line_[pos_++];
      const CommandShape* shape = FindCommand(name);
      if (shape == nullptr) {
        Problem("unknown command |" + Shown(name));
        SkipToNextCommand();
        continue;
      }
      // A command after the end mark is reported but still read and applied.
      if (reader_.afterEndMark_ && name != "#") {
        Problem("|" + name + " after the end mark |#");
      }
      std::vector<int> values;
      outOfRange_ = false;
      bool complete = true;
      // A polygon's field count depends on its first parameter. A count outside 2 to 512 is
      // reported and its points are still read; outOfRange_ then keeps the command from Apply, so
      // Apply always sees at least two points.
      if (name == "P" || name == "p") {
        int count = 0;
        complete = ReadField({"point count", 2, 2, 512}, name, count);
        if (complete) {
          for (int i = 0; i < count && complete; ++i) {
            int x = 0;
            int y = 0;
            complete = ReadField(kX, name, x) && ReadField(kY, name, y);
            values.push_back(x);
            values.push_back(y);
          }
        }
      } else {
        complete = ReadFields(shape->fields, name, values);
      }
      // The cut-short field has already moved pos_ past the digits it found; skipping from there
      // to the next "|" drops the rest of the command.
      if (!complete) {
        SkipToNextCommand();
        continue;
      }
      std::string text;
      if (shape->text) {
        text = ReadText(name);
      } else if (!AtCommandEnd()) {
        size_t end = line_.find('|', pos_);
        Problem("|" + name + " has extra characters \"" +
                Shown(line_.substr(pos_, end == std::string_view::npos ? end : end - pos_)) +
                "\" after its parameters");
        SkipToNextCommand();
      }
      // A command with a value out of range is reported and not followed: a terminal would
      // draw who knows what.
      if (!outOfRange_) Apply(name, values, text);
    }
  }

 private:
  void Problem(const std::string& what) {
    std::string where;
    if (part_ > 0) where = "part " + std::to_string(part_ + 1) + ", ";
    picture_.problems.push_back(where + "line " + std::to_string(lineNumber_) + ": " + what);
  }

  // Stops at the first field that is cut short. The caller then skips the command, so a partly
  // filled `values` is never applied.
  bool ReadFields(const std::vector<Field>& fields, const std::string& name,
                  std::vector<int>& values) {
    for (const Field& field : fields) {
      int value = 0;
      if (!ReadField(field, name, value)) return false;
      values.push_back(value);
    }
    return true;
  }

  // Reads one parameter; false when it is cut short (the command is then skipped). A wrong
  // digit or a value out of range is reported but still read, so that one slip yields one report.
  bool ReadField(const Field& field, const std::string& name, int& value) {
    size_t width = static_cast<size_t>(field.width);
    std::string_view digits = line_.substr(pos_, width);
    size_t bar = digits.find('|');
    if (bar != std::string_view::npos) digits = digits.substr(0, bar);
    if (digits.size() < width) {
      Problem("|" + name + " is cut short: its " + field.name + " needs " + std::to_string(width) +
              " MegaNum digits, found \"" + Shown(digits) + "\"");
      pos_ += digits.size();
      return false;
    }
    pos_ += width;
    value = 0;
    for (char c : digits) {
      int digit = MegaDigit(c);
      if (digit < 0) {
        if (c >= 'a' && c <= 'z') {
          Problem("|" + name + " " + field.name + " \"" + Shown(digits) +
                  "\" is written in lower case; MegaNums are upper case");
          digit = MegaDigit(static_cast<char>(c - 'a' + 'A'));
        } else {
          Problem("|" + name + " " + field.name + " \"" + Shown(digits) + "\" is not a MegaNum");
          digit = 0;
        }
      }
      // A digit that is neither a MegaNum nor a letter counts as 0, so the value is still formed
      // and range-checked.
      value = value * 36 + digit;
    }
    bool outOfRange = value < field.low || (field.high != kAny && value > field.high);
    // Thickness 2 is refused although it lies between the field's bounds, so the range reported
    // for thickness is "1 or 3".
    if (std::string_view(field.name) == "thickness" && value == 2) outOfRange = true;
    if (outOfRange) {
      outOfRange_ = true;
      std::string range = std::to_string(field.low) + " to " + std::to_string(field.high);
      if (std::string_view(field.name) == "thickness") range = "1 or 3";
      Problem("|" + name + " " + field.name + " " + std::to_string(value) + " (\"" +
              std::string(digits) + "\") is outside " + range);
    }
    return true;
  }

  // A text parameter runs to the next unescaped "|" or the end of the line.
  std::string ReadText(const std::string& name) {
    std::string text;
    while (pos_ < line_.size() && line_[pos_] != '|') {
      char c = line_[pos_];
      if (c == '\\') {
        if (pos_ + 1 >= line_.size()) {
          Problem("|" + name +
                  " text ends the line with a backslash, which would join the next line to it");
          ++pos_;
          break;
        }
        char next = line_[pos_ + 1];
        if (next == '|' || next == '!' || next == '\\') {
          text += next;
        } else {
          Problem("|" + name + " text has a backslash before \"" + Shown(std::string(1, next)) +
                  "\"; only \\|, \\! and \\\\ are escapes");
          text += next;
        }
        pos_ += 2;
        continue;
      }
      // An unescaped "!" or a control character is reported but kept in the text.
      if (c == '!') {
        Problem("|" + name + " text has an unescaped \"!\" (write \\!)");
      } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        Problem("|" + name + " text has the control character " + Shown(std::string(1, c)));
      }
      text += c;
      ++pos_;
    }
    return text;
  }

  // Leaves pos_ on the "|" itself, so Read finds the start of the next command.
  void SkipToNextCommand() {
    while (pos_ < line_.size() && line_[pos_] != '|') ++pos_;
  }

  bool AtCommandEnd() const { return pos_ >= line_.size() || line_[pos_] == '|'; }

  // Copies the current drawing state into the shape. Callers that need other values change them
  // through picture_.shapes.back() straight after this call.
  void AddShape(RipShapeKind kind, RipRect box, bool exact = true) {
    RipShape shape;
    shape.kind = kind;
    shape.box = box;
    shape.exact = exact;
    shape.colour = picture_.colour;
    shape.fillColour = picture_.fillColour;
    shape.fillPattern = picture_.fillPattern;
    shape.fontSize = picture_.fontSize;
    shape.thickness = reader_.thick_ ? 3 : 1;
    shape.part = part_;
    shape.line = lineNumber_;
    picture_.shapes.push_back(shape);
  }

  // Lines drawn three pixels thick spread one pixel either side.
  RipRect Widened(RipRect box) const {
    if (reader_.thick_) return {box.x0 - 1, box.y0 - 1, box.x1 + 1, box.y1 + 1};
    return box;
  }

  // Font 0 is an 8 x 8 bitmap scaled by the size; the stroke fonts and vertical text are
  // estimated generously.
  RipRect TextBox(int x, int y, size_t length, bool& exact) const {
    int n = static_cast<int>(length);
    int size = picture_.fontSize;
    exact = picture_.font == 0 && picture_.fontDirection == 0;
    int width = picture_.font == 0 ? 8 * size * n : 10 * size * n;
    int height = picture_.font == 0 ? 8 * size : 12 * size;
    // Empty text yields a box whose far corner is one pixel before its near one.
    if (n == 0) return {x, y, x - 1, y - 1};
    if (picture_.fontDirection == 0) return {x, y, x + width - 1, y + height - 1};
    return {x - height, y - width, x + height, y + height};
  }

  // Bars, viewports, mouse fields and buttons with their corners the wrong way round draw
  // nothing on some terminals.
  void CheckCorners(const std::string& name, const std::vector<int>& v) {
    if (v[0] > v[2] || v[1] > v[3]) {
      Problem("|" + name + " corners are reversed: (" + std::to_string(v[0]) + "," +
              std::to_string(v[1]) + ") is not above and left of (" + std::to_string(v[2]) + "," +
              std::to_string(v[3]) + ")");
    }
  }

  // `v` holds the parameters in the order of the command's fields. State written to picture_ or
  // reader_ carries over to later commands, later lines and later Read calls.
  void Apply(const std::string& name, const std::vector<int>& v, const std::string& text) {
    static const RipRect kScreen{0, 0, kScreenWidth - 1, kScreenHeight - 1};
    // A reset clears the whole screen to colour 0 with solid fill pattern 1, whatever fill the
    // script had set.
    if (name == "*") {
      picture_.viewport = kScreen;
      picture_.textWindow = kResetTextWindow;
      reader_.positionX_ = 0;
      reader_.positionY_ = 0;
      AddShape(RipShapeKind::kReset, kScreen);
      picture_.shapes.back().fillColour = 0;
      picture_.shapes.back().fillPattern = 1;
    } else if (name == "#") {
      ++picture_.endMarks;
      reader_.afterEndMark_ = true;
    } else if (name == "E") {
      AddShape(RipShapeKind::kErase, picture_.viewport);
      picture_.shapes.back().fillColour = 0;
      picture_.shapes.back().fillPattern = 1;
    } else if (name == "c") {
      picture_.colour = v[0];
    } else if (name == "Y") {
      picture_.font = v[0];
      picture_.fontDirection = v[1];
      picture_.fontSize = std::max(1, v[2]);
    } else if (name == "@" || name == "T") {
      int x = name == "@" ? v[0] : reader_.positionX_;
      int y = name == "@" ? v[1] : reader_.positionY_;
      bool exact = true;
      RipRect box = TextBox(x, y, text.size(), exact);
      AddShape(RipShapeKind::kText, box, exact);
      picture_.shapes.back().text = text;
      if (name == "T" && picture_.fontDirection == 0) reader_.positionX_ = box.x1 + 1;
    } else if (name == "W") {
      picture_.writeMode = v[0];
    } else if (name == "=") {
      // Only thickness 3 counts as thick; anything else draws one pixel wide.
      reader_.thick_ = v[2] == 3;
    } else if (name == "S") {
      picture_.fillPattern = v[0];
      picture_.fillColour = v[1];
    } else if (name == "F") {
      // A flood fill's reach depends on pixels already drawn, so the whole viewport stands in as
      // its box, marked not exact.
      AddShape(RipShapeKind::kFloodFill, picture_.viewport, false);
      picture_.shapes.back().seedX = v[0];
      picture_.shapes.back().seedY = v[1];
      picture_.shapes.back().borderColour = v[2];
    } else if (name == "L") {
      AddShape(RipShapeKind::kLine, Widened(Normalised(v[0], v[1], v[2], v[3])));
    } else if (name == "R") {
      AddShape(RipShapeKind::kRectangle, Widened(Normalised(v[0], v[1], v[2], v[3])));
    } else if (name == "B") {
      CheckCorners(name, v);
      AddShape(RipShapeKind::kBar, Normalised(v[0], v[1], v[2], v[3]));
    } else if (name == "v") {
      CheckCorners(name, v);
      picture_.viewport = Normalised(v[0], v[1], v[2], v[3]);
    } else if (name == "C") {
      // Centre plus and minus the radius: (100,100) with radius 20 gives (80,80)-(120,120).
      AddShape(RipShapeKind::kCircle,
               Widened({v[0] - v[2], v[1] - v[2], v[0] + v[2], v[1] + v[2]}));
    } else if (name == "O") {
      // v[4] and v[5] are the x and y radii. The angles are not used, so the box covers the whole
      // ellipse.
      AddShape(RipShapeKind::kArc, Widened({v[0] - v[4], v[1] - v[5], v[0] + v[4], v[1] + v[5]}));
    } else if (name == "o") {
      AddShape(RipShapeKind::kFilledOval, {v[0] - v[2], v[1] - v[3], v[0] + v[2], v[1] + v[3]});
    } else if (name == "P" || name == "p") {
      // The bounding box of the points: (10,5), (3,20) and (7,1) give (3,1)-(10,20).
      RipRect box{v[0], v[1], v[0], v[1]};
      for (size_t i = 0; i + 1 < v.size(); i += 2) {
        box = {std::min(box.x0, v[i]), std::min(box.y0, v[i + 1]), std::max(box.x1, v[i]),
               std::max(box.y1, v[i + 1])};
      }
      AddShape(name == "P" ? RipShapeKind::kPolygon : RipShapeKind::kFilledPolygon, Widened(box));
    } else if (name == "X") {
      AddShape(RipShapeKind::kPixel, {v[0], v[1], v[0], v[1]});
    } else if (name == "w") {
      if (v[0] > v[2] || v[1] > v[3]) {
        Problem("|w corners are reversed: the text window ends before it starts");
      }
      // All four corners zero means the text window is turned off.
      const bool off = v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0;
      picture_.textWindow = {true, off, v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (name == "a") {
      // v[0] is a colour index 0 to 15, so the palette slot is always in range.
      picture_.palette[static_cast<size_t>(v[0])] = v[1];
    } else if (name == "Q") {
      for (size_t i = 0; i < 16; ++i) picture_.palette[i] = v[i];
    } else if (name == "1M") {
      CheckCorners(name, v);
      AddShape(RipShapeKind::kMouseField, Normalised(v[1], v[2], v[3], v[4]));
      picture_.shapes.back().hostCommand = text;
    } else if (name == "1B") {
      // The style is kept on the reader, so it applies to every later |1U, also in later lines and
      // parts.
      RipReader::ButtonStyle& style = reader_.buttonStyle_;
      style.set = true;
      style.orientation = v[2];
      style.bevel = v[4];
      style.labelColour = v[5];
      style.surfaceColour = v[9];
    } else if (name == "1U") {
      ApplyButton(v, text);
    }
  }

  // "ICON<>OK<>X" splits into icon "ICON", label "OK" and host command "X"; "<>Quit" has an empty
  // icon and the label "Quit".
  void ApplyButton(const std::vector<int>& v, const std::string& text) {
    const RipReader::ButtonStyle& style = reader_.buttonStyle_;
    if (!style.set) Problem("|1U button comes before any button style |1B");
    CheckCorners("1U", v);
    // The text is icon<>label<>host command; trailing parts may be left out.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      size_t sep = text.find("<>", start);
      parts.push_back(text.substr(start, sep == std::string::npos ? sep : sep - start));
      if (sep == std::string::npos) break;
      start = sep + 2;
    }
    if (parts.size() > 3) {
      Problem("|1U text has " + std::to_string(parts.size()) +
              " parts; a button has at most icon<>label<>host command");
    }
    RipRect box = Normalised(v[0], v[1], v[2], v[3]);
    // The bevel grows the box on every side: (100,100)-(150,120) with bevel 2 becomes
    // (98,98)-(152,122).
    box = {box.x0 - style.bevel, box.y0 - style.bevel, box.x1 + style.bevel, box.y1 + style.bevel};
    std::string label = parts.size() > 1 ? parts[1] : "";
    bool exact = true;
    // With orientation 2 the label adds nothing to the box. Otherwise orientation 0 puts it above,
    // 1 to the left, 3 to the right and any other value below, and the box then covers the label's
    // width around its middle.
    if (!label.empty() && style.orientation != 2) {
      // A label outside the button is drawn beside it in font 0.
      int width = 8 * static_cast<int>(label.size());
      exact = false;
      switch (style.orientation) {
        case 0:
          box.y0 -= 12;
          break;
        case 1:
          box.x0 -= width + 4;
          break;
        case 3:
          box.x1 += width + 4;
          break;
        default:
          box.y1 += 12;
          break;
      }
      box.x0 = std::min(box.x0, (box.x0 + box.x1) / 2 - width / 2);
      box.x1 = std::max(box.x1, (box.x0 + box.x1) / 2 + width / 2);
    }
    AddShape(RipShapeKind::kButton, box, exact);
    // The button's colours come from the |1B style, not from the current drawing colours AddShape
    // copied.
    RipShape& shape = picture_.shapes.back();
    shape.colour = style.labelColour;
    shape.fillColour = style.surfaceColour;
    shape.text = label;
    shape.hostCommand = parts.size() > 2 ? parts[2] : "";
    shape.hotKey = v[4];
  }

  RipReader& reader_;
  RipPicture& picture_;
  std::string_view line_;
  int part_;
  int lineNumber_;
  // Index into line_ of the next byte to read.
  size_t pos_ = 0;
  bool outOfRange_ = false;  // a parameter of the current command is outside its range
};

// Corners are inclusive: (0,0)-(9,9) and (9,9)-(20,20) share one pixel and intersect. An empty box
// intersects nothing.
bool RipRect::Intersects(const RipRect& other) const {
  if (Empty() || other.Empty()) return false;
  return x0 <= other.x1 && other.x0 <= x1 && y0 <= other.y1 && other.y0 <= y1;
}

// An empty box contains nothing, and an empty `other` lies inside every non-empty box.
bool RipRect::Contains(const RipRect& other) const {
  if (Empty()) return false;
  if (other.Empty()) return true;
  return x0 <= other.x0 && other.x1 <= x1 && y0 <= other.y0 && other.y1 <= y1;
}

// Only a rectangle's outline is drawn, so its four sides, each `thickness` wide, are tested one by
// one. A rectangle (0,0)-(99,99) of thickness 1 does not touch (10,10)-(20,20). Any other kind is
// judged by its box alone.
bool RipShape::MayTouch(const RipRect& area) const {
  if (!box.Intersects(area)) return false;
  if (kind != RipShapeKind::kRectangle) return true;
  int t = thickness;
  RipRect sides[] = {{box.x0, box.y0, box.x1, box.y0 + t - 1},
                     {box.x0, box.y1 - t + 1, box.x1, box.y1},
                     {box.x0, box.y0, box.x0 + t - 1, box.y1},
                     {box.x1 - t + 1, box.y0, box.x1, box.y1}};
  for (const RipRect& side : sides) {
    if (side.Intersects(area)) return true;
  }
  return false;
}

// Each call is a new part with its line numbers from 1, counting every line, RIP or not. Only
// afterEndMark_ is reset; the picture, position, thickness and button style run on from the
// previous call.
void RipReader::Read(const std::string& bytes) {
  int part = parts_++;
  afterEndMark_ = false;
  std::vector<std::string_view> lines = SplitLines(bytes);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // Anything else is plain text for the terminal's text window; CheckRip reports it.
    if (line.size() < 2 || line[0] != '!' || line[1] != '|') continue;
    // substr(1) drops the "!" and keeps the "|" RipLineReader expects at the start of each
    // command.
    RipLineReader(*this, line.substr(1), part, static_cast<int>(i) + 1).Read();
  }
}

namespace {

// Flood fills whose extent hangs on the glyphs of a font: seeded inside a text, or stopped by the
// colour of a text drawn before them (its strokes then form part of the fill's border).
void CheckFontBoundFills(const RipPicture& picture, std::vector<std::string>& problems) {
  for (size_t i = 0; i < picture.shapes.size(); ++i) {
    const RipShape& fill = picture.shapes[i];
    if (fill.kind != RipShapeKind::kFloodFill) continue;
    std::string where = "line " + std::to_string(fill.line) + ": the flood fill from (" +
                        std::to_string(fill.seedX) + "," + std::to_string(fill.seedY) + ") ";
    for (size_t k = 0; k < i; ++k) {
      const RipShape& text = picture.shapes[k];
      if (text.kind != RipShapeKind::kText || text.text.empty()) continue;
      std::string which =
          "the text \"" + Shown(text.text) + "\" of line " + std::to_string(text.line);
      if (text.box.Contains({fill.seedX, fill.seedY, fill.seedX, fill.seedY})) {
        problems.push_back(where + "starts inside " + which +
                           ": what it fills depends on how the terminal draws that font");
        break;
      }
      if (text.colour == fill.borderColour) {
        problems.push_back(where + "stops at colour " + std::to_string(fill.borderColour) +
                           ", the colour of " + which +
                           ": where it stops depends on how the terminal draws that font");
        break;
      }
    }
  }
}

}  // namespace

// Empty input gives this one problem alone. Otherwise lines are counted as SplitLines counts them,
// so every check and the reader agree on line numbers.
std::vector<std::string> CheckRip(const std::string& bytes, RipCheckMode mode) {
  std::vector<std::string> problems;
  auto at = [](size_t index) { return "line " + std::to_string(index + 1) + ": "; };
  if (bytes.empty()) {
    problems.push_back("line 1: there are no bytes at all");
    return problems;
  }

  // Line ends: CR LF and nothing else.
  size_t lineIndex = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      if (i == 0 || bytes[i - 1] != '\r')
        problems.push_back(at(lineIndex) + "ends in LF without CR");
      ++lineIndex;
    } else if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) {
      problems.push_back(at(lineIndex) + "ends in CR without LF");
      ++lineIndex;
    }
  }
  // A last line with no line end after it is reported once more here.
  if (bytes.back() != '\n' && bytes.back() != '\r') {
    problems.push_back(at(lineIndex) + "has no CR LF at its end");
  }

  std::vector<std::string_view> lines = SplitLines(bytes);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // Empty lines are allowed only in bulletin mode.
    if (line.empty()) {
      if (mode != RipCheckMode::kBulletin) problems.push_back(at(i) + "is empty");
      continue;
    }
    if (line.size() < 2 || line[0] != '!' || line[1] != '|') {
      problems.push_back(at(i) +
                         "does not start with \"!|\", so the terminal shows it as text: \"" +
                         Shown(line.substr(0, 40)) + "\"");
      continue;
    }
  }

  // A fresh reader reads everything as one part, so its reports carry no part prefix.
  RipReader reader;
  reader.Read(bytes);
  const RipPicture& picture = reader.Picture();
  problems.insert(problems.end(), picture.problems.begin(), picture.problems.end());
  CheckFontBoundFills(picture, problems);

  // A scene must have the reset at the very first byte. Input shorter than three bytes never
  // compares equal, so it is reported too.
  if (mode == RipCheckMode::kScene && bytes.compare(0, 3, "!|*") != 0) {
    problems.push_back("line 1: a scene must start with \"!|*\" to reset the screen");
  }
  // Outside overlay mode the first shape must be a reset. An overlay may not reset after its first
  // shape, but may begin with one.
  if (mode != RipCheckMode::kOverlay) {
    if (picture.shapes.empty() || picture.shapes.front().kind != RipShapeKind::kReset) {
      problems.push_back("the picture does not reset the screen (|*) before it draws");
    }
  } else {
    // A reset after drawing wipes what the overlay has just drawn.
    for (size_t i = 1; i < picture.shapes.size(); ++i) {
      if (picture.shapes[i].kind == RipShapeKind::kReset) {
        problems.push_back("line " + std::to_string(picture.shapes[i].line) +
                           ": |* in the middle of an overlay clears the picture under it");
      }
    }
  }

  const RipTextWindow& window = picture.textWindow;
  // Only a text window set by a |w or a reset is judged; a picture that sets none is not reported.
  if (window.known && !window.WholeScreen()) {
    problems.push_back(
        "the picture leaves the text window " +
        (window.off ? std::string("off (|w with all corners zero)")
                    : "at columns " + std::to_string(window.x0) + "-" + std::to_string(window.x1) +
                          ", rows " + std::to_string(window.y0) + "-" + std::to_string(window.y1) +
                          " of text size " + std::to_string(window.size)) +
        ": the text sent after it (the farewell, the BBS's next screen) is lost or squeezed; "
        "end with the whole screen as the window");
  }

  std::string_view last = lines.empty() ? std::string_view() : lines.back();
  // "!|#|#|#" is the shortest line that passes, its "|" shared between the start and the end
  // marks. The count of |# in the whole picture must then be exactly three.
  if (last.size() < 7 || last.substr(0, 2) != "!|" || last.substr(last.size() - 6) != "|#|#|#") {
    problems.push_back(at(lines.empty() ? 0 : lines.size() - 1) +
                       "the last line must be a RIP line ending with \"|#|#|#\"");
  } else if (picture.endMarks != 3) {
    problems.push_back(at(lines.size() - 1) + "there are " + std::to_string(picture.endMarks) +
                       " end marks |# where three close the picture");
  }
  return problems;
}

// Size 0 has 8 x 8 cells, so the last column is 640 / 8 - 1 = 79 and the last row 350 / 8 - 1 =
// 42. Corners beyond the last column or row still count as the whole screen; an off window or an
// unknown size never does.
bool RipTextWindow::WholeScreen() const {
  static constexpr int kCellWidth[] = {8, 7, 8, 7, 16};
  static constexpr int kCellHeight[] = {8, 8, 14, 14, 14};
  if (off || size < 0 || size > 4) return false;
  const int lastCol = kScreenWidth / kCellWidth[size] - 1;
  const int lastRow = kScreenHeight / kCellHeight[size] - 1;
  return x0 == 0 && y0 == 0 && std::min(x1, lastCol) == lastCol &&
         std::min(y1, lastRow) == lastRow;
}

// Returns the last bar drawn before index `end` that holds the whole area, that is the one on top,
// or null. The pointer points into picture.shapes.
const RipShape* GroundOf(const RipPicture& picture, size_t end, const RipRect& area) {
  const RipShape* ground = nullptr;
  for (size_t k = 0; k < end && k < picture.shapes.size(); ++k) {
    const RipShape& shape = picture.shapes[k];
    if (shape.kind == RipShapeKind::kBar && shape.box.Contains(area)) ground = &shape;
  }
  return ground;
}

// Only shapes before `end` are considered, so passing the index of the label's own shape keeps it
// out of both searches. `colour` indexes the palette.
std::vector<std::string> GroundProblems(const RipPicture& picture, size_t end, const RipRect& area,
                                        int colour, const std::string& name) {
  std::vector<std::string> problems;
  end = std::min(end, picture.shapes.size());
  const RipShape* bar = GroundOf(picture, end, area);
  if (bar == nullptr) {
    problems.push_back(name + " has no bar of its own under it");
    return problems;
  }
  // Fill pattern 0 leaves the background at colour 0; a pattern above 1 mixes colours and is
  // reported as patterned.
  int background = bar->fillPattern == 0 ? 0 : bar->fillColour;
  if (bar->fillPattern > 1) {
    problems.push_back(name + " lies on a patterned bar (line " + std::to_string(bar->line) + ")");
  }
  // Palette value 63 is white and 0 black, giving a contrast of 21; anything under 4.5 is
  // reported.
  double contrast = ContrastRatio(EgaRgb(picture.palette[static_cast<size_t>(colour)]),
                                  EgaRgb(picture.palette[static_cast<size_t>(background)]));
  if (contrast < 4.5) {
    problems.push_back(name + " in colour " + std::to_string(colour) + " does not read on colour " +
                       std::to_string(background) + " (contrast " + std::to_string(contrast) + ")");
  }
  // Shapes drawn after the ground bar may cover the area. Mouse fields draw nothing and are passed
  // over.
  for (size_t k = static_cast<size_t>(bar - picture.shapes.data()) + 1; k < end; ++k) {
    const RipShape& shape = picture.shapes[k];
    if (shape.kind != RipShapeKind::kMouseField && shape.MayTouch(area)) {
      problems.push_back(name + " is drawn over by line " + std::to_string(shape.line) + ", " +
                         DescribeRect(shape.box) + " \"" + shape.text + "\"");
    }
  }
  return problems;
}

// Each button is compared with every text, and each pair within 8 pixels of its box gives its own
// report.
std::vector<std::string> CrowdedButtons(const RipPicture& picture) {
  std::vector<std::string> problems;
  for (const RipShape& button : picture.shapes) {
    if (button.kind != RipShapeKind::kButton) continue;
    RipRect reach{button.box.x0 - 8, button.box.y0 - 8, button.box.x1 + 8, button.box.y1 + 8};
    for (const RipShape& text : picture.shapes) {
      if (text.kind == RipShapeKind::kText && reach.Intersects(text.box)) {
        problems.push_back("the button \"" + button.text + "\" at " + DescribeRect(button.box) +
                           " comes within 8 pixels of the text \"" + text.text + "\" at " +
                           DescribeRect(text.box));
      }
    }
  }
  return problems;
}

std::string DescribeRect(const RipRect& r) {
  return "(" + std::to_string(r.x0) + "," + std::to_string(r.y0) + ")-(" + std::to_string(r.x1) +
         "," + std::to_string(r.y1) + ")";
}

// An EGA value holds the bits rgbRGB: bits 2, 1 and 0 add 0xAA to red, green and blue, bits 5, 4
// and 3 add 0x55. Value 20 (binary 010100) gives 0xAA5500, and 63 gives 0xFFFFFF.
int EgaRgb(int egaValue) {
  auto channel = [egaValue](int primary, int secondary) {
    return ((egaValue >> primary) & 1) * 0xAA + ((egaValue >> secondary) & 1) * 0x55;
  };
  return (channel(2, 5) << 16) | (channel(1, 4) << 8) | channel(0, 3);
}

// Each sRGB channel is linearised and weighted into a luminance; (lighter + 0.05) / (darker +
// 0.05) runs from 1 for equal colours to 21 for black on white, whatever the order of the
// arguments.
double ContrastRatio(int rgbA, int rgbB) {
  auto luminance = [](int rgb) {
    auto linear = [](int c) {
      double v = c / 255.0;
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear((rgb >> 16) & 0xFF) + 0.7152 * linear((rgb >> 8) & 0xFF) +
           0.0722 * linear(rgb & 0xFF);
  };
  double a = luminance(rgbA);
  double b = luminance(rgbB);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Writes `value` as `width` upper-case base-36 digits with leading zeros: MegaNum(46, 2) is "1A".
// A negative value, a width below 1 or a value too big for the width gives "": MegaNum(1296, 2) is
// "" because 1296 = 36 * 36.
std::string MegaNum(int value, int width) {
  if (value < 0 || width <= 0) return "";
  std::string out(static_cast<size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i) {
    int digit = value % 36;
    out[static_cast<size_t>(i)] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10);
    value /= 36;
  }
  if (value != 0) return "";
  return out;
}

}  // namespace fizzora
