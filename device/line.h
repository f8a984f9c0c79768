// The caller's line. One Line is open per door run: standard input/output handed over by the BBS
// (FOSSIL mode), an inherited telnet socket, or a serial device the door opened itself. Port 0
// is a closed line on which every operation does nothing.
//
// Carrier: the line records a loss (peer closed, read/write error, SIGHUP, SIGTERM, DCD dropped)
// and reports it once through TakeCarrierEvent(); the door serves that event between two steps
// of whatever runs, never inside a signal handler.
#ifndef FIZZORA_DEVICE_LINE_H_
#define FIZZORA_DEVICE_LINE_H_

#include <cstdint>
#include <memory>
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
  // True when the carrier is absent; false on a closed line.
  virtual bool CarrierLost() = 0;
  // True exactly once per loss of carrier (the CarrierEvent), false otherwise.
  virtual bool TakeCarrierEvent() = 0;
  // Hands the line back as it was found. Closing twice does nothing.
  virtual void Close() = 0;
  // Descriptor to wait on for received bytes, or -1 (closed line).
  virtual int PollFd() const = 0;
};

// What start-up asks of SerialOpen.
struct LineRequest {
  int port = 0;           // ComPort; 0 opens a closed line
  bool fossil = false;    // "/FD": the BBS hands the line over as standard input/output
  int handle = -1;        // "-H<n>" or a DOOR32.SYS handle: an inherited descriptor (telnet if a socket)
  int irq = 0;            // the IRQ of the command line; no meaning on Linux
};

// FOSSIL status word of a driver that answered.
inline constexpr int kFossilSignature = 6484;

// Opens the caller's line. For FOSSIL mode `status` receives kFossilSignature when standard input
// and output are open and usable, else 0 (the door then reports "Fossil driver not initialized!"
// and carries on). Failures of the built-in driver throw RunError.
std::unique_ptr<Line> SerialOpen(const LineRequest& request, int& status);

}  // namespace fizzora

#endif  // FIZZORA_DEVICE_LINE_H_
