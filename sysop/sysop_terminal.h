// The sysop's terminal: a device named by FZZ_CONSOLE (a spare virtual console, say) or the
// door's own terminal when it is verifiably not the caller's. The door mirrors its local screen
// there and reads the sysop's keys from it, so the terminal runs raw (8-bit clean, no echo, no
// line editing, no signals from keys, no output translation) while the door runs.
//
// A terminal is shared: the BBS, the sysop's shell and other doors hold descriptors of it. So the
// door works through an open file description of its own (non-blocking, never the one it
// inherited), changes no other description's file status flags, reads only what is there and
// never waits for the terminal to take output. Nothing is done to the door's controlling
// terminal while the door is not in its foreground process group (that would stop the door with
// SIGTTOU or SIGTTIN). One door at a time holds a sysop terminal: the others find it taken.
//
// Whatever happens, the terminal's settings are put back exactly as they were found: by
// Restore(), by the destructor, at exit() for paths that never unwind, and from a fatal-signal
// handler through RestoreTerminalsFromSignal().
#ifndef FIZZORA_SYSOP_SYSOP_TERMINAL_H_
#define FIZZORA_SYSOP_SYSOP_TERMINAL_H_

#include <termios.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/terminal_state.h"
#include "sysop/key_decoder.h"
#include "sysop/local_keyboard.h"

namespace fizzora {

// Keys from a terminal in raw mode, decoded into PC key codes. `fd` must be non-blocking; a read
// takes only what poll() says is there. A terminal that has hung up (its window closed) reads as
// no keys from then on and has no descriptor to poll, so the door's wait does not wake for it
// over and over; nor has a terminal the door may not touch for the moment (MayTouchTerminal).
class TerminalKeyboard : public LocalKeyboard {
 public:
  explicit TerminalKeyboard(int fd) : fd_(fd) {}
  // The next key, or "" when none waits. After an ESC waits up to KeyDecoder::kLoneEscapeMs for
  // the rest of a sequence, and no longer.
  std::string ReadKey() override;
  int PollFd() const override;
  // The terminal has hung up (its window closed): no key will come from it again.
  bool HungUp() const { return fd_ < 0; }

 private:
  void ReadAvailable();

  int fd_;
  KeyDecoder decoder_;
};

class SysopTerminal {
 public:
  // Opens a description of its own of the terminal `fd` refers to (the door's own terminal) and
  // makes the terminal raw; `fd` and its flags are left as they are. RunError when `fd` is not a
  // terminal or its device cannot be opened again.
  static std::unique_ptr<SysopTerminal> Adopt(int fd, int location);
  // Opens the terminal device at `path` (never as the controlling terminal) and makes it raw.
  // RunError when it cannot be opened or is not a terminal.
  static std::unique_ptr<SysopTerminal> OpenDevice(const std::string& path, int location);

  SysopTerminal(const SysopTerminal&) = delete;
  SysopTerminal& operator=(const SysopTerminal&) = delete;
  ~SysopTerminal();

  int Fd() const { return fd_; }
  LocalKeyboard& Keyboard() { return keyboard_; }
  bool HungUp() const { return keyboard_.HungUp(); }

  // Sends as much of the mirror output as the terminal takes at once and drops the rest, so a
  // stalled sysop screen (Ctrl-S, a terminal nobody reads) never holds up the caller. Returns
  // false when not all of it went out: the terminal is full or has gone.
  bool Write(std::string_view bytes);
  // Whether the terminal would take some output now; a repaint is not worth building otherwise.
  bool ReadyForOutput() const;

  // Puts the terminal back as it was found. Doing it twice does nothing.
  void Restore();
  // Raw mode again after Restore().
  void MakeRaw();

  // Runs `fn` with the terminal in its normal mode (the sysop's shell), raw again afterwards,
  // also when `fn` throws.
  void RunWithTerminalRestored(const std::function<void()>& fn);

  // Throws away whatever was typed on the terminal and not read yet.
  void DropTypedKeys();

 private:
  friend std::unique_ptr<SysopTerminal> OpenSysopTerminal(const struct CallerWhereabouts&, int);
  friend std::unique_ptr<SysopTerminal> OpenConsoleScreen(int);
  enum class Use { kScreenAndKeys, kScreenOnly };
  // Takes over `fd`, a non-blocking description the door opened itself.
  SysopTerminal(int fd, int location, Use use = Use::kScreenAndKeys);

  int fd_ = -1;
  Use use_ = Use::kScreenAndKeys;
  bool raw_ = false;
  bool broken_ = false;
  termios original_{};
  int slot_ = -1;
  TerminalKeyboard keyboard_;
};

// What the door knows of its caller's line when it asks whose a descriptor is.
struct CallerWhereabouts {
  // The command line said the BBS hands the caller over on standard input/output ("/FD").
  bool handedOverOnStandardIo = false;
  // The descriptors the caller's line reads and writes; none on a local run.
  std::vector<int> lineFds;
};

// Whether `fd` reaches the caller: the same device (device numbers compared, so a serial line
// the door opened by name is recognised on standard input too, and /dev/tty as the terminal it
// stands for), the same socket or the same pipe as one of the caller's descriptors. A descriptor
// that cannot be examined counts as the caller's. This is the one place that decides; the
// sysop's terminal and the door's diagnostics both ask it.
bool IsCallersLine(int fd, const CallerWhereabouts& caller);

// The environment variable that names the sysop's terminal device.
inline constexpr const char* kConsoleVariable = "FZZ_CONSOLE";

// The sysop's terminal for this run, raw, or nullptr (the local screen is kept but not shown;
// the monitor serves):
// - the device named by FZZ_CONSOLE when that is set and not empty; RunError when it cannot be
//   opened, is not a terminal, is the caller's line, is the door's controlling terminal while
//   the door runs in the background, or another door holds it already;
// - else standard input, only when it is verifiably not the caller's: never when the caller is
//   handed over on standard input/output, never the caller's device, only when it is the door's
//   controlling terminal with the door in its foreground group, and only when no other door
//   holds it. When in doubt there is none.
std::unique_ptr<SysopTerminal> OpenSysopTerminal(const CallerWhereabouts& caller, int location);

// The device named by FZZ_CONSOLE, to show the local screen on before the door knows where its
// caller is (a start-up failure is told there): output only. Its settings are left as they are
// and its keys are never read (its keyboard has none), so nothing typed there acts while the
// console may still turn out to be the caller's line; OpenSysopTerminal decides that once the
// line is known. nullptr when FZZ_CONSOLE is not set or the device cannot serve (it cannot be
// opened, is not a terminal, is a background job's, or another door holds it).
std::unique_ptr<SysopTerminal> OpenConsoleScreen(int location);

}  // namespace fizzora

#endif  // FIZZORA_SYSOP_SYSOP_TERMINAL_H_
