// Whose terminal is it: a caller's bytes must never reach the sysop's keyboard, however the BBS
// hands the caller over, and the door must share the BBS's terminal with the BBS and with other
// doors without stopping, blocking or being steered by them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <ostream>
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

// A shell that leaves a mark: the door runs $SHELL for the sysop's F5 key.
constexpr char kShellScript[] = "#!/bin/sh\necho ran > \"$0.ran\"\n";
constexpr char kShellName[] = "sysop-shell";

void PutShell(const DoorDir& dir) {
  dir.Put(kShellName, kShellScript);
  chmod(dir.PathOf(kShellName).c_str(), 0755);
}

// On the sysop's status bars, never on the caller's screen.
constexpr char kStatusBarText[] = "HOME=Help";

bool ShellRan(const DoorDir& dir) { return dir.Has(std::string(kShellName) + ".ran"); }

// --- A caller's F5 --------------------------------------------------------------------------

enum class HandOver {
  kSerialLineAlsoOnStdio,   // the door opens COM1 by name; a getty-style BBS gave it as stdin too
  kStdioWithDoor32Handle1,  // /FD, and DOOR32.SYS line 2 names standard output
  kStdioWithDoor32Handle3,  // ... the door's own wake pipe
  kStdioWithDoor32Handle4,  // ... its other end
};

struct HandOverCase {
  HandOver way;
  const char* name;
};

void PrintTo(const HandOverCase& c, std::ostream* os) { *os << c.name; }

class CallersKeysTest : public ::testing::TestWithParam<HandOverCase> {};

// The caller types harmless bytes and then the F5 sequence in one write, as a terminal would send
// it: the door must take it all as the caller's input, run no shell, and carry on the visit.
TEST_P(CallersKeysTest, NeverReachTheSysopsKeyboard) {
  const HandOverCase& c = GetParam();
  const bool serial = c.way == HandOver::kSerialLineAlsoOnStdio;
  CallerLine line(serial ? LineKind::kSerialPty : LineKind::kFossilPty);
  ASSERT_TRUE(line.Ok());
  DoorDir dir;
  const std::string dropName = serial ? "door.sys" : "door32.sys";
  ASSERT_TRUE(dir.SetUp(dropName, 3, 3));
  PutShell(dir);
  std::string dropFile;
  switch (c.way) {
    case HandOver::kSerialLineAlsoOnStdio:
      dropFile = DoorSysText("John Doe", 1, "COM1:");
      break;
    case HandOver::kStdioWithDoor32Handle1:
      dropFile = Door32SysText("John Doe", 1, 1);
      break;
    case HandOver::kStdioWithDoor32Handle3:
      dropFile = Door32SysText("John Doe", 1, 3);
      break;
    case HandOver::kStdioWithDoor32Handle4:
      dropFile = Door32SysText("John Doe", 1, 4);
      break;
  }
  dir.Put(dropName, dropFile);

  Launch launch = line.DoorLaunch(dir.Path(), dir.ErrorLogPath());
  if (serial) launch.stdinFd = launch.stdoutFd = launch.controllingTty = line.DoorFd();
  launch.setEnv.emplace_back("SHELL", dir.PathOf(kShellName));
  ChildProcess door(launch);
  ASSERT_GT(door.Pid(), 0);
  line.DoorStarted();
  GameCaller caller(line.End(), false);

  ASSERT_TRUE(caller.ReachGraphicsQuestion()) << dir.ErrorLog();
  EXPECT_TRUE(line.TerminalIsRaw());
  ASSERT_TRUE(line.End().Send(std::string(600, 'x') + "\x1b[15~"));
  ASSERT_TRUE(caller.AnswerGraphicsQuestion());
  ASSERT_TRUE(caller.PassAllowanceNotice()) << dir.ErrorLog();
  line.HangUp();
  ASSERT_TRUE(door.WaitForExit(kPatienceMs)) << dir.ErrorLog();
  EXPECT_FALSE(ShellRan(dir)) << "the caller's F5 started the sysop's shell";
  // Nor is the sysop's picture on the caller's screen: the status bars are the sysop's alone.
  EXPECT_EQ(line.End().Received().find(kStatusBarText), std::string::npos)
      << "the caller received the sysop's screen";
  if (serial) {
    EXPECT_TRUE(DoorSysWrittenBack(dir, dropName, dropFile));
  }
  EXPECT_FALSE(dir.Has("KESTRX.ERR")) << dir.Get("KESTRX.ERR");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CallersKeysTest,
    ::testing::Values(HandOverCase{HandOver::kSerialLineAlsoOnStdio, "SerialLineAlsoOnStdio"},
                      HandOverCase{HandOver::kStdioWithDoor32Handle1, "StdioWithDoor32Handle1"},
                      HandOverCase{HandOver::kStdioWithDoor32Handle3, "StdioWithDoor32Handle3"},
                      HandOverCase{HandOver::kStdioWithDoor32Handle4, "StdioWithDoor32Handle4"}),
    [](const ::testing::TestParamInfo<HandOverCase>& info) {
      return std::string(info.param.name);
    });

