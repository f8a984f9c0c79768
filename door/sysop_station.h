// The sysop's end of a running door: the terminal the local screen is shown on and read from,
// and the monitor socket through which a sysop elsewhere on the machine can watch the visit and
// take the keyboard. The sysop keys reach both only through SysopStation, so they are tested
// against a fake one; TerminalStation is the real one.
//
// TerminalStation promises:
// - the local screen is mirrored, changed cells only, to the terminal and to an attached monitor
//   (a monitor gets the whole screen the moment it attaches; a terminal whose output was dropped
//   gets it on the next mirror);
// - the terminal's keys and the monitor's keys (decoded the same way) arrive through one
//   LocalKeyboard, so the monitor's typing lands in GetInput and its function keys are sysop keys;
// - the monitor socket exists only while a remote caller is served (a LOCAL run has no caller to
//   watch), and a failure to create it never ends the caller's visit;
// - the shell runs only on the sysop's terminal, and only for a key typed there: a monitor is a
//   socket, not a terminal, and a shell started on a terminal nobody sits at would hold the
//   caller's game until someone found it;
// - nothing on the monitor's side slows the caller: one pass takes a bounded number of its keys
//   within a bounded time, and a monitor that sends faster than the door takes keys is dropped;
// - chat ends when the side of the sysop who opened it goes away (the monitor detaches, the
//   terminal hangs up): the caller is not left in it until the idle limit;
// - the terminal shows the screen laid out on its own height (MirrorFilter): the sysop's rows
//   are never lost on a short terminal.
#ifndef FIZZORA_DOOR_SYSOP_STATION_H_
#define FIZZORA_DOOR_SYSOP_STATION_H_

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sysop/local_keyboard.h"
#include "sysop/mirror_filter.h"
#include "sysop/monitor_socket.h"
#include "sysop/sysop_terminal.h"
#include "display/console_mirror.h"
#include "display/local_console.h"

namespace fizzora {

class Door;

// Location number of run-time errors of the monitor socket.
inline constexpr int kMonitorLocation = 5;

// A line for the sysop alone: written over local row 25 (the bars' row, which the caller never
// sees) until the next redraw of the bars; the local cursor is left where it was.
void ShowSysopNote(Door& door, const std::string& text);
// The same, written into `console` only; the next mirror shows it.
void WriteSysopNote(LocalConsole& console, const std::string& text);

class SysopStation {
 public:
  virtual ~SysopStation() = default;

  // Whether a shell can be run for the key just served (see TerminalStation).
  virtual bool ShellAvailable() = 0;
  // Runs the sysop's command interpreter and returns when the sysop has left it.
  // REQUIRES: ShellAvailable().
  virtual void RunShell() = 0;
  // Once per pass of the input loop.
  virtual void ServePass(Door& door) { (void)door; }
  // Descriptors the input loop should also wake for.
  virtual void AddWaitDescriptors(std::vector<int>& fds) { (void)fds; }
};

class TerminalStation final : public SysopStation {
 public:
  // `terminal` (null when the run has none) must outlive the station. The monitor socket is made
  // in `monitorDir`, the door's directory.
  explicit TerminalStation(SysopTerminal* terminal, std::string monitorDir = ".");

  // The terminal, once the door knows which it is (main learns where the caller is only during
  // start-up); null takes it away. It must outlive the station or be taken away first.
  void SetTerminal(SysopTerminal* terminal);

  // The keyboard to give the Door (DoorPlatform::keyboard).
  LocalKeyboard& Keyboard() { return keyboard_; }
  // What DoorPlatform::mirror should call.
  void Mirror(const LocalConsole& console);

  bool ShellAvailable() override;
  void RunShell() override;
  // Opens the monitor socket on the first pass that serves a remote caller, takes a monitor that
  // wants to attach and paints the whole screen for it.
  void ServePass(Door& door) override;
  void AddWaitDescriptors(std::vector<int>& fds) override;

  // Keys of the monitor one pass takes at most, and how many may wait to be served before the
  // monitor counts as flooding the door and is dropped.
  static constexpr size_t kMaxKeysPerPass = 256;
  static constexpr size_t kMaxQueuedKeys = 1024;

  // Null until the socket exists.
  MonitorSocket* Monitor() { return monitor_.get(); }
  // Why the socket could not be made; empty when it was, or was not tried.
  const std::string& MonitorError() const { return monitor_error_; }

 private:
  // The terminal's keys first, then the monitor's; remembers where the last key came from.
  class MergedKeyboard : public LocalKeyboard {
   public:
    explicit MergedKeyboard(TerminalStation& station) : station_(station) {}
    std::string ReadKey() override;
    int PollFd() const override;

   private:
    TerminalStation& station_;
  };

  void OpenMonitor(Door& door);
  void TakeMonitorKeys(Door& door);
  void EndChatWithoutSysop(Door& door);

  SysopTerminal* terminal_;
  std::string monitor_dir_;
  MergedKeyboard keyboard_;
  ConsoleMirror terminal_mirror_;
  ConsoleMirror monitor_mirror_;
  std::unique_ptr<MonitorSocket> monitor_;
  std::unique_ptr<MonitorKeyboard> monitor_keyboard_;
  // Keys the monitor sent, taken off the socket early (see ServePass).
  std::deque<std::string> monitor_keys_;
  bool monitor_tried_ = false;
  std::string monitor_error_;
  bool last_key_from_monitor_ = false;
  // The terminal's layout of the screen, for its height.
  MirrorFilter terminal_filter_;
  // Chat as the station saw it last pass: running, and opened from the monitor.
  bool chat_seen_ = false;
  bool chat_from_monitor_ = false;
  bool chat_end_sent_ = false;
};

}  // namespace fizzora

#endif  // FIZZORA_DOOR_SYSOP_STATION_H_
