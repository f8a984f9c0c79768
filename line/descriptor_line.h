// The lines that carry the caller's bytes over descriptors: a socket or other descriptor the BBS
// handed down, standard input/output (FOSSIL mode), or a serial device the door opens itself.
// SerialOpen picks one of these; they are public so each can be opened on descriptors of one's
// choosing (tests use socket pairs, pipes and pseudo-terminals).
//
// All of them read and write without blocking: a read takes what is waiting, a full line is
// waited on with poll() until it can take more or the carrier is gone. Whatever was changed on a
// descriptor (file status flags, terminal settings) is put back by Close() or the destructor.
#ifndef FIZZORA_LINE_DESCRIPTOR_LINE_H_
#define FIZZORA_LINE_DESCRIPTOR_LINE_H_

#include <memory>
#include <string>

#include "line/line.h"

namespace fizzora {

// How an inherited socket carries the caller's bytes.
enum class HandleFraming {
  kTelnetIfSocket,  // the caller's own telnet connection
  kPlain,           // the BBS has taken the telnet layer off already: every byte as it is
};

// An inherited descriptor: telnet when `fd` is a socket (unless `framing` says kPlain), a plain
// byte line otherwise (a terminal among those has its modem lines watched but its settings left
// as the BBS made them). `fd` stays open after Close(). Throws RunError 52 when `fd` is not an
// open descriptor.
std::unique_ptr<Line> OpenHandleLine(int fd,
                                     HandleFraming framing = HandleFraming::kTelnetIfSocket);

// A connected socket the door made itself (a door server's connection): plain bytes both ways,
// no telnet, and `fd` is closed by Close(). End of file or a reset is the loss of carrier.
std::unique_ptr<Line> OpenPlainSocketLine(int fd);

// FOSSIL mode over `inFd` (read) and `outFd` (written), normally 0 and 1. A terminal on `inFd` is
// made raw (8-bit clean, no echo, no CR/LF translation) for the visit. `status` receives
// kFossilSignature when `inFd` is open for reading and `outFd` for writing; otherwise 0 and the
// line is a closed line. Neither descriptor is closed by Close().
std::unique_ptr<Line> OpenStdioLine(int inFd, int outFd, int& status);

// Makes a terminal on `fd` raw at once, at the very start of the program, when the command line
// alone says the caller is on standard input/output: keys the caller types while the door starts
// are then neither echoed by the terminal nor held for a whole line. OpenStdioLine on `fd` later
// keeps the settings as they were before this, and hands those back. Does nothing when `fd` is
// not a terminal, or is the controlling terminal of a foreground group other than the door's.
void MakeTerminalRawEarly(int fd);

// The serial device at `path`, opened by the door: raw, 8 data bits, RTS/CTS and XON/XOFF flow
// control, the speed as found, CLOCAL off so that the carrier is watched. A device without
// modem lines (a pseudo-terminal) has carrier until it is hung up. Throws RunError when the
// device cannot be opened or set up.
std::unique_ptr<Line> OpenSerialDevice(const std::string& path);

}  // namespace fizzora

#endif  // FIZZORA_LINE_DESCRIPTOR_LINE_H_