// A stdio door whose standard error is the caller's pty too, as a BBS starts it, with a console
// that cannot be opened: the sysop's note about it must not land on the caller's screen.
TEST(DiagnosticsTest, NeverReachTheCallersLine) {
  CallerLine line(LineKind::kFossilPty);
  ASSERT_TRUE(line.Ok());
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp(line.DropFileName(), 3, 3));
  const std::string dropFile = line.DropFileText("John Doe", 1);
  dir.Put(line.DropFileName(), dropFile);
  Launch launch = line.DoorLaunch(dir.Path(), line.DoorPath());
  launch.setEnv.emplace_back("FZZ_CONSOLE", "/nonexistent/console");
  ChildProcess door(launch);
  ASSERT_GT(door.Pid(), 0);
  line.DoorStarted();
  GameCaller caller(line.End(), false);
  ASSERT_TRUE(caller.ReachGraphicsQuestion());
  ASSERT_TRUE(caller.AnswerGraphicsQuestion());
  ASSERT_TRUE(caller.PassAllowanceNotice());
  line.HangUp();
  ASSERT_TRUE(door.WaitForExit(kPatienceMs));
  EXPECT_EQ(line.End().Received().find("local console"), std::string::npos)
      << Printable(line.End().Received());
  EXPECT_TRUE(DoorSysWrittenBack(dir, line.DropFileName(), dropFile));
}

// --- The sysop's console before the caller's line is known ----------------------------------

// A start-up that fails before the door knows where its caller is still shows on the console
// named by FZZ_CONSOLE, as the local screen always told such failures; but the console's keys
// stay dead, since it might yet have been the caller's line: its settings are left alone and
// what is typed there is never read (a key would otherwise cut the error screen short).
TEST(StartUpConsoleTest, ShowsTheFailureWithKeysDead) {
  struct Case {
    const char* what;
    const char* config;  // fzzrip.cfg; null: as the utility made it, naming a missing drop file
    const char* shown;   // on the console
  };
  const Case cases[] = {
      {"missing drop file", nullptr, "Aborting"},
      {"unknown drop-file format", "mystery.dat\r\nThe Fizz BBS\r\nJane\r\nDoe\r\n",
       "Configuration error!"},
      {"short FZZRIP.CFG", "door.sys\r\n", "Aborting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string consolePath = ptsname(master);
    const int slave = open(consolePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave, 0);
    CallerEnd console(master, false);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);

    CallerLine line(LineKind::kFossilPty);
    ASSERT_TRUE(line.Ok());
    DoorDir dir;
    ASSERT_TRUE(dir.SetUp("door.sys", 3, 3));
    if (c.config != nullptr) dir.Put("fzzrip.cfg", c.config);
    Launch launch = line.DoorLaunch(dir.Path(), dir.ErrorLogPath());
    launch.setEnv.emplace_back("FZZ_CONSOLE", consolePath);
    ChildProcess door(launch);
    ASSERT_GT(door.Pid(), 0);
    line.DoorStarted();

    EXPECT_TRUE(console.WaitFor(c.shown)) << dir.ErrorLog();
    termios during{};
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    // The sysop presses a key while the failure is on the screen.
    ASSERT_TRUE(console.Send("x\r"));
    ASSERT_TRUE(door.WaitForExit(kPatienceMs)) << dir.ErrorLog();

    EXPECT_EQ(during.c_lflag, before.c_lflag) << "the console was made raw";
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    // The key is still there for the console's next reader: the door never read it.
    char typed[16] = {};
    EXPECT_EQ(read(slave, typed, sizeof typed), 2) << "the door read the console's keys";
    EXPECT_EQ(std::string(typed, 2), "x\n");
    // Nor did the caller's line get the sysop's screen.
    EXPECT_EQ(line.End().Received().find(c.shown), std::string::npos);
    close(slave);
  }
}

