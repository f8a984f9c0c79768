// Values the game writes into RIP text commands (names, dates, numbers) go through RipText, so a
// caller's name can never end a text command and start a command of its own on somebody's
// screen: "|", "!" and "\" are written in their escaped forms "\|", "\!" and "\\". Ordinary
// names, dates and numbers pass unchanged.
#ifndef FIZZORA_GAME_RIP_TEXT_H_
#define FIZZORA_GAME_RIP_TEXT_H_

#include <string>

namespace fizzora {

inline std::string RipText(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '|' || c == '!' || c == '\\') out += '\\';
    // A line end inside a value would end the RIP line; nothing the game writes carries one, but
    // a damaged data file might.
    if (c == '\r' || c == '\n') {
      out += ' ';
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace fizzora

#endif  // FIZZORA_GAME_RIP_TEXT_H_
