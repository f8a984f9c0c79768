#include "utility/door_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "game/scratch_dir.h"
#include "os/files.h"
#include "utility/utility.h"

namespace fizzora {
namespace {

namespace fs = std::filesystem;

std::string SceneSourceDir() {
  const char* source = std::getenv("FIZZORA_SOURCE_DIR");
  if (source != nullptr && *source != '\0') return std::string(source) + "/scenes";
  return std::string(FIZZORA_SOURCE_DIR_DEFAULT) + "/scenes";
}

// A door directory as a sysop sets one up: the scenes copied in, the utility's full reset,
// fzzrip.cfg naming DOOR32.SYS in the node directory, sysopr.cfg and the high scores.
void SetUpDoor(const ScratchDir& dir) {
  for (const auto& entry : fs::directory_iterator(SceneSourceDir())) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".rip" || extension == ".ans" || extension == ".txt") {
      fs::copy_file(entry.path(), dir.Path() + "/" + entry.path().filename().string());
    }
  }
  fs::create_directory(dir / "node1");
  std::istringstream in("1\ny\n\n2\n" + (dir / "node1") +
                        "/door32.sys\nMy BBS\nJane\nDoe\n3\n25\n3\n4\ny\n\n5\n");
  std::ostringstream out;
  FakeClock clock(LocalTime{1995, 6, 7});
  ASSERT_EQ(RunUtility(in, out, clock, dir.Path()), 0);
}

std::string NoEnvironment(const std::string&) { return ""; }

std::vector<std::string> Whats(const std::vector<CheckProblem>& problems) {
  std::vector<std::string> whats;
  for (const CheckProblem& problem : problems) whats.push_back(problem.what);
  return whats;
}

