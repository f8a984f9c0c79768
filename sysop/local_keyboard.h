// The sysop's local keyboard, as PC key codes: "" when no key is waiting, one character, or
// character 0 followed by the scan code for an extended key (Up 72, Down 80, Left 75, Right 77,
// Home 71, F3 61, F4 62, F5 63, F7 65, F8 66, F9 67, F10 68, Alt-X 45, Alt-N 49, Ctrl+Right 116).
#ifndef FIZZORA_SYSOP_LOCAL_KEYBOARD_H_
#define FIZZORA_SYSOP_LOCAL_KEYBOARD_H_

#include <string>

namespace fizzora {

// Scan codes of the extended keys the door knows (LastKeyCode is the scan code x 256).
enum ScanCode : int {
  kScanAltX = 45,
  kScanAltN = 49,
  kScanF3 = 61,
  kScanF4 = 62,
  kScanF5 = 63,
  kScanF7 = 65,
  kScanF8 = 66,
  kScanF9 = 67,
  kScanF10 = 68,
  kScanHome = 71,
  kScanUp = 72,
  kScanLeft = 75,
  kScanRight = 77,
  kScanDown = 80,
  kScanCtrlRight = 116,
};

// The key text of an extended key: character 0 followed by the scan code.
inline std::string ExtendedKey(int scanCode) {
  return std::string(1, '\0') + static_cast<char>(scanCode);
}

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

#endif  // FIZZORA_SYSOP_LOCAL_KEYBOARD_H_
