#include "game/edition_door.h"

#include <stdexcept>

#include "display/local_console.h"
#include "door/door.h"
#include "os/files.h"

namespace fizzora {

namespace {

constexpr size_t kPlainWidth = 79;
// The row of the door's Enter prompt, the last of the caller's.
constexpr int kPromptRow = 23;

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// "fzz8" for a scene file fzz8.rip (any letter case), else empty.
std::string SceneStem(const std::string& path) {
  const std::string base = LowerAscii(BaseName(path));
  if (!base.starts_with("fzz") || !base.ends_with(".rip")) return "";
  const std::string digits = base.substr(3, base.size() - 7);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return "";
  return "fzz" + digits;
}

bool IsRipFile(const std::string& path) { return LowerAscii(path).ends_with(".rip"); }

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// What each value of a known overlay is, in the order the overlay draws them: the words before
// and after it.
struct ValueWords {
  const char* before;
  const char* after;
};
struct OverlayWords {
  const char* scene;
  std::vector<ValueWords> values;
};
const std::vector<OverlayWords>& KnownOverlays() {
  static const std::vector<OverlayWords> known = {
      {"fzz5", {{"Days left: ", "."}, {"Money: ", "."}, {"Cost per glass: ", "."}}},
      {"fzz8", {{"Temperature: ", " degrees."}, {"Chance of rain: ", "."}}},
      {"fzz4", {{"Most you can make: ", " glasses."}}},
      {"fzz16",
       {{"All-time high score set by ", "."},
        {"High score: ", "."},
        {"Set on ", "."},
        {"Last month's winner: ", "."},
        {"Last month's winning score: ", "."}}},
  };
  return known;
}

}  // namespace

PlainScene SplitPlainScene(const std::string& bytes) {
  PlainScene scene;
  for (const std::string& raw : SplitTextLines(bytes)) {
    const std::string line = Trimmed(raw);
    if (!line.empty()) scene.sentences.push_back(line);
  }
  // The last line is the keys.
  if (!scene.sentences.empty()) {
    scene.keys.push_back(scene.sentences.back());
    scene.sentences.pop_back();
  }
  return scene;
}

std::vector<std::string> PlainValueLines(const std::string& scene,
                                         const std::vector<PlacedText>& texts) {
  for (const OverlayWords& known : KnownOverlays()) {
    if (scene != known.scene || texts.size() != known.values.size()) continue;
    std::vector<std::string> lines;
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::vector<std::string> value = PlainLines({texts[i]});
      lines.push_back(known.values[i].before + (value.empty() ? std::string() : value[0]) +
                      known.values[i].after);
    }
    return lines;
  }
  std::vector<std::string> lines = PlainLines(texts);
  // A figure of the profit statement ("Glasses Made: 12") reads as a sentence.
  for (std::string& line : lines) {
    if (!line.empty() && line.back() != '.' && line.back() != ':' && line.back() != '!' &&
        line.back() != '?') {
      line += '.';
    }
  }
  return lines;
}

std::vector<std::string> WrapLine(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::string rest = text;
  while (rest.size() > width) {
    size_t cut = rest.rfind(' ', width);
    if (cut == std::string::npos || cut == 0) cut = width;
    lines.push_back(Trimmed(rest.substr(0, cut)));
    rest = Trimmed(rest.substr(cut));
  }
  lines.push_back(rest);
  return lines;
}

EditionDoor::EditionDoor(DoorApi& door, Edition edition) : door_(door), edition_(edition) {}

void EditionDoor::PlainLine(const std::string& line) {
  std::string shown;
  for (char c : line) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Money under a dollar gets its 0 ("$0.02"): read aloud, "$.02" comes out as "dollar dot".
    if (c == '.' && !shown.empty() && shown.back() == '$') shown += '0';
    // A loss says so in a word: a reader passes over the sign of "-$0.20" without a sound.
    if (c == '$' && !shown.empty() && shown.back() == '-') {
      shown.pop_back();
      shown += "minus ";
    }
    shown += byte >= 32 && byte < 127 ? c : (byte >= 128 ? '?' : ' ');
  }
  blank_said_ = false;
  for (const std::string& piece : WrapLine(shown, kPlainWidth)) {
    // Placed at the top each time, which the plain line does not send: the door's tracked row
    // then never reaches the bottom, where a line end would go out twice.
    door_.DisplayText(piece, 7, 0, 0, 0, 1, 1, 1, 0, 0, 0);
  }
}

void EditionDoor::SayKeys() {
  const std::vector<std::string> keys = std::move(pending_keys_);
  pending_keys_.clear();
  for (const std::string& line : keys) PlainLine(line);
}

void EditionDoor::SendFile(const std::string& fileName) {
  const std::string stem = SceneStem(fileName);
  if (!stem.empty()) {
    scene_ = stem;
    const std::string dir = DirectoryPart(fileName);
    if (edition_ == Edition::kAnsi) {
      const std::string picture = dir + stem + ".ans";
      door_.SendFile(picture);
      ReadBackgrounds(picture);
      return;
    }
    SayKeys();
    const std::string text = dir + stem + ".txt";
    if (!FileExists(text)) {
      door_.SendFile(text);  // says "File not found!" as for any missing scene
      return;
    }
    const PlainScene scene =
        SplitPlainScene(ReadWholeFile(text, kSendFileLocation, kSendFileLimit));
    for (const std::string& line : scene.sentences) PlainLine(line);
    pending_keys_ = scene.keys;
    return;
  }
  if (IsRipFile(fileName) && FileExists(fileName)) {
    ShowTexts(fileName, /*wholePicture=*/true);
    return;
  }
  door_.SendFile(fileName);
}