TEST(DoorCheckTest, ASetUpDirectoryIsWell) {
  ScratchDir dir;
  SetUpDoor(dir);
  std::ostringstream out;
  EXPECT_EQ(RunDoorCheck(dir.Path(), {}, out, NoEnvironment), 0);
  EXPECT_NE(out.str().find("\nAll is well.\n"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("PROBLEM"), std::string::npos) << out.str();
}

// One fault each, made in a good directory: CHECK names the file and what is wrong with it,
// and nothing else.
TEST(DoorCheckTest, EachFaultIsNamed) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> breakIt;
    std::vector<std::string> configs;  // as given on the command line
    std::string problem;               // "<dir>" stands for the directory
  };
  const Case cases[] = {
      {"configuration missing",
       [](const ScratchDir& d) { fs::remove(d / "fzzrip.cfg"); },
       {},
       "no configuration file in <dir> (fzzrip.cfg, or one per node)"},
      {"named configuration missing",
       [](const ScratchDir&) {},
       {"node2.cfg"},
       "<dir>/node2.cfg: No such file or directory"},
      {"configuration short",
       [](const ScratchDir& d) { d.Put("fzzrip.cfg", "door.sys\r\nMy BBS\r\n"); },
       {},
       "fzzrip.cfg: has 2 of its 4 lines (drop-file path, BBS name, sysop's first name, sysop's "
       "last name)"},
      {"unknown format",
       [](const ScratchDir& d) { d.Put("fzzrip.cfg", "/bbs/exitinfo.bbs\r\nB\r\nJ\r\nD\r\n"); },
       {},
       "fzzrip.cfg: line 1 names /bbs/exitinfo.bbs, not a drop-file format the door reads"},
      {"unknown token",
       [](const ScratchDir& d) {
         d.Put("node7.cfg", "/bbs/node%NODE%/door32.sys\r\nB\r\nJ\r\nD\r\n");
       },
       {"node7.cfg"},
       "node7.cfg: line 1 has %NODE%, which the door does not replace"},
      // The door fills in the first of each token only.
      {"token given twice",
       [](const ScratchDir& d) {
         d.Put("node7.cfg", "/bbs/%PCBNODE%/node%PCBNODE%/door32.sys\r\nB\r\nJ\r\nD\r\n");
       },
       {"node7.cfg"},
       "node7.cfg: line 1 has %PCBNODE%, which the door does not replace"},
      {"drop directory missing",
       [](const ScratchDir& d) { fs::remove_all(d / "node1"); },
       {},
       "fzzrip.cfg: the directory of the drop file <dir>/node1/door32.sys does not exist"},
      {"scene missing",
       [](const ScratchDir& d) { fs::remove(d / "fzz12.rip"); },
       {},
       "scene files missing: fzz12.rip"},
      {"an ANSI screen missing",
       [](const ScratchDir& d) { fs::remove(d / "fzz12.ans"); },
       {},
       "ANSI and plain-text scene files missing (callers without RIP get no pictures): "
       "fzz12.ans"},
      {"scene cut short",
       [](const ScratchDir& d) {
         std::string scene = d.Get("fzz5.rip");
         d.Put("fzz5.rip", scene.substr(0, scene.size() / 2));
       },
       {},
       "fzz5.rip: damaged scene, "},
      {"data files missing",
       [](const ScratchDir& d) {
         fs::remove(d / "maint.dat");
         fs::remove(d / "fizzo.bul");
       },
       {},
       "data files missing: maint.dat and fizzo.bul"},
      // The BBS names the drop file on the door's command line: that one is checked, not line 1.
      {"-D of no known format, line 1 not used",
       [](const ScratchDir& d) { d.Put("fzzrip.cfg", "nothing\r\nB\r\nJ\r\nD\r\n"); },
       {"fzzrip.cfg", "-D/bbs/node1/exitinfo.bbs"},
       "-D names /bbs/node1/exitinfo.bbs, not a drop-file format the door reads"},
      {"-D in a directory that does not exist",
       [](const ScratchDir&) {},
       {"-d<dir>/node9/door32.sys"},
       "-D: the directory of the drop file <dir>/node9/door32.sys does not exist"},
      {"high scores damaged",
       [](const ScratchDir& d) { d.Put("fzzhigh.dat", "garbage\r\n"); },
       {},
       "fzzhigh.dat: "},
      {"a run's end cut short",
       [](const ScratchDir& d) {
         PendingStep step("the end of a run: JOHN DOE, $12.00");
         step.Replace("fizzo.bul", "x", 1);
         d.Put("fizzora.pnd", step.Text());
       },
       {},
       "<dir>/fizzora.pnd: the end of a run: JOHN DOE, $12.00 was cut short and is not finished "
       "yet"},
      {"a pending step damaged",
       [](const ScratchDir& d) { d.Put("fizzora.pnd", "FIZZORA STEP 1\nthe"); },
       {},
       "fizzora.pnd: not a whole pending step (a line without its end)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    SetUpDoor(dir);
    c.breakIt(dir);
    std::string expected = c.problem;
    if (size_t at = expected.find("<dir>"); at != std::string::npos) {
      expected.replace(at, 5, dir.Path());
    }
    std::vector<std::string> configs = c.configs;
    for (std::string& config : configs) {
      if (size_t at = config.find("<dir>"); at != std::string::npos) {
        config.replace(at, 5, dir.Path());
      }
    }
    std::vector<CheckProblem> problems = CheckDoorDirectory(dir.Path(), configs, NoEnvironment);
    ASSERT_EQ(problems.size(), 1u) << testing::PrintToString(Whats(problems));
    // Cases that end in ", " or ": " give the start; the rest is the reader's own sentence.
    if (expected.ends_with(" ")) {
      EXPECT_EQ(problems[0].what.rfind(expected, 0), 0u) << problems[0].what;
    } else {
      EXPECT_EQ(problems[0].what, expected);
    }
    EXPECT_FALSE(problems[0].fix.empty());

    std::ostringstream out;
    EXPECT_EQ(RunDoorCheck(dir.Path(), configs, out, NoEnvironment), 1);
    EXPECT_NE(out.str().find("PROBLEM: " + problems[0].what + "\n    fix: "), std::string::npos);
    EXPECT_NE(out.str().find("\n1 problem found.\n"), std::string::npos) << out.str();
  }
}