// --- A BBS on a terminal of its own -----------------------------------------------------------

// A BBS running on a terminal (a tmux window, say), as a shell script: it starts doors for
// callers on sockets, with the terminal as their standard input, and waits for them. The
// doors' process ids are kept so that none outlives the test.
class TerminalBbs {
 public:
  TerminalBbs() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
  }
  ~TerminalBbs() {
    for (const std::string& path : pidFiles_) {
      std::ifstream in(path);
      pid_t pid = 0;
      if (in >> pid && pid > 0) kill(pid, SIGKILL);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  bool Ok() const { return master_ >= 0 && slave_ >= 0; }

  // Starts `script` (sh) as the BBS: its terminal is the pty, its job control on when
  // `jobControl`, `inherit` the callers' sockets.
  void Start(const std::string& dir, const std::string& script, const std::vector<int>& inherit,
             const std::string& stderrPath) {
    Launch launch;
    launch.argv = {"/bin/sh", "-c", script};
    launch.dir = dir;
    launch.stdinFd = launch.stdoutFd = launch.controllingTty = slave_;
    launch.inherit = inherit;
    launch.stderrPath = stderrPath;
    bbs_ = std::make_unique<ChildProcess>(launch);
  }

  // A command line of the script that starts the door in `dir` for the caller on `socket`, in
  // the background, and keeps its process id. The door's standard input is the terminal, through
  // descriptor 3 (see kKeepTerminal): a shell without job control would give it /dev/null.
  std::string DoorCommand(const std::string& dir, int socket) {
    const std::string pidFile = dir + "/door.pid";
    pidFiles_.push_back(pidFile);
    return "(cd '" + dir + "' && exec '" + DoorProgram() + "' fzzrip.cfg -H" +
           std::to_string(socket) + " <&3 2>>door-stderr.log) & echo $! > '" + pidFile + "'\n";
  }

  ChildProcess& Process() { return *bbs_; }

  // The first line of every script: the terminal kept under descriptor 3 for the doors.
  static constexpr char kKeepTerminal[] = "exec 3<&0\n";

 private:
  int master_ = -1;
  int slave_ = -1;
  std::vector<std::string> pidFiles_;
  std::unique_ptr<ChildProcess> bbs_;
};

// A caller on a socket, and the door directory for that caller.
struct SocketVisit {
  SocketVisit() : line(LineKind::kTelnetHandle) {}
  ::testing::AssertionResult Prepare() {
    if (auto ok = line.Ok(); !ok) return ok;
    if (auto ok = dir.SetUp("door.sys", 3, 3); !ok) return ok;
    dropFile = line.DropFileText("John Doe", 1);
    dir.Put("door.sys", dropFile);
    PutShell(dir);
    caller = std::make_unique<GameCaller>(line.End(), true);
    return ::testing::AssertionSuccess();
  }
  CallerLine line;
  DoorDir dir;
  std::string dropFile;
  std::unique_ptr<GameCaller> caller;
};

// A BBS started from a shell as a background job: the door has that shell's terminal on standard
// input and must not touch it (it would be stopped with SIGTTOU, its caller left with nothing).
TEST(SharedTerminalTest, ADoorInABackgroundJobRuns) {
  TerminalBbs bbs;
  ASSERT_TRUE(bbs.Ok());
  SocketVisit visit;
  ASSERT_TRUE(visit.Prepare());
  const int socket = visit.line.DoorFd();
  const std::string script = std::string(TerminalBbs::kKeepTerminal) + "set -m\n" +
                             bbs.DoorCommand(visit.dir.Path(), socket) + "wait\n";
  bbs.Start(visit.dir.Path(), script, {socket}, visit.dir.PathOf("bbs-stderr.log"));
  visit.line.DoorStarted();

  ASSERT_TRUE(visit.caller->ReachGraphicsQuestion()) << visit.dir.ErrorLog();
  ASSERT_TRUE(visit.caller->AnswerGraphicsQuestion());
  ASSERT_TRUE(visit.caller->PassAllowanceNotice());
  visit.line.HangUp();
  ASSERT_TRUE(bbs.Process().WaitForExit(kPatienceMs)) << visit.dir.ErrorLog();
  EXPECT_TRUE(DoorSysWrittenBack(visit.dir, "door.sys", visit.dropFile));
}

// Two doors started by one BBS in the foreground of its terminal: when the first caller leaves,
// the second door still answers and ends on its own caller's hang-up, drop file written back.
TEST(SharedTerminalTest, TwoDoorsOnOneTerminalBothEndOnTheirCallersHangUp) {
  TerminalBbs bbs;
  ASSERT_TRUE(bbs.Ok());
  SocketVisit first;
  SocketVisit second;
  ASSERT_TRUE(first.Prepare());
  ASSERT_TRUE(second.Prepare());
  const int firstSocket = first.line.DoorFd();
  const int secondSocket = second.line.DoorFd();
  // The second door starts once the first has its caller at the first question.
  const std::string go = second.dir.PathOf("go");
  const std::string script = TerminalBbs::kKeepTerminal +
                             bbs.DoorCommand(first.dir.Path(), firstSocket) + "while [ ! -e '" +
                             go + "' ]; do sleep 0.05; done\n" +
                             bbs.DoorCommand(second.dir.Path(), secondSocket) + "wait\n";
  bbs.Start(first.dir.Path(), script, {firstSocket, secondSocket},
            first.dir.PathOf("bbs-stderr.log"));
  first.line.DoorStarted();
  second.line.DoorStarted();

  ASSERT_TRUE(first.caller->ReachGraphicsQuestion()) << first.dir.ErrorLog();
  second.dir.Put("go", "");
  ASSERT_TRUE(second.caller->ReachGraphicsQuestion()) << second.dir.ErrorLog();
  first.line.HangUp();
  ASSERT_TRUE(first.line.End().WaitForClose());
  // The second door goes round its input loop a few times with the first one gone.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(second.line.End().Send("x"));
    usleep(500 * 1000);
  }
  ASSERT_TRUE(second.caller->AnswerGraphicsQuestion());
  ASSERT_TRUE(second.caller->PassAllowanceNotice()) << second.dir.ErrorLog();
  second.line.HangUp();
  ASSERT_TRUE(bbs.Process().WaitForExit(kPatienceMs)) << "a door survived its caller's hang-up\n"
                                                      << second.dir.ErrorLog();
  EXPECT_TRUE(DoorSysWrittenBack(first.dir, "door.sys", first.dropFile));
  EXPECT_TRUE(DoorSysWrittenBack(second.dir, "door.sys", second.dropFile));
}

}  // namespace
}  // namespace fizzora::e2e
