#include "sysop/key_decoder.h"

#include "sysop/local_keyboard.h"

namespace fizzora {

namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kDel = 0x7f;
constexpr size_t kMaxParams = 16;

bool IsParameterByte(unsigned char b) { return b >= 0x30 && b <= 0x3f; }
bool IsIntermediateByte(unsigned char b) { return b >= 0x20 && b <= 0x2f; }
bool IsFinalByte(unsigned char b) { return b >= 0x40 && b <= 0x7e; }

// An arrow or Home without modifiers: no parameters, or the explicit default "1".
bool Plain(const std::string& params) { return params.empty() || params == "1"; }

// Ctrl held: xterm's "1;5", and the bare "5" of older terminals.
bool Ctrl(const std::string& params) { return params == "1;5" || params == "5"; }

int ArrowScan(char final) {
  switch (final) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'H':
      return kScanHome;
    default:
      return 0;
  }
}

// VT220 editing and function keys, ESC [ <n> ~.
int TildeScan(const std::string& params) {
  if (params == "1" || params == "7") return kScanHome;
  if (params == "13") return kScanF3;
  if (params == "14") return kScanF4;
  if (params == "15") return kScanF5;
  if (params == "18") return kScanF7;
  if (params == "19") return kScanF8;
  if (params == "20") return kScanF9;
  if (params == "21") return kScanF10;
  return 0;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, int64_t nowMs) {
  Flush(nowMs);
  for (char c : bytes) {
    lastByteMs_ = nowMs;
    Step(static_cast<unsigned char>(c));
  }
}

void KeyDecoder::Flush(int64_t nowMs) {
  if (state_ == State::kGround || nowMs - lastByteMs_ < kLoneEscapeMs) return;
  if (state_ == State::kEscape) Emit(std::string(1, static_cast<char>(kEsc)));
  state_ = State::kGround;
}

std::string KeyDecoder::TakeKey() {
  if (keys_.empty()) return "";
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void KeyDecoder::EmitScan(int scanCode) {
  if (scanCode != 0) Emit(ExtendedKey(scanCode));
}

void KeyDecoder::Step(unsigned char b) {
  switch (state_) {
    case State::kGround:
      if (b == kEsc) {
        state_ = State::kEscape;
      } else if (b == kDel) {
        Emit("\b");
      } else {
        Emit(std::string(1, static_cast<char>(b)));
      }
      return;

    case State::kEscape:
      params_.clear();
      unknown_ = false;
      if (b == '[') {
        state_ = State::kCsi;
      } else if (b == 'O') {
        state_ = State::kSs3;
      } else if (b == kEsc) {
        // The first ESC had nothing after it but another ESC: it was the key itself.
        Emit(std::string(1, static_cast<char>(kEsc)));
      } else {
        state_ = State::kGround;
        if (b == 'x' || b == 'X') EmitScan(kScanAltX);
        if (b == 'n' || b == 'N') EmitScan(kScanAltN);
      }
      return;

    case State::kCsi:
      if (b == '[' && params_.empty() && !unknown_) {
        state_ = State::kCsiBracket;
      } else if (IsParameterByte(b)) {
        if (params_.size() < kMaxParams) {
          params_ += static_cast<char>(b);
        } else {
          unknown_ = true;
        }
      } else if (IsIntermediateByte(b)) {
        unknown_ = true;
      } else if (IsFinalByte(b)) {
        state_ = State::kGround;
        if (!unknown_) FinishCsi(static_cast<char>(b));
      } else {
        // A control byte cannot be part of a sequence: the sequence was cut off, and the byte
        // (an ESC starting the next key, say) counts on its own.
        state_ = State::kGround;
        Step(b);
      }
      return;

    case State::kCsiBracket:
      // Linux console F1-F5: ESC [ [ A .. E.
      state_ = State::kGround;
      if (!IsFinalByte(b)) {
        Step(b);
      } else if (b == 'C') {
        EmitScan(kScanF3);
      } else if (b == 'D') {
        EmitScan(kScanF4);
      } else if (b == 'E') {
        EmitScan(kScanF5);
      }
      return;

    case State::kSs3:
      // Parameters past the limit make the sequence unknown, as in kCsi: the byte is still part
      // of the sequence and must not come out as a key.
      if (IsParameterByte(b)) {
        if (params_.size() < kMaxParams) {
          params_ += static_cast<char>(b);
        } else {
          unknown_ = true;
        }
      } else if (IsFinalByte(b)) {
        state_ = State::kGround;
        if (!unknown_) FinishSs3(static_cast<char>(b));
      } else {
        state_ = State::kGround;
        Step(b);
      }
      return;
  }
}

void KeyDecoder::FinishCsi(char final) {
  if (final == '~') {
    EmitScan(TildeScan(params_));
  } else if (final == 'C' && Ctrl(params_)) {
    EmitScan(kScanCtrlRight);
  } else if (Plain(params_)) {
    EmitScan(ArrowScan(final));
  }
}

void KeyDecoder::FinishSs3(char final) {
  if (final == 'c' && params_.empty()) {  // rxvt
    EmitScan(kScanCtrlRight);
  } else if (final == 'C' && Ctrl(params_)) {
    EmitScan(kScanCtrlRight);
  } else if (!Plain(params_)) {
    return;
  } else if (final == 'R') {
    EmitScan(kScanF3);
  } else if (final == 'S') {
    EmitScan(kScanF4);
  } else {
    EmitScan(ArrowScan(final));
  }
}

}  // namespace fizzora
