// Two nodes in one door directory: a caller who stops reading must never stall the other node.
// Nothing goes to a caller while the shared files' lock is held, so node 1, stuck sending to its
// caller, leaves the lock free and node 2 plays and records its run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/caller_line.h"
#include "e2e/child_process.h"
#include "e2e/data_files_check.h"
#include "e2e/door_dir.h"
#include "e2e/game_caller.h"

namespace fizzora::e2e {
namespace {

TEST(SharedLockTest, StalledCallerNeverStallsAnotherNode) {
  CallerLine lineA(LineKind::kSerialPty);
  CallerLine lineB(LineKind::kDoor32Socket);
  ASSERT_TRUE(lineA.Ok());
  ASSERT_TRUE(lineB.Ok());
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp(lineA.DropFileName(), 3, 3));
  dir.Put(lineA.DropFileName(), lineA.DropFileText("Ann Stall", 1));
  dir.Put(lineB.DropFileName(), lineB.DropFileText("Bob Player", 2));
  // Node 2's configuration names its own drop file.
  std::string config = dir.Get("fzzrip.cfg");
  const size_t drop = config.find(lineA.DropFileName());
  ASSERT_NE(drop, std::string::npos) << config;
  config.replace(drop, lineA.DropFileName().size(), lineB.DropFileName());
  dir.Put("fzzrip2.cfg", config);
  // The activity log as a FIFO holds node 1 inside its file work, lock taken, until the test
  // lets the log line through: the moment to stop node 1's line is then under the test's control.
  unlink(dir.PathOf("fzzrip.log").c_str());
  ASSERT_EQ(mkfifo(dir.PathOf("fzzrip.log").c_str(), 0600), 0);

  ChildProcess doorA(lineA.DoorLaunch(dir.Path(), dir.ErrorLogPath()));
  ASSERT_GT(doorA.Pid(), 0);
  lineA.DoorStarted();
  CallerEnd& endA = lineA.End();
  GameCaller callerA(endA, false);
  ASSERT_TRUE(callerA.ReachGraphicsQuestion());
  ASSERT_TRUE(endA.Send("C"));
  ASSERT_TRUE(endA.WaitFor("\x1b[2J"));  // the screen cleared before the file work
  // XOFF: the caller's terminal takes no more output; every send to it now waits.
  ASSERT_TRUE(endA.Send("\x13"));
  usleep(200 * 1000);
  const int log = open(dir.PathOf("fzzrip.log").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(log, 0);

  Launch launchB = lineB.DoorLaunch(dir.Path(), dir.PathOf("door2-stderr.log"));
  launchB.argv[1] = "fzzrip2.cfg";
  ChildProcess doorB(launchB);
  ASSERT_GT(doorB.Pid(), 0);
  lineB.DoorStarted();
  GameCaller callerB(lineB.End(), true);
  ASSERT_TRUE(callerB.Enter()) << dir.Get("KESTRX.ERR") << dir.Get("door2-stderr.log");
  ASSERT_TRUE(callerB.QuitAndLeave());
  ASSERT_TRUE(doorB.WaitForExit(kPatienceMs));
  EXPECT_EQ(doorB.ExitCode(), 0) << doorB.Describe();
  EXPECT_FALSE(dir.Has("KESTRX.ERR")) << dir.Get("KESTRX.ERR");

  std::vector<TopTenRow> topTen;
  ASSERT_TRUE(ReadTopTen(dir, topTen));
  EXPECT_EQ(topTen[0].name, "BOB PLAYER               ");
  EXPECT_EQ(topTen[0].score, 10000);
  std::vector<PlayerRow> players;
  ASSERT_TRUE(ReadPlayers(dir, players));
  std::vector<std::string> names;
  for (const PlayerRow& row : players) names.push_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ANN STALL", "BOB PLAYER"}));

  // Node 1 is still waiting to send; it leaves when its caller hangs up.
  EXPECT_FALSE(doorA.Exited());
  lineA.HangUp();
  EXPECT_TRUE(doorA.WaitForExit(kPatienceMs)) << doorA.Describe();
  close(log);
}

}  // namespace
}  // namespace fizzora::e2e
