// Values the game writes into RIP text commands (names, dates, numbers) go through RipText, so a
// caller's name can never end a text command and start a command of its own on somebody's
// screen: "|", "!" and "\" are written in their escaped forms "\|", "\!" and "\\", and control
// bytes become blanks. Ordinary names, dates and numbers pass unchanged.
#ifndef FIZZORA_RIP_RIP_TEXT_H_
#define FIZZORA_RIP_RIP_TEXT_H_

#include <string>

namespace fizzora {

inline std::string RipText(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '|' || c == '!' || c == '\\') out += '\\';
    // A line end inside a value would end the RIP line, and other control bytes are terminal
    // commands on the screen that shows the picture. Names are made safe before the game files
    // them, but a data file written before that, or damaged, may still hold them.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      out += ' ';
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace fizzora

#endif  // FIZZORA_RIP_RIP_TEXT_H_
