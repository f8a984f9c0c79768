#include "game/edition_door.h"

#include <stdexcept>

#include "door/door.h"
#include "os/files.h"

namespace fizzora {

namespace {

constexpr size_t kPlainWidth = 79;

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
  bool inKeys = false;
  for (const std::string& raw : SplitTextLines(bytes)) {
    const std::string line = Trimmed(raw);
    if (line.empty()) {
      if (!scene.sentences.empty()) inKeys = true;
      continue;
    }
    (inKeys ? scene.keys : scene.sentences).push_back(line);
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
    shown += byte >= 32 && byte < 127 ? c : (byte >= 128 ? '?' : ' ');
  }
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
      door_.SendFile(dir + stem + ".ans");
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
  const std::vector<PlacedText> texts = RipTexts(bytes);
  if (edition_ == Edition::kAnsi) {
    if (ownPicture) door_.ClearScreen(0);
    for (const PlacedText& t : texts) {
      door_.DisplayText(t.text, ColourOnBlack(t.colour), 0, 0, 0, t.row, t.col, 0, 0, 0, 0);
    }
    return;
  }
  if (ownPicture) scene_.clear();
  for (const std::string& line : ownPicture ? PlainLines(texts) : PlainValueLines(scene_, texts)) {
    PlainLine(line);
  }
  SayKeys();
}

void EditionDoor::ClearScreen(int background) {
  if (edition_ == Edition::kAnsi) {
    door_.ClearScreen(background);
    return;
  }
  // No form feed to a reader: a blank line between two screens.
  SayKeys();
  PlainLine("");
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
}

void EditionDoor::PressEnter() {
  if (edition_ == Edition::kPlain) SayKeys();
  door_.PressEnter();
}

void EditionDoor::ExitDoor(const std::string& mode) {
  door_.ExitDoor(mode);
  throw std::logic_error("ExitDoor returned");
}

void EditionDoor::ErrorTrap(int number, int location) {
  door_.ErrorTrap(number, location);
  throw std::logic_error("ErrorTrap returned");
}

}  // namespace fizzora
