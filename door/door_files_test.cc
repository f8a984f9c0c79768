// Scene files and command files: byte for byte to the caller, in pieces, with the local copy.
#include <gtest/gtest.h>

#include <filesystem>

#include "door/door.h"
#include "door/door_test_support.h"

namespace fizzora {
namespace {

using door_testing::CallerScreen;
using door_testing::DoorRig;
using door_testing::ReadFile;
using door_testing::SawAt;
using door_testing::ScratchDirectory;
using door_testing::StartRemoteDoor;
using door_testing::WriteFile;

// Every byte value, over and over.
std::string Scene(size_t size) {
  std::string bytes(size, '\0');
  // Multiplying by 7, which is odd and so coprime to 256, gives each of the 256 byte values once
  // in every run of 256 bytes, NUL and CTRL-Z included: i = 0 gives 3, i = 1 gives 10, i = 36
  // gives 255.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 256);
  return bytes;
}

class SendFileTest : public ::testing::Test {
 protected:
  void SetUp() override { StartRemoteDoor(rig); }
  ScratchDirectory dir;
  DoorRig rig{"fzzrip.cfg"};
};

TEST_F(SendFileTest, SendsThePiecesUnchanged) {
  struct Case {
    size_t size;
    std::vector<size_t> pieces;
  };
  // SendFile cuts a file into 256-byte pieces whichever path it takes, so 600 bytes goes out as
  // 256 + 256 + 88, and an empty file sends nothing.
  const Case cases[] = {
      {600, {256, 256, 88}}, {512, {256, 256}}, {256, {256}}, {1, {1}}, {0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string bytes = Scene(c.size);
    WriteFile("fzz5.rip", bytes);
    rig.line.ClearSent();
    // The blanks around the name must be trimmed before the file is found; -1 is what Run gives
    // when the call finishes normally.
    ASSERT_EQ(rig.Run([](Door& door) { door.SendFile("  fzz5.rip "); }), -1);
    EXPECT_EQ(rig.line.Sent(), bytes);
    std::vector<size_t> sizes;
    for (const std::string& piece : rig.line.Sends()) sizes.push_back(piece.size());
    EXPECT_EQ(sizes, c.pieces);
    // After any send the window goes back to rows 1 to 23, whether or not it was widened to 24 for
    // an ANSI screen.
    EXPECT_EQ(rig.door().Console().WindowTop(), 1);
    EXPECT_EQ(rig.door().Console().WindowBottom(), 23);
  }
}

TEST_F(SendFileTest, TheSwitchesSteerTheTwoCopies) {
  const std::string text = "!|1K|#|Hello\r\n";
  WriteFile("fzz7.rip", text);
  struct Case {
    int localMode;
    int localDisplay;
  };
  // LocalMode 0 sends the file to the line; LocalDisplay -1 draws the local copy, so the four
  // cases cover each copy on and off.
  for (const Case c : {Case{0, -1}, Case{0, 0}, Case{1, -1}, Case{1, 0}}) {
    // The trace reads -1, 0, 9 and 10 for the four cases.
    SCOPED_TRACE(c.localMode * 10 + c.localDisplay);
    rig.door().Caller().LocalMode = static_cast<int16_t>(c.localMode);
    rig.door().Caller().LocalDisplay = static_cast<int16_t>(c.localDisplay);
    rig.door().Console().ClearAll();
    rig.line.ClearSent();
    ASSERT_EQ(rig.Run([](Door& door) { door.SendFile("fzz7.rip"); }), -1);
    EXPECT_EQ(rig.line.Sent(), c.localMode == 0 ? text : "");
    const bool shown =
        door_testing::ConsoleText(rig.door().Console()).find("!|1K|#|Hello") != std::string::npos;
    EXPECT_EQ(shown, c.localDisplay == -1);
    if (c.localDisplay == 0) {
      // Only the window moves; no cell changes.
      EXPECT_EQ(door_testing::ConsoleText(rig.door().Console()), std::string(25, '\n'));
    }
  }
}

TEST_F(SendFileTest, AHangUpBetweenPiecesEndsTheVisit) {
  WriteFile("fzz5.rip", Scene(1000));
  // 1000 bytes are four pieces (256, 256, 256, 232); the carrier check after the second piece ends
  // the visit, so Run gives 0 and two pieces are sent.
  rig.line.DropCarrierAfterSends(2);
  EXPECT_EQ(rig.Run([](Door& door) { door.SendFile("fzz5.rip"); }), 0);
  EXPECT_EQ(rig.line.Sends().size(), 2u);
  EXPECT_TRUE(SawAt(rig.frames, 10, 20, "Carrier lost ..."));
  EXPECT_NE(ReadFile("DOOR.SYS").find("JOHN SMITH"), std::string::npos);
}

TEST_F(SendFileTest, AMissingFileIsReportedAndTheGameGoesOn) {
  using Sender = void (Door::*)(const std::string&);
  for (Sender send : {&Door::SendFile, &Door::TypeTextFile}) {
    rig.line.ClearSent();
    // Each sender must add exactly one 2-second pause, so the count is taken before the call.
    const size_t pauses = rig.waiter.PausesOf(2000).size();
    ASSERT_EQ(rig.Run([&](Door& door) { (door.*send)("fzz99.rip"); }), -1);
    const std::string& sent = rig.line.Sent();
    // Centred light red on the caller's screen, with the bell.
    EXPECT_NE(sent.find(";32f\x1b[1;31;40mFile not found!\x1b[0m\a"), std::string::npos) << sent;
    EXPECT_EQ(rig.waiter.PausesOf(2000).size(), pauses + 1);
  }
}

TEST_F(SendFileTest, AFileThatCannotBeReadGoesToTheErrorTrap) {
  // A directory under the name passes the existence check but is not a regular file, so sending it
  // raises an error that ends the visit with 0.
  std::filesystem::create_directory("fzz3.rip");
  EXPECT_EQ(rig.Run([](Door& door) { door.SendFile("fzz3.rip"); }), 0);
  EXPECT_NE(ReadFile("KESTRX.ERR").find(" in Line 2  ON "), std::string::npos);
}

TEST_F(SendFileTest, TypeTextFileEndsEveryLineWithNulCrLf) {
  // CR LF or a bare LF ends a line; a final CTRL-Z is not text.
  WriteFile("fzzov1.rip", "!|@0101Days\r\n!|@0201Money\n!|#|#|#\r\n\x1a");
  // TypeTextFile first moves to row 1 whatever the row was, and each of the three lines then moves
  // down one, ending on row 4.
  rig.door().GetScreen().CursorRow = 9;
  ASSERT_EQ(rig.Run([](Door& door) { door.TypeTextFile("fzzov1.rip"); }), -1);
  const std::string lines =
      std::string("!|@0101Days") + '\0' + "\r\n!|@0201Money" + '\0' + "\r\n!|#|#|#" + '\0' + "\r\n";
  // First the cursors go to row 1, column 1, with nothing visible.
  EXPECT_EQ(rig.line.Sent(), "\x1b[1;1f\x1b[1;37;40m\x1b[0m" + lines);
  EXPECT_EQ(rig.door().GetScreen().CursorRow, 4);
  EXPECT_EQ(rig.door().GetScreen().CursorCol, 1);
  EXPECT_NE(door_testing::ConsoleText(rig.door().Console()).find("!|@0201Money\n"),
            std::string::npos);
}

}  // namespace
}  // namespace fizzora
