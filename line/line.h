// The caller's line. One Line is open per door run: standard input/output handed over by the BBS
// (FOSSIL mode), an inherited telnet socket, or a serial device the door opened itself. Port 0
// is a closed line on which every operation does nothing.
//
// Carrier: the line records a loss (peer closed, read/write error, SIGHUP, SIGTERM, DCD dropped)
// and reports it once through TakeCarrierEvent(); the door serves that event between two steps
// of whatever runs, never inside a signal handler.
#ifndef FIZZORA_LINE_LINE_H_
#define FIZZORA_LINE_LINE_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace fizzora {

class Line {
 public:
  virtual ~Line() = default;
  // The next received byte, or 0 at once when none is waiting. Never waits.
  virtual uint8_t ReadChar() = 0;
  // Sends every byte in order, waiting without spinning while the line is full. When the carrier
  // is lost part-way, the rest of the text is not sent.
  virtual void Send(std::string_view bytes) = 0;
  // A piece of a longer text whose next piece follows at once (a scene going out). Like a serial
  // driver's transmit buffer, the line may hold it back, up to a fixed amount, and send it with
  // what follows; the next Send, a Flush or Close sends whatever is held.
  virtual void SendPiece(std::string_view bytes) { Send(bytes); }
  // The pieces of `block`, `pieceSize` bytes each (the last may be shorter), in order, as
  // SendPiece would take them one by one; a loss of carrier stops them.
  virtual void SendPieces(std::string_view block, size_t pieceSize) {
    const size_t step = pieceSize > 0 ? pieceSize : block.size();
    for (size_t at = 0; at < block.size() && !CarrierLost(); at += step) {
      SendPiece(block.substr(at, step));
    }
  }
  // Room for `size` bytes of a scene after what the line holds back, for a file to be read
  // straight into, or an empty span when the line offers none. TakeRead then takes the first
  // `count` bytes of it as SendPieces would take them; nothing else is asked of the line between
  // the two.
  virtual std::span<char> PieceRoom(size_t /*size*/) { return {}; }
  virtual void TakeRead(size_t /*count*/, size_t /*pieceSize*/) {}
  // Sends whatever SendPiece held back.
  virtual void Flush() {}
  // True when the carrier is absent; false on a closed line.
  virtual bool CarrierLost() = 0;
  // True exactly once per loss of carrier (the CarrierEvent), false otherwise.
  virtual bool TakeCarrierEvent() = 0;
  // Hands the line back as it was found. Closing twice does nothing.
  virtual void Close() = 0;
  // Descriptor to wait on for received bytes, or -1 (closed line).
  virtual int PollFd() const = 0;
  // True when the line already holds a received byte that ReadChar has not returned yet, so
  // waiting on PollFd() would not see it. A NUL byte reads as 0, like no byte at all: this tells
  // the two apart for whoever must not wait while bytes are still to be read.
  virtual bool InputWaiting() const { return false; }
  // A caller who stops reading must not hold the door for ever: a send that makes no progress
  // for `stallMs`, or is still going at `deadlineMs` (on SystemClock's MonotonicMs), counts as a
  // loss of carrier. Values of 0 or below leave that limit off, as it is until this is called.
  virtual void SetSendLimits(int64_t stallMs, int64_t deadlineMs) {
    (void)stallMs;
    (void)deadlineMs;
  }
};

// What start-up asks of SerialOpen.
struct LineRequest {
  int port = 0;         // ComPort; 0 opens a closed line
  bool fossil = false;  // "/FD": the BBS hands the line over as standard input/output
  int handle = -1;  // "-H<n>" or a DOOR32.SYS handle: an inherited descriptor (telnet if a socket)
  bool plainHandle = false;  // "-H<n>:RAW": the handle carries plain bytes even as a socket
  int irq = 0;      // the IRQ of the command line; no meaning on Linux
  int connectPort = -1;  // "-P<port>": a door server's loopback port, plain bytes; wins over all
};

// FOSSIL status word of a driver that answered.
inline constexpr int kFossilSignature = 6484;

// Location number of the line's run-time errors. It is one of those for which the error trap
// switches to local mode, so the trap never tries to talk through a line that failed to open.
inline constexpr int kLineErrorLocation = 60;

// Opens the caller's line, choosing in this order: port 0 gives a closed line; a door server's
// `connectPort` (>= 0) is dialled on 127.0.0.1 (OpenConnectLine); a `handle` >= 0 is used as it
// is (telnet when it is a socket, a plain byte line otherwise); `fossil` takes standard
// input/output, made raw when standard input is a terminal; otherwise the door opens
// the serial device of the port (SerialDevicePath) in raw mode with hardware and software flow
// control, the speed left as found and the carrier watched.
//
// `status` receives kFossilSignature when a line was opened and 0 for a closed line. In FOSSIL
// mode it is 0 when standard input or output is not open for reading or writing respectively;
// the line is then closed (the door reports "Fossil driver not initialized!" and carries on).
// A handle that is not an open descriptor throws RunError 52, a device that cannot be opened
// throws RunError by its errno; both at kLineErrorLocation.
//
// Close() hands everything back: terminal settings and file status flags are restored, and only
// a device the door opened itself is closed. Inherited descriptors stay open, so the same request
// can open the line again.
std::unique_ptr<Line> SerialOpen(const LineRequest& request, int& status);

// The serial device of port `port` (from 1): the value of the environment variable FZZCOM<port>
// when it is set and not empty, else /dev/ttyS<port-1>.
std::string SerialDevicePath(int port);

// What an inherited descriptor number names, for deciding whether a BBS's handle can be the line.
enum class DescriptorKind { kClosed, kSocket, kOther };
DescriptorKind ClassifyDescriptor(int fd);

}  // namespace fizzora

#endif  // FIZZORA_LINE_LINE_H_
