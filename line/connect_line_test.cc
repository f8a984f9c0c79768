#include "line/connect_line.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <climits>
#include <string>

#include "line/line_signals.h"
#include "line/line_test_support.h"
#include "os/run_error.h"

namespace fizzora {
namespace {

using namespace std::string_literals;

class ConnectLineTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallLineSignalHandlers(); }
};

// The BBS has already dealt with telnet: command bytes from it are the caller's data, and the
// door's 0xFF goes out as it is.
TEST_F(ConnectLineTest, TelnetBytesPassUntouched) {
  LoopbackListener listener = ListenOnLoopback();
  ASSERT_GT(listener.port, 0);
  auto line = OpenConnectLine(listener.port);
  Fd bbs = AcceptOne(listener);
  ASSERT_GE(bbs.Get(), 0);
  const std::string commands = "\xff\xfd\x01\xff\xfa\x18\x01\xff\xf0\r\nx"s;
  ASSERT_TRUE(WriteAll(bbs.Get(), commands));
  EXPECT_EQ(ReadFromLine(*line, commands.size()), commands);
  line->Send("\xff\xff\xfb"s);
  EXPECT_EQ(ReadFromPeer(bbs.Get(), 3), "\xff\xff\xfb"s);
}

// The BBS ends the visit by closing its side, politely or with a reset; the door's own closing
// is the BBS's end of file.
TEST_F(ConnectLineTest, EitherEndClosingEndsTheVisit) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "end of file");
    LoopbackListener listener = ListenOnLoopback();
    ASSERT_GT(listener.port, 0);
    auto line = OpenConnectLine(listener.port);
    Fd bbs = AcceptOne(listener);
    ASSERT_GE(bbs.Get(), 0);
    if (reset) {
      linger abort{1, 0};
      setsockopt(bbs.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    bbs.Reset();
    EXPECT_EQ(ReadFromLine(*line, 1), "");
    EXPECT_TRUE(line->CarrierLost());
    EXPECT_TRUE(line->TakeCarrierEvent());
    EXPECT_FALSE(line->TakeCarrierEvent());
  }
  LoopbackListener listener = ListenOnLoopback();
  auto line = OpenConnectLine(listener.port);
  Fd bbs = AcceptOne(listener);
  line->Send("bye");
  line->Close();
  EXPECT_EQ(ReadFromPeer(bbs.Get(), 10), "bye");  // and then end of file
}

TEST_F(ConnectLineTest, FailuresThrowRunErrorAtTheLineLocation) {
  // A port that was listening a moment ago: nobody answers there now.
  int freed = ListenOnLoopback().port;
  ASSERT_GT(freed, 0);
  const struct {
    int port;
    int number;
  } cases[] = {
      {0, kBadFileNumber},
      {65536, kBadFileNumber},
      {INT_MAX, kBadFileNumber},
      {freed, kDeviceIoError},  // refused
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    try {
      OpenConnectLine(c.port);
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.Number(), c.number) << e.what();
      EXPECT_EQ(e.Location(), kLineErrorLocation);
      EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(c.port)),
                std::string::npos)
          << e.what();
    }
  }
}

// The door server's port wins over every other way the caller could have been handed over.
TEST_F(ConnectLineTest, SerialOpenConnectsWhenAPortIsGiven) {
  LoopbackListener listener = ListenOnLoopback();
  ASSERT_GT(listener.port, 0);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  Fd handle(sv[0]), handlePeer(sv[1]);
  int status = 0;
  auto line = SerialOpen(
      LineRequest{.port = 1, .fossil = true, .handle = handle.Get(), .connectPort = listener.port},
      status);
  EXPECT_EQ(status, kFossilSignature);
  Fd bbs = AcceptOne(listener);
  ASSERT_GE(bbs.Get(), 0);
  EXPECT_NE(line->PollFd(), handle.Get());
  line->Send("hi");
  EXPECT_EQ(ReadFromPeer(bbs.Get(), 2), "hi");
  // Port 0 is still a local visit with no line at all.
  auto local = SerialOpen(LineRequest{.port = 0, .connectPort = listener.port}, status);
  EXPECT_EQ(local->PollFd(), -1);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace fizzora
