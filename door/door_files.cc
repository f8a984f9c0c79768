// Scene files and command files to the caller, unchanged, with a local copy for the sysop.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "door/door.h"
#include "os/files.h"

namespace fizzora {

namespace {

// Scenes go out in pieces of this size, read a block of them at a time, so a file of any size
// needs only a block's buffer; the carrier is checked between pieces, or between blocks where
// the line takes a block's pieces at once.
constexpr size_t kPieceSize = 256;
constexpr size_t kReadBlock = 65536;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool Door::CheckFileToSend(const std::string& name) {
  if (FileExists(name)) return true;
  screen_.NewLine(1);
  screen_.DisplayText("File not found!", 12, 0, 0, 1, 0, 0, 1, 1, 0, 0);
  AfterOutput();
  DelaySeconds(2);
  return false;
}

void Door::SendFile(const std::string& fileName) {
  const std::string name = TrimBlanks(fileName);
  if (!CheckFileToSend(name)) return;

  // The file scrolls the caller's rows only: the bars below are the sysop's. An ANSI screen fills
  // 24 rows, every one whole: drawn locally into 23, its full 23rd row would scroll the picture,
  // so the window takes the 24th while it is drawn and the sysop's bars go back over it after.
  const bool ansiScreen = edition_ == Edition::kAnsi && UpperCaseAscii(name).ends_with(".ANS");
  console_.SetWindow(1, ansiScreen ? 24 : 23);
  // The pieces are 256 bytes, but the file is read from the disk in blocks of a fixed 64 KiB
  // (and the line writes the pieces out in larger blocks too), whatever the scene's size. The
  // door's own block is made only for a line that offers no room to read into.
  std::vector<char> block;
  // A regular file of a scene's size only: a FIFO or a device where a scene should be is refused.
  std::unique_ptr<std::FILE, FileCloser> file(
      OpenRegularFileStream(name, kSendFileLocation, kSendFileLimit));
  // The stream keeps no buffer of its own: it reads straight into the block or the line's room.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  // Nothing in the loop serves the sysop's keys, so the caller's time and idle limit stand still
  // while the file goes out: the send limits are worked out once, not for every piece.
  UpdateSendLimits();
  if (caller_.LocalMode == 0 && line_) scene_sent_ = true;
  const bool localCopy = caller_.LocalDisplay == -1;
  // A file that grows while it is sent stops at the limit all the same.
  for (size_t sent = 0; sent < kSendFileLimit;) {
    const size_t wanted = std::min(kReadBlock, kSendFileLimit - sent);
    // Nothing to draw between the pieces: the line takes a block's pieces in one call, and where
    // it offers room the block is read straight into what it holds back.
    const bool wholeBlocks = !localCopy && caller_.LocalMode == 0 && line_;
    const std::span<char> room = wholeBlocks ? line_->PieceRoom(wanted) : std::span<char>();
    const bool intoLine = !room.empty();
    if (!intoLine) block.resize(kReadBlock);
    const size_t got =
        std::fread(intoLine ? room.data() : block.data(), 1, wanted, file.get());
    sent += got;
    if (intoLine) {
      line_->TakeRead(got, kPieceSize);
      ServeCarrierEvent();
    } else if (wholeBlocks) {
      line_->SendPieces({block.data(), got}, kPieceSize);
      ServeCarrierEvent();
    } else {
      for (size_t at = 0; at < got; at += kPieceSize) {
        const std::string_view bytes(block.data() + at, std::min(kPieceSize, got - at));
        if (localCopy) {
          console_.Write(bytes);
          Mirror();
        }
        // Each piece goes to the line as it is read; the line may gather pieces into larger
        // writes.
        if (caller_.LocalMode == 0 && line_) line_->SendPiece(bytes);
        ServeCarrierEvent();
      }
    }
    if (got < wanted) {
      if (std::ferror(file.get())) ThrowErrno(errno != 0 ? errno : EIO, kSendFileLocation, name);
      break;
    }
  }
  if (line_) line_->Flush();
  console_.SetWindow(1, 23);
  if (ansiScreen && localCopy) screen_.StatusLine();
  Mirror();
}

void Door::TypeTextFile(const std::string& fileName) {
  const std::string name = TrimBlanks(fileName);
  if (!CheckFileToSend(name)) return;

  const std::vector<std::string> lines =
      SplitTextLines(ReadWholeFile(name, kTypeTextFileLocation, kSendFileLimit));
  screen_.DisplayText("", 15, 0, 0, 0, 1, 1, 0, 0, 0, 0);
  AfterOutput();
  for (const std::string& line : lines) {
    if (caller_.LocalDisplay == -1) {
      console_.SetColours(15, 0);
      console_.Write(line);
      console_.Write("\r\n");
    }
    std::string bytes = line;
    bytes += '\0';
    bytes += "\r\n";
    screen_.SendToCaller(bytes);
    screen_.CursorRow = std::min(screen_.CursorRow + 1, 23);
    screen_.CursorCol = 1;
    AfterOutput();
  }
}

}  // namespace fizzora
