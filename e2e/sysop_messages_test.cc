// What the door tells the sysop, as the real binary does it: usage and version instead of a door
// run, CHECK on a door directory, the readable line beside KESTRX.ERR when start-up fails (and
// where it may go), and MONITOR's answers when a node is busy or when no node is named.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/caller_end.h"
#include "e2e/caller_line.h"
#include "e2e/child_process.h"
#include "e2e/door_dir.h"
#include "e2e/game_caller.h"

namespace fizzora::e2e {
namespace {

// A usage, help or version answer comes at once; the door's error pause takes two seconds.
constexpr int kPromptMs = 1500;

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs the door program with `args` in `dir` (stdin /dev/null) and takes its output; code -1
// when it did not end within `boundMs`.
Outcome RunDoorProgram(const DoorDir& dir, const std::vector<std::string>& args,
                       int boundMs = kPatienceMs) {
  const std::string outPath = dir.PathOf("run-stdout.log");
  const std::string errPath = dir.PathOf("run-stderr.log");
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Launch launch;
  launch.argv = {DoorProgram()};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.dir = dir.Path();
  launch.stdoutFd = out;
  launch.stderrPath = errPath;
  Outcome outcome;
  {
    ChildProcess child(launch);
    close(out);
    if (child.WaitForExit(boundMs)) outcome.code = child.ExitCode();
  }
  outcome.out = dir.Get("run-stdout.log");
  outcome.err = dir.Get("run-stderr.log");
  return outcome;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CommandLineHelpTest, UsageAndVersionInsteadOfADoorRun) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* out;  // a part of standard output ("" : nothing there)
    const char* err;  // a part of standard error ("" : nothing there)
  };
  const Case cases[] = {
      {{}, 2, "", "usage: fizzora <configuration file>"},
      {{"--help"}, 0, "fizzora CHECK [--dir <door directory>] [configuration files...]", ""},
      {{"-h"}, 0, "usage: fizzora <configuration file>", ""},
      {{"--version"}, 0, "fizzora 1.", ""},
      {{"MONITOR", "one"}, 2, "", "fizzora: MONITOR takes one node number (1 or more)\nfizzora "},
      // Typos are told at once, never taken for a door run that waits and logs.
      {{"--hlep"}, 2, "", "fizzora: unknown option --hlep\nfizzora 1."},
      {{"-v"}, 2, "", "fizzora: unknown option -v\n"},
      {{"version"}, 2, "",
       "fizzora: version is neither a command nor a configuration file in this directory\n"},
      {{"CHEKC"}, 2, "", "usage: fizzora <configuration file>"},
      {{"UTILTY"}, 2, "", "usage: fizzora <configuration file>"},
      {{"fzzrip.cfg", "--local"}, 2, "", "fizzora: unknown option --local\n"},
      {{"TODAY", "--dir"}, 2, "", "fizzora: --dir needs the door directory\n"},
      {{"TODAY"}, 0, "Players on ", ""},
  };
  DoorDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
    Outcome run = RunDoorProgram(dir, c.args, kPromptMs);
    EXPECT_EQ(run.code, c.code) << "(-1: still running after the bound)";
    if (*c.out == '\0') {
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_TRUE(Contains(run.out, c.out)) << run.out;
    }
    if (*c.err == '\0') {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_TRUE(Contains(run.err, c.err)) << run.err;
    }
    EXPECT_FALSE(dir.Has("KESTRX.ERR")) << dir.Get("KESTRX.ERR");
  }
}

TEST(DoorCheckRunTest, AGoodDirectoryAndABrokenOne) {
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp("door.sys", 25, 3));
  Outcome good = RunDoorProgram(dir, {"CHECK"});
  EXPECT_EQ(good.code, 0) << good.out;
  EXPECT_TRUE(Contains(good.out, "\nAll is well.\n")) << good.out;
  EXPECT_FALSE(Contains(good.out, "PROBLEM")) << good.out;

  std::filesystem::remove(dir.PathOf("fzz7.rip"));
  dir.Put("fzzhigh.dat", "\r\n");
  dir.Put("node2.cfg", "/bbs/node2/exitinfo.bbs\r\nMy BBS\r\n");
  Outcome broken = RunDoorProgram(dir, {"check", "fzzrip.cfg", "node2.cfg"});
  EXPECT_EQ(broken.code, 1) << broken.out;
  for (const char* part : {
           "PROBLEM: node2.cfg: has 2 of its 4 lines",
           "PROBLEM: scene files missing: fzz7.rip\n    fix: ",
           "PROBLEM: fzzhigh.dat: ",
           "\n3 problems found.\n",
       }) {
    EXPECT_TRUE(Contains(broken.out, part)) << part << "\n" << broken.out;
  }
  EXPECT_FALSE(dir.Has("KESTRX.ERR"));
}