void EditionDoor::TypeTextFile(const std::string& fileName) {
  if (!FileExists(fileName)) {
    door_.TypeTextFile(fileName);
    return;
  }
  ShowTexts(fileName, /*wholePicture=*/false);
}

void EditionDoor::ShowTexts(const std::string& path, bool wholePicture) {
  const std::string bytes = ReadWholeFile(path, kTypeTextFileLocation, kSendFileLimit);
  // A file that resets the screen is a picture of its own (the top ten); an overlay or a file of
  // values sent whole goes on the picture in front of the caller.
  const bool ownPicture = wholePicture && bytes.find("|*") != std::string::npos;
  std::vector<PlacedText> texts = RipTexts(bytes);
  DropClickPrompts(texts);
  if (edition_ == Edition::kAnsi) {
    if (ownPicture) {
      door_.ClearScreen(0);
      backgrounds_ = {};
    }
    for (const PlacedText& t : texts) {
      // On the ground the picture left for it (a value field has one of its own).
      const int bg = backgrounds_[static_cast<size_t>(t.row - 1)][static_cast<size_t>(t.col - 1)];
      door_.DisplayText(t.text, ColourOn(t.colour, bg), bg, 0, 0, t.row, t.col, 0, 0, 0, 0);
    }
    return;
  }
  if (ownPicture) scene_.clear();
  for (const std::string& line : ownPicture ? PlainLines(texts) : PlainValueLines(scene_, texts)) {
    PlainLine(line);
  }
  SayKeys();
}

void EditionDoor::ReadBackgrounds(const std::string& picture) {
  backgrounds_ = {};
  if (!FileExists(picture)) return;
  LocalConsole screen;
  screen.Write(ReadWholeFile(picture, kSendFileLocation, kSendFileLimit));
  for (int row = 1; row <= kTextRows; ++row) {
    for (int col = 1; col <= kTextCols; ++col) {
      backgrounds_[static_cast<size_t>(row - 1)][static_cast<size_t>(col - 1)] =
          static_cast<uint8_t>((screen.Cell(row, col) >> 12) & 7);
    }
  }
}

void EditionDoor::ClearScreen(int background) {
  if (edition_ == Edition::kAnsi) {
    door_.ClearScreen(background);
    backgrounds_ = {};
    return;
  }
  // No form feed to a reader: a blank line between two screens, one however often it is cleared.
  SayKeys();
  if (!blank_said_) PlainLine("");
  blank_said_ = true;
}

void EditionDoor::DisplayText(std::string& text, int fg, int bg, int blink, int bell, int row,
                              int col, int newLine, int centre, int caseMode, int markers) {
  if (edition_ == Edition::kAnsi) {
    door_.DisplayText(text, fg, bg, blink, bell, row, col, newLine, centre, caseMode, markers);
    return;
  }
  if (!Trimmed(text).empty()) PlainLine(Trimmed(text));
}

void EditionDoor::GetInput(int maxLength, int timeout, int echoFg, int echoBg, int endAtMax,
                           const std::string& prompt, int promptFg, int promptBg, int promptRow,
                           int promptCol, int echo) {
  if (edition_ == Edition::kPlain) SayKeys();
  door_.GetInput(maxLength, timeout, echoFg, echoBg, endAtMax, prompt, promptFg, promptBg,
                 promptRow, promptCol, echo);
  // The door ends the answer's line: a key it did not echo leaves that line blank, and a screen
  // cleared next must not add a second.
  if (edition_ == Edition::kPlain) blank_said_ = echo != 1 || door_.InputResult().empty();
}

void EditionDoor::PressEnter() {
  // The door's own prompt blinks, which the ANSI screens leave out (terminals show it as they
  // please, some not at all), and in plain text it would stand padded on a line it does not end;
  // the same words, steady, on the prompt row, or as a line of their own.
  if (edition_ == Edition::kPlain) {
    SayKeys();
    PlainLine("Press (ENTER) to Continue");
  } else {
    door_.DisplayText(" Press (ENTER) to Continue ", 12, 0, 0, 0, kPromptRow, 1, 0, 1, 0, 0);
  }
  do {
    door_.GetInput(1, 0, 0, 0, 1, "", 0, 0, 1, 1, 0);
  } while (!door_.InputResult().empty());
  blank_said_ = edition_ == Edition::kPlain;  // the Enter, not echoed, left its line blank
  if (edition_ == Edition::kAnsi) {
    door_.DisplayText(std::string(kTextCols - 1, ' '), 15, 0, 0, 0, kPromptRow, 1, 0, 0, 0, 0);
  }
}

void EditionDoor::ExitDoor(const std::string& mode) {
  // The farewell starts from a known place: after a clear, terminals differ on where the cursor
  // stands.
  if (edition_ == Edition::kAnsi) door_.DisplayText("", 15, 0, 0, 0, 1, 1, 0, 0, 0, 0);
  door_.ExitDoor(mode);
  throw std::logic_error("ExitDoor returned");
}

void EditionDoor::ErrorTrap(int number, int location) {
  door_.ErrorTrap(number, location);
  throw std::logic_error("ErrorTrap returned");
}

}  // namespace fizzora
