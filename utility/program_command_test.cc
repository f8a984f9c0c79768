#include "utility/program_command.h"

#include <gtest/gtest.h>

#include <set>

namespace fizzora {
namespace {

using Kind = ProgramCommandKind;

TEST(ProgramCommandTest, WordsToCommands) {
  struct Case {
    std::vector<std::string> words;
    Kind kind;
    const char* dir;                 // the door directory a sysop command works on
    std::vector<std::string> rest;   // the command's own words
    const char* problem;             // for a usage error
  };
  const Case cases[] = {
      {{}, Kind::kUsage, ".", {}, ""},
      {{"--help"}, Kind::kHelp, ".", {}, ""},
      {{"-h"}, Kind::kHelp, ".", {}, ""},
      {{"--version"}, Kind::kVersion, ".", {}, ""},
      {{"--help", "me"}, Kind::kUsage, ".", {}, "--help takes nothing after it"},
      // Typos: a word the program does not know is a usage error, never a door run.
      {{"--hlep"}, Kind::kUsage, ".", {}, "unknown option --hlep"},
      {{"-v"}, Kind::kUsage, ".", {}, "unknown option -v"},
      {{"version"}, Kind::kUsage, ".", {},
       "version is neither a command nor a configuration file in this directory"},
      {{"CHEKC"}, Kind::kUsage, ".", {},
       "CHEKC is neither a command nor a configuration file in this directory"},
      {{"UTILTY"}, Kind::kUsage, ".", {},
       "UTILTY is neither a command nor a configuration file in this directory"},
      {{"fzzrip.cfg", "--local"}, Kind::kUsage, ".", {}, "unknown option --local"},
      {{"fzzrip.cfg", "-x"}, Kind::kUsage, ".", {}, "unknown option -x"},
      // The sysop's commands, in any letter case, with the door directory as an option.
      {{"UTILITY"}, Kind::kUtility, ".", {}, ""},
      {{"utility", "--dir", "/bbs/doors/fizzora"}, Kind::kUtility, "/bbs/doors/fizzora", {}, ""},
      {{"UTILITY", "now"}, Kind::kUsage, ".", {}, "UTILITY takes no now"},
      {{"UTILITY", "--dir"}, Kind::kUsage, ".", {}, "--dir needs the door directory"},
      {{"UTILITY", "--dir="}, Kind::kUsage, ".", {}, "--dir needs the door directory"},
      {{"Check", "node1.cfg", "-D/bbs/node1/door32.sys", "--dir=/d"}, Kind::kCheck, "/d",
       {"node1.cfg", "-D/bbs/node1/door32.sys"}, ""},
      {{"CHECK", "-X"}, Kind::kUsage, ".", {}, "unknown option -X"},
      {{"CHECK", "--verbose"}, Kind::kUsage, ".", {}, "unknown option --verbose"},
      {{"MONITOR"}, Kind::kMonitor, ".", {}, ""},
      {{"MONITOR", "--dir", "/d", "3"}, Kind::kMonitor, "/d", {"3"}, ""},
      {{"MONITOR", "one"}, Kind::kUsage, ".", {}, "MONITOR takes one node number (1 or more)"},
      {{"MONITOR", "0"}, Kind::kUsage, ".", {}, "MONITOR takes one node number (1 or more)"},
      {{"MONITOR", "1", "2"}, Kind::kUsage, ".", {}, "MONITOR takes one node number (1 or more)"},
      {{"today"}, Kind::kToday, ".", {}, ""},
      {{"TODAY", "--dir", "/d"}, Kind::kToday, "/d", {}, ""},
      // The door: an existing configuration file, LOCAL, or a BBS's command line.
      {{"fzzrip.cfg"}, Kind::kDoor, ".", {}, ""},
      {{"FZZRIP.CFG", "-D/bbs/node1/door32.sys", "-H5:raw"}, Kind::kDoor, ".", {}, ""},
      {{"LOCAL"}, Kind::kDoor, ".", {}, ""},
      {{"missing.cfg", "LOCAL"}, Kind::kDoor, ".", {}, ""},
      // A BBS's command line naming a missing file goes to the door's error trap and its log.
      {{"node9.cfg", "/FD"}, Kind::kDoor, ".", {}, ""},
      {{"node9.cfg", "-d/bbs/node9/door32.sys"}, Kind::kDoor, ".", {}, ""},
      {{"node9.cfg", "-P2000"}, Kind::kDoor, ".", {}, ""},
      // A bare switch is the door's to refuse, so that the caller it names is told.
      {{"fzzrip.cfg", "-D", "-H5"}, Kind::kDoor, ".", {}, ""},
  };
  const std::set<std::string> existing = {"fzzrip.cfg", "FZZRIP.CFG"};
  const auto configExists = [&](const std::string& path) { return existing.count(path) > 0; };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& word : c.words) shown += word + " ";
    SCOPED_TRACE(shown);
    const ProgramCommand command = ParseProgramCommand(c.words, configExists);
    EXPECT_EQ(command.kind, c.kind);
    EXPECT_EQ(command.problem, c.problem);
    if (c.kind != Kind::kUsage) {
      EXPECT_EQ(command.dir, c.dir);
      EXPECT_EQ(command.words, c.rest);
    }
  }
}

TEST(ProgramCommandTest, HelpNamesTheEnvironmentFilesAndExitCodes) {
  const std::string help = HelpText("1.0.0");
  for (const char* part :
       {"FZZ_CONSOLE", "FZZCOM<n>", "PCBNODE", "FZZ_IDLE_SECONDS", "fzzrip.cfg", "sysopr.cfg",
        "players.dat", "fzzhigh.dat", "maint.dat", "fizzo.bul", "fzzrip.log", "fizzora.lck",
        "fizzora.pnd", "league.snd", "league.lck",
        "KESTRX.ERR", "fizzora-errors.log", "fizzora-node<n>.sock", "Exit codes:", "  2  a usage",
        "--dir <door directory>", "fizzora TODAY", "-H<n>:RAW"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace fizzora
