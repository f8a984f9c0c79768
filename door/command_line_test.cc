#include "door/command_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>

#include "os/run_error.h"

namespace fizzora {
namespace {

EnvGetter EnvOf(std::map<std::string, std::string> values) {
  return [values](const std::string& name) {
    auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  };
}

TEST(CommandLineTest, ReadsEveryElement) {
  struct Case {
    const char* tail;
    std::map<std::string, std::string> env;
    const char* configPath;
    int irq;
    int fossil;
    bool local;
    int handle;
  };
  const Case cases[] = {
      // Only the first "/" gives the IRQ: "/FD" before "/5" reads "FD", which is 0.
      {"FZZRIP.CFG /5 /FD", {}, "FZZRIP.CFG", 5, 1, false, -1},
      {"FZZRIP.CFG /FD /5", {}, "FZZRIP.CFG", 0, 1, false, -1},
      {"FZZRIP.CFG /12", {}, "FZZRIP.CFG", 12, 0, false, -1},
      // Leading blanks go; switches are read in any case, the path keeps its own.
      {"   fzzrip.cfg /fd", {}, "fzzrip.cfg", 0, 1, false, -1},
      // "*" reads the first two characters of the line.
      {"12* FZZRIP.CFG", {}, "12*", 12, 0, false, -1},
      // "%IRQ%" takes the environment's IRQ, but only together with "/" or "*".
      {"FZZRIP.CFG /%IRQ%", {{"IRQ", "7"}}, "FZZRIP.CFG", 7, 0, false, -1},
      {"FZZRIP.CFG * %IRQ%", {{"IRQ", "11"}}, "FZZRIP.CFG", 11, 0, false, -1},
      {"FZZRIP.CFG /%IRQ%", {}, "FZZRIP.CFG", 0, 0, false, -1},
      {"FZZRIP.CFG %IRQ%", {{"IRQ", "7"}}, "FZZRIP.CFG", 0, 0, false, -1},
      // LOCAL as a word of its own, or the whole line; never from inside a path.
      {"fzzrip.cfg local", {}, "fzzrip.cfg", 0, 0, true, -1},
      {"LOCAL", {}, "LOCAL", 0, 0, true, -1},
      {"C:\\LOCALBBS\\FZZRIP.CFG", {}, "C:\\LOCALBBS\\FZZRIP.CFG", 0, 0, false, -1},
      {"/usr/local/bbs/fzzrip.cfg", {}, "/usr/local/bbs/fzzrip.cfg", 0, 0, false, -1},
      {"localbbs.cfg", {}, "localbbs.cfg", 0, 0, false, -1},
      {"/fdoors/fzzrip.cfg", {}, "/fdoors/fzzrip.cfg", 0, 0, false, -1},
      // ... nor from another path on the line; "/5" and "/FD" are switches, not paths.
      {"fzzrip.cfg /usr/local/x /FD", {}, "fzzrip.cfg", 0, 1, false, -1},
      {"fzzrip.cfg /localbbs", {}, "fzzrip.cfg", 0, 0, false, -1},
      {"fzzrip.cfg c:\\local\\x.txt", {}, "fzzrip.cfg", 0, 0, false, -1},
      // An inherited descriptor, named by a later word.
      {"fzzrip.cfg -h5", {}, "fzzrip.cfg", 0, 0, false, 5},
      {"fzzrip.cfg /fd -H12", {}, "fzzrip.cfg", 0, 1, false, 12},
      {"-H5 fzzrip.cfg", {}, "-H5", 0, 0, false, -1},
      {"", {}, "", 0, 0, false, -1},
      {"    ", {}, "", 0, 0, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    CommandLine cl = ParseCommandLine(c.tail, EnvOf(c.env));
    EXPECT_EQ(cl.ConfigPath, c.configPath);
    EXPECT_EQ(cl.IrqNumber, c.irq);
    EXPECT_EQ(cl.FossilMode, c.fossil);
    EXPECT_EQ(cl.Local, c.local);
    EXPECT_EQ(cl.Handle, c.handle);
    EXPECT_EQ(cl.UsageError, "");
  }
}

// A switch that cannot be read stops the door as a usage error instead of being passed over.
TEST(CommandLineTest, UnreadableSwitchIsAUsageError) {
  const std::pair<const char*, const char*> cases[] = {
      {"fzzrip.cfg -P12ab", "-P12ab: -P takes the door server's port number, digits only"},
      {"fzzrip.cfg -p", "-p: -P takes the door server's port number, digits only"},
      // A BBS token that came out empty leaves -D bare: no drop file may be guessed.
      {"fzzrip.cfg -D /FD",
       "-D: -D takes the drop file's path right after it (-D/bbs/node1/door32.sys)"},
      {"fzzrip.cfg -H5 -d",
       "-d: -D takes the drop file's path right after it (-D/bbs/node1/door32.sys)"},
      {"fzzrip.cfg -H5X",
       "-H5X: -H takes the caller's descriptor number, digits only (or <n>:RAW)"},
      {"fzzrip.cfg -H", "-H: -H takes the caller's descriptor number, digits only (or <n>:RAW)"},
      {"fzzrip.cfg -P4711", ""},
  };
  for (const auto& [tail, error] : cases) {
    EXPECT_EQ(ParseCommandLine(tail, EnvOf({})).UsageError, error) << tail;
  }
}

// The switches that let one command line serve every node: the drop file (-D) and a door
// server's port (-P). The whole-line rules must not look inside the drop file's path.
TEST(CommandLineTest, ReadsTheDropFileAndPortSwitches) {
  struct Case {
    const char* tail;
    std::map<std::string, std::string> env;
    const char* dropPath;
    int port;
    int fossil;
    bool local;
    int irq;
  };
  const Case cases[] = {
      // The path as the BBS wrote it: the file is looked up so before any other letter case.
      {"fzzrip.cfg -D/sbbs/node3/door32.sys", {}, "/sbbs/node3/door32.sys", -1, 0, false, 0},
      {"fzzrip.cfg -d/bbs/drop/node2/door32.sys /fd -p4711",
       {},
       "/bbs/drop/node2/door32.sys",
       4711,
       1,
       false,
       0},
      // The same tokens as line 1 of the configuration file; the values keep their case.
      {"fzzrip.cfg -D/pcb/%PCBNODE%/pcboard.sys",
       {{"PCBNODE", "n7"}},
       "/pcb/n7/pcboard.sys",
       -1,
       0,
       false,
       0},
      // /usr/local, /fdoors, /5x and %IRQ% inside the path change nothing.
      {"fzzrip.cfg -D/usr/local/fdoors/door.sys",
       {},
       "/usr/local/fdoors/door.sys",
       -1,
       0,
       false,
       0},
      {"fzzrip.cfg -D/5x/%IRQ%/door.sys", {{"IRQ", "9"}}, "/5x/%IRQ%/door.sys", -1, 0, false, 0},
      // ... while the rest of the line still counts.
      {"fzzrip.cfg -D/bbs/door.sys /7 local", {}, "/bbs/door.sys", -1, 0, true, 7},
      // The last of each wins; a bare -D is no switch.
      {"fzzrip.cfg -Done.sys -Dtwo.sys -P1 -P2", {}, "two.sys", 2, 0, false, 0},
      {"fzzrip.cfg -D", {}, "", -1, 0, false, 0},
      // Numbers that are no port are kept, for opening the line to refuse.
      {"fzzrip.cfg -P0", {}, "", 0, 0, false, 0},
      {"fzzrip.cfg -P99999999999", {}, "", INT_MAX, 0, false, 0},
      // The first word is always the configuration path.
      {"-D/bbs/door.sys", {}, "", -1, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    CommandLine cl = ParseCommandLine(c.tail, EnvOf(c.env));
    EXPECT_EQ(cl.DropFilePath, c.dropPath);
    EXPECT_EQ(cl.ConnectPort, c.port);
    EXPECT_EQ(cl.FossilMode, c.fossil);
    EXPECT_EQ(cl.Local, c.local);
    EXPECT_EQ(cl.IrqNumber, c.irq);
    EXPECT_EQ(cl.Handle, -1);
  }
}

// Only "/FD" alone settles, before any file is read, that the caller is on standard I/O.
TEST(CommandLineTest, HandsOverStandardIo) {
  const std::pair<const char*, bool> cases[] = {
      {"fzzrip.cfg /FD", true},
      {"fzzrip.cfg /fd -D/bbs/node1/door32.sys", true},
      {"fzzrip.cfg", false},
      {"fzzrip.cfg /FD -H3", false},
      {"fzzrip.cfg /FD -P2000", false},
      {"fzzrip.cfg /FD LOCAL", false},
  };
  for (const auto& [tail, handsOver] : cases) {
    EXPECT_EQ(HandsOverStandardIo(ParseCommandLine(tail, EnvOf({}))), handsOver) << tail;
  }
}

// "-H<n>:RAW": the BBS hands over a descriptor whose bytes are plain (it has taken the telnet
// layer off itself); the line it asks for says so.
TEST(CommandLineTest, RawHandle) {
  struct Case {
    const char* tail;
    int handle;
    bool raw;
  };
  const Case cases[] = {
      {"fzzrip.cfg -H5:RAW", 5, true},    {"fzzrip.cfg -h5:raw", 5, true},
      {"fzzrip.cfg -H5", 5, false},       {"fzzrip.cfg -H5:RAW -H6", 6, false},
      {"fzzrip.cfg -H:RAW", -1, false},   {"fzzrip.cfg -H5:RAWX", -1, false},
      {"fzzrip.cfg -H5X:RAW", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    const CommandLine cl = ParseCommandLine(c.tail, [](const std::string&) { return ""; });
    EXPECT_EQ(cl.Handle, c.handle);
    EXPECT_EQ(cl.RawHandle, c.raw);
    const CallerLineChoice choice = ChooseCallerLine(cl, 0, false, -1, [](int) { return true; });
    EXPECT_EQ(choice.request.handle, c.handle);
    EXPECT_EQ(choice.request.plainHandle, c.raw);
  }
}

TEST(CommandLineTest, DecimalPrefix) {
  const std::pair<const char*, int> cases[] = {
      {"5", 5},
      {"  42x", 42},
      {"FD", 0},
      {"", 0},
      {"-3", 0},
      {"007", 7},
      {"99999999999999", INT_MAX},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(DecimalPrefix(text), value) << text;
}

TEST(DoorConfigTest, BuildsTheDropPathAndNames) {
  struct Case {
    const char* line1;
    std::map<std::string, std::string> env;
    const char* dropPath;
  };
  const Case cases[] = {
      {"C:\\PCB\\%PCBNODE%\\PCBOARD.SYS", {{"PCBNODE", "3"}}, "C:\\PCB\\3\\PCBOARD.SYS"},
      {"C:\\PCB\\%PCBNODE%\\PCBOARD.SYS", {}, "C:\\PCB\\\\PCBOARD.SYS"},
      // Tokens in any letter case; the path and the values keep theirs.
      {"  %pcbdrive%%PCBDIR%/door.sys ",
       {{"PCBDRIVE", "/srv"}, {"PCBDIR", "/bbs"}},
       "/srv/bbs/door.sys"},
      {"node%PCBNODE%/door32.sys", {{"PCBNODE", "2"}}, "node2/door32.sys"},
      {"%WCNODEID%\\CALLINFO.BBS", {{"WCNODEID", "a"}}, "a\\CALLINFO.BBS"},
      // Only the first occurrence of each token.
      {"%PCBNODE%/%PCBNODE%/DOOR.SYS", {{"PCBNODE", "4"}}, "4/%PCBNODE%/DOOR.SYS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line1);
    DoorConfig config =
        ParseDoorConfig({c.line1, " Some BBS ", " John", "Smith  "}, EnvOf(c.env), 1);
    EXPECT_EQ(config.DropFilePath, c.dropPath);
    EXPECT_EQ(config.BbsName, "Some BBS");
    EXPECT_EQ(config.SysopFirstName, "John");
    EXPECT_EQ(config.SysopLastName, "Smith");
    EXPECT_FALSE(config.ComPortLine);
    EXPECT_FALSE(config.NodeLine);
  }
}

TEST(DoorConfigTest, NeedsFourLines) {
  for (size_t count = 0; count < 4; ++count) {
    std::vector<std::string> lines(count, "x");
    try {
      ParseDoorConfig(lines, EnvOf({}), 9);
      ADD_FAILURE() << count << " lines were accepted";
    } catch (const RunError& e) {
      EXPECT_EQ(e.Number(), kInputPastEnd);
      EXPECT_EQ(e.Location(), 9);
    }
  }
  DoorConfig config = ParseDoorConfig({"DOOR.SYS", "B", "F", "L", "0", " 3"}, EnvOf({}), 9);
  EXPECT_EQ(config.ComPortLine, "0");
  EXPECT_EQ(config.NodeLine, " 3");
}

}  // namespace
}  // namespace fizzora
