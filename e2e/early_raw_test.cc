// A stdio door's terminal is made raw before anything else at start-up: a key typed while the
// door reads its files would otherwise be echoed by the BBS's terminal, in the middle of the
// door's first screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "e2e/caller_line.h"
#include "e2e/child_process.h"
#include "e2e/door_dir.h"
#include "e2e/game_caller.h"

namespace fizzora::e2e {
namespace {

TEST(EarlyRawTest, TheCallersTerminalIsRawBeforeTheConfigurationIsRead) {
  CallerLine line(LineKind::kFossilPty);
  ASSERT_TRUE(line.Ok());
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp(line.DropFileName(), 3, 3));
  dir.Put(line.DropFileName(), line.DropFileText("John Doe", 1));
  // The configuration file is a FIFO: the door refuses it without reading a byte, and shows the
  // error for two seconds before it ends. All that time the terminal must already be raw.
  const std::string configPath = dir.PathOf("fzzrip.cfg");
  ASSERT_EQ(unlink(configPath.c_str()), 0);
  ASSERT_EQ(mkfifo(configPath.c_str(), 0600), 0) << std::strerror(errno);

  ChildProcess door(line.DoorLaunch(dir.Path(), dir.ErrorLogPath()));
  ASSERT_GT(door.Pid(), 0);
  line.DoorStarted();
  ::testing::AssertionResult raw = line.TerminalIsRaw();
  for (int waited = 0; !raw && waited < kPatienceMs && !door.WaitForExit(0); waited += 10) {
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    raw = line.TerminalIsRaw();
  }
  EXPECT_TRUE(raw) << "still cooked while the door starts\n" << dir.ErrorLog();

  ASSERT_TRUE(door.WaitForExit(kPatienceMs));
  EXPECT_EQ(door.ExitCode(), 0) << door.Describe() << "\n" << dir.ErrorLog();
  EXPECT_NE(dir.Get("KESTRX.ERR").find("ERROR #  75  in Line 1 "), std::string::npos)
      << dir.Get("KESTRX.ERR");
  EXPECT_TRUE(line.TerminalRestored());
}

// Start-up fails before the line is opened: the terminal made raw so early is still handed back.
TEST(EarlyRawTest, AFailedStartHandsTheTerminalBack) {
  CallerLine line(LineKind::kFossilPty);
  ASSERT_TRUE(line.Ok());
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp(line.DropFileName(), 3, 3));
  ASSERT_EQ(unlink(dir.PathOf("fzzrip.cfg").c_str()), 0);
  ChildProcess door(line.DoorLaunch(dir.Path(), dir.ErrorLogPath()));
  ASSERT_GT(door.Pid(), 0);
  line.DoorStarted();
  ASSERT_TRUE(door.WaitForExit(kPatienceMs));
  EXPECT_NE(dir.Get("KESTRX.ERR").find("ERROR #  53  in Line 1 "), std::string::npos)
      << dir.Get("KESTRX.ERR");
  EXPECT_TRUE(line.TerminalRestored());
}

}  // namespace
}  // namespace fizzora::e2e
