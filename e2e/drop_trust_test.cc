// The drop file and the paths the BBS hands the door are the BBS's word, and only that: the real
// door reads the file the BBS named (not an old one beside it in another letter case), writes back
// only into the file it read, refuses a FIFO where the drop file should be instead of waiting on
// it, and does not mistake a path for a switch.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/caller_line.h"
#include "e2e/child_process.h"
#include "e2e/data_files_check.h"
#include "e2e/door_dir.h"
#include "e2e/drop_files.h"
#include "e2e/game_caller.h"

namespace fizzora::e2e {
namespace {

// Line 10 of a DOOR.SYS: the caller's name.
std::string NameIn(const std::string& doorSys) {
  bool crLf = false;
  const std::vector<std::string> lines = CrLfLines(doorSys, crLf);
  return lines.size() >= 10 ? lines[9] : "<short>";
}

// An old DOOR.SYS left beside the fresh door.sys the BBS just wrote: the door plays as the
// caller the BBS named, records that caller, and writes back into the fresh file only.
TEST(DropTrustTest, TheFileTheBbsNamedWinsOverAnOldCaseTwin) {
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp("door.sys", 3, 3));
  CallerLine line(LineKind::kFossilPty);
  ASSERT_TRUE(line.Ok());
  const std::string fresh = line.DropFileText("Fresh Caller", 1);
  const std::string old = line.DropFileText("Last Week", 1);
  dir.Put("door.sys", fresh);
  dir.Put("DOOR.SYS", old);
  EnterAndQuit(line, dir, line.DoorLaunch(dir.Path(), dir.ErrorLogPath()));
  if (::testing::Test::HasFatalFailure()) return;

  std::vector<PlayerRow> players;
  ASSERT_TRUE(ReadPlayers(dir, players));
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].name, "FRESH CALLER");
  EXPECT_TRUE(DoorSysWrittenBack(dir, "door.sys", fresh));
  EXPECT_EQ(dir.Get("DOOR.SYS"), old);
  EXPECT_EQ(dir.Get("fzzrip.log").find("LAST WEEK"), std::string::npos);
}

// A link swapped in for the drop file while the caller plays: at exit the door writes nothing
// through it, leaves the file it points at as it was, and tells the sysop why.
TEST(DropTrustTest, ALinkSwappedInWhileTheCallerPlaysIsNotWrittenThrough) {
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp("door.sys", 3, 3));
  CallerLine line(LineKind::kFossilPty);
  ASSERT_TRUE(line.Ok());
  dir.Put("door.sys", line.DropFileText("John Doe", 1));
  const std::string precious = "a file the door's user may write, and must not\r\n";
  dir.Put("victim.txt", precious);
  ChildProcess door(line.DoorLaunch(dir.Path(), dir.ErrorLogPath()));
  ASSERT_GT(door.Pid(), 0);
  line.DoorStarted();
  GameCaller caller(line.End(), false);
  ASSERT_TRUE(caller.Enter()) << dir.ErrorLog();

  ASSERT_EQ(unlink(dir.PathOf("door.sys").c_str()), 0);
  ASSERT_EQ(symlink(dir.PathOf("victim.txt").c_str(), dir.PathOf("door.sys").c_str()), 0);

  ASSERT_TRUE(caller.QuitAndLeave());
  ASSERT_TRUE(door.WaitForExit(kPatienceMs));
  EXPECT_TRUE(door.Exited()) << door.Describe();
  EXPECT_EQ(dir.Get("victim.txt"), precious);
  struct stat st;
  ASSERT_EQ(lstat(dir.PathOf("door.sys").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(dir.ErrorLog().find("not the file the door read"), std::string::npos) << dir.ErrorLog();
  // The run itself counts: the caller played and quit.
  std::vector<PlayerRow> players;
  ASSERT_TRUE(ReadPlayers(dir, players));
  ASSERT_EQ(players.size(), 1u);
}

// A FIFO where the drop file should be: the door neither hangs in open() nor ignores the BBS's
// SIGTERM; it refuses the file and ends.
TEST(DropTrustTest, AFifoForADropFileIsRefusedAndTheDoorEnds) {
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp("door.sys", 3, 3));
  ASSERT_EQ(mkfifo(dir.PathOf("door.sys").c_str(), 0600), 0);
  CallerLine line(LineKind::kFossilPty);
  ASSERT_TRUE(line.Ok());
  ChildProcess door(line.DoorLaunch(dir.Path(), dir.ErrorLogPath()));
  ASSERT_GT(door.Pid(), 0);
  line.DoorStarted();
  // Time for the door to reach the drop file (or to have ended already); then the BBS gives up.
  if (!door.WaitForExit(1000)) door.Signal(SIGTERM);
  ASSERT_TRUE(door.WaitForExit(kPatienceMs)) << dir.ErrorLog();
  EXPECT_EQ(door.ExitCode(), 0) << door.Describe();
  EXPECT_NE(dir.ErrorLog().find("a FIFO, not a regular file"), std::string::npos) << dir.ErrorLog();
}

// A configuration file under a folder called local (as in /usr/local/...): the visit is a
// caller's, not a local run.
TEST(DropTrustTest, LocalInTheConfigurationPathIsNoLocalRun) {
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp("door.sys", 3, 3));
  std::filesystem::create_directories(dir.PathOf("usr/local/bbs"));
  const std::string config = dir.PathOf("usr/local/bbs/fzzrip.cfg");
  std::filesystem::copy_file(dir.PathOf("fzzrip.cfg"), config);
  CallerLine line(LineKind::kFossilPty);
  ASSERT_TRUE(line.Ok());
  const std::string given = line.DropFileText("John Doe", 1);
  dir.Put("door.sys", given);
  Launch launch = line.DoorLaunch(dir.Path(), dir.ErrorLogPath());
  launch.argv[1] = config;
  EnterAndQuit(line, dir, launch);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_TRUE(DoorSysWrittenBack(dir, "door.sys", given));
}

// A switch the door cannot read stops it before anything else, as a usage error.
TEST(DropTrustTest, AnUnreadablePortSwitchIsAUsageError) {
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp("door.sys", 3, 3));
  dir.Put("door.sys", DoorSysText("John Doe", 1, "COM0:"));
  Launch launch;
  launch.argv = {DoorProgram(), "fzzrip.cfg", "-P12ab"};
  launch.dir = dir.Path();
  launch.stderrPath = dir.ErrorLogPath();
  ChildProcess door(launch);
  ASSERT_GT(door.Pid(), 0);
  ASSERT_TRUE(door.WaitForExit(kPatienceMs));
  EXPECT_EQ(door.ExitCode(), 2) << door.Describe();
  EXPECT_NE(dir.ErrorLog().find("-P12ab: -P takes"), std::string::npos) << dir.ErrorLog();
  EXPECT_NE(dir.ErrorLog().find("usage:"), std::string::npos) << dir.ErrorLog();
  EXPECT_FALSE(dir.Has("KESTRX.ERR"));
  EXPECT_EQ(NameIn(dir.Get("door.sys")), "John Doe");
}

}  // namespace
}  // namespace fizzora::e2e
