#include "game/rip_texts.h"

#include <algorithm>
#include <map>

namespace fizzora {

namespace {

int MegaDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return -1;
}

// A two-digit MegaNum, or -1.
int MegaNum(std::string_view two) {
  if (two.size() < 2) return -1;
  const int high = MegaDigit(two[0]);
  const int low = MegaDigit(two[1]);
  return high < 0 || low < 0 ? -1 : high * 36 + low;
}

// The commands of one RIP line ("!|c0E|@...") with their escapes still in.
std::vector<std::string> Commands(std::string_view line) {
  std::vector<std::string> commands;
  std::string current;
  bool inCommand = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      current += c;
      current += line[++i];
    } else if (c == '|') {
      if (inCommand) commands.push_back(current);
      current.clear();
      inCommand = true;
    } else if (inCommand) {
      current += c;
    }
  }
  if (inCommand) commands.push_back(current);
  return commands;
}

// A text command's text: escapes undone, control bytes (a damaged file's) made blanks.
std::string Unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) c = text[++i];
    const unsigned char byte = static_cast<unsigned char>(c);
    out += byte < 32 || byte == 127 ? ' ' : c;
  }
  return out;
}

// The RIP lines of a file: CR LF or LF ends, a line ending in "\" goes on in the next.
std::vector<std::string> RipLines(std::string_view rip) {
  std::vector<std::string> lines;
  std::string current;
  size_t start = 0;
  while (start <= rip.size()) {
    size_t end = rip.find('\n', start);
    std::string_view line =
        rip.substr(start, end == std::string_view::npos ? rip.npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\\' && end != std::string_view::npos) {
      current += line.substr(0, line.size() - 1);
    } else {
      current += line;
      lines.push_back(current);
      current.clear();
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

const char* const kAnsiColour[16] = {"0;30", "0;34", "0;32", "0;36", "0;31", "0;35",
                                     "0;33", "0;37", "1;30", "1;34", "1;32", "1;36",
                                     "1;31", "1;35", "1;33", "1;37"};

std::string Collapsed(const std::string& text) {
  std::string out;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    const char shown = byte >= 32 && byte < 127 ? c : (byte >= 128 ? '?' : ' ');
    if (shown == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += shown;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

int ColourOnBlack(int ripColour) {
  const int colour = ripColour & 15;
  if (colour == 0) return 15;
  if (colour == 8) return 7;
  return colour < 7 ? colour + 8 : colour;
}

int ColourOn(int ripColour, int bg) {
  if (bg == 0) return ColourOnBlack(ripColour);
  const int colour = ripColour & 15;
  if (colour == bg) return bg == 7 ? 0 : 15;
  return colour;
}

std::vector<PlacedText> RipTexts(std::string_view rip) {
  std::vector<PlacedText> texts;
  int colour = 15;
  for (const std::string& line : RipLines(rip)) {
    if (line.empty() || line[0] != '!') continue;
    for (const std::string& command : Commands(line)) {
      if (command.empty()) continue;
      if (command[0] == 'c' && command.size() >= 3) {
        const int value = MegaNum(std::string_view(command).substr(1, 2));
        if (value >= 0) colour = value % 16;
      } else if (command[0] == '@' && command.size() >= 5) {
        const int x = MegaNum(std::string_view(command).substr(1, 2));
        const int y = MegaNum(std::string_view(command).substr(3, 2));
        if (x < 0 || y < 0) continue;
        PlacedText placed;
        placed.col = std::min(x / 8 + 1, kTextCols);
        placed.row = std::min(y / 14 + 1, kTextRows);
        placed.colour = colour;
        placed.text = Unescaped(std::string_view(command).substr(5));
        placed.text.resize(std::min<size_t>(placed.text.size(), kTextCols + 1 - placed.col));
        if (!placed.text.empty()) texts.push_back(std::move(placed));
      }
    }
  }
  return texts;
}

void DropClickPrompts(std::vector<PlacedText>& texts) {
  for (PlacedText& t : texts) {
    const size_t click = t.text.find(", or click:");
    if (click != std::string::npos) t.text.replace(click, std::string::npos, ".");
  }
}

std::string AnsiPlacedTexts(const std::vector<PlacedText>& texts) {
  std::string out;
  for (const PlacedText& t : texts) {
    out += "\x1b[" + std::to_string(t.row) + ";" + std::to_string(t.col) + "H";
    out += std::string("\x1b[") + kAnsiColour[ColourOnBlack(t.colour)] + ";40m";
    out += t.text;
  }
  out += "\x1b[0m";
  return out;
}

std::string AnsiScreen(const std::vector<PlacedText>& texts) {
  return "\x1b[0m\x1b[2J\x1b[H" + AnsiPlacedTexts(texts);
}

std::vector<std::string> PlainLines(const std::vector<PlacedText>& texts) {
  // Later texts on the same cells are drawn over earlier ones; reading order is by place.
  std::map<std::pair<int, int>, std::string> byPlace;
  for (const PlacedText& t : texts) byPlace[{t.row, t.col}] = t.text;
  std::vector<std::string> lines;
  int row = 0;
  std::string current;
  auto finish = [&] {
    const std::string line = Collapsed(current);
    if (!line.empty() && (lines.empty() || lines.back() != line)) lines.push_back(line);
    current.clear();
  };
  for (const auto& [place, text] : byPlace) {
    if (place.first != row) {
      finish();
      row = place.first;
    }
    if (!current.empty()) current += ' ';
    current += text;
  }
  finish();
  return lines;
}

}  // namespace fizzora
