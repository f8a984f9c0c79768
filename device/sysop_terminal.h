// The sysop's terminal: a device named by FZZ_CONSOLE (a spare virtual console, say) or the
// door's own terminal when the caller is not on it. The door mirrors its local screen there and
// reads the sysop's keys from it, so the terminal runs raw (8-bit clean, no echo, no line
// editing, no signals from keys, no output translation) and non-blocking while the door runs.
//
// Whatever happens, the terminal is put back exactly as it was found: by Restore(), by the
// destructor, at exit() for paths that never unwind, and from a fatal-signal handler through
// RestoreTerminalsFromSignal(). Which descriptor to use is the door's decision; this is only the
// mechanics.
#ifndef FIZZORA_DEVICE_SYSOP_TERMINAL_H_
#define FIZZORA_DEVICE_SYSOP_TERMINAL_H_

#include <termios.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "device/key_decoder.h"
#include "device/local_keyboard.h"

namespace fizzora {

// Terminals whose settings must be put back on every way out. RememberTerminal records `fd`'s
// settings as found (`settings`, and the file status flags `fileFlags`) and returns a slot, or
// -1 when all slots are taken; ForgetTerminal drops it again once the terminal is back to normal.
// The first call arranges for the remembered terminals to be restored at exit().
int RememberTerminal(int fd, const termios& settings, int fileFlags);
void ForgetTerminal(int slot);

// Puts every remembered terminal back. Async-signal-safe (tcsetattr and fcntl only): meant for
// the handlers of fatal signals, before the signal is raised again.
void RestoreTerminalsFromSignal();

// Keys from a terminal in raw, non-blocking mode, decoded into PC key codes. A terminal that
// has hung up (its window closed) reads as no keys from then on and has no descriptor to poll,
// so the door's wait does not wake for it over and over.
class TerminalKeyboard : public LocalKeyboard {
 public:
  explicit TerminalKeyboard(int fd) : fd_(fd) {}
  // The next key, or "" when none waits. After an ESC waits up to KeyDecoder::kLoneEscapeMs for
  // the rest of a sequence, and no longer.
  std::string ReadKey() override;
  int PollFd() const override { return fd_; }

 private:
  void ReadAvailable();

  int fd_;
  KeyDecoder decoder_;
};

class SysopTerminal {
 public:
  // How long Write waits for a terminal that takes no output before it gives up on the rest.
  static constexpr int kWriteStallMs = 2000;

  // Adopts `fd` (the door's own terminal), which stays open afterwards, and makes it raw.
  // RunError when `fd` is not a terminal.
  static std::unique_ptr<SysopTerminal> Adopt(int fd, int location);
  // Opens the terminal device at `path` (never as the controlling terminal) and makes it raw;
  // it is closed by the destructor. RunError when it cannot be opened or is not a terminal.
  static std::unique_ptr<SysopTerminal> OpenDevice(const std::string& path, int location);

  SysopTerminal(const SysopTerminal&) = delete;
  SysopTerminal& operator=(const SysopTerminal&) = delete;
  ~SysopTerminal();

  int Fd() const { return fd_; }
  LocalKeyboard& Keyboard() { return keyboard_; }

  // Sends the mirror output. Returns false when not all of it could be written: the terminal has
  // gone, or took nothing for kWriteStallMs (the rest is dropped so that a stuck sysop screen
  // never stalls the caller's game).
  bool Write(std::string_view bytes);

  // Puts the terminal back as it was found. Doing it twice does nothing.
  void Restore();
  // Raw, non-blocking mode again after Restore().
  void MakeRaw();

  // Runs `fn` with the terminal in its normal mode (the sysop's shell), raw again afterwards,
  // also when `fn` throws.
  void RunWithTerminalRestored(const std::function<void()>& fn);

 private:
  SysopTerminal(int fd, bool owned, int location);

  int fd_ = -1;
  bool owned_ = false;
  bool raw_ = false;
  bool broken_ = false;
  termios original_{};
  int originalFlags_ = 0;
  int slot_ = -1;
  TerminalKeyboard keyboard_;
};

// Where the caller's line is, as far as choosing the sysop's terminal goes.
enum class CallerLine {
  kOnStandardIo,  // the BBS handed the caller over on standard input/output
  kElsewhere,     // a LOCAL run, an inherited socket or a serial device
};

// The environment variable that names the sysop's terminal device.
inline constexpr const char* kConsoleVariable = "FZZ_CONSOLE";

// The sysop's terminal for this run, raw: the device named by FZZ_CONSOLE when that is set and
// not empty; else standard input when it is a terminal the caller is not on; else nullptr (no
// local terminal: the local screen is kept but not shown). RunError when FZZ_CONSOLE names
// something that cannot be opened or is not a terminal.
std::unique_ptr<SysopTerminal> OpenSysopTerminal(CallerLine callerLine, int location);

}  // namespace fizzora

#endif  // FIZZORA_DEVICE_SYSOP_TERMINAL_H_
