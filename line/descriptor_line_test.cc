#include "line/descriptor_line.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "os/clock.h"
#include "line/connect_line.h"
#include "os/fatal_signal_testing.h"
#include "line/line_signals.h"
#include "line/line_test_support.h"
#include "os/run_error.h"
#include "os/terminal_state.h"

namespace fizzora {
namespace {

using namespace std::string_literals;

// A line over real descriptors and the far end the test plays the caller on.
struct OpenedLine {
  std::vector<Fd> held;  // descriptors the line uses but does not own; outlive the line
  Fd peerRead;           // where the caller's side reads what the door sent
  Fd peerWrite;          // where it writes what the door will read; -1: same as peerRead
  std::unique_ptr<Line> line;

  int PeerWriteFd() const { return peerWrite.Get() >= 0 ? peerWrite.Get() : peerRead.Get(); }
  void HangUp() {
    peerWrite.Reset();
    peerRead.Reset();
  }
};

struct LineKind {
  const char* name;
  OpenedLine (*open)();
  bool telnet;
};

void PrintTo(const LineKind& kind, std::ostream* os) { *os << kind.name; }

OpenedLine TelnetSocket() {
  int sv[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  OpenedLine opened;
  opened.held.emplace_back(sv[0]);
  opened.peerRead = Fd(sv[1]);
  opened.line = OpenHandleLine(sv[0]);
  return opened;
}

OpenedLine StdioPipes() {
  int in[2], out[2];
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  OpenedLine opened;
  opened.held.emplace_back(in[0]);
  opened.held.emplace_back(out[1]);
  opened.peerRead = Fd(out[0]);
  opened.peerWrite = Fd(in[1]);
  int status = -1;
  opened.line = OpenStdioLine(in[0], out[1], status);
  EXPECT_EQ(status, kFossilSignature);
  return opened;
}

OpenedLine StdioPty() {
  Pty pty = OpenPty();
  OpenedLine opened;
  opened.held.push_back(OpenSlave(pty));
  opened.peerRead = std::move(pty.master);
  const int slave = opened.held.back().Get();
  int status = -1;
  opened.line = OpenStdioLine(slave, slave, status);
  EXPECT_EQ(status, kFossilSignature);
  return opened;
}

OpenedLine SerialPty() {
  Pty pty = OpenPty();
  OpenedLine opened;
  opened.peerRead = std::move(pty.master);
  opened.line = OpenSerialDevice(pty.slavePath);
  return opened;
}

// A terminal handed down as a handle: used as it is, so the test makes it raw first.
OpenedLine TerminalHandle() {
  Pty pty = OpenPty();
  OpenedLine opened;
  opened.held.push_back(OpenSlave(pty));
  termios raw{};
  tcgetattr(opened.held.back().Get(), &raw);
  cfmakeraw(&raw);
  tcsetattr(opened.held.back().Get(), TCSANOW, &raw);
  opened.peerRead = std::move(pty.master);
  opened.line = OpenHandleLine(opened.held.back().Get());
  return opened;
}

// A door server's connection: the door dials the listener; plain bytes, no telnet.
OpenedLine DoorServerConnection() {
  LoopbackListener listener = ListenOnLoopback();
  EXPECT_GT(listener.port, 0);
  OpenedLine opened;
  opened.line = OpenConnectLine(listener.port);
  opened.peerRead = AcceptOne(listener);
  EXPECT_GE(opened.peerRead.Get(), 0);
  // Loopback buffers hold megabytes; small ones let a caller who stops reading hold a send up,
  // as a real caller's connection does.
  const int small = 16384;
  setsockopt(opened.line->PollFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(opened.peerRead.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  return opened;
}

const LineKind kLineKinds[] = {
    {"TelnetSocket", TelnetSocket, true},
    {"StdioPipes", StdioPipes, false},
    {"StdioPty", StdioPty, false},
    {"SerialPty", SerialPty, false},
    {"TerminalHandle", TerminalHandle, false},
    {"DoorServerConnection", DoorServerConnection, false},
};

class LineKindTest : public ::testing::TestWithParam<LineKind> {
 protected:
  // Writes to a peer that has gone must fail, not end the test program; main does the same.
  void SetUp() override { InstallLineSignalHandlers(); }
};

TEST_P(LineKindTest, EmptyLineReadsZeroAndKeepsCarrier) {
  OpenedLine opened = GetParam().open();
  EXPECT_EQ(opened.line->ReadChar(), 0);
  EXPECT_FALSE(opened.line->CarrierLost());
  EXPECT_FALSE(opened.line->TakeCarrierEvent());
  EXPECT_GE(opened.line->PollFd(), 0);
}

// 0xFF is telnet's escape on a socket and an ordinary byte everywhere else.
TEST_P(LineKindTest, BytesBothWays) {
  OpenedLine opened = GetParam().open();
  const bool telnet = GetParam().telnet;
  ASSERT_TRUE(WriteAll(opened.PeerWriteFd(), telnet ? "A\xff\xff"
                                                      "B\r\nC"s
                                                    : "A\xff"
                                                      "B\r\nC"s));
  const std::string data = telnet ? "A\xff"
                                    "B\rC"s
                                  : "A\xff"
                                    "B\r\nC"s;
  EXPECT_EQ(ReadFromLine(*opened.line, data.size()), data);

  opened.line->Send(
      "x\xff"
      "y\r\n"s);
  const std::string wire = telnet ? "x\xff\xff"
                                    "y\r\n"s
                                  : "x\xff"
                                    "y\r\n"s;
  EXPECT_EQ(ReadFromPeer(opened.peerRead.Get(), wire.size()), wire);
  EXPECT_FALSE(opened.line->CarrierLost());
}

TEST_P(LineKindTest, PeerClosingIsOneCarrierEvent) {
  OpenedLine opened = GetParam().open();
  opened.HangUp();
  EXPECT_EQ(ReadFromLine(*opened.line, 1), "");
  EXPECT_TRUE(opened.line->CarrierLost());
  EXPECT_TRUE(opened.line->TakeCarrierEvent());
  EXPECT_FALSE(opened.line->TakeCarrierEvent());
  EXPECT_TRUE(opened.line->CarrierLost());
}

// The caller hangs up while a long text is on its way: Send must give up on the rest instead of
// waiting for a reader that will never come, and the loss is reported once.
TEST_P(LineKindTest, PeerClosingDuringLongSendStopsIt) {
  OpenedLine opened = GetParam().open();
  const std::string text(8 << 20, 'x');
  size_t received = 0;
  std::thread caller([&] {
    received = ReadFromPeer(opened.peerRead.Get(), 4096).size();
    opened.HangUp();
  });
  opened.line->Send(text);
  caller.join();

  EXPECT_EQ(received, 4096u);
  EXPECT_TRUE(opened.line->CarrierLost());
  EXPECT_TRUE(opened.line->TakeCarrierEvent());
  EXPECT_FALSE(opened.line->TakeCarrierEvent());
  opened.line->Send("more");  // returns at once: the loss is known
  EXPECT_FALSE(opened.line->TakeCarrierEvent());
}

// A caller who stops reading (or reads too slowly to finish before their time is up) must not
// hold the door: the send gives up and that is a loss of carrier. One who keeps reading, however
// slowly, gets everything.
TEST_P(LineKindTest, ASendThatStopsMovingIsALoss) {
  struct Case {
    const char* what;
    int64_t stallMs;
    int64_t deadlineInMs;  // 0: none
    size_t readSize;       // what the caller takes at a time, every 2 ms; 0: it never reads
    bool lost;
  };
  const Case cases[] = {
      {"never reads", 300, 0, 0, true},
      {"keeps reading", 300, 0, 65536, false},
      {"still reading at the deadline", 0, 400, 1024, true},
      {"no limits set", 0, 0, 65536, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenedLine opened = GetParam().open();
    const std::string text(1 << 20, 'x');
    SystemClock clock;
    opened.line->SetSendLimits(c.stallMs,
                               c.deadlineInMs > 0 ? clock.MonotonicMs() + c.deadlineInMs : 0);
    std::atomic<bool> done{false};
    size_t received = 0;
    std::thread caller([&] {
      if (c.readSize == 0) return;
      std::string buffer(c.readSize, '\0');
      while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pollfd p{opened.peerRead.Get(), POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) continue;
        const ssize_t n = read(opened.peerRead.Get(), buffer.data(), buffer.size());
        if (n > 0) received += static_cast<size_t>(n);
      }
    });
    const int64_t start = clock.MonotonicMs();
    opened.line->Send(text);
    const int64_t took = clock.MonotonicMs() - start;
    done = true;
    caller.join();
    EXPECT_EQ(opened.line->CarrierLost(), c.lost);
    EXPECT_EQ(opened.line->TakeCarrierEvent(), c.lost);
    if (c.lost) {
      EXPECT_GE(took,
                std::min<int64_t>(c.stallMs, c.deadlineInMs > 0 ? c.deadlineInMs : c.stallMs));
    } else {
      // Everything the door sent is on its way: in the caller's buffers or already read.
      received += ReadFromPeer(opened.peerRead.Get(), text.size() - received).size();
      EXPECT_EQ(received, text.size());
    }
  }
}

// A NUL reads as 0, as no byte does; InputWaiting tells them apart.
TEST_P(LineKindTest, ANulByteIsNotAnEmptyLine) {
  OpenedLine opened = GetParam().open();
  EXPECT_FALSE(opened.line->InputWaiting());
  ASSERT_TRUE(WriteAll(opened.PeerWriteFd(), "\0ab"s));
  EXPECT_EQ(ReadFromLine(*opened.line, 1), "a");
  EXPECT_TRUE(opened.line->InputWaiting());
  EXPECT_EQ(opened.line->ReadChar(), 'b');
  EXPECT_FALSE(opened.line->InputWaiting());
}

// A scene goes out piece by piece; the line may gather the pieces, but what the caller receives
// is every byte in order, escaped where the line speaks telnet, as soon as the scene is done.
TEST_P(LineKindTest, PiecesArriveWholeAndInOrder) {
  OpenedLine opened = GetParam().open();
  const bool telnet = GetParam().telnet;
  std::string scene;
  for (int i = 0; i < 1000; ++i) scene += static_cast<char>(i % 251 == 7 ? '\xff' : 'a' + i % 26);
  std::string wire;
  for (char c : scene) {
    wire += c;
    if (telnet && c == '\xff') wire += c;
  }
  // Pieces held back, then a placed text after the scene: both reach the caller in order,
  // whether the pieces come one by one, a block of them at a time, or read into the room the
  // line offers (here a block is read short of the room asked for, as at the end of a file).
  enum class Way { kPieces, kBlocks, kRoom };
  for (const Way way : {Way::kPieces, Way::kBlocks, Way::kRoom}) {
    SCOPED_TRACE(static_cast<int>(way));
    const size_t block = way == Way::kPieces ? 256 : 700;
    for (size_t at = 0; at < scene.size(); at += block) {
      const std::string_view bytes = std::string_view(scene).substr(at, block);
      if (way == Way::kPieces) {
        opened.line->SendPiece(bytes);
      } else if (way == Way::kBlocks) {
        opened.line->SendPieces(bytes, 256);
      } else {
        const std::span<char> room = opened.line->PieceRoom(1024);
        ASSERT_EQ(room.size(), 1024u);
        std::copy(bytes.begin(), bytes.end(), room.begin());
        opened.line->TakeRead(bytes.size(), 256);
      }
    }
    opened.line->Send("!end");
    EXPECT_EQ(ReadFromPeer(opened.peerRead.Get(), wire.size() + 4), wire + "!end");
  }
  // Flush sends what is held; so does Close.
  opened.line->SendPiece("flushed");
  opened.line->Flush();
  EXPECT_EQ(ReadFromPeer(opened.peerRead.Get(), 7), "flushed");
  opened.line->SendPiece("closed");
  opened.line->Close();
  EXPECT_EQ(ReadFromPeer(opened.peerRead.Get(), 6), "closed");
}

// A long scene is written out as it is gathered, so a caller who hangs up part-way stops it and
// the loss is reported once.
TEST_P(LineKindTest, PeerClosingDuringALongSceneStopsIt) {
  OpenedLine opened = GetParam().open();
  std::thread caller([&] {
    ReadFromPeer(opened.peerRead.Get(), 4096);
    opened.HangUp();
  });
  const std::string piece(256, 'x');
  int events = 0;
  for (int i = 0; i < (32 << 20) / 256 && events == 0; ++i) {
    opened.line->SendPiece(piece);
    if (opened.line->TakeCarrierEvent()) ++events;
  }
  opened.line->Flush();
  caller.join();
  if (opened.line->TakeCarrierEvent()) ++events;
  EXPECT_EQ(events, 1);
  EXPECT_TRUE(opened.line->CarrierLost());
}

TEST_P(LineKindTest, ClosedLineDoesNothing) {
  OpenedLine opened = GetParam().open();
  opened.line->Close();
  opened.line->Close();
  EXPECT_EQ(opened.line->PollFd(), -1);
  EXPECT_EQ(opened.line->ReadChar(), 0);
  opened.HangUp();
  EXPECT_FALSE(opened.line->CarrierLost());
  EXPECT_FALSE(opened.line->TakeCarrierEvent());
}

INSTANTIATE_TEST_SUITE_P(Kinds, LineKindTest, ::testing::ValuesIn(kLineKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// Commands and line ends split between two packets from the caller's client.
TEST(TelnetLineTest, SequencesSplitAcrossReads) {
  const struct {
    std::vector<std::string> packets;
    std::string data;
  } cases[] = {
      {{"A\xff",
        "\xfb\x01"
        "B"},
       "AB"},
      {{"A\xff\xfb",
        "\x01"
        "B"},
       "AB"},
      {{"A\xff",
        "\xff"
        "B"},
       "A\xff"
       "B"},
      {{"A\xff\xfa\x18",
        "\x00xterm\xff\xf0"
        "B"s},
       "AB"},
      {{"A\xff\xfa\x18\x00xt"s, "erm\xff",
        "\xf0"
        "B"},
       "AB"},
      {{"A\r",
        "\x00"
        "B"s},
       "A\rB"},
      {{"A\r", "\nB"}, "A\rB"},
  };
  for (const auto& c : cases) {
    OpenedLine opened = TelnetSocket();
    std::string got;
    for (const std::string& packet : c.packets) {
      ASSERT_TRUE(WriteAll(opened.PeerWriteFd(), packet));
      // The line takes everything waiting, so the next packet arrives in a read of its own.
      while (const uint8_t ch = opened.line->ReadChar()) got.push_back(static_cast<char>(ch));
    }
    EXPECT_EQ(got, c.data) << "packets: " << testing::PrintToString(c.packets);
  }
}

// The door hands a descriptor it did not open back as it found it, and leaves it open so the line
// can be opened again on the same handle.
TEST(HandleLineTest, CloseRestoresFlagsAndKeepsDescriptorOpen) {
  Pty pty = OpenPty();
  Fd slave = OpenSlave(pty);
  const int flagsBefore = fcntl(slave.Get(), F_GETFL);
  termios before{};
  ASSERT_EQ(tcgetattr(slave.Get(), &before), 0);

  auto line = OpenHandleLine(slave.Get());
  EXPECT_NE(fcntl(slave.Get(), F_GETFL) & O_NONBLOCK, 0);
  line->Close();

  EXPECT_EQ(fcntl(slave.Get(), F_GETFL), flagsBefore);
  termios after{};
  ASSERT_EQ(tcgetattr(slave.Get(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);  // a handle's terminal settings are the BBS's
  EXPECT_EQ(after.c_iflag, before.c_iflag);

  auto again = OpenHandleLine(slave.Get());
  EXPECT_FALSE(again->CarrierLost());
}

// A door that dies of a fatal signal still hands back the non-blocking flag it set on a handle or
// standard input/output that is no terminal (a pipe the BBS keeps using afterwards).
TEST(HandleLineTest, FlagsComeBackAfterAFatalSignal) {
  enum class Way { kHandle, kStdio };
  for (Way way : {Way::kHandle, Way::kStdio}) {
    // A handle is read and written: a FIFO open both ways stands for any such non-socket.
    int fds[2];
    if (way == Way::kHandle) {
      char path[] = "/tmp/fizzora-fifo-XXXXXX";
      ASSERT_NE(mkdtemp(path), nullptr);
      const std::string fifo = std::string(path) + "/line";
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      fds[0] = open(fifo.c_str(), O_RDWR);
      fds[1] = open(fifo.c_str(), O_RDWR);
      unlink(fifo.c_str());
      rmdir(path);
    } else {
      ASSERT_EQ(pipe(fds), 0);
    }
    const int flagsBefore = fcntl(fds[0], F_GETFL);
    pid_t pid = fork();
    if (pid == 0) {
      RestoreTerminalsOnSegv();
      int status = 0;
      auto line =
          way == Way::kHandle ? OpenHandleLine(fds[0]) : OpenStdioLine(fds[0], fds[1], status);
      if ((fcntl(fds[0], F_GETFL) & O_NONBLOCK) == 0) _exit(3);
      raise(SIGSEGV);
      _exit(4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    EXPECT_EQ(fcntl(fds[0], F_GETFL), flagsBefore) << static_cast<int>(way);
    EXPECT_EQ(fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0) << static_cast<int>(way);
    close(fds[0]);
    close(fds[1]);
  }
}

// A TCP socket handed down by the BBS queues at most a transmit buffer's worth of unsent bytes
// while the door has it (so a long scene does not pile up megabytes in front of the answer to a
// key), and the BBS gets back the limit it had, after Close and after a fatal signal alike. A
// lower limit of the BBS's own is never raised.
TEST(HandleLineTest, UnsentQueueIsLimitedWhileOpenAndPutBack) {
  LoopbackListener listener = ListenOnLoopback();
  ASSERT_GT(listener.port, 0);
  const auto unsentLimit = [](int fd) {
    int value = -1;
    socklen_t size = sizeof value;
    getsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &value, &size);
    return value;
  };
  // A socket that sets no limit of its own follows the system's, which a host may have lowered.
  uint64_t systemLimit = UINT64_MAX;
  std::ifstream("/proc/sys/net/ipv4/tcp_notsent_lowat") >> systemLimit;
  const int kTransmit = 131072;
  const struct {
    int found;
    int whileOpen;
  } cases[] = {
      {0, systemLimit <= static_cast<uint64_t>(kTransmit) ? 0 : kTransmit},
      {16384, 16384},
      {1 << 20, kTransmit},
  };
  for (const auto& c : cases) {
    for (const bool fatal : {false, true}) {
      Fd bbs(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(listener.port));
      ASSERT_EQ(connect(bbs.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      Fd caller = AcceptOne(listener);
      ASSERT_GE(caller.Get(), 0);
      if (c.found > 0) {
        setsockopt(bbs.Get(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &c.found, sizeof c.found);
      }
      const std::string what =
          "found " + std::to_string(c.found) + (fatal ? ", fatal signal" : ", Close");
      if (!fatal) {
        auto line = OpenHandleLine(bbs.Get());
        EXPECT_EQ(unsentLimit(bbs.Get()), c.whileOpen) << what;
        line->Close();
      } else {
        const pid_t pid = fork();
        if (pid == 0) {
          RestoreTerminalsOnSegv();
          auto line = OpenHandleLine(bbs.Get());
          if (unsentLimit(bbs.Get()) != c.whileOpen) _exit(3);
          raise(SIGSEGV);
          _exit(4);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << what << ": " << status;
      }
      EXPECT_EQ(unsentLimit(bbs.Get()), c.found) << what;
    }
  }
}

TEST(HandleLineTest, UnusableHandlesAreBadFileNumber) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  Fd readEnd(p[0]), writeEnd(p[1]);
  const int closedNumber = UnusedDescriptorNumber();

  for (int handle : {closedNumber, readEnd.Get(), writeEnd.Get()}) {
    try {
      OpenHandleLine(handle);
      ADD_FAILURE() << "handle " << handle << " was accepted";
    } catch (const RunError& e) {
      EXPECT_EQ(e.Number(), kBadFileNumber) << "handle " << handle;
      EXPECT_EQ(e.Location(), kLineErrorLocation);
    }
  }
}

TEST(StdioLineTest, UnusableDescriptorsGiveStatusZeroAndAClosedLine) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  Fd readEnd(p[0]), writeEnd(p[1]);
  const int closedNumber = UnusedDescriptorNumber();

  const struct {
    const char* what;
    int in;
    int out;
  } cases[] = {
      {"input not open", closedNumber, writeEnd.Get()},
      {"output not open", readEnd.Get(), closedNumber},
      {"input only writable", writeEnd.Get(), writeEnd.Get()},
      {"output only readable", readEnd.Get(), readEnd.Get()},
  };
  for (const auto& c : cases) {
    int status = -1;
    auto line = OpenStdioLine(c.in, c.out, status);
    EXPECT_EQ(status, 0) << c.what;
    EXPECT_EQ(line->PollFd(), -1) << c.what;
    EXPECT_FALSE(line->CarrierLost()) << c.what;
  }
}

TEST(StdioLineTest, TerminalIsRawWhileOpenAndRestoredByClose) {
  Pty pty = OpenPty();
  Fd slave = OpenSlave(pty);
  termios before{};
  ASSERT_EQ(tcgetattr(slave.Get(), &before), 0);
  ASSERT_NE(before.c_lflag & ECHO, 0u);  // a fresh pty starts cooked
  const int flagsBefore = fcntl(slave.Get(), F_GETFL);

  int status = 0;
  auto line = OpenStdioLine(slave.Get(), slave.Get(), status);
  termios during{};
  ASSERT_EQ(tcgetattr(slave.Get(), &during), 0);
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(during.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON), 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));

  line->Close();
  termios after{};
  ASSERT_EQ(tcgetattr(slave.Get(), &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(after.c_cc), NCCS),
            std::string(reinterpret_cast<char*>(before.c_cc), NCCS));
  EXPECT_EQ(fcntl(slave.Get(), F_GETFL), flagsBefore);
}

TEST(SerialDeviceTest, SettingsWhileOpenAndRestoredByClose) {
  Pty pty = OpenPty();
  Fd observer = OpenSlave(pty);  // keeps the settings observable after the door lets go
  termios before{};
  ASSERT_EQ(tcgetattr(observer.Get(), &before), 0);

  auto line = OpenSerialDevice(pty.slavePath);
  termios during{};
  ASSERT_EQ(tcgetattr(observer.Get(), &during), 0);
  EXPECT_EQ(during.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  EXPECT_EQ(during.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_NE(during.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(during.c_cflag & CLOCAL, 0u);
  EXPECT_EQ(cfgetospeed(&during), cfgetospeed(&before));
  EXPECT_EQ(cfgetispeed(&during), cfgetispeed(&before));

  line->Close();
  termios after{};
  ASSERT_EQ(tcgetattr(observer.Get(), &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST(SerialDeviceTest, MissingDeviceIsFileNotFound) {
  try {
    OpenSerialDevice("/dev/fizzora-no-such-port");
    FAIL() << "opened a device that does not exist";
  } catch (const RunError& e) {
    EXPECT_EQ(e.Number(), kFileNotFound);
    EXPECT_EQ(e.Location(), kLineErrorLocation);
    EXPECT_NE(std::string(e.what()).find("/dev/fizzora-no-such-port"), std::string::npos);
  }
}

// A socket handed over as "-H<n>:RAW" carries plain bytes both ways: 0xFF is a byte like any
// other, neither a telnet command on the way in nor doubled on the way out.
TEST(HandleLineTest, APlainSocketPassesEveryByteBothWays) {
  struct Case {
    HandleFraming framing;
    std::string sent;      // by the caller's side
    std::string received;  // by the door
    std::string written;   // by the door
    std::string seen;      // by the caller's side
  };
  const Case cases[] = {
      {HandleFraming::kPlain, std::string("\xff\x01\x02", 3), std::string("\xff\x01\x02", 3),
       "\xff", "\xff"},
      // The same bytes through the telnet layer, for contrast.
      {HandleFraming::kTelnetIfSocket, std::string("\xff\xff\x01\x02", 4),
       std::string("\xff\x01\x02", 3), "\xff", "\xff\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.framing == HandleFraming::kPlain ? "plain" : "telnet");
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    Fd door(sv[0]);
    Fd caller(sv[1]);
    std::unique_ptr<Line> line = OpenHandleLine(door.Get(), c.framing);
    ASSERT_EQ(write(caller.Get(), c.sent.data(), c.sent.size()),
              static_cast<ssize_t>(c.sent.size()));
    std::string received;
    for (int i = 0; i < 200 && received.size() < c.received.size(); ++i) {
      pollfd p{line->PollFd(), POLLIN, 0};
      poll(&p, 1, 50);
      for (uint8_t byte; (byte = line->ReadChar()) != 0;) received += static_cast<char>(byte);
    }
    EXPECT_EQ(received, c.received);
    line->Send(c.written);
    std::string seen(16, '\0');
    ssize_t n = read(caller.Get(), seen.data(), seen.size());
    ASSERT_GT(n, 0);
    seen.resize(static_cast<size_t>(n));
    EXPECT_EQ(seen, c.seen);
    line->Close();
  }
}

}  // namespace
}  // namespace fizzora
