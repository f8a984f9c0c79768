#include <gtest/gtest.h>

#include "door/door.h"
#include "door/door_test_support.h"

namespace fizzora {
namespace {

using door_testing::DoorRig;
using door_testing::ScratchDirectory;

// The RIP query goes out once, its answer never reaches the game, the keys typed around it do,
// and the wait ends at the answer or at its bound.
TEST(DoorEditionTest, QueryAnswerAndKeysTypedMeanwhile) {
  struct Case {
    const char* what;
    int64_t atMs;       // when the caller's bytes arrive
    const char* bytes;  // what the caller's terminal sends
    Edition edition;
    int64_t waitedMs;  // how long the door waited for the answer
    const char* keys;  // what the game reads afterwards
  };
  const Case cases[] = {
      {"answered", 35, "RIPSCRIP015400", Edition::kRip, 35, ""},
      {"answered after a key", 20, "nRIPSCRIP015400", Edition::kRip, 20, "n"},
      {"silent", -1, "", Edition::kAnsi, kRipQueryWaitMs, ""},
      {"keys only", 100, "q", Edition::kAnsi, kRipQueryWaitMs, "q"},
      {"a near miss is keys", 50, "RIPx", Edition::kAnsi, kRipQueryWaitMs, "RIPx"},
      {"too late", kRipQueryWaitMs + 100, "RIPSCRIP015400", Edition::kAnsi, kRipQueryWaitMs, "R"},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    DoorRig rig("fzzrip.cfg");
    door_testing::StartRemoteDoor(rig);
    rig.line.ClearSent();
    const int64_t start = rig.NowMs();
    if (c.atMs >= 0) rig.line.Arrive(start + c.atMs, c.bytes);
    Edition edition = Edition::kPlain;
    ASSERT_EQ(rig.Run([&](Door& door) { edition = door.SettleEdition(); }), -1) << c.what;
    EXPECT_EQ(edition, c.edition) << c.what;
    EXPECT_EQ(rig.line.Sent().substr(0, 3), "\x1b[!") << c.what;
    ASSERT_FALSE(rig.told.empty()) << c.what;
    EXPECT_NE(rig.told.back().find(std::string("plays the ") + EditionWord(c.edition) +
                                   " edition (DOOR.SYS line 20 \"GR\", "),
              std::string::npos)
        << rig.told.back();
    EXPECT_NE(rig.told.back().find(" " + std::to_string(c.waitedMs) + " ms)"), std::string::npos)
        << rig.told.back();
    // The game's first read: one key, or a time-out when nothing was typed.
    std::string read;
    rig.Run([&](Door& door) {
      door.GetInput(1, 1, 0, 0, 1, "", 0, 0, 1, 1, 0);
      read = door.InputResult();
    });
    EXPECT_EQ(read, *c.keys ? std::string(1, c.keys[0]) : "-1") << c.what;
  }
}

// The switch and a drop file that tells decide without a query: nothing is sent, nothing waited.
TEST(DoorEditionTest, NoQueryWhenTheSwitchOrDropFileDecides) {
  struct Case {
    const char* tail;
    const char* graphics;  // DOOR.SYS line 20
    Edition edition;
  };
  const Case cases[] = {
      {"fzzrip.cfg -G ANSI", "GR", Edition::kAnsi},
      {"fzzrip.cfg -G RIP", "NG", Edition::kRip},
      {"fzzrip.cfg", "NG", Edition::kPlain},
      {"fzzrip.cfg", "RIP", Edition::kRip},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    DoorRig rig(c.tail);
    door_testing::WriteFile("fzzrip.cfg", door_testing::ConfigText("DOOR.SYS"));
    std::string doorSys = door_testing::DoorSysText("COM1:", "2400", "JOHN SMITH", 60);
    doorSys.replace(doorSys.find("\r\nGR\r\n"), 6, std::string("\r\n") + c.graphics + "\r\n");
    door_testing::WriteFile("DOOR.SYS", doorSys);
    Edition edition = Edition::kPlain;
    const int64_t start = rig.NowMs();
    ASSERT_EQ(rig.Run([&](Door& door) {
      door.StartDoor();
      rig.line.ClearSent();
      edition = door.SettleEdition();
    }),
              -1)
        << c.tail;
    EXPECT_EQ(edition, c.edition) << c.tail;
    EXPECT_EQ(rig.line.Sent().find("\x1b[!"), std::string::npos) << c.tail;
    EXPECT_EQ(rig.NowMs(), start) << c.tail;
  }
}

// The sysop's local screen shows an ANSI screen as the caller's terminal does: 24 rows, each
// written whole, do not scroll it; the sysop's bars are drawn back over the 24th.
TEST(DoorEditionTest, LocalScreenShowsAnAnsiScreenWithoutScrolling) {
  ScratchDirectory dir;
  DoorRig rig("fzzrip.cfg -G ANSI");
  door_testing::StartRemoteDoor(rig);
  std::string screen = "\x1b[0m\x1b[2J\x1b[H";
  for (int row = 1; row <= 24; ++row) {
    const char mark = static_cast<char>('A' + row - 1);
    screen += "\x1b[" + std::to_string(row) + ";1H" + std::string(row < 24 ? 80 : 79, mark);
  }
  screen += "\x1b[1;1H\x1b[0m";
  door_testing::WriteFile("fzz5.ans", screen);
  ASSERT_EQ(rig.Run([](Door& door) {
    door.SettleEdition();
    door.SetLocalDisplay(true);
    door.SendFile("fzz5.ans");
  }),
            -1);
  EXPECT_EQ(rig.line.Sent().substr(rig.line.Sent().size() - screen.size()), screen);
  const std::string local = rig.frames.back();
  std::vector<std::string> rows;
  for (size_t at = 0; at < local.size();) {
    const size_t end = local.find('\n', at);
    rows.push_back(local.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  ASSERT_GE(rows.size(), 24u);
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(rows[static_cast<size_t>(row - 1)], std::string(80, static_cast<char>('A' + row - 1)))
        << "local row " << row;
  }
  EXPECT_NE(rows[23].find("Fizzora! ANSI"), std::string::npos) << rows[23];
}

}  // namespace
}  // namespace fizzora
