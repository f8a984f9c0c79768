// SysopKeys: what the sysop can do to a visit from the local keyboard (or the monitor) whenever
// the door waits for input: give or take time, raise or lower the security level, toggle the
// flags that go back into the drop file, blank or restore the local screen, leave for a shell,
// chat with the caller, or send the caller back to the BBS. Only local keys reach this table;
// nothing the caller sends does.
//
// The shell and chat nest inside the waiting GetInput and hand it back its text and cursor
// position as they found them, so a half-typed input goes on where it was.
#ifndef FIZZORA_DOOR_SYSOP_KEYS_H_
#define FIZZORA_DOOR_SYSOP_KEYS_H_

#include <string>
#include <vector>

#include "door/sysop_controls.h"
#include "door/sysop_station.h"

namespace fizzora {

class Door;

// LastKeyCode of each key served.
enum SysopKeyCode : int {
  kKeyEscape = 27,
  kKeyAltX = kScanAltX * 256,
  kKeyAltN = kScanAltN * 256,
  kKeyF3 = kScanF3 * 256,
  kKeyF4 = kScanF4 * 256,
  kKeyF5 = kScanF5 * 256,
  kKeyF7 = kScanF7 * 256,
  kKeyF8 = kScanF8 * 256,
  kKeyF9 = kScanF9 * 256,
  kKeyF10 = kScanF10 * 256,
  kKeyHome = kScanHome * 256,
  kKeyUp = kScanUp * 256,
  kKeyLeft = kScanLeft * 256,
  kKeyRight = kScanRight * 256,
  kKeyDown = kScanDown * 256,
  kKeyCtrlRight = kScanCtrlRight * 256,
};

// Shown to the sysop (local row 25) when F5 cannot start a shell.
inline constexpr const char* kNoShellNote =
    "No shell from here: F5 starts one only at the sysop's own terminal.";

class SysopKeys : public SysopControls {
 public:
  // `station` may be null (no terminal, no monitor: F5 only says so). It must outlive this.
  explicit SysopKeys(SysopStation* station = nullptr) : station_(station) {}

  // The key table, looked up by door.LastKeyCode. Keys not in it do nothing.
  void ServeKey(Door& door, const std::string& key) override;
  void ServePass(Door& door) override;
  void AddWaitDescriptors(std::vector<int>& fds) override;

  // F9: blanks the local screen, or brings it back with fresh bars.
  void ToggleLocalDisplay(Door& door);
  // F5: the caller is told and waits while the sysop works in a shell.
  void SysopShell(Door& door);
  // F10: the sysop and the caller type into one line until the sysop presses ESC; the minutes
  // it lasted are given back to the caller.
  void SysopChat(Door& door);

 private:
  SysopStation* station_;
};

}  // namespace fizzora

#endif  // FIZZORA_DOOR_SYSOP_KEYS_H_
