// Scene files and command files to the caller, unchanged, with a local copy for the sysop.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "os/files.h"
#include "door/door.h"

namespace fizzora {

namespace {

// Scenes go out in pieces of this size, each read and sent before the next, so a file of any
// size needs only this much buffer and the carrier is checked between pieces.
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

  // The file scrolls the caller's rows only: the bars below are the sysop's.
  console_.SetWindow(1, 23);
  // The pieces are 256 bytes, but the file is read from the disk in blocks of a fixed 64 KiB
  // (and the line writes the pieces out in larger blocks too), whatever the scene's size. The
  // buffer outlives the stream that uses it.
  std::vector<char> readBuffer(kReadBlock);
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(name.c_str(), "rb"));
  if (!file) ThrowErrno(errno, kSendFileLocation, name);
  std::setvbuf(file.get(), readBuffer.data(), _IOFBF, readBuffer.size());
  char piece[kPieceSize];
  for (;;) {
    const size_t got = std::fread(piece, 1, sizeof piece, file.get());
    if (got > 0) {
      const std::string_view bytes(piece, got);
      if (caller_.LocalDisplay == -1) console_.Write(bytes);
      // Each piece goes to the line as it is read; the line may gather pieces into larger writes.
      if (caller_.LocalMode == 0 && line_) line_->SendPiece(bytes);
      AfterOutput();
    }
    if (got < sizeof piece) {
      if (std::ferror(file.get())) ThrowErrno(errno != 0 ? errno : EIO, kSendFileLocation, name);
      break;
    }
  }
  if (line_) line_->Flush();
  console_.SetWindow(1, 23);
  Mirror();
}

void Door::TypeTextFile(const std::string& fileName) {
  const std::string name = TrimBlanks(fileName);
  if (!CheckFileToSend(name)) return;

  const std::vector<std::string> lines = SplitTextLines(ReadWholeFile(name, kTypeTextFileLocation));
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
