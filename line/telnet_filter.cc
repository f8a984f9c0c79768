#include "line/telnet_filter.h"
#include "os/hot_path.h"

namespace fizzora {

namespace {
constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;
constexpr unsigned char kNul = 0;
}  // namespace

FIZZORA_HOT void TelnetFilter::Feed(std::string_view received, std::string& out) {
  for (char c : received) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kCommand;
        } else {
          Emit(byte, out);
        }
        break;
      case State::kCommand:
        Command(byte, out);
        break;
      case State::kOption:
        state_ = State::kData;
        break;
      case State::kSubnegotiation:
        if (byte == kIac) state_ = State::kSubnegotiationCommand;
        break;
      case State::kSubnegotiationCommand:
        if (byte == kSe) {
          state_ = State::kData;
        } else if (byte == kIac) {
          state_ = State::kSubnegotiation;  // an escaped 0xFF inside the parameters
        } else {
          // A peer that never closes its subnegotiation must not swallow the rest of the session:
          // any other command ends it and is taken as a command of its own.
          Command(byte, out);
        }
        break;
    }
  }
}

void TelnetFilter::Command(unsigned char byte, std::string& out) {
  if (byte == kIac) {
    state_ = State::kData;
    Emit(kIac, out);
  } else if (byte >= kWill && byte <= kDont) {
    state_ = State::kOption;
  } else if (byte == kSb) {
    state_ = State::kSubnegotiation;
  } else {
    state_ = State::kData;  // NOP, GA, AYT, a stray SE ...: nothing for the door
  }
}

FIZZORA_HOT void TelnetFilter::Emit(unsigned char byte, std::string& out) {
  if (afterCr_ && (byte == kNul || byte == kLf)) {
    afterCr_ = false;
    return;
  }
  afterCr_ = byte == kCr;
  out.push_back(static_cast<char>(byte));
}

std::string TelnetFilter::EscapeOutput(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    out.push_back(c);
    if (static_cast<unsigned char>(c) == kIac) out.push_back(c);
  }
  return out;
}

}  // namespace fizzora
