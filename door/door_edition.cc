// Settling the caller's edition at the start of a visit, and the RIP query on the caller's line.
#include <memory>
#include <string>

#include "door/door.h"
#include "door/edition.h"

namespace fizzora {

namespace {

// The caller's line with the keys typed while the door waited for the query's answer put in
// front of it: the input loop reads them first, as if they had only just come in.
class TypedAheadLine final : public Line {
 public:
  TypedAheadLine(std::unique_ptr<Line> line, std::string keys)
      : line_(std::move(line)), keys_(std::move(keys)) {}

  uint8_t ReadChar() override {
    if (next_ < keys_.size()) return static_cast<uint8_t>(keys_[next_++]);
    return line_->ReadChar();
  }
  bool InputWaiting() const override { return next_ < keys_.size() || line_->InputWaiting(); }
  void Send(std::string_view bytes) override { line_->Send(bytes); }
  void SendPiece(std::string_view bytes) override { line_->SendPiece(bytes); }
  void SendPieces(std::string_view block, size_t pieceSize) override {
    line_->SendPieces(block, pieceSize);
  }
  std::span<char> PieceRoom(size_t size) override { return line_->PieceRoom(size); }
  void TakeRead(size_t count, size_t pieceSize) override { line_->TakeRead(count, pieceSize); }
  void Flush() override { line_->Flush(); }
  bool CarrierLost() override { return line_->CarrierLost(); }
  bool TakeCarrierEvent() override { return line_->TakeCarrierEvent(); }
  void Close() override { line_->Close(); }
  int PollFd() const override { return line_->PollFd(); }
  void SetSendLimits(int64_t stallMs, int64_t deadlineMs) override {
    line_->SetSendLimits(stallMs, deadlineMs);
  }

 private:
  std::unique_ptr<Line> line_;
  std::string keys_;
  size_t next_ = 0;
};

}  // namespace

Edition Door::SettleEdition() {
  const EditionChoice choice = ChooseEdition(command_line_.Edition, TerminalFromDropFile(caller_));
  std::string how = choice.reason;
  if (choice.edition) {
    edition_ = *choice.edition;
  } else if (caller_.LocalMode == 1 || !line_ || line_->PollFd() < 0) {
    // Nobody on a line to ask: a local run stays as it always was.
    edition_ = Edition::kRip;
    how += how.empty() ? "a local run" : ", a local run";
  } else {
    int64_t waitedMs = 0;
    const bool rip = AskForRip(waitedMs);
    edition_ = rip ? Edition::kRip : Edition::kAnsi;
    how += (how.empty() ? "" : ", ") +
           std::string(rip ? "the RIP query answered in " : "no answer to the RIP query in ") +
           std::to_string(waitedMs) + " ms";
  }
  // The bar and the farewell name the edition the caller is playing.
  const std::string ripTitle = " RIP";
  if (edition_ != Edition::kRip && identity_.DoorTitle.ends_with(ripTitle)) {
    identity_.DoorTitle.replace(identity_.DoorTitle.size() - ripTitle.size(), ripTitle.size(),
                                std::string(" ") + EditionWord(edition_));
  }
  NoteSysop("node " + std::to_string(caller_.Node) + ": " + ShownName(caller_.UserName) +
            " plays the " + EditionWord(edition_) + " edition (" + how + ")");
  screen_.StatusLine();
  AfterOutput();
  return edition_;
}

bool Door::AskForRip(int64_t& waitedMs) {
  RipAnswerReader reader;
  line_->Send(RipAnswerReader::kQuery);
  line_->Flush();
  const int64_t start = clock_.MonotonicMs();
  const int64_t deadline = start + kRipQueryWaitMs;
  for (;;) {
    // Whatever came in is read before looking at the clock: a slow pass must not cost an answer
    // that has arrived.
    for (;;) {
      const uint8_t byte = line_->ReadChar();
      if (byte == 0 && !line_->InputWaiting()) break;
      reader.Take(static_cast<char>(byte));
      if (reader.Answered()) break;
    }
    if (reader.Answered() || line_->CarrierLost()) break;
    if (clock_.MonotonicMs() >= deadline) break;
    waiter_.WaitUntil({line_->PollFd()}, deadline);
  }
  reader.Finish();
  waitedMs = clock_.MonotonicMs() - start;
  if (!reader.Keys().empty()) {
    line_ = std::make_unique<TypedAheadLine>(std::move(line_), reader.Keys());
    screen_.SetLine(line_.get());
  }
  ServeCarrierEvent();
  return reader.SawAnswer();
}

}  // namespace fizzora
