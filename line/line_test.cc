/*
 * Exercises SerialOpen, SerialDevicePath and ClassifyDescriptor against real pseudo-terminals,
 * socket pairs and pipes. Tests that rearrange standard input or output run their body through
 * RunInChild, which forks. The child sends back a one-line text summary, and the parent compares
 * it, so the test process's own stdio is never touched. The cases cover how the request picks a
 * line: port 0 gives a closed line and a handle gives a telnet socket line. Fossil mode uses
 * standard input, and otherwise the device comes from FZZCOM<n> or /dev/ttyS<n-1>.
 */
#include "line/line.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>

#include <cstdlib>
#include <string>

#include "line/line_signals.h"
#include "line/line_test_support.h"
#include "os/run_error.h"

namespace fizzora {
namespace {

using namespace std::string_literals;

// Sets an environment variable for the length of a test.
class ScopedEnv {
 public:
  // Overwrites any value already set; the destructor unsets the name rather than restoring an
  // earlier value.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  // Points at the caller's string, which must outlive the guard; the string literals used here do.
  const char* name_;
};

// Runs `body` in a child process whose standard input/output it may rearrange freely, and returns
// the text the child wrote to its report descriptor ("" when it died).
template <typename Body>
std::string RunInChild(Body body) {
  // The parent closes its copy of the write end, so ReadFromPeer sees end of file once the child
  // exits, even if the child wrote nothing.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    std::string text;
    // An exception becomes report text, so it reaches the parent as a failed comparison instead of
    // unwinding through the forked copy of the test runner.
    try {
      text = body();
    } catch (const std::exception& e) {
      text = std::string("threw: ") + e.what();
    }
    WriteAll(report[1], text);
    // _exit skips the atexit handlers and static destructors that the child inherited from the
    // test process.
    _exit(0);
  }
  close(report[1]);
  Fd reader(report[0]);
  const std::string text = ReadFromPeer(reader.Get(), 4096);
  int status = 0;
  // Reaps the child; its exit status is not checked, because the report text alone decides the
  // test.
  waitpid(pid, &status, 0);
  return text;
}

// Each flag ends in a space, so the expected report string ends in one too.
std::string Flag(const char* name, bool value) {
  return std::string(name) + (value ? "=yes " : "=no ");
}

// Compares field by field: the four flag words, all NCCS control characters and both speeds, not
// the raw bytes of the struct.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// The BBS hands the caller over on a pseudo-terminal as standard input and output.
TEST(SerialOpenTest, FossilModeOnTerminalStdioIsRawThenHandedBack) {
  Pty pty = OpenPty();
  Fd slave = OpenSlave(pty);
  ASSERT_GE(slave.Get(), 0);

  const std::string report = RunInChild([&] {
    // Both standard input and output become the pty slave, as when the BBS hands the caller over;
    // only the child's descriptors change.
    dup2(slave.Get(), 0);
    dup2(slave.Get(), 1);
    termios before{}, during{}, after{};
    tcgetattr(0, &before);
    const int flagsBefore = fcntl(0, F_GETFL);

    int status = 0;
    auto line = SerialOpen(LineRequest{.port = 1, .fossil = true}, status);
    tcgetattr(0, &during);
    // The payload holds CR LF and a 0xFF byte, which a telnet line would escape.
    line->Send("hi\r\n\xff"s);
    line->Close();
    tcgetattr(0, &after);

    return "status=" + std::to_string(status) + " " +
           Flag("raw", (during.c_lflag & (ECHO | ICANON)) == 0 && (during.c_oflag & OPOST) == 0) +
           Flag("restored", SameSettings(before, after)) +
           Flag("flags", fcntl(0, F_GETFL) == flagsBefore) + Flag("open", fcntl(1, F_GETFD) >= 0);
  });
  // raw=yes needs ECHO, ICANON and OPOST all clear while the line is open; restored=yes needs
  // every compared setting back after Close; open=yes shows that descriptor 1 survived Close.
  EXPECT_EQ(report, "status=6484 raw=yes restored=yes flags=yes open=yes ");
  // Sent untouched: no CR/LF translation and no telnet escaping on standard output.
  EXPECT_EQ(ReadFromPeer(pty.master.Get(), 5), "hi\r\n\xff"s);
}

TEST(SerialOpenTest, FossilModeWithoutStandardInputAnswersZero) {
  const std::string report = RunInChild([] {
    // With descriptor 0 closed, the test expects status 0 and a line whose PollFd is -1, not an
    // exception.
    close(0);
    int status = -1;
    auto line = SerialOpen(LineRequest{.port = 1, .fossil = true}, status);
    return "status=" + std::to_string(status) + " fd=" + std::to_string(line->PollFd());
  });
  EXPECT_EQ(report, "status=0 fd=-1");
}

TEST(SerialOpenTest, PortZeroIsAClosedLine) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  Fd ours(sv[0]), theirs(sv[1]);
  int status = -1;
  // Port 0 wins over everything else in the request.
  auto line = SerialOpen(LineRequest{.port = 0, .fossil = true, .handle = ours.Get()}, status);
  // The closed line answers every call without effect: nothing to poll, ReadChar gives 0, no
  // carrier loss, and Send and a second Close must not fail.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(line->PollFd(), -1);
  EXPECT_EQ(line->ReadChar(), 0);
  EXPECT_FALSE(line->CarrierLost());
  EXPECT_FALSE(line->TakeCarrierEvent());
  line->Send("nothing");
  line->Close();
  line->Close();
}