// A pseudo-terminal standing for the caller's line of a stdio door.
class CallerPty {
 public:
  CallerPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slavePath_ = ptsname(master_);
    slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~CallerPty() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool Ok() const { return slave_ >= 0; }
  int Slave() const { return slave_; }
  const std::string& SlavePath() const { return slavePath_; }
  // What the caller has been sent so far, without waiting.
  std::string Received() {
    std::string got;
    pollfd p{master_, POLLIN, 0};
    char buffer[4096];
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

// A start-up failure of a stdio door: KESTRX.ERR keeps its numbered line, standard error gets the
// readable one unless it is the caller's terminal, and the caller is told nothing either way.
TEST(StartUpFailureTest, TheReadableLineReachesTheSysopNeverTheCaller) {
  struct Case {
    const char* name;
    const char* config;       // fzzrip.cfg's text; nullptr: no such file
    bool stderrIsCallersPty;  // else a log file of the BBS
    const char* told;         // the readable line, on standard error when that may be written
    const char* logged;       // KESTRX.ERR up to the date; "" for none
  };
  const Case cases[] = {
      {"configuration missing", nullptr, false,
       "fizzora: fzzrip.cfg: No such file or directory (error 53 at location 1, working "
       "directory <dir>); fix: run `fizzora UTILITY` in the door directory and choose 2 (make "
       "FZZRIP.CFG)\n",
       "Kestrix: ERROR #  53  in Line 1  ON "},
      {"configuration missing, standard error on the caller's terminal", nullptr, true, "",
       "Kestrix: ERROR #  53  in Line 1  ON "},
      {"drop file of no known kind", "/bbs/node1/exitinfo.bbs\r\nB\r\nJ\r\nD\r\n", false,
       "fizzora: fzzrip.cfg: line 1 names /bbs/node1/exitinfo.bbs, not a drop-file format the "
       "door reads (run fizzora CHECK)\n",
       ""},
      {"drop file missing", "door.sys\r\nB\r\nJ\r\nD\r\n", false,
       "fizzora: door.sys: drop file not found (error 53 at location 30, working directory "
       "<dir>); fix: check the drop-file path the door was given (line 1 of the configuration "
       "file, or -D on its command line) with `fizzora CHECK`\n",
       "Kestrix: ERROR #  53  in Line 30  ON "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorDir dir;
    if (c.config != nullptr) dir.Put("fzzrip.cfg", c.config);
    CallerPty caller;
    ASSERT_TRUE(caller.Ok());
    Launch launch;
    launch.argv = {DoorProgram(), "fzzrip.cfg", "/FD"};
    launch.dir = dir.Path();
    launch.stdinFd = caller.Slave();
    launch.stdoutFd = caller.Slave();
    launch.controllingTty = caller.Slave();
    launch.stderrPath = c.stderrIsCallersPty ? caller.SlavePath() : dir.ErrorLogPath();
    ChildProcess door(launch);
    ASSERT_GT(door.Pid(), 0);
    ASSERT_TRUE(door.WaitForExit(kPatienceMs)) << door.Describe();
    EXPECT_EQ(door.ExitCode(), 0);

    const std::string seen = caller.Received();
    EXPECT_FALSE(Contains(seen, "fizzora")) << seen;
    EXPECT_FALSE(Contains(seen, "KESTRX")) << seen;
    std::string told = c.told;
    if (size_t at = told.find("<dir>"); at != std::string::npos) {
      told.replace(at, 5, std::filesystem::canonical(dir.Path()).string());
    }
    if (!c.stderrIsCallersPty) {
      EXPECT_EQ(dir.ErrorLog(), told);
    }
    // The door directory's own copy of the readable line, whatever standard error is.
    const std::string errors = dir.Get("fizzora-errors.log");
    if (told.empty()) {
      EXPECT_TRUE(Contains(errors, "fzzrip.cfg: No such file or directory")) << errors;
    } else {
      EXPECT_TRUE(Contains(errors, told.substr(9))) << errors;
    }
    if (*c.logged == '\0') {
      EXPECT_FALSE(dir.Has("KESTRX.ERR"));
    } else {
      EXPECT_EQ(dir.Get("KESTRX.ERR").rfind(c.logged, 0), 0u) << dir.Get("KESTRX.ERR");
    }
  }
}

// Started by hand at a terminal, with no caller handed over: a start-up failure is told on that
// terminal, which is the sysop's own.
TEST(StartUpFailureTest, ByHandAtATerminalTheFailureIsToldThere) {
  DoorDir dir;
  dir.Put("fzzrip.cfg", "/nowhere/node1/door32.sys\r\nB\r\nJ\r\nD\r\n");
  CallerPty terminal;  // the sysop's terminal this time
  ASSERT_TRUE(terminal.Ok());
  Launch launch;
  launch.argv = {DoorProgram(), "fzzrip.cfg"};
  launch.dir = dir.Path();
  launch.stdinFd = terminal.Slave();
  launch.stdoutFd = terminal.Slave();
  launch.controllingTty = terminal.Slave();
  launch.stderrPath = terminal.SlavePath();
  ChildProcess door(launch);
  ASSERT_GT(door.Pid(), 0);
  std::string seen;
  std::string lower;
  const std::string expected = "fizzora: /nowhere/node1/door32.sys";
  for (int i = 0; i < kPatienceMs / 50 && !Contains(lower, expected); ++i) {
    seen += terminal.Received();
    lower = seen;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(Contains(lower, expected)) << Printable(seen);
  EXPECT_TRUE(door.WaitForExit(kPatienceMs)) << door.Describe();
}

// A monitor process in the door directory, its keys from a pipe the test holds.
class MonitorRun {
 public:
  MonitorRun(const DoorDir& dir, const std::string& name) : dir_(dir), name_(name) {
    int keys[2];
    if (pipe2(keys, O_CLOEXEC) != 0) return;
    keysFd_ = keys[1];
    int out = open(dir.PathOf(name + "-stdout.log").c_str(),
                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Launch launch;
    launch.argv = {DoorProgram(), "MONITOR", "1"};
    launch.dir = dir.Path();
    launch.stdinFd = keys[0];
    launch.stdoutFd = out;
    launch.stderrPath = dir.PathOf(name + "-stderr.log");
    child_ = std::make_unique<ChildProcess>(launch);
    close(keys[0]);
    close(out);
  }
  ~MonitorRun() {
    if (keysFd_ >= 0) close(keysFd_);
  }
  ChildProcess& Child() { return *child_; }
  std::string Shown() const { return dir_.Get(name_ + "-stdout.log"); }
  std::string Said() const { return dir_.Get(name_ + "-stderr.log"); }
  // Waits, boundedly, until the door has sent this monitor its screen.
  bool Attached() const {
    for (int i = 0; i < kPatienceMs / 50; ++i) {
      if (!Shown().empty() && Shown() != "<missing>") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void EndInput() {
    close(keysFd_);
    keysFd_ = -1;
  }

 private:
  const DoorDir& dir_;
  std::string name_;
  int keysFd_ = -1;
  std::unique_ptr<ChildProcess> child_;
};

TEST(MonitorCommandTest, OneMonitorAtATimeAndTheListOfNodes) {
  CallerLine line(LineKind::kTelnetHandle);
  ASSERT_TRUE(line.Ok());
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp(line.DropFileName(), 3, 3));
  dir.Put(line.DropFileName(), line.DropFileText("John Doe", 1));

  Outcome none = RunDoorProgram(dir, {"MONITOR"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, "No door is running in this directory.\n");

  ChildProcess door(line.DoorLaunch(dir.Path(), dir.ErrorLogPath()));
  ASSERT_GT(door.Pid(), 0);
  line.DoorStarted();
  GameCaller caller(line.End(), line.Telnet());
  ASSERT_TRUE(caller.Enter()) << dir.ErrorLog();

  Outcome listed = RunDoorProgram(dir, {"monitor"});
  EXPECT_EQ(listed.code, 0);
  // The caller's name and times as the door tells them (the minutes depend on the clock).
  EXPECT_TRUE(listed.out.starts_with("Node 1: JOHN DOE, ")) << listed.out;
  EXPECT_TRUE(listed.out.ends_with(" min left\n")) << listed.out;

  MonitorRun first(dir, "first");
  ASSERT_TRUE(first.Attached()) << first.Said();
  MonitorRun second(dir, "second");
  ASSERT_TRUE(second.Child().WaitForExit(kPatienceMs)) << second.Said();
  EXPECT_NE(second.Child().ExitCode(), 0);
  EXPECT_EQ(second.Said(), "Another monitor is watching node 1; only one may watch at a time.\n");
  EXPECT_TRUE(second.Shown().empty()) << second.Shown();

  // The first one is still watching until its sysop leaves.
  EXPECT_FALSE(first.Child().WaitForExit(0));
  first.EndInput();
  ASSERT_TRUE(first.Child().WaitForExit(kPatienceMs));
  EXPECT_EQ(first.Child().ExitCode(), 0);
  EXPECT_FALSE(Contains(first.Said(), "has ended")) << first.Said();

  ASSERT_TRUE(caller.QuitAndLeave());
  ASSERT_TRUE(door.WaitForExit(kPatienceMs));
  Outcome after = RunDoorProgram(dir, {"MONITOR"});
  EXPECT_EQ(after.code, 1);
  EXPECT_EQ(after.out, "No door is running in this directory.\n");
}

}  // namespace
}  // namespace fizzora::e2e
