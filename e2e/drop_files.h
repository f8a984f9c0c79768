// The drop files a BBS writes before it starts the door, as the tests hand them over.
#ifndef FIZZORA_E2E_DROP_FILES_H_
#define FIZZORA_E2E_DROP_FILES_H_

#include <string>
#include <vector>

namespace fizzora::e2e {

// What the tests put into DOOR.SYS and look for when it comes back.
inline constexpr int kMinutesLeft = 60;

// A full 52-line DOOR.SYS for a caller on `comPort` (COM1: and the like), node `node`, with the
// caller's name in mixed case as a BBS keeps it, logged on a minute ago.
std::string DoorSysText(const std::string& userName, int node, const std::string& comPort);

// An 11-line DOOR32.SYS: comm type 2 (telnet) and the socket's descriptor number; `userName`
// is the handle (line 7), beside a real name (line 6) that the door must not publish.
std::string Door32SysText(const std::string& userName, int node, int handle);

// The lines of a CR LF text file; `crLf` tells whether every line ended with CR LF.
std::vector<std::string> CrLfLines(const std::string& bytes, bool& crLf);

}  // namespace fizzora::e2e

#endif  // FIZZORA_E2E_DROP_FILES_H_
