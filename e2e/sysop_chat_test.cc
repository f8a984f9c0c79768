// The sysop breaks into a game through `fizzora MONITOR <n>` on a terminal of their own, chats
// with the caller, and hands the screen back: the caller is on the picture they left, and the
// monitor shows the restored local screen at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "e2e/caller_end.h"
#include "e2e/caller_line.h"
#include "e2e/child_process.h"
#include "e2e/door_dir.h"
#include "e2e/game_caller.h"

namespace fizzora::e2e {
namespace {

// The sysop's terminal: a pseudo-terminal whose slave is the monitor's standard input and
// output, whose master the test reads and types into.
struct SysopTerminalPty {
  SysopTerminalPty() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    end = std::make_unique<CallerEnd>(master, false);
  }
  ~SysopTerminalPty() {
    if (slave >= 0) close(slave);
  }
  bool Ok() const { return end && slave >= 0; }

  std::unique_ptr<CallerEnd> end;
  int slave = -1;
};

TEST(SysopChatTest, CallerGetsThePictureBackAndTheMonitorTheScreen) {
  CallerLine line(LineKind::kDoor32Socket);
  ASSERT_TRUE(line.Ok());
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp(line.DropFileName(), 3, 3));
  dir.Put(line.DropFileName(), line.DropFileText("John Doe", 1));
  ChildProcess door(line.DoorLaunch(dir.Path(), dir.ErrorLogPath()));
  ASSERT_GT(door.Pid(), 0);
  line.DoorStarted();
  GameCaller caller(line.End(), true);
  ASSERT_TRUE(caller.Enter()) << dir.ErrorLog();
  CallerEnd& callerEnd = line.End();

  SysopTerminalPty sysop;
  ASSERT_TRUE(sysop.Ok());
  Launch monitorLaunch;
  monitorLaunch.argv = {DoorProgram(), "MONITOR", "1"};
  monitorLaunch.dir = dir.Path();
  monitorLaunch.stdinFd = sysop.slave;
  monitorLaunch.stdoutFd = sysop.slave;
  monitorLaunch.controllingTty = sysop.slave;
  monitorLaunch.setEnv = {{"TERM", "xterm"}};
  ChildProcess monitor(monitorLaunch);
  ASSERT_GT(monitor.Pid(), 0);
  CallerEnd& screen = *sysop.end;
  // The monitor starts with the local screen as it stands: the game's note on the main screen.
  ASSERT_TRUE(screen.WaitFor("DAYS LEFT:"));

  ASSERT_TRUE(screen.Send("\x1b[21~"));  // F10
  ASSERT_TRUE(callerEnd.WaitFor("Sysop CHAT active at "));
  ASSERT_TRUE(screen.WaitFor("CHAT active at "));
  ASSERT_TRUE(screen.Send("hello\r"));
  // Echoed key by key in the chat colour; the line's end moves the chat to row 4.
  ASSERT_TRUE(callerEnd.WaitFor("\x1b[1;32;40mo"));
  ASSERT_TRUE(callerEnd.WaitFor("\x1b[4;1f"));
  ASSERT_TRUE(screen.Send("\x1b"));  // a lone ESC ends the chat
  ASSERT_TRUE(callerEnd.WaitFor("Sysop CHAT ended at "));
  ASSERT_TRUE(callerEnd.WaitFor(") to Continue "));
  ASSERT_TRUE(callerEnd.Send(std::string("\r\0", 2)));

  // Without another key from anyone, the caller is back on the main screen's picture with its
  // figures, and the monitor shows the local screen as it was before the chat.
  ASSERT_TRUE(callerEnd.WaitFor(Scene("fzz5.rip")));
  ASSERT_TRUE(callerEnd.WaitFor("!|@3C20 $1.00"));
  // Only changed cells go to the monitor, so the blanks between the words do not.
  ASSERT_TRUE(screen.WaitFor("DAYS"));
  ASSERT_TRUE(screen.WaitFor("MONEY:"));

  // The game goes on as if nothing had happened.
  ASSERT_TRUE(caller.QuitAndLeave());
  ASSERT_TRUE(door.WaitForExit(kPatienceMs));
  EXPECT_EQ(door.ExitCode(), 0) << door.Describe() << "\n" << dir.ErrorLog();
  EXPECT_TRUE(monitor.WaitForExit(kPatienceMs)) << "the monitor outlived the door";
}

}  // namespace
}  // namespace fizzora::e2e
