// A name the BBS copied from what a caller typed, terminal commands included, goes through a
// whole visit of the real door: the shared files and the next caller's screen get blanks where
// the control bytes were, and the drop file handed back to the BBS keeps them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/caller_line.h"
#include "e2e/data_files_check.h"
#include "e2e/door_dir.h"
#include "e2e/game_caller.h"

namespace fizzora::e2e {
namespace {

bool HasControlBytes(const std::string& bytes) {
  for (char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte < 32 && c != '\r' && c != '\n') || byte == 127) return true;
  }
  return false;
}

TEST(CallerNameTest, ControlBytesReachNeitherTheFilesNorTheNextCaller) {
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp("door.sys", 3, 3));
  const std::string name = "Bob\x1b[2J\x1b]0;OWNED\x07\x7fX";
  const std::string shown = "BOB [2J ]0;OWNED  X";

  // The first caller enters and quits: the run is recorded under the name.
  std::string given;
  {
    CallerLine line(LineKind::kFossilPty);
    ASSERT_TRUE(line.Ok());
    given = line.DropFileText(name, 1);
    dir.Put("door.sys", given);
    EnterAndQuit(line, dir, line.DoorLaunch(dir.Path(), dir.ErrorLogPath()));
  }
  EXPECT_TRUE(DoorSysWrittenBack(dir, "door.sys", given));
  for (const char* file : {"fizzo.bul", "fzzbull.rip", "fzzhigh.dat", "fzzrip.log"}) {
    SCOPED_TRACE(file);
    const std::string bytes = dir.Get(file);
    EXPECT_FALSE(HasControlBytes(bytes)) << Printable(bytes);
    EXPECT_NE(bytes.find(shown), std::string::npos) << Printable(bytes);
  }
  std::vector<PlayerRow> players;
  ASSERT_TRUE(ReadPlayers(dir, players));
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].name, shown);
  EXPECT_TRUE(DataFilesAreWhole(dir));

  // The next caller sees the top ten with that name in it, and none of its commands.
  CallerLine line(LineKind::kDoor32Socket);
  ASSERT_TRUE(line.Ok());
  dir.Put("door32.sys", line.DropFileText("Next Caller", 1));
  std::string config = dir.Get("fzzrip.cfg");
  const size_t drop = config.find("door.sys");
  ASSERT_NE(drop, std::string::npos);
  config.replace(drop, 8, "door32.sys");
  dir.Put("fzzrip.cfg", config);
  EnterAndQuit(line, dir, line.DoorLaunch(dir.Path(), dir.ErrorLogPath()));
  const std::string& received = line.End().Received();
  EXPECT_NE(received.find(shown), std::string::npos);
  EXPECT_EQ(received.find("OWNED\x07"), std::string::npos);
  EXPECT_EQ(received.find("\x1b]0;"), std::string::npos);
  EXPECT_EQ(received.find('\x7f'), std::string::npos);
}

}  // namespace
}  // namespace fizzora::e2e
