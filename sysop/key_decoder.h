// Turns the bytes a terminal sends for its keys into the PC key codes the door works with: one
// character for an ordinary key, or character 0 followed by the scan code for an extended one.
// It does no I/O and reads no clock: bytes come in with the time they arrived, so a lone ESC can
// be told from the start of a key sequence, and tests can drive every timing exactly.
//
// Understood: the xterm, VT220 and Linux console forms of the arrows, Home, F3-F5, F7-F10 and
// Ctrl+Right (ESC [ A, ESC O A, ESC [ 1 ~, ESC [ 15 ~, ESC [ [ C, ESC [ 1 ; 5 C, ...), Alt-X and
// Alt-N as ESC + letter, and DEL as backspace. Other sequences (F1, Insert, Shift+Up, an Alt with
// another letter ...) mean nothing to the door and are dropped whole, never leaked as text.
#ifndef FIZZORA_SYSOP_KEY_DECODER_H_
#define FIZZORA_SYSOP_KEY_DECODER_H_

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace fizzora {

class KeyDecoder {
 public:
  // A lone ESC is the ESC key once no further byte has followed it for this long.
  static constexpr int64_t kLoneEscapeMs = 50;

  // Decodes `bytes` that arrived at `nowMs` (any millisecond count that only grows). Whatever
  // waited from before and has timed out by `nowMs` is settled first.
  void Feed(std::string_view bytes, int64_t nowMs);
  // Settles a waiting ESC (it becomes the ESC key) or a cut-off sequence (dropped) once
  // kLoneEscapeMs have passed since its last byte.
  void Flush(int64_t nowMs);

  bool HasKey() const { return !keys_.empty(); }
  // The oldest decoded key, or "" when there is none.
  std::string TakeKey();

  // True while an ESC or the start of a sequence waits for more bytes; Flush settles it at
  // WaitDeadlineMs().
  bool Waiting() const { return state_ != State::kGround; }
  int64_t WaitDeadlineMs() const { return lastByteMs_ + kLoneEscapeMs; }

 private:
  enum class State { kGround, kEscape, kCsi, kCsiBracket, kSs3 };

  void Step(unsigned char byte);
  void FinishCsi(char final);
  void FinishSs3(char final);
  void Emit(std::string key) { keys_.push_back(std::move(key)); }
  void EmitScan(int scanCode);

  State state_ = State::kGround;
  std::string params_;    // parameter bytes of the sequence being read
  bool unknown_ = false;  // the sequence has parts no key of ours uses
  int64_t lastByteMs_ = 0;
  std::deque<std::string> keys_;
};

}  // namespace fizzora

#endif  // FIZZORA_SYSOP_KEY_DECODER_H_
