// The line of a local run (port 0) and of a FOSSIL hand-over that failed: nothing to read,
// nowhere to send, and never a carrier to lose.
#ifndef FIZZORA_LINE_CLOSED_LINE_H_
#define FIZZORA_LINE_CLOSED_LINE_H_

#include "line/line.h"

namespace fizzora {

class ClosedLine : public Line {
 public:
  uint8_t ReadChar() override { return 0; }
  void Send(std::string_view) override {}
  bool CarrierLost() override { return false; }
  bool TakeCarrierEvent() override { return false; }
  void Close() override {}
  int PollFd() const override { return -1; }
};

}  // namespace fizzora

#endif  // FIZZORA_LINE_CLOSED_LINE_H_