// CHECK run as root in a directory others can write: what they plant there (escape sequences in
// a name or a line, a link to a root-only file, a FIFO, a device) is one PROBLEM each, CHECK
// neither hangs nor dies, no byte of it reaches the terminal raw, and no linked file's text is
// shown.
TEST(DoorCheckTest, WhatOthersPlantIsOneProblemAndNeverReachesTheTerminalRaw) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDir& d, const ScratchDir& outside)> plant;
    std::string problem;  // a part of the one problem's text
  };
  const Case cases[] = {
      {"escapes in a name and in line 1",
       [](const ScratchDir& d, const ScratchDir&) {
         d.Put("node\x1b]0;owned\x07.cfg", "\x1b[2J/bbs/exitinfo.bbs\r\nB\r\nJ\r\nD\r\n");
       },
       "not a drop-file format the door reads"},
      {"a configuration linked to a file outside",
       [](const ScratchDir& d, const ScratchDir& outside) {
         outside.Put("shadow", "root:SECRET-HASH\r\nB\r\nJ\r\nD\r\n");
         fs::create_symlink(outside / "shadow", d / "node2.cfg");
       },
       "outside the door directory; CHECK does not follow it"},
      {"a FIFO for a scene",
       [](const ScratchDir& d, const ScratchDir&) {
         fs::remove(d / "fzz7.rip");
         ASSERT_EQ(mkfifo((d / "fzz7.rip").c_str(), 0600), 0);
       },
       "fzz7.rip: a FIFO, not a regular file"},
      {"a FIFO for a data file",
       [](const ScratchDir& d, const ScratchDir&) {
         fs::remove(d / "fzzhigh.dat");
         ASSERT_EQ(mkfifo((d / "fzzhigh.dat").c_str(), 0600), 0);
       },
       "fzzhigh.dat: a FIFO, not a regular file"},
      {"a data file linked to an endless device",
       [](const ScratchDir& d, const ScratchDir&) {
         fs::remove(d / "maint.dat");
         fs::create_symlink("/dev/zero", d / "maint.dat");
       },
       "maint.dat: leads to /dev/zero, outside the door directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ScratchDir outside;
    SetUpDoor(dir);
    c.plant(dir, outside);
    std::ostringstream out;
    EXPECT_EQ(RunDoorCheck(dir.Path(), {}, out, NoEnvironment), 1);
    const std::string text = out.str();
    EXPECT_NE(text.find(c.problem), std::string::npos) << text;
    EXPECT_NE(text.find("\n1 problem found.\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    for (char ch : text) {
      const auto byte = static_cast<unsigned char>(ch);
      EXPECT_TRUE(ch == '\n' || (byte >= 0x20 && byte < 0x7f)) << int{byte} << " in " << text;
    }
  }
}

// A drop path that takes the node from the environment: what CHECK's own environment holds
// decides whether the directory can be looked at; a token it cannot fill is not a fault.
TEST(DoorCheckTest, DropPathTokensFromTheEnvironment) {
  ScratchDir dir;
  SetUpDoor(dir);
  dir.Put("fzzrip.cfg", dir / "node%pcbnode%/DOOR32.SYS\r\nB\r\nJ\r\nD\r\n");
  struct Case {
    const char* node;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"", {}},
      {"1", {}},
      {"2",
       {"fzzrip.cfg: the directory of the drop file " + dir / "node2/DOOR32.SYS" +
        " does not exist"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    auto env = [&](const std::string& name) { return name == "PCBNODE" ? c.node : ""; };
    EXPECT_EQ(Whats(CheckDoorDirectory(dir.Path(), {}, env)), c.problems);
  }
}

// Each fix names what the sysop edits for that problem: the -D word on the BBS's command line
// is not line 1, and the utility writes fzzrip.cfg only, not a node's own file.
TEST(DoorCheckTest, EachFixFitsItsProblem) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> breakIt;
    std::vector<std::string> configs;
    const char* fix;      // the fix line in full
  };
  const Case cases[] = {
      {"-D in a directory that does not exist",
       [](const ScratchDir&) {},
       {"-D/nowhere/node9/door32.sys"},
       "correct the -D<drop file> word on the BBS's command line for the door: it must name the "
       "drop file the BBS writes for the node"},
      {"-D of no known format",
       [](const ScratchDir&) {},
       {"-D/bbs/node1/exitinfo.bbs"},
       "name the drop file your BBS writes (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF, CALLINFO.BBS, "
       "SFDOORS.DAT, USERINFO.DAT, GTUSER.BBS, TRIBBS.SYS, PCBOARD.SYS or USERS.SYS): correct "
       "the -D<drop file> word on the BBS's command line for the door"},
      {"line 1 in a directory that does not exist",
       [](const ScratchDir& d) { d.Put("fzzrip.cfg", "/nowhere/door32.sys\r\nB\r\nJ\r\nD\r\n"); },
       {},
       "check line 1 of fzzrip.cfg against the drop-file path your BBS writes for the node"},
      {"line 1 of no known format",
       [](const ScratchDir& d) { d.Put("fzzrip.cfg", "/bbs/exitinfo.bbs\r\nB\r\nJ\r\nD\r\n"); },
       {},
       "name the drop file your BBS writes (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF, CALLINFO.BBS, "
       "SFDOORS.DAT, USERINFO.DAT, GTUSER.BBS, TRIBBS.SYS, PCBOARD.SYS or USERS.SYS): correct "
       "line 1 of fzzrip.cfg (a text file: any editor)"},
      {"a node's file missing",
       [](const ScratchDir&) {},
       {"node2.cfg"},
       "copy fzzrip.cfg (made by `fizzora UTILITY`, choice 2) to node2.cfg and put this node's "
       "drop-file path on its line 1, or name the right file on the BBS's command line for the "
       "door"},
      {"a node's file short",
       [](const ScratchDir& d) { d.Put("node2.cfg", "/bbs/node2/door.sys\r\n"); },
       {"node2.cfg"},
       "give node2.cfg all four lines, in the order of fzzrip.cfg (which `fizzora UTILITY`, "
       "choice 2, makes)"},
      {"fzzrip.cfg missing",
       [](const ScratchDir& d) { fs::remove(d / "fzzrip.cfg"); },
       {"fzzrip.cfg"},
       "make it with `fizzora UTILITY` (choice 2), or name the right file on the BBS's command "
       "line for the door"},
      {"fzzrip.cfg short",
       [](const ScratchDir& d) { d.Put("fzzrip.cfg", "door.sys\r\n"); },
       {},
       "make it again with `fizzora UTILITY` (choice 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    SetUpDoor(dir);
    c.breakIt(dir);
    std::vector<CheckProblem> problems = CheckDoorDirectory(dir.Path(), c.configs, NoEnvironment);
    ASSERT_EQ(problems.size(), 1u) << testing::PrintToString(Whats(problems));
    EXPECT_EQ(problems[0].fix, c.fix);
  }
}

// A path whose node comes from a variable CHECK's own environment lacks is no fault, but the
// sysop is told it went unchecked, and why; paths are shown as the sysop wrote them.
TEST(DoorCheckTest, AnUnsetVariableGetsANote) {
  ScratchDir dir;
  SetUpDoor(dir);
  dir.Put("fzzrip.cfg", "/BBS/Node%PcbNode%/door32.sys\r\nB\r\nJ\r\nD\r\n");
  std::vector<std::string> notes;
  EXPECT_EQ(Whats(CheckDoorDirectory(dir.Path(), {}, NoEnvironment, &notes)),
            std::vector<std::string>{});
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0],
            "fzzrip.cfg: line 1 uses /BBS/Node%PcbNode%/door32.sys, and PCBNODE is not set here, "
            "so the drop file's directory was not checked: the BBS must set it for each node "
            "(run CHECK with the variable set, say PCBNODE=1, to check one node's path)");
  std::ostringstream out;
  EXPECT_EQ(RunDoorCheck(dir.Path(), {}, out, NoEnvironment), 0);
  EXPECT_NE(out.str().find("\nnote: fzzrip.cfg: line 1 uses /BBS/Node%PcbNode%/door32.sys, "),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("\nAll is well.\n"), std::string::npos) << out.str();
}

