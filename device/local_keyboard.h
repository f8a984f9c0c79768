// The sysop's local keyboard, as PC key codes: "" when no key is waiting, one character, or
// character 0 followed by the scan code for an extended key (Up 72, Down 80, Left 75, Right 77,
// Home 71, F3 61, F4 62, F5 63, F7 65, F8 66, F9 67, F10 68, Alt-X 45, Alt-N 49, Ctrl+Right 116).
#ifndef FIZZORA_DEVICE_LOCAL_KEYBOARD_H_
#define FIZZORA_DEVICE_LOCAL_KEYBOARD_H_

#include <string>

namespace fizzora {

class LocalKeyboard {
 public:
  virtual ~LocalKeyboard() = default;
  // The next key, or "" at once when none is waiting. Never waits (beyond the short pause that
  // tells a lone ESC from the start of a key sequence).
  virtual std::string ReadKey() = 0;
  // Descriptor to wait on, or -1 when there is no keyboard.
  virtual int PollFd() const = 0;
};

// A keyboard with no keys (no local terminal).
class NoKeyboard : public LocalKeyboard {
 public:
  std::string ReadKey() override { return ""; }
  int PollFd() const override { return -1; }
};

}  // namespace fizzora

#endif  // FIZZORA_DEVICE_LOCAL_KEYBOARD_H_
