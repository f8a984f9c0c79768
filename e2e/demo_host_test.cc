// The demo host serves a telnet caller with the real door: it tells where it listens, asks the
// caller's name, hands the connection to a door on a node of its own, and takes its doors down
// with it when it is stopped.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "e2e/caller_end.h"
#include "e2e/child_process.h"
#include "e2e/door_dir.h"

namespace fizzora::e2e {
namespace {

TEST(DemoHostTest, ServesACallerUpToTheGraphicsQuestion) {
  DoorDir scratch;
  const std::string dir = scratch.PathOf("demo");
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  Launch launch;
  launch.argv = {DemoProgram(), "--port", "0", "--web-port", "0", "--dir", dir, "--nodes", "2"};
  launch.dir = scratch.Path();
  launch.stdoutFd = out[1];
  launch.stderrPath = scratch.ErrorLogPath();
  ChildProcess host(launch);
  close(out[1]);
  ASSERT_GT(host.Pid(), 0);

  CallerEnd hostOutput(out[0], false);
  ASSERT_TRUE(hostOutput.WaitFor("listening on 127.0.0.1:")) << scratch.ErrorLog();
  const size_t portAt = hostOutput.Cursor();
  ASSERT_TRUE(hostOutput.WaitFor("\n"));
  const std::string portText =
      hostOutput.Received().substr(portAt, hostOutput.Cursor() - 1 - portAt);
  ASSERT_TRUE(std::regex_match(portText, std::regex("[1-9][0-9]*"))) << portText;

  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(std::stoi(portText)));
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  CallerEnd caller(fd, true);
  ASSERT_TRUE(caller.WaitFor("Your name: "));
  ASSERT_TRUE(caller.Send("Jane Roe\r\n"));
  ASSERT_TRUE(caller.WaitFor("The RIP Fizzora requires a RIP capable communications"))
      << scratch.ErrorLog();
  ASSERT_TRUE(hostOutput.WaitFor("node 1: Jane Roe"));

  host.Signal(SIGTERM);
  ASSERT_TRUE(host.WaitForExit(kPatienceMs)) << "the host ignored SIGTERM";
  EXPECT_EQ(host.ExitCode(), 0) << host.Describe() << "\n" << scratch.ErrorLog();
  // The door held the caller's only other copy of the connection: its end closes the line.
  EXPECT_TRUE(caller.WaitForClose()) << "the door outlived its host";
  EXPECT_EQ(scratch.Get("demo/node1/door32.sys").substr(0, 3), "2\r\n");
}

}  // namespace
}  // namespace fizzora::e2e