TEST(SerialOpenTest, HandleWinsOverFossilAndSpeaksTelnet) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  Fd ours(sv[0]), theirs(sv[1]);
  const int flagsBefore = fcntl(ours.Get(), F_GETFL);
  int status = 0;
  // Port 1 and fossil are both set, yet the handle decides: PollFd is the socket itself, not
  // standard input.
  auto line = SerialOpen(LineRequest{.port = 1, .fossil = true, .handle = ours.Get()}, status);
  EXPECT_EQ(status, kFossilSignature);
  EXPECT_EQ(line->PollFd(), ours.Get());
  line->Send("\xff"s);
  EXPECT_EQ(ReadFromPeer(theirs.Get(), 2), "\xff\xff"s);

  // Closing leaves the socket open and as it was: the same request opens the line again.
  line->Close();
  EXPECT_EQ(fcntl(ours.Get(), F_GETFL), flagsBefore);
  auto again = SerialOpen(LineRequest{.port = 1, .handle = ours.Get()}, status);
  // The peer sends 0xFF 0xFD 0x01 'k'; 0xFD lies in the WILL..DONT range, so the three-byte
  // negotiation is dropped and only 'k' reaches the reader.
  ASSERT_TRUE(WriteAll(theirs.Get(), "\xff\xfd\x01k"s));
  EXPECT_EQ(ReadFromLine(*again, 1), "k");
}

// A pseudo-terminal has no modem lines: it has carrier until its master side hangs up.
TEST(SerialOpenTest, PseudoTerminalNamedByEnvironmentHasCarrierUntilHangUp) {
  Pty pty = OpenPty();
  ScopedEnv device("FZZCOM1", pty.slavePath);
  int status = 0;
  auto line = SerialOpen(LineRequest{.port = 1}, status);
  EXPECT_EQ(status, kFossilSignature);
  EXPECT_FALSE(line->CarrierLost());

  ASSERT_TRUE(WriteAll(pty.master.Get(), "ok"));
  EXPECT_EQ(ReadFromLine(*line, 2), "ok");
  line->Send("yes");
  EXPECT_EQ(ReadFromPeer(pty.master.Get(), 3), "yes");
  EXPECT_FALSE(line->CarrierLost());
  EXPECT_FALSE(line->TakeCarrierEvent());

  // Closing the master is the caller hanging up; the carrier event is then reported once and
  // consumed.
  pty.master.Reset();
  EXPECT_TRUE(line->CarrierLost());
  EXPECT_TRUE(line->TakeCarrierEvent());
  EXPECT_FALSE(line->TakeCarrierEvent());
}

TEST(SerialOpenTest, FailuresThrowRunErrorAtTheLineLocation) {
  const int closedNumber = UnusedDescriptorNumber();

  const struct {
    const char* what;
    LineRequest request;
    const char* device;  // FZZCOM1, or nullptr to leave it unset
    int number;
  } cases[] = {
      {"device missing", LineRequest{.port = 1}, "/dev/fizzora-no-such-port", kFileNotFound},
      {"device is a directory", LineRequest{.port = 1}, "/", kDeviceIoError},
      {"negative port", LineRequest{.port = -1}, nullptr, kBadFileNumber},
      {"handle not open", LineRequest{.port = 1, .handle = closedNumber}, nullptr, kBadFileNumber},
  };
  // FZZCOM1 is cleared before each case, so the device set for one case cannot leak into a later
  // case that leaves it unset.
  for (const auto& c : cases) {
    unsetenv("FZZCOM1");
    if (c.device != nullptr) setenv("FZZCOM1", c.device, 1);
    int status = -1;
    try {
      SerialOpen(c.request, status);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.Number(), c.number) << c.what << ": " << e.what();
      EXPECT_EQ(e.Location(), kLineErrorLocation) << c.what;
    }
  }
  unsetenv("FZZCOM1");
}

TEST(SerialDevicePathTest, EnvironmentNamesTheDeviceElseTtyS) {
  unsetenv("FZZCOM1");
  unsetenv("FZZCOM4");
  // With no variable set, port n maps to /dev/ttyS(n-1): port 1 gives /dev/ttyS0 and port 4 gives
  // /dev/ttyS3.
  EXPECT_EQ(SerialDevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(SerialDevicePath(4), "/dev/ttyS3");
  {
    ScopedEnv usb("FZZCOM2", "/dev/ttyUSB0");
    EXPECT_EQ(SerialDevicePath(2), "/dev/ttyUSB0");
    EXPECT_EQ(SerialDevicePath(1), "/dev/ttyS0");  // one port's setting is not another's
  }
  // An empty FZZCOM3 counts as unset, so port 3 still falls back to /dev/ttyS2.
  ScopedEnv empty("FZZCOM3", "");
  EXPECT_EQ(SerialDevicePath(3), "/dev/ttyS2");
}

TEST(ClassifyDescriptorTest, Kinds) {
  int sv[2], p[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  Fd s0(sv[0]), s1(sv[1]), p0(p[0]), p1(p[1]);
  const int closedNumber = UnusedDescriptorNumber();

  // -1 and a number that is not open are both kClosed; a pipe end is kOther, not kSocket.
  EXPECT_EQ(ClassifyDescriptor(-1), DescriptorKind::kClosed);
  EXPECT_EQ(ClassifyDescriptor(closedNumber), DescriptorKind::kClosed);
  EXPECT_EQ(ClassifyDescriptor(s0.Get()), DescriptorKind::kSocket);
  EXPECT_EQ(ClassifyDescriptor(p1.Get()), DescriptorKind::kOther);
}

}  // namespace
}  // namespace fizzora
