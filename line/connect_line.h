// The line of a door server. Some BBS packages do not hand the door a descriptor: they listen on
// a loopback port, pass its number on the command line and wait for the door to connect. The
// BBS already speaks telnet to the caller, so the bytes on this connection are the caller's own,
// both ways: nothing is filtered and 0xFF is not doubled. The BBS closing the connection (end of
// file or a reset) is the caller's hang-up.
#ifndef FIZZORA_LINE_CONNECT_LINE_H_
#define FIZZORA_LINE_CONNECT_LINE_H_

#include <memory>

#include "line/line.h"

namespace fizzora {

// How long the door waits for the BBS to take its connection before it gives up.
inline constexpr int kConnectTimeoutMs = 5000;

// Connects to 127.0.0.1:`port`; only the loopback address is ever dialled, whatever the number.
// The connection is the door's own and is closed by Close(). Throws RunError at
// kLineErrorLocation: 52 for a number that is no TCP port (0 or above 65535), the errno's number
// when the connection cannot be made (nobody listening, no answer within kConnectTimeoutMs).
std::unique_ptr<Line> OpenConnectLine(int port);

}  // namespace fizzora

#endif  // FIZZORA_LINE_CONNECT_LINE_H_
