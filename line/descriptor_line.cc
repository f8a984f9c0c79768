#include "line/descriptor_line.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "line/closed_line.h"
#include "line/line_signals.h"
#include "line/telnet_filter.h"
#include "os/clock.h"
#include "os/hot_path.h"
#include "os/run_error.h"
#include "os/terminal_state.h"

namespace fizzora {

namespace {

// What one read() takes from the descriptor; a caller types far slower than this.
constexpr size_t kReadChunk = 512;
// How much of a scene the line holds back before writing it out: one write per 128 KiB instead
// of one per 256-byte piece. A TCP socket also queues no more than this unsent (see
// LimitUnsentQueue); 128 KiB for both sent scenes over loopback faster than 256 KiB did.
constexpr size_t kTransmitBuffer = 131072;
// Between the blocks of a scene, how much is written before the line looks for a peer that has
// gone.
constexpr size_t kPeerLookBytes = 1 << 20;
// Bounds the work of one ReadChar when telnet commands arrive without any data between them.
constexpr int kMaxReadsPerCall = 16;
// A Send held up by a full line looks at the modem lines this often; a signal or the line
// becoming writable ends the wait sooner.
constexpr int kWriteRecheckMs = 1000;

bool IsSocket(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

// The system's limit on bytes a TCP socket queues and has not sent yet, for sockets that set
// none of their own; as good as none when it cannot be read.
uint64_t SystemUnsentLimit() {
  const int fd = open("/proc/sys/net/ipv4/tcp_notsent_lowat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return UINT64_MAX;
  char text[24] = {};
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  char* end = nullptr;
  const unsigned long long value = got > 0 ? std::strtoull(text, &end, 10) : 0;
  return got > 0 && end != text ? value : UINT64_MAX;
}

// A descriptor's state as the line found it, for handing it back.
struct SavedDescriptor {
  int fd = -1;
  int flags = 0;
  bool hasTermios = false;
  termios settings{};
};

SavedDescriptor Capture(int fd, bool withTermios) {
  SavedDescriptor saved;
  saved.fd = fd;
  saved.flags = fcntl(fd, F_GETFL);
  saved.hasTermios = withTermios && tcgetattr(fd, &saved.settings) == 0;
  return saved;
}

void Restore(const SavedDescriptor& saved) {
  // TCSANOW: what was sent has already been through the output settings; waiting for a caller
  // who may be gone to drain it could hang the exit.
  if (saved.hasTermios) tcsetattr(saved.fd, TCSANOW, &saved.settings);
  if (saved.flags >= 0) fcntl(saved.fd, F_SETFL, saved.flags);
}

void SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Every byte through untouched: no echo, no line editing, no signal characters, no CR/LF
// translation either way, 8 data bits without parity; a read returns whatever has arrived.
void MakeRaw(termios& t) {
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

// A terminal made raw by MakeTerminalRawEarly, as it was found.
struct EarlyRaw {
  int fd = -1;
  termios settings{};
  int slot = -1;
};
EarlyRaw earlyRaw;

enum class Framing { kRaw, kTelnet };

// What the line holds back of a scene: bytes appended to it, or read into it straight from a
// file. Unlike a string, room given for reading is not filled first.
class HeldBytes {
 public:
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  std::string_view view() const { return {data_.get(), size_}; }
  void clear() { size_ = 0; }

  void append(std::string_view bytes) {
    if (bytes.empty()) return;
    std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
    size_ += bytes.size();
  }

  // Space for `count` more bytes after those held, as it happens to be; Keep then counts the
  // first bytes of it as held.
  char* Room(size_t count) {
    if (count > capacity_ - size_) {
      const size_t capacity = std::max(size_ + count, 2 * capacity_);
      auto larger = std::make_unique_for_overwrite<char[]>(capacity);
      if (size_ > 0) std::memcpy(larger.get(), data_.get(), size_);
      data_ = std::move(larger);
      capacity_ = capacity;
    }
    return data_.get() + size_;
  }
  void Keep(size_t count) { size_ += std::min(count, capacity_ - size_); }
  void Drop(size_t count) { size_ -= std::min(count, size_); }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

struct LineSetup {
  int readFd = -1;
  int writeFd = -1;
  Framing framing = Framing::kRaw;
  bool watchModemLines = false;
  bool ownsDescriptor = false;         // a device the door opened: closed by Close()
  std::vector<SavedDescriptor> saved;  // restored in reverse order by Close()
  std::vector<int> rememberedSlots;    // what is also put back on a fatal signal
};

class DescriptorLine : public Line {
 public:
  explicit DescriptorLine(LineSetup setup)
      : setup_(std::move(setup)),
        readSocket_(IsSocket(setup_.readFd)),
        writeSocket_(setup_.writeFd == setup_.readFd ? readSocket_ : IsSocket(setup_.writeFd)) {
    if (writeSocket_) LimitUnsentQueue();
  }
  ~DescriptorLine() override { Close(); }

  FIZZORA_HOT uint8_t ReadChar() override {
    if (closed_) return 0;
    if (next_ == received_.size()) {
      received_.clear();
      next_ = 0;
      Receive();
      if (received_.empty()) return 0;
    }
    return static_cast<uint8_t>(received_[next_++]);
  }

  FIZZORA_HOT void Send(std::string_view bytes) override {
    if (closed_ || LossSeen()) return;
    if (!held_.empty()) {
      Hold(bytes);
      Flush();
      return;
    }
    if (bytes.empty()) return;
    std::string escaped;
    if (setup_.framing == Framing::kTelnet && bytes.find('\xff') != std::string_view::npos) {
      escaped = TelnetFilter::EscapeOutput(bytes);
      bytes = escaped;
    }
    WriteOut(bytes);
  }

  void SendPiece(std::string_view bytes) override {
    if (closed_ || LossSeen()) return;
    Hold(bytes);
    if (held_.size() >= kTransmitBuffer) WriteHeld();
  }

  // The pieces are held back together: one scan for telnet's 0xFF and one copy for the block,
  // not one of each for every piece.
  void SendPieces(std::string_view block, size_t /*pieceSize*/) override {
    SendPiece(block);
  }

  std::span<char> PieceRoom(size_t size) override {
    if (closed_ || LossSeen()) return {};
    return {held_.Room(size), size};
  }

  // The bytes read into the room are held like any other piece, escaped where telnet needs it.
  void TakeRead(size_t count, size_t /*pieceSize*/) override {
    const size_t start = held_.size();
    held_.Keep(count);
    const std::string_view read = held_.view().substr(start);
    if (NeedsEscaping(read)) {
      const std::string escaped = TelnetFilter::EscapeOutput(read);
      held_.Drop(read.size());
      held_.append(escaped);
    }
    if (held_.size() >= kTransmitBuffer) WriteHeld();
  }

  // The end of a scene: what is held goes out, and the next look for a peer that has gone is
  // not put off.
  void Flush() override {
    WriteHeld();
    sceneWritten_ = 0;
  }

  // Writes every byte, waiting (without spinning) while the line is full; stops at a loss. A
  // caller who stops reading is a loss too, once the send limits run out.
  FIZZORA_HOT void WriteOut(std::string_view bytes) {
    size_t done = 0;
    int64_t progressMs = clock_.MonotonicMs();
    while (done < bytes.size()) {
      if (lost_ || LineHangupSignal() != 0) {
        lost_ = true;
        return;
      }
      const char* from = bytes.data() + done;
      const size_t count = bytes.size() - done;
      const ssize_t written = writeSocket_
                                  ? send(setup_.writeFd, from, count, MSG_DONTWAIT | MSG_NOSIGNAL)
                                  : write(setup_.writeFd, from, count);
      if (written > 0) {
        done += static_cast<size_t>(written);
        progressMs = clock_.MonotonicMs();
      } else if (written < 0 && errno == EINTR) {
        continue;
      } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Only a send the caller holds up is cut short: what the line can take still goes out
        // after the deadline (the farewell of a caller whose time is up).
        if (SendLimitReached(progressMs)) {
          lost_ = true;
          return;
        }
        WaitWritable(progressMs);
      } else {
        lost_ = true;  // EPIPE, ECONNRESET, EIO after a hang-up ...
        return;
      }
    }
  }

  FIZZORA_HOT bool CarrierLost() override {
    if (closed_) return false;
    // While a scene is being held back, a peer that has gone shows when it is written out; the
    // piece-by-piece check would otherwise cost a poll() for every piece of a scene.
    if (!lost_ && !LossSeen() && held_.empty() && TimeToLookAtPeer() && !TakeFreshLook() &&
        PeerGone()) {
      lost_ = true;
    }
    return lost_;
  }

  FIZZORA_HOT bool TakeCarrierEvent() override {
    if (!CarrierLost() || eventTaken_) return false;
    eventTaken_ = true;
    return true;
  }

  void Close() override {
    if (closed_) return;
    Flush();
    closed_ = true;
    for (auto it = setup_.saved.rbegin(); it != setup_.saved.rend(); ++it) Restore(*it);
    if (foundUnsentLimit_ >= 0) {
      setsockopt(setup_.writeFd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &foundUnsentLimit_,
                 sizeof foundUnsentLimit_);
    }
    for (int slot : setup_.rememberedSlots) ForgetTerminal(slot);
    if (setup_.ownsDescriptor) close(setup_.readFd);
  }

  int PollFd() const override { return closed_ ? -1 : setup_.readFd; }

  bool InputWaiting() const override { return !closed_ && next_ < received_.size(); }

  void SetSendLimits(int64_t stallMs, int64_t deadlineMs) override {
    stallMs_ = stallMs;
    deadlineMs_ = deadlineMs;
  }

 private:
  // A TCP connection takes a scene no faster than its reader reads it; bytes queued in the
  // socket beyond what is already on its way only make the queue longer. So while the door has
  // the line, a send waits once more than a transmit buffer's worth is queued and not yet sent.
  // On a local link (a BBS that relays the door's socket) a scene goes out faster that way, the
  // door spending less time per byte; on any link, there is less to wait through for the answer
  // to a key pressed during a scene, and the send limits see a caller who stops reading sooner.
  // What is on its way is not limited. A lower limit the BBS or the system set stands; the socket
  // gets back what was found, on a fatal signal too.
  void LimitUnsentQueue() {
    int found = 0;
    socklen_t size = sizeof found;
    if (getsockopt(setup_.writeFd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &found, &size) != 0) return;
    // 0: the socket follows the system's limit, which may be set lower already.
    const uint64_t standing = found > 0 ? static_cast<uint64_t>(found) : SystemUnsentLimit();
    if (standing <= kTransmitBuffer) return;
    const int limit = static_cast<int>(kTransmitBuffer);
    if (setsockopt(setup_.writeFd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &limit, sizeof limit) != 0) {
      return;
    }
    foundUnsentLimit_ = found;
    if (!setup_.ownsDescriptor) {
      setup_.rememberedSlots.push_back(RememberDescriptor(setup_.writeFd, nullptr, -1, found));
    }
  }

  // Writes out what the pieces of a scene filled; the scene goes on.
  void WriteHeld() {
    if (held_.empty()) return;
    if (!closed_ && !LossSeen()) WriteOut(held_.view());
    sceneWritten_ += held_.size();
    held_.clear();
  }

  // Between the blocks of a scene the peer is looked at once per kPeerLookBytes written, not
  // after every block: writes to a caller who has hung up soon fail anyway, and a poll() per
  // block is a cost of its own on a fast link. Anywhere else, every time.
  bool TimeToLookAtPeer() {
    if (sceneWritten_ > 0 && sceneWritten_ < kPeerLookBytes) return false;
    sceneWritten_ = 0;
    return true;
  }

  // A read that has just found the caller's bytes, or found none waiting, has looked at the peer
  // as closely as PeerGone would: the next look is spared that system call. The input loop reads
  // and then looks, so a typed key costs one read instead of a read and a poll. A read of only
  // the first of two descriptors says nothing about the second.
  bool TakeFreshLook() {
    const bool fresh = freshLook_;
    freshLook_ = false;
    return fresh;
  }

  // Takes what is waiting on the descriptor into received_, noticing a peer that has gone.
  FIZZORA_HOT void Receive() {
    char buffer[kReadChunk];
    freshLook_ = false;
    for (int reads = 0; reads < kMaxReadsPerCall && received_.empty(); ++reads) {
      const ssize_t got = readSocket_ ? recv(setup_.readFd, buffer, sizeof buffer, MSG_DONTWAIT)
                                      : read(setup_.readFd, buffer, sizeof buffer);
      freshLook_ = setup_.readFd == setup_.writeFd &&
                   (got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)));
      if (got > 0) {
        const std::string_view bytes(buffer, static_cast<size_t>(got));
        if (setup_.framing == Framing::kTelnet) {
          telnet_.Feed(bytes, received_);
        } else {
          received_.append(bytes);
        }
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        // End of file, or an error other than "nothing yet": the caller is gone.
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) lost_ = true;
        return;
      }
    }
  }

  // The cheap signs of a loss: already seen, a hang-up signal, or the modem's DCD gone.
  FIZZORA_HOT bool LossSeen() {
    if (!lost_ && (LineHangupSignal() != 0 || (setup_.watchModemLines && !CarrierDetected()))) {
      lost_ = true;
    }
    return lost_;
  }

  bool CarrierDetected() const {
    int bits = 0;
    if (ioctl(setup_.readFd, TIOCMGET, &bits) != 0) return errno != EIO;  // EIO: hung up
    return (bits & TIOCM_CAR) != 0;
  }

  // Whether the other end has closed, without taking anything from the line. A hang-up with
  // bytes still waiting is left for ReadChar to find once they have been read.
  bool PeerGone() {
    pollfd fds[2] = {};
    nfds_t count = 0;
    fds[count++] = {setup_.readFd, static_cast<short>(POLLIN | (readSocket_ ? POLLRDHUP : 0)), 0};
    if (setup_.writeFd != setup_.readFd) fds[count++] = {setup_.writeFd, 0, 0};
    if (poll(fds, count, 0) <= 0) return false;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents & (POLLERR | POLLNVAL)) return true;
    }
    const short readEvents = fds[0].revents;
    if (readEvents & (POLLHUP | POLLRDHUP)) {
      if ((readEvents & POLLIN) == 0) return true;
      char byte;
      if (readSocket_ && recv(setup_.readFd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return true;
    }
    return count > 1 && (fds[1].revents & POLLHUP) != 0;
  }

  // Whether a send that last made progress at `progressMs` has run out of time.
  bool SendLimitReached(int64_t progressMs) const {
    if (stallMs_ <= 0 && deadlineMs_ <= 0) return false;
    const int64_t now = clock_.MonotonicMs();
    return (stallMs_ > 0 && now - progressMs >= stallMs_) ||
           (deadlineMs_ > 0 && now >= deadlineMs_);
  }

  // Waits until the line can take more, a hang-up signal arrives, it is time to look at the
  // modem lines again, or a send limit runs out.
  void WaitWritable(int64_t progressMs) {
    pollfd fds[2] = {{setup_.writeFd, POLLOUT, 0}, {LineSignalWakeFd(), POLLIN, 0}};
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    int64_t waitMs = kWriteRecheckMs;
    const int64_t now = clock_.MonotonicMs();
    if (stallMs_ > 0) waitMs = std::min(waitMs, progressMs + stallMs_ - now);
    if (deadlineMs_ > 0) waitMs = std::min(waitMs, deadlineMs_ - now);
    if (poll(fds, count, static_cast<int>(std::max<int64_t>(waitMs, 0))) > 0 &&
        (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) {
      lost_ = true;
      return;
    }
    LossSeen();
  }

  bool NeedsEscaping(std::string_view bytes) const {
    return setup_.framing == Framing::kTelnet && bytes.find('\xff') != std::string_view::npos;
  }

  // Appends `bytes` to what is held back, escaped for telnet where the line speaks it.
  void Hold(std::string_view bytes) {
    if (NeedsEscaping(bytes)) {
      held_.append(TelnetFilter::EscapeOutput(bytes));
    } else {
      held_.append(bytes);
    }
  }

  LineSetup setup_;
  // Pieces held back by SendPiece, SendPieces or TakeRead; written out once kTransmitBuffer bytes
  // are waiting.
  HeldBytes held_;
  bool readSocket_;
  bool writeSocket_;
  TelnetFilter telnet_;
  std::string received_;  // the caller's bytes taken from the descriptor, not yet read
  size_t next_ = 0;
  mutable SystemClock clock_;  // the send limits are on its monotonic count
  int64_t stallMs_ = 0;        // 0: a send may stall for ever
  int64_t deadlineMs_ = 0;     // 0: no deadline
  size_t sceneWritten_ = 0;    // of the scene going out, written since the peer was looked at
  int foundUnsentLimit_ = -1;  // the socket's unsent-queue limit as found; -1: left as it was
  bool freshLook_ = false;     // the last read looked at the peer and saw it there (TakeFreshLook)
  bool lost_ = false;
  bool eventTaken_ = false;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<Line> OpenHandleLine(int fd, HandleFraming framing) {
  const int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
  if (flags < 0) {
    throw RunError(kBadFileNumber, kLineErrorLocation,
                   "handle " + std::to_string(fd) + ": not an open descriptor");
  }
  if ((flags & O_ACCMODE) != O_RDWR) {
    throw RunError(kBadFileNumber, kLineErrorLocation,
                   "handle " + std::to_string(fd) + ": not open for reading and writing");
  }
  LineSetup setup;
  setup.readFd = setup.writeFd = fd;
  if (IsSocket(fd)) {
    // Sockets are read and written with MSG_DONTWAIT, so nothing about them needs changing.
    if (framing == HandleFraming::kTelnetIfSocket) setup.framing = Framing::kTelnet;
  } else {
    setup.saved.push_back(Capture(fd, false));
    // The BBS gets its descriptor back as it was even when the door dies of a fatal signal.
    setup.rememberedSlots.push_back(RememberDescriptor(fd, nullptr, setup.saved.back().flags));
    SetNonBlocking(fd);
    int bits = 0;
    setup.watchModemLines = isatty(fd) && ioctl(fd, TIOCMGET, &bits) == 0;
  }
  return std::make_unique<DescriptorLine>(std::move(setup));
}

std::unique_ptr<Line> OpenPlainSocketLine(int fd) {
  LineSetup setup;
  setup.readFd = setup.writeFd = fd;
  setup.ownsDescriptor = true;
  return std::make_unique<DescriptorLine>(std::move(setup));
}

std::unique_ptr<Line> OpenStdioLine(int inFd, int outFd, int& status) {
  const int inFlags = fcntl(inFd, F_GETFL);
  const int outFlags = fcntl(outFd, F_GETFL);
  if (inFlags < 0 || outFlags < 0 || (inFlags & O_ACCMODE) == O_WRONLY ||
      (outFlags & O_ACCMODE) == O_RDONLY) {
    status = 0;
    return std::make_unique<ClosedLine>();
  }
  LineSetup setup;
  setup.readFd = inFd;
  setup.writeFd = outFd;
  // Both are captured before either is changed: they are often one terminal, or one open file
  // shared by the two numbers, and the second capture must not see the first change.
  const bool inIsTerminal = isatty(inFd) != 0;
  setup.saved.push_back(Capture(inFd, inIsTerminal));
  if (outFd != inFd) setup.saved.push_back(Capture(outFd, false));
  if (inIsTerminal && earlyRaw.fd == inFd) {
    // Made raw at start-up already: what is handed back is the terminal as the BBS gave it.
    setup.saved.front().settings = earlyRaw.settings;
    ForgetTerminal(earlyRaw.slot);
    earlyRaw = EarlyRaw{};
  }

  if (inIsTerminal) {
    termios raw = setup.saved.front().settings;
    MakeRaw(raw);
    tcsetattr(inFd, TCSANOW, &raw);
    // The BBS's terminal comes back as found even when the door dies of a fatal signal.
    setup.rememberedSlots.push_back(
        RememberTerminal(inFd, setup.saved.front().settings, setup.saved.front().flags));
  } else if (!IsSocket(inFd)) {
    setup.rememberedSlots.push_back(RememberDescriptor(inFd, nullptr, setup.saved.front().flags));
  }
  if (outFd != inFd && !IsSocket(outFd)) {
    setup.rememberedSlots.push_back(RememberDescriptor(outFd, nullptr, setup.saved.back().flags));
  }
  if (!IsSocket(inFd)) SetNonBlocking(inFd);
  if (!IsSocket(outFd)) SetNonBlocking(outFd);
  status = kFossilSignature;
  return std::make_unique<DescriptorLine>(std::move(setup));
}

void MakeTerminalRawEarly(int fd) {
  if (earlyRaw.fd >= 0 || !isatty(fd)) return;
  // From a background group, changing the controlling terminal would stop the door (SIGTTOU).
  const pid_t foreground = tcgetpgrp(fd);
  if (foreground >= 0 && foreground != getpgrp()) return;
  EarlyRaw found;
  if (tcgetattr(fd, &found.settings) != 0) return;
  termios raw = found.settings;
  MakeRaw(raw);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return;
  found.fd = fd;
  // Handed back at exit, or from a fatal signal, should the door end before its line is open.
  found.slot = RememberTerminal(fd, found.settings, fcntl(fd, F_GETFL));
  earlyRaw = found;
}

std::unique_ptr<Line> OpenSerialDevice(const std::string& path) {
  // O_NONBLOCK also keeps open() from waiting for a carrier, which is the line's to report.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) ThrowErrno(errno, kLineErrorLocation, path);

  LineSetup setup;
  setup.readFd = setup.writeFd = fd;
  setup.ownsDescriptor = true;
  SavedDescriptor found = Capture(fd, true);
  const int termiosErrno = found.hasTermios ? 0 : errno;
  if (found.hasTermios) {
    termios line = found.settings;
    MakeRaw(line);
    // cfmakeraw-style settings plus what a modem line needs; the speed bits are left alone.
    line.c_iflag |= IXON | IXOFF;
    line.c_cflag |= CRTSCTS | CREAD;
    line.c_cflag &= ~CLOCAL;
    if (tcsetattr(fd, TCSANOW, &line) != 0) {
      const int err = errno;
      close(fd);
      ThrowErrno(err, kLineErrorLocation, path);
    }
    setup.saved.push_back(found);
    setup.rememberedSlots.push_back(RememberTerminal(fd, found.settings, found.flags));
    int bits = 0;
    setup.watchModemLines = ioctl(fd, TIOCMGET, &bits) == 0;
  } else if (termiosErrno != ENOTTY) {
    close(fd);
    ThrowErrno(termiosErrno, kLineErrorLocation, path);
  }
  // Anything else that is not a terminal (a FIFO, say) is taken as a plain byte line.
  return std::make_unique<DescriptorLine>(std::move(setup));
}

}  // namespace fizzora
