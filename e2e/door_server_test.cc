// The door under a door server and under one command line for every node. A door server (a BBS
// that listens on a loopback port and waits for its door to connect) is played here by the test:
// it listens, the door dials in, the caller's bytes run plain over the connection, and the BBS
// ends the visit by closing it. One command line serves every node when the BBS fills in each
// node's drop file after -D.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/caller_end.h"
#include "e2e/caller_line.h"
#include "e2e/child_process.h"
#include "e2e/data_files_check.h"
#include "e2e/door_dir.h"
#include "e2e/drop_files.h"
#include "e2e/game_caller.h"

namespace fizzora::e2e {
namespace {

// Line 1 of fzzrip.cfg in these tests: no drop file is there, so only -D can find one.
constexpr const char* kNoDropFile = "/nowhere/door.sys";

// A loopback listener standing in for the BBS's door server.
class DoorServer {
 public:
  DoorServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        listen(fd_, 1) == 0 && getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~DoorServer() {
    if (fd_ >= 0) close(fd_);
  }
  DoorServer(const DoorServer&) = delete;
  DoorServer& operator=(const DoorServer&) = delete;

  int Port() const { return port_; }

  // The door's connection, once it has dialled in (-1 when it did not within kPatienceMs).
  int Accept() const {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, kPatienceMs) <= 0) return -1;
    return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int fd_ = -1;
  int port_ = -1;
};

TEST(DoorServerTest, TheDoorDialsInPlaysAndEndsWhenTheBbsCloses) {
  DoorServer server;
  ASSERT_GT(server.Port(), 0);
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp(kNoDropFile, 3, 3));
  const std::string dropFile = DoorSysText("John Doe", 1, "COM1:");
  dir.Put("drop/node1/DOOR.SYS", dropFile);

  Launch launch;
  launch.argv = {DoorProgram(), "fzzrip.cfg", "-Ddrop/node1/door.sys",
                 "-P" + std::to_string(server.Port())};
  launch.dir = dir.Path();
  launch.stderrPath = dir.ErrorLogPath();
  ChildProcess door(launch);
  ASSERT_GT(door.Pid(), 0);
  const int connection = server.Accept();
  ASSERT_GE(connection, 0) << "the door did not dial in\n" << dir.ErrorLog();
  CallerEnd end(connection, true);

  // Plain bytes: the caller's keys arrive as sent, with no telnet client's habits.
  GameCaller caller(end, false);
  ASSERT_TRUE(caller.Enter()) << dir.ErrorLog();
  ASSERT_TRUE(caller.PlayDay());
  const size_t closedAt = end.Received().size();
  end.HangUp();

  // A door that lost its caller must be gone within a second, as on every other line.
  ASSERT_TRUE(door.WaitForExit(1000)) << "the door outlived the BBS's closing\n" << dir.ErrorLog();
  EXPECT_EQ(door.ExitCode(), 0) << door.Describe() << "\n" << dir.ErrorLog();
  EXPECT_EQ(end.ReceivedSince(closedAt), "");
  EXPECT_TRUE(DoorSysWrittenBack(dir, "drop/node1/DOOR.SYS", dropFile));
  std::vector<PlayerRow> players;
  ASSERT_TRUE(ReadPlayers(dir, players));
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].name, "JOHN DOE");
  EXPECT_TRUE(NothingRecorded(dir));
  EXPECT_TRUE(DataFilesAreWhole(dir));
  EXPECT_FALSE(dir.Has("KESTRX.ERR")) << dir.Get("KESTRX.ERR");
}

// Nobody listening on the port: the error trap logs it and the door ends at once, rather than
// playing to a line nobody reads.
TEST(DoorServerTest, APortWithNobodyListeningEndsInTheErrorTrap) {
  int freed = -1;
  {
    DoorServer gone;
    freed = gone.Port();
  }
  ASSERT_GT(freed, 0);
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp("door.sys", 3, 3));
  const std::string dropFile = DoorSysText("John Doe", 1, "COM1:");
  dir.Put("door.sys", dropFile);
  Launch launch;
  launch.argv = {DoorProgram(), "fzzrip.cfg", "-P" + std::to_string(freed)};
  launch.dir = dir.Path();
  launch.stderrPath = dir.ErrorLogPath();
  ChildProcess door(launch);
  ASSERT_GT(door.Pid(), 0);
  ASSERT_TRUE(door.WaitForExit(kPatienceMs)) << dir.ErrorLog();
  EXPECT_NE(dir.Get("KESTRX.ERR").find("ERROR #  57  in Line 60 "), std::string::npos)
      << dir.Get("KESTRX.ERR");
  EXPECT_EQ(dir.Get("door.sys"), dropFile);
}

// The same command line on two nodes at once; only the drop file after -D differs, as the BBS
// fills in each node's directory. Each visit reads and writes back its own node's file.
TEST(OneCommandLineTest, ServesTwoNodesAtOnce) {
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp(kNoDropFile, 3, 3));
  struct Node {
    Node(int n, std::string callerName)
        : number(n), name(std::move(callerName)), line(LineKind::kFossilPty) {}
    int number;
    std::string name;
    CallerLine line;
    std::string dropFile;
    std::unique_ptr<ChildProcess> door;
    std::unique_ptr<GameCaller> caller;
  };
  Node ann(1, "Ann Smith");
  Node bob(2, "Bob Jones");
  for (Node* node : {&ann, &bob}) {
    ASSERT_TRUE(node->line.Ok());
    // One node's BBS writes the file in lower case, the other's in upper case.
    const std::string drop =
        "node" + std::to_string(node->number) + (node == &ann ? "/door.sys" : "/DOOR.SYS");
    node->dropFile = DoorSysText(node->name, node->number, "COM1:");
    dir.Put(drop, node->dropFile);
    Launch launch = node->line.DoorLaunch(dir.Path(), dir.ErrorLogPath());
    launch.argv.push_back(dir.Path() + "/node" + std::to_string(node->number) + "/door.sys");
    launch.argv.back().insert(0, "-D");
    node->door = std::make_unique<ChildProcess>(launch);
    ASSERT_GT(node->door->Pid(), 0);
    node->line.DoorStarted();
    node->caller = std::make_unique<GameCaller>(node->line.End(), false);
  }
  ASSERT_TRUE(ann.caller->Enter()) << dir.ErrorLog();
  ASSERT_TRUE(bob.caller->Enter()) << dir.ErrorLog();
  ASSERT_TRUE(ann.caller->QuitAndLeave());
  ASSERT_TRUE(bob.caller->QuitAndLeave());

  for (Node* node : {&ann, &bob}) {
    SCOPED_TRACE(node->name);
    ASSERT_TRUE(node->door->WaitForExit(kPatienceMs));
    EXPECT_EQ(node->door->ExitCode(), 0) << node->door->Describe() << "\n" << dir.ErrorLog();
    EXPECT_TRUE(DoorSysWrittenBack(
        dir, "node" + std::to_string(node->number) + (node == &ann ? "/door.sys" : "/DOOR.SYS"),
        node->dropFile));
  }
  std::vector<std::string> entries;
  ASSERT_TRUE(ReadLog(dir, entries));
  EXPECT_EQ(entries, (std::vector<std::string>{"ANN SMITH", "BOB JONES"}));
  EXPECT_FALSE(dir.Has("KESTRX.ERR")) << dir.Get("KESTRX.ERR");
}

}  // namespace
}  // namespace fizzora::e2e
