// The telnet layer of a socket line. The BBS has already negotiated the session before handing the
// socket over, so the door only has to strip the protocol out of what the caller sends and escape
// what it sends back; it never answers or starts a negotiation itself.
//
// Pure: bytes in, bytes out. A command or a CR pair may be split across reads at any byte; the
// filter carries the unfinished part over to the next Feed().
#ifndef FIZZORA_LINE_TELNET_FILTER_H_
#define FIZZORA_LINE_TELNET_FILTER_H_

#include <string>
#include <string_view>

namespace fizzora {

class TelnetFilter {
 public:
  // Appends to `out` the caller's data found in `received`: IAC IAC becomes one 0xFF; option
  // negotiation (IAC WILL/WONT/DO/DONT <option>), subnegotiation (IAC SB ... IAC SE) and every
  // other IAC command are dropped; CR NUL and CR LF arrive as a lone CR.
  void Feed(std::string_view received, std::string& out);

  // `bytes` as they must travel on the wire: every 0xFF doubled.
  static std::string EscapeOutput(std::string_view bytes);

 private:
  enum class State {
    kData,
    kCommand,                // after IAC
    kOption,                 // after IAC WILL/WONT/DO/DONT
    kSubnegotiation,         // inside IAC SB ...
    kSubnegotiationCommand,  // after IAC inside a subnegotiation
  };

  // One byte of the caller's data, after the IAC layer.
  void Emit(unsigned char byte, std::string& out);
  // The byte after IAC, whether at top level or ending a subnegotiation.
  void Command(unsigned char byte, std::string& out);

  State state_ = State::kData;
  // The last data byte was CR: a NUL or LF right after it is the second half of the line end.
  // Kept apart from state_ so a command between the two halves does not undo the pairing.
  bool afterCr_ = false;
};

}  // namespace fizzora

#endif  // FIZZORA_LINE_TELNET_FILTER_H_
