// The input loop: every key of the caller and the sysop, and the door's heartbeat while it waits.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "door/door.h"
#include "os/hot_path.h"

namespace fizzora {

namespace {

// Wrapped line pieces kept per input; chat is the only input without a maximum, and beyond this
// a line simply stops wrapping.
constexpr size_t kMaxPieces = 20;

// A terminal sends a key's escape sequence in one go; bytes of one that split across reads
// still come within this much waiting of each other. A caller who types ESC and then "[" by hand
// types it.
constexpr int64_t kSequenceGapMs = 250;
// Parameter and intermediate bytes one sequence may carry; beyond this it is typing, not a key.
constexpr int kMaxSequenceLength = 16;
// The longest an idle pass sleeps; the status refresh comes sooner anyway.
constexpr int64_t kLongestPassS = 30;

size_t PiecesLength(const std::vector<std::string>& pieces) {
  size_t total = 0;
  for (const std::string& piece : pieces) total += piece.size();
  return total;
}

}  // namespace

FIZZORA_HOT uint8_t Door::FilterCallerByte(uint8_t byte) {
  // Many terminals send DEL for the Backspace key.
  if (byte == 0x7F) byte = 8;
  if (TakeCallerSequenceByte(byte)) return 0;
  if (full_answer_pending_) {
    // The caller's very next key after an answer that filled its field: an Enter there was
    // typed to end that answer, however long the caller took to press it (the screen asks for
    // it). Any other key first, and Enter counts again.
    full_answer_pending_ = false;
    if (byte == 13) return 0;
  }
  return byte;
}

FIZZORA_HOT bool Door::TakeCallerSequenceByte(uint8_t byte) {
  if (caller_sequence_ != CallerSequence::kNone &&
      input_waited_ms_ - caller_sequence_at_ > kSequenceGapMs) {
    caller_sequence_ = CallerSequence::kNone;
  }
  switch (caller_sequence_) {
    case CallerSequence::kNone:
      if (byte == 27) {
        caller_sequence_ = CallerSequence::kEscape;
        caller_sequence_at_ = input_waited_ms_;
      }
      return false;
    case CallerSequence::kEscape:
      if (byte == '[' || byte == 'O') {
        caller_sequence_ = CallerSequence::kBody;
        caller_sequence_length_ = 0;
        caller_sequence_at_ = input_waited_ms_;
        return true;
      }
      break;
    case CallerSequence::kBody:
      if (byte >= 0x20 && byte <= 0x3F && caller_sequence_length_ < kMaxSequenceLength) {
        ++caller_sequence_length_;
        caller_sequence_at_ = input_waited_ms_;
        return true;
      }
      if (byte >= 0x40 && byte <= 0x7E) {
        caller_sequence_ = CallerSequence::kNone;
        return true;
      }
      break;
  }
  // Not part of a sequence after all: the byte counts on its own (and may start the next one).
  caller_sequence_ = CallerSequence::kNone;
  return TakeCallerSequenceByte(byte);
}

FIZZORA_HOT int64_t Door::NextPassDeadlineMs(int start, int timeout) {
  const int now = NowSeconds();
  auto since = [now](int then) {
    int elapsed = now - then;
    if (elapsed < 0) elapsed += 86400;
    return elapsed;
  };
  int64_t ahead = kLongestPassS;
  auto due = [&ahead](int64_t seconds) { ahead = std::min(ahead, std::max<int64_t>(seconds, 1)); };

  due(30 - now % 30);  // the status refresh
  const int idle = since(LastActivity);
  due(IdleLimitSeconds() + 1 - idle);
  if (!GenuineLocal() && line_) {
    for (const IdleWindow& window : kLineRefreshWindows) {
      if (idle > window.to) continue;
      due(idle < window.from ? window.from - idle : 1);  // each second inside a window counts
      break;
    }
  }
  if (timeout != 0) due(std::abs(timeout) + 1 - since(start));
  return clock_.SteadySecondStartMs(ahead);
}

FIZZORA_HOT void Door::SetKeyCode(const std::string& key) {
  int first = key.size() > 0 ? static_cast<uint8_t>(key[0]) : 0;
  int second = key.size() > 1 ? static_cast<uint8_t>(key[1]) : 0;
  LastKeyCode = first + 256 * second;
}

FIZZORA_HOT void Door::GetInput(int maxLength, int timeout, int echoFg, int echoBg, int endAtMax,
                                const std::string& prompt, int promptFg, int promptBg,
                                int promptRow, int promptCol, int echo) {
  console_.SetCursorVisible(true);
  input_result_.clear();
  int start = NowSeconds();
  LastActivity = start;
  const int startCol = screen_.CursorCol;
  std::string promptText = prompt;
  screen_.DisplayText(promptText, promptFg, promptBg, 0, 0, promptRow, promptCol, 0, 0, 0, 1);
  AfterOutput();

  std::vector<std::string> pieces;
  std::vector<int> fds;  // waited on by an idle pass; kept from pass to pass
  fds.reserve(8);
  int refreshedAt = -1;  // the second of the last status refresh
  const int limit = std::abs(timeout);

  for (;;) {
    // The caller's byte is read first: that read is also this pass's look at the line, so the
    // carrier checks below cost no system call of their own before the key is echoed.
    uint8_t callerByte = 0;
    bool lineHasMore = false;
    if (caller_.LocalMode == 0 && line_) {
      callerByte = line_->ReadChar();
      lineHasMore = line_->InputWaiting();
    }
    const bool carrierLooked = carrier_event_enabled_ && !exiting_ && line_;
    ServeCarrierEvent();
    CheckWatchdogs(LastActivity);

    // Marked with the second it was done in: an idle loop's passes can be 30 seconds apart, so
    // the next pass may well fall on the next multiple of 30.
    int now = NowSeconds();
    bool refreshed = false;
    if (now % 30 == 0 && refreshedAt != now) {
      screen_.StatusLine();
      refreshedAt = now;
      refreshed = true;
    }

    // With the carrier event served above, the line has been looked at in this pass already.
    if (!carrierLooked && caller_.LocalMode == 0 && line_ && line_->CarrierLost()) {
      OnCarrierLost();
    }
    if (sysop_) sysop_->ServePass(*this);
    input_just_waited_ = false;

    // What the line holds beyond this byte (a NUL reads as 0, as no byte does) is read at once,
    // without waiting; bytes still in the descriptor end the wait as soon as it starts. The
    // status refresh brings the time left up to date: the watchdogs look at it in the next pass,
    // at once.
    bool gotSomething = lineHasMore || refreshed;
    if (callerByte != 0) callerByte = FilterCallerByte(callerByte);
    if (command_line_.FossilMode == 1 && callerByte == '*') callerByte = 0;
    if (callerByte != 0) SetKeyCode(std::string(1, static_cast<char>(callerByte)));
    const std::string localKey = keyboard_.ReadKey();
    gotSomething = gotSomething || !localKey.empty();
    const int localChar = localKey.size() == 1 ? static_cast<uint8_t>(localKey[0]) : -1;

    if (callerByte == 8 || localChar == 8) {
      if (!input_result_.empty()) {
        if (echo == 1) {
          screen_.SendToCaller("\b \b");
          if (caller_.LocalDisplay == -1) {
            screen_.BackspaceLocal(screen_.CursorRow, screen_.CursorCol);
          } else if (screen_.CursorCol > 1) {
            // The tracked column follows the erase even with the local display off, or the next
            // echo would land one column to the right of where the caller's cursor stands.
            --screen_.CursorCol;
          }
        }
        input_result_.pop_back();
        console_.PlaceCursor(screen_.CursorRow, screen_.CursorCol);
      }
      if (input_result_.empty() && !pieces.empty()) {
        input_result_ = pieces.back();
        screen_.CursorCol =
            static_cast<int>(input_result_.size()) + (pieces.size() == 1 ? startCol : 1);
        screen_.CursorRow -= 1;
        screen_.DisplayText("", 15, 0, 0, 0, screen_.CursorRow, screen_.CursorCol, 0, 0, 0, 0);
        pieces.pop_back();
      }
    }

    if (callerByte == 13 || localChar == 13) break;

    int typed = -1;
    if (localChar > 31) {
      typed = localChar;  // the sysop's key wins; the caller's byte of this pass is dropped
    } else if (callerByte > 31) {
      typed = callerByte;
    }
    if (typed > 127) typed = -1;
    if (typed >= 0) {
      LastActivity = NowSeconds();
      const size_t length = input_result_.size() + PiecesLength(pieces);
      if (maxLength > 0 && length == static_cast<size_t>(maxLength) && endAtMax == 0) {
        screen_.DisplayText("", echoFg, echoBg, 0, 1, 0, 0, 0, 0, 0, 0);
      } else {
        if (echo == 1) {
          screen_.SuppressMarkers = 1;
          screen_.DisplayText(std::string(1, static_cast<char>(typed)), echoFg, echoBg, 0, 0, 0, 0,
                              0, 0, 0, 0);
        }
        input_result_ += static_cast<char>(typed);

        if (screen_.CursorCol >= 80 && pieces.size() < kMaxPieces) {
          size_t blank = input_result_.rfind(' ');
          if (blank != std::string::npos) {
            const size_t keep = blank + 1;
            const std::string tail = input_result_.substr(keep);
            pieces.push_back(input_result_.substr(0, keep));
            screen_.CursorCol -= static_cast<int>(tail.size());
            screen_.SuppressMarkers = 1;
            screen_.DisplayText(std::string(tail.size(), ' '), echoFg, echoBg, 0, 0,
                                screen_.CursorRow, screen_.CursorCol, 1, 0, 0, 0);
            screen_.SuppressMarkers = 1;
            screen_.DisplayText(tail, echoFg, echoBg, 0, 0, 0, 0, 0, 0, 0, 0);
            input_result_ = tail;
          }
        }
      }
    }

    if (maxLength > 0 && endAtMax == 1 &&
        input_result_.size() + PiecesLength(pieces) >= static_cast<size_t>(maxLength)) {
      // A typed answer (a number) that ends by itself may have its Enter on the way. A one-key
      // choice is a hot key: an Enter typed after it is typed ahead for what comes next.
      if (maxLength > 1) full_answer_pending_ = true;
      break;
    }

    if (!localKey.empty() && localChar <= 31) {
      LastActivity = NowSeconds();
      SetKeyCode(localKey);
      if (localKey == "\x1b" && ChatActive == 1) {
        input_result_ = "\x1b";
        AfterOutput();
        return;
      }
      if (sysop_) {
        // The time the sysop's shell or chat takes the caller away does not count against this
        // input's time-out: the caller could not type meanwhile.
        const int before = NowSeconds();
        const int resends = ScreenResends();
        sysop_->ServeKey(*this, localKey);
        if (ScreenResends() != resends) EchoAgain(echo, echoFg, echoBg);
        int away = NowSeconds() - before;
        if (away < 0) away += 86400;
        start = (start + away) % 86400;
      }
    }

    now = NowSeconds();
    if (timeout != 0) {
      int elapsed = now - start;
      if (elapsed < 0) elapsed += 86400;
      if (elapsed > limit) {
        input_result_ = "-1";
        AfterOutput();
        return;
      }
    }

    Mirror();
    // Input that arrived may have brought more than one key along; only an idle pass waits.
    if (!gotSomething) {
      fds.clear();
      fds.push_back(keyboard_.PollFd());
      if (caller_.LocalMode == 0 && line_) fds.push_back(line_->PollFd());
      if (sysop_) sysop_->AddWaitDescriptors(fds);
      const int64_t before = clock_.MonotonicMs();
      waiter_.WaitUntil(fds, NextPassDeadlineMs(start, timeout));
      input_waited_ms_ += clock_.MonotonicMs() - before;
      input_just_waited_ = true;
    }
  }

  if (NoNewlineAfterInput != 0) {
    NoNewlineAfterInput = 0;
  } else {
    screen_.NewLine(1);
  }
  if (!pieces.empty()) {
    std::string whole;
    for (const std::string& piece : pieces) whole += piece;
    input_result_ = whole + input_result_;
  }
  AfterOutput();
}

void Door::EchoAgain(int echo, int echoFg, int echoBg) {
  // The answer so far stands on the cursor's row, ending at the cursor (an earlier row of a
  // wrapped line is text the restored screen already shows).
  const int col = screen_.CursorCol - static_cast<int>(input_result_.size());
  if (echo != 1 || input_result_.empty() || col < 1) return;
  screen_.SuppressMarkers = 1;
  const std::string answer = input_result_;
  screen_.DisplayText(answer, echoFg, echoBg, 0, 0, screen_.CursorRow, col, 0, 0, 0, 0);
  AfterOutput();
}

void Door::PressEnter() {
  if (screen_.CursorRow == 23) screen_.NewLine(1);
  const int row = screen_.CursorRow;
  const int col = screen_.CursorCol;
  if (caller_.AnsiOn == -1) {
    screen_.ClearToEol(23, 1, 0);
    screen_.DisplayText(" Press (%}ENTER}) to Continue ", 12, 0, 0, 0, 23, 1, 0, 1, 0, 1);
  } else {
    if (screen_.CursorRow >= 23) screen_.NewLine(1);
    screen_.DisplayText(std::string(27, ' ') + " Press (ENTER) to Continue ", 15, 0, 0, 0, 0, 0, 0,
                        0, 0, 0);
  }
  NoNewlineAfterInput = 1;
  GetInput(80, 0, 0, 0, 0, "", 11, 0, 0, 0, 0);
  EndPrompt(row, col);
}

void Door::PressEnterOrExit() {
  if (screen_.CursorRow == 23) {
    screen_.NewLine(1);
  } else {
    screen_.ClearToEol(23, 1, 0);
  }
  const int row = screen_.CursorRow;
  const int col = screen_.CursorCol;
  if (caller_.AnsiOn == -1) {
    screen_.DisplayText(" Press (%}ENTER}) to Continue or (%}E}) to Exit ", 12, 0, 0, 0, 23, 1, 0,
                        1, 0, 1);
  } else {
    if (screen_.CursorRow >= 23) screen_.NewLine(1);
    screen_.DisplayText(std::string(20, ' ') + "Press (ENTER) to Continue or (E) to Exit", 15, 0, 0,
                        0, 0, 0, 1, 0, 0, 0);
  }
  NoNewlineAfterInput = 1;
  GetInput(1, 0, 10, 0, 1, "", 11, 0, 0, 0, 0);
  EndPrompt(row, col);
}

void Door::EndPrompt(int row, int col) {
  // The prompt row is cleared again and output goes on where it stood before the prompt.
  if (caller_.AnsiOn == -1) {
    screen_.ClearToEol(23, 1, 0);
    screen_.CursorRow = row;
    screen_.CursorCol = col;
    console_.PlaceCursor(row, col);
  }
  AfterOutput();
}

}  // namespace fizzora
