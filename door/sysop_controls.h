// SysopControls: what the sysop can do to a visit from the local keyboard (and the monitor),
// seen from the input loop. GetInput hands every local key that is not a typed character here,
// with LastKeyCode already set, and waits on the descriptors this adds besides the line's and
// the keyboard's. The default does nothing, so a door without sysop controls still reads keys.
#ifndef FIZZORA_DOOR_SYSOP_CONTROLS_H_
#define FIZZORA_DOOR_SYSOP_CONTROLS_H_

#include <string>
#include <vector>

namespace fizzora {

class Door;

class SysopControls {
 public:
  virtual ~SysopControls() = default;

  // A local key that is not a typed character: an extended key (character 0 and a scan code),
  // ESC or another control key. door.LastKeyCode() holds its code. ESC while chat runs never
  // arrives here: the input loop ends the chat line itself. May run a nested GetInput (chat)
  // or end the door.
  virtual void ServeKey(Door& door, const std::string& key) {
    (void)door;
    (void)key;
  }

  // Once per pass of the input loop, before the keys are read: a chance to serve the monitor
  // socket (accept a peer, take its keys).
  virtual void ServePass(Door& door) { (void)door; }

  // Descriptors the input loop should wake for besides the line and the keyboard.
  virtual void AddWaitDescriptors(std::vector<int>& fds) { (void)fds; }
};

}  // namespace fizzora

#endif  // FIZZORA_DOOR_SYSOP_CONTROLS_H_