// The problems CHECK finds in `dir` when a user who may not write there runs it: as root, an
// unprivileged user in a child process; otherwise this user, with the write bit taken away.
std::vector<std::string> WhatsForAUserWhoCannotWrite(const std::string& dir) {
  if (geteuid() != 0) {
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
    std::vector<std::string> whats = Whats(CheckDoorDirectory(dir, {}, NoEnvironment));
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
    return whats;
  }
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {"no pipe"};
  pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    std::string text;
    for (const std::string& what : Whats(CheckDoorDirectory(dir, {}, NoEnvironment))) {
      text += what + "\n";
    }
    _exit(write(pipeFds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  close(pipeFds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"the child failed"};
  std::vector<std::string> whats;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    whats.push_back(text.substr(start, end - start));
  }
  return whats;
}

TEST(DoorCheckTest, ADirectoryTheUserCannotWriteIsAFault) {
  ScratchDir dir;
  SetUpDoor(dir);
  fs::permissions(dir.Path(), fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::add);
  std::vector<std::string> whats = WhatsForAUserWhoCannotWrite(dir.Path());
  ASSERT_EQ(whats.size(), 1u) << testing::PrintToString(whats);
  EXPECT_EQ(whats[0].rfind(dir.Path() + ": the door directory is not writable by ", 0), 0u)
      << whats[0];
}

TEST(DoorCheckTest, ASocketPathTooLongForTheMonitor) {
  ScratchDir dir;
  std::string deep = dir.Path();
  while (deep.size() < 120) deep += "/directory";
  fs::create_directories(deep);
  std::vector<std::string> whats = Whats(CheckDoorDirectory(deep, {}, NoEnvironment));
  EXPECT_NE(std::find(whats.begin(), whats.end(),
                      deep + "/fizzora-node9999.sock: too long for a Unix socket, so the monitor "
                             "cannot listen"),
            whats.end())
      << testing::PrintToString(whats);
}

// A board in a league: league.cfg is the league's, not a configuration file of the door, and its
// faults are named with the rest.
TEST(DoorCheckTest, TheLeagueIsCheckedWhenTheBoardIsInOne) {
  ScratchDir dir;
  SetUpDoor(dir);
  dir.Put("league.cfg", "league L\nboard A Here\ninbound in\n");
  std::ostringstream out;
  EXPECT_EQ(RunDoorCheck(dir.Path(), {}, out, NoEnvironment), 1);
  EXPECT_EQ(Whats(CheckDoorDirectory(dir.Path(), {}, NoEnvironment)),
            (std::vector<std::string>{dir / "league.key: this board has no league key",
                                      "league.cfg: this board, A, is not among the members; every "
                                      "peer refuses its packets",
                                      dir / "in: the inbound folder named in league.cfg does not exist"}));
}

}  // namespace
}  // namespace fizzora
