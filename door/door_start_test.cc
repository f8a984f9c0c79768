// Start-up as the BBS and the sysop see it: what reaches the caller, the local screen and the
// files for each way the command line, the configuration and the drop file can be.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "door/door.h"
#include "door/door_test_support.h"

namespace fizzora {
namespace {

using door_testing::DoorRig;
using door_testing::DoorSysText;
using door_testing::ReadFile;
using door_testing::SawAt;
using door_testing::ScratchDirectory;
using door_testing::WriteFile;

std::string Config(const std::string& dropPath) {
  return dropPath + "\r\nThe Fizz BBS\r\nJohn\r\nSmith\r\n";
}

TEST(StartDoorTest, LocalRunSetsUpTheSysopWithoutReadingAnyFile) {
  ScratchDirectory dir;
  DoorRig rig("fzzrip.cfg local");  // no fzzrip.cfg exists: it must not be read
  EXPECT_EQ(rig.Run([](Door& door) { door.StartDoor(); }), -1);
  const CallerInfo& c = rig.door().Caller();
  EXPECT_EQ(c.UserName, "SysOp");
  EXPECT_EQ(c.FirstName, "SysOp");
  EXPECT_EQ(c.TimeLeftAtEntry, 999);
  EXPECT_EQ(c.TimesOn, 1);
  EXPECT_EQ(c.BbsName, "Local");
  EXPECT_EQ(c.ComPort, 1);
  EXPECT_EQ(c.Node, 1);
  EXPECT_EQ(c.LocalMode, 1);
  EXPECT_EQ(c.LocalDisplay, -1);
  EXPECT_EQ(c.AnsiOn, -1);
  EXPECT_EQ(c.ColorOn, -1);
  EXPECT_EQ(c.LogonTime, "12:00");
  EXPECT_EQ(c.LogonMinute, 720);
  EXPECT_EQ(c.LastCallDate, "061595");
  EXPECT_EQ(c.ConnectSpeed, "LOCAL");
  EXPECT_EQ(c.PortSpeed, "LOCAL");
  EXPECT_EQ(c.DropFormat, 0);
  EXPECT_EQ(c.DropFilePath, "");
  EXPECT_EQ(c.TimeLeft, 999);  // the status line brought it up to date
  EXPECT_TRUE(rig.requests.empty());
  EXPECT_FALSE(rig.door().CarrierEventEnabled());
  // The status bars are up on rows 24 and 25.
  EXPECT_NE(door_testing::ConsoleRow(rig.door().Console(), 24).find("SysOp"), std::string::npos);
}

// Each way start-up can end the program before the caller is reached.
TEST(StartDoorTest, FailuresEndTheProgramAndReachOnlyTheSysop) {
  struct Case {
    const char* name;
    const char* tail;
    std::map<std::string, std::string> files;
    int row;  // where the sysop must have seen `shown` (column 20 on)
    const char* shown;
    const char* logged;  // KESTRX.ERR up to the date, or "" for no log
    int64_t pauseMs;     // a pause the sysop got to read it (0: the error trap's own)
    const char* told;    // the readable line for the sysop's logs: the file and the reason
  };
  const Case cases[] = {
      {"no configuration word", "", {}, 20, "No Configuration file has been specified!", "", 3000,
       "no configuration file named on the command line; usage: fizzora --help"},
      {"configuration missing",
       "fzzrip.cfg",
       {},
       20,
       "File not found  Aborting.......",
       "Kestrix: ERROR #  53  in Line 1  ON 06-15-1995 AT ",
       0,
       "fzzrip.cfg: No such file or directory (error 53 at location 1, working directory <cwd>); "
       "fix: run `fizzora UTILITY` in the door directory and choose 2 (make FZZRIP.CFG)"},
      {"configuration of three lines",
       "fzzrip.cfg",
       {{"fzzrip.cfg", "DOOR.SYS\r\nB\r\nF\r\n"}},
       20,
       "Input Past End  Aborting.......",
       "Kestrix: ERROR #  62  in Line 1  ON 06-15-1995 AT ",
       0,
       "fzzrip.cfg: configuration file has 3 of 4 lines (error 62 at location 1); fix: run "
       "`fizzora UTILITY` in the door directory and choose 2 (make FZZRIP.CFG)"},
      {"drop file missing",
       "FZZRIP.CFG",
       {{"fzzrip.cfg", Config("door.sys")}},
       19,
       "Error reading System File!!",
       "Kestrix: ERROR #  53  in Line 30  ON 06-15-1995 AT ",
       3000,
       "door.sys: drop file not found (error 53 at location 30, working directory <cwd>); fix: "
       "check the drop-file path the door was given (line 1 of the configuration file, or -D on "
       "its command line) with `fizzora CHECK`"},
      {"drop file of no known kind",
       "fzzrip.cfg",
       {{"fzzrip.cfg", Config("C:\\BBS\\USER.DAT")}},
       0,
       "",
       "",
       3000,
       "fzzrip.cfg: line 1 names C:\\BBS\\USER.DAT, not a drop-file format the door reads (run "
       "fizzora CHECK)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    for (const auto& [name, bytes] : c.files) WriteFile(name, bytes);
    DoorRig rig(c.tail);
    EXPECT_EQ(rig.Run([](Door& door) { door.StartDoor(); }), 0);

    if (c.row != 0) {
      EXPECT_TRUE(SawAt(rig.frames, c.row, 20, c.shown));
    }
    if (std::string(c.logged).empty()) {
      EXPECT_EQ(ReadFile("KESTRX.ERR"), "<missing>");
    } else {
      const std::string log = ReadFile("KESTRX.ERR");
      EXPECT_EQ(log.rfind(c.logged, 0), 0u) << log;
      EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    }
    if (c.pauseMs != 0) {
      EXPECT_FALSE(rig.waiter.PausesOf(c.pauseMs).empty());
    }
    std::string told = c.told;
    if (size_t at = told.find("<cwd>"); at != std::string::npos) {
      told.replace(at, 5, std::filesystem::current_path().string());
    }
    EXPECT_EQ(rig.told, std::vector<std::string>{told});
    EXPECT_TRUE(rig.requests.empty());
    EXPECT_EQ(rig.line.Sent(), "");
    // Nothing is written back: no drop file appears.
    EXPECT_EQ(ReadFile("door.sys"), "<missing>");
  }
}

TEST(StartDoorTest, ErrorBannerForAMissingConfigurationWord) {
  ScratchDirectory dir;
  DoorRig rig("   ");
  EXPECT_EQ(rig.Run([](Door& door) { door.StartDoor(); }), 0);
  const LocalConsole& console = rig.door().Console();
  // "ERROR!" in large letters of "#" across rows 8 to 15 from column 20, white blinking on red.
  int hashes = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      uint16_t cell = console.Cell(row, col);
      if ((cell & 0xFF) != '#') continue;
      ++hashes;
      EXPECT_EQ(cell >> 8, 207);
      EXPECT_TRUE(row >= 8 && row <= 15 && col >= 20 && col <= 67) << row << "," << col;
    }
  }
  EXPECT_GT(hashes, 0);
}

TEST(StartDoorTest, UnknownDropFileShowsTheConfigurationError) {
  ScratchDirectory dir;
  WriteFile("fzzrip.cfg", Config("/bbs/node1/exitinfo.bbs"));
  DoorRig rig("fzzrip.cfg");
  EXPECT_EQ(rig.Run([](Door& door) { door.StartDoor(); }), 0);
  const std::string screen = door_testing::ConsoleText(rig.door().Console());
  EXPECT_NE(screen.find("\nConfiguration error!  You must specify the path to one of the "
                        "following:\n"
                        "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,\n"
                        "DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS, or TRIBBS.SYS.\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(rig.door().Caller().DropFormat, 0);
}

TEST(StartDoorTest, DropPathTokensAndLetterCase) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* dropPath;
    bool starts;
  };
  const Case cases[] = {
      {"PCBNODE set", {{"PCBNODE", "3"}}, "node3/door.sys", true},
      {"PCBNODE unset", {}, "node/door.sys", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    // The configuration names the drop file in lower case, as the file on disk is, and the
    // command line names the configuration file so: both are taken as written.
    WriteFile("fzzrip.cfg", Config("node%PCBNODE%/door.sys"));
    WriteFile("node3/door.sys", DoorSysText("COM2:", "2400", "JOHN SMITH", 30));
    DoorRig rig("fzzrip.cfg");
    rig.env = c.env;
    int code = rig.Run([](Door& door) { door.StartDoor(); });
    const CallerInfo& caller = rig.door().Caller();
    EXPECT_EQ(caller.DropFilePath, c.dropPath);
    if (c.starts) {
      EXPECT_EQ(code, -1);
      EXPECT_EQ(caller.DropFormat, 3);
      EXPECT_EQ(caller.UserName, "JOHN SMITH");
      EXPECT_EQ(caller.FirstName, "JOHN");
      EXPECT_EQ(caller.BbsName, "The Fizz BBS");
      EXPECT_EQ(caller.SysopName, "John Smith");
      EXPECT_EQ(caller.LocalMode, 0);
      ASSERT_EQ(rig.requests.size(), 1u);
      EXPECT_EQ(rig.requests[0].port, 2);
      EXPECT_FALSE(rig.requests[0].fossil);
      EXPECT_TRUE(rig.door().CarrierEventEnabled());
      EXPECT_EQ(ReadFile("KESTRX.ERR"), "<missing>");
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_NE(ReadFile("KESTRX.ERR").find("ERROR #  53  in Line 30 "), std::string::npos);
      EXPECT_TRUE(rig.requests.empty());
    }
  }
}

TEST(StartDoorTest, ACallerWhoseDropFileSaysLocalRunsLocally) {
  ScratchDirectory dir;
  WriteFile("fzzrip.cfg", Config("DOOR.SYS"));
  WriteFile("DOOR.SYS", DoorSysText("COM0:", "2400", "JOHN SMITH", 30));
  DoorRig rig("fzzrip.cfg");
  EXPECT_EQ(rig.Run([](Door& door) { door.StartDoor(); }), -1);
  EXPECT_EQ(rig.door().Caller().LocalMode, 1);
  EXPECT_TRUE(rig.requests.empty());
}

// The command line hands the caller over: whatever port the drop file names, the visit is
// remote and the caller's line is opened.
TEST(StartDoorTest, ACallerHandedOverOnTheCommandLineIsRemoteWhateverThePort) {
  for (const char* tail : {"fzzrip.cfg /FD", "fzzrip.cfg -H0"}) {
    SCOPED_TRACE(tail);
    ScratchDirectory dir;
    WriteFile("fzzrip.cfg", Config("DOOR.SYS"));
    WriteFile("DOOR.SYS", DoorSysText("COM0:", "2400", "JOHN SMITH", 30));
    DoorRig rig(tail);
    EXPECT_EQ(rig.Run([](Door& door) { door.StartDoor(); }), -1);
    EXPECT_EQ(rig.door().Caller().LocalMode, 0);
    ASSERT_EQ(rig.requests.size(), 1u);
    EXPECT_GE(rig.requests[0].port, 1);
  }
  // The command line's LOCAL still makes a local run.
  ScratchDirectory dir;
  DoorRig rig("LOCAL /FD");
  EXPECT_EQ(rig.Run([](Door& door) { door.StartDoor(); }), -1);
  EXPECT_EQ(rig.door().Caller().LocalMode, 1);
  EXPECT_TRUE(rig.requests.empty());
}

TEST(StartDoorTest, GtUserTakesPortAndNodeFromTheConfiguration) {
  ScratchDirectory dir;
  WriteFile("fzzrip.cfg", Config("GTUSER.BBS") + "0\r\n4\r\n");
  DoorRig rig("fzzrip.cfg");
  // No GTUSER.BBS exists: the reader fails after the configuration was taken.
  EXPECT_EQ(rig.Run([](Door& door) { door.StartDoor(); }), 0);
  EXPECT_EQ(rig.door().Caller().ComPort, 1);
  EXPECT_EQ(rig.door().Caller().Node, 4);
  EXPECT_NE(ReadFile("KESTRX.ERR").find("ERROR #  53  in Line 45 "), std::string::npos);
}

TEST(StartDoorTest, FossilHandOverThatFailsIsReportedAndStartUpGoesOn) {
  for (int status : {kFossilSignature, 0}) {
    SCOPED_TRACE(status);
    ScratchDirectory dir;
    WriteFile("fzzrip.cfg", Config("DOOR.SYS"));
    WriteFile("DOOR.SYS", DoorSysText("COM1:", "2400", "JOHN SMITH", 30));
    DoorRig rig("fzzrip.cfg /fd");
    rig.fossilStatus = status;
    EXPECT_EQ(rig.Run([](Door& door) { door.StartDoor(); }), -1);
    ASSERT_EQ(rig.requests.size(), 1u);
    EXPECT_TRUE(rig.requests[0].fossil);
    EXPECT_EQ(rig.door().FossilStatus, status);
    const bool reported = SawAt(rig.frames, 10, 25, "Fossil driver not initialized!");
    EXPECT_EQ(reported, status != kFossilSignature);
    EXPECT_EQ(rig.waiter.PausesOf(5000).size(), status != kFossilSignature ? 1u : 0u);
  }
}

TEST(StartDoorTest, TheLineComesFromTheHandleTheBbsNamed) {
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  const int socket = sockets[0];
  // Open, but no socket: a log file the BBS leaked, or one of the door's own descriptors.
  int file = ::open("/dev/null", O_RDWR);
  ASSERT_GE(file, 0);
  int closed = ::dup(file);
  ::close(closed);
  const std::string socketText = std::to_string(socket);
  struct Case {
    const char* name;
    std::string tail;
    std::string dropFile;  // DOOR32.SYS line 2
    int handle;
    bool fossil;
  };
  const Case cases[] = {
      {"-H on the command line", "fzzrip.cfg -H" + socketText, "0", socket, false},
      {"-H wins over DOOR32.SYS", "fzzrip.cfg -H" + socketText, std::to_string(sockets[1]), socket,
       false},
      {"/FD wins over DOOR32.SYS", "fzzrip.cfg /FD", socketText, -1, true},
      {"/FD wins over a DOOR32.SYS handle of 1", "fzzrip.cfg /FD", "1", -1, true},
      {"DOOR32.SYS names an open socket", "fzzrip.cfg", socketText, socket, false},
      {"DOOR32.SYS names an open file that is no socket", "fzzrip.cfg", std::to_string(file), -1,
       true},
      {"DOOR32.SYS names a closed descriptor", "fzzrip.cfg", std::to_string(closed), -1, true},
      {"DOOR32.SYS names none", "fzzrip.cfg", "0", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    WriteFile("fzzrip.cfg", Config("door32.sys"));
    WriteFile("door32.sys",
              "0\r\n" + c.dropFile +
                  "\r\n38400\r\nBBS\r\n1\r\nJane Doe\r\nJane\r\n10\r\n60\r\n1\r\n1\r\n");
    DoorRig rig(c.tail);
    EXPECT_EQ(rig.Run([](Door& door) { door.StartDoor(); }), -1);
    ASSERT_EQ(rig.requests.size(), 1u);
    EXPECT_EQ(rig.requests[0].handle, c.handle);
    EXPECT_EQ(rig.requests[0].fossil, c.fossil);
    EXPECT_GE(rig.requests[0].port, 1);
    EXPECT_EQ(rig.door().Caller().LocalMode, 0);
    EXPECT_EQ(rig.door().CallerOnStandardIo(), c.fossil);
  }
  ::close(file);
  ::close(sockets[0]);
  ::close(sockets[1]);
}

// One command line for every node: the BBS names each node's drop file after -D, which wins over
// line 1 of the configuration file and is kept as written, looked up in another letter case
// only when that name is not there.
TEST(StartDoorTest, TheCommandLineNamesTheDropFile) {
  ScratchDirectory dir;
  WriteFile("fzzrip.cfg", Config("/nowhere/door.sys"));
  WriteFile("drop/node1/door.sys", DoorSysText("COM1:", "2400", "ANN ONE", 30));
  WriteFile("drop/node2/DOOR.SYS", DoorSysText("COM2:", "2400", "BOB TWO", 30));
  for (const char* node : {"1", "2"}) {
    SCOPED_TRACE(node);
    DoorRig rig(std::string("fzzrip.cfg /FD -Ddrop/node") + node + "/door.sys");
    EXPECT_EQ(rig.Run([](Door& door) { door.StartDoor(); }), -1);
    const CallerInfo& caller = rig.door().Caller();
    EXPECT_EQ(caller.DropFilePath, std::string("drop/node") + node + "/door.sys");
    EXPECT_EQ(caller.UserName, node == std::string("1") ? "ANN ONE" : "BOB TWO");
    EXPECT_EQ(caller.BbsName, "The Fizz BBS");
    EXPECT_EQ(ReadFile("KESTRX.ERR"), "<missing>");
  }
}

// A door server's port: the line is dialled whatever the drop file says about the caller's line.
TEST(StartDoorTest, ADoorServerPortChoosesTheLine) {
  const struct {
    const char* name;
    const char* dropName;
    std::string dropFile;
  } cases[] = {
      {"DOOR32.SYS naming standard I/O", "door32.sys",
       "0\r\n0\r\n38400\r\nBBS\r\n1\r\nJane Doe\r\nJane\r\n10\r\n60\r\n1\r\n1\r\n"},
      {"DOOR.SYS on COM3:", "door.sys", DoorSysText("COM3:", "2400", "JANE DOE", 30)},
      // A local port in the drop file: the caller handed over this way is remote all the same.
      {"DOOR.SYS on COM0:", "door.sys", DoorSysText("COM0:", "2400", "JANE DOE", 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    WriteFile("fzzrip.cfg", Config(c.dropName));
    WriteFile(c.dropName, c.dropFile);
    DoorRig rig("fzzrip.cfg -P2323");
    EXPECT_EQ(rig.Run([](Door& door) { door.StartDoor(); }), -1);
    ASSERT_EQ(rig.requests.size(), 1u);
    EXPECT_EQ(rig.requests[0].connectPort, 2323);
    EXPECT_FALSE(rig.requests[0].fossil);
    EXPECT_GE(rig.requests[0].port, 1);
    EXPECT_FALSE(rig.door().CallerOnStandardIo());
    EXPECT_EQ(rig.door().Caller().LocalMode, 0);
  }
}

TEST(StartDoorTest, AnOldSystemIsRefused) {
  for (const char* tail : {"fzzrip.cfg", "LOCAL X"}) {
    SCOPED_TRACE(tail);
    const bool local = std::string(tail).find("LOCAL") != std::string::npos;
    ScratchDirectory dir;
    DoorRig rig(tail);
    rig.osMajor = 2;
    EXPECT_EQ(rig.Run([](Door& door) { door.StartDoor(); }), 0);
    EXPECT_TRUE(SawAt(rig.frames, 2, 1, "This program requires the use of DOS 3.x and above!!"));
    EXPECT_EQ(rig.waiter.PausesOf(3000).size(), 1u);
    // ExitDoor "N" before any drop file was read: the write-back reports its failure, unless the
    // command line asked for a local run.
    EXPECT_EQ(SawAt(rig.frames, 20, 20, "Error writing System File!!"), !local);
    EXPECT_EQ(rig.waiter.PausesOf(4000).size(), local ? 0u : 1u);
    EXPECT_EQ(SawAt(rig.frames, 4, 1, "Returning you to DOS"), local);
    EXPECT_TRUE(rig.requests.empty());
  }
}

}  // namespace
}  // namespace fizzora
