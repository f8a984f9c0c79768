// A whole visit on each kind of line a BBS hands over: the caller answers the graphics question,
// passes the allowance notice and the opening scene, plays a day or two, quits, and is handed
// back; then everything the visit left in the door directory is read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/caller_line.h"
#include "e2e/child_process.h"
#include "e2e/data_files_check.h"
#include "e2e/door_dir.h"
#include "e2e/game_caller.h"
#include "rip/rip_check.h"

namespace fizzora::e2e {
namespace {

struct FullRunCase {
  LineKind kind;
  int days;  // game days played before Q
};

void PrintTo(const FullRunCase& c, std::ostream* os) {
  *os << LineKindName(c.kind) << ", " << c.days << " day(s)";
}

class FullRunTest : public ::testing::TestWithParam<FullRunCase> {};

TEST_P(FullRunTest, PlaysQuitsAndHandsTheCallerBack) {
  const FullRunCase& c = GetParam();
  CallerLine line(c.kind);
  ASSERT_TRUE(line.Ok());
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp(line.DropFileName(), 3, 3));
  const std::string dropFile = line.DropFileText("John Doe", 1);
  dir.Put(line.DropFileName(), dropFile);

  const std::string dayBefore = TodayMmDdYyyy();
  ChildProcess door(line.DoorLaunch(dir.Path(), dir.ErrorLogPath()));
  ASSERT_GT(door.Pid(), 0);
  line.DoorStarted();
  GameCaller caller(line.End(), line.Telnet());
  ASSERT_TRUE(caller.Enter()) << dir.ErrorLog();
  if (line.Pty()) {
    EXPECT_TRUE(line.TerminalIsRaw());
  }
  // A door serving a remote caller can be watched by the sysop (and is tidied away below).
  EXPECT_TRUE(dir.Has("fizzora-node1.sock"));
  for (int day = 0; day < c.days; ++day) ASSERT_TRUE(caller.PlayDay()) << "day " << day + 1;
  ASSERT_TRUE(caller.QuitAndLeave());

  ASSERT_TRUE(door.WaitForExit(kPatienceMs)) << "the door did not end after its farewell";
  EXPECT_EQ(door.ExitCode(), 0) << door.Describe() << "\n" << dir.ErrorLog();
  line.End().TakeTheRest();
  // Raw output: a CR LF of a scene would have become CR CR LF through a cooked terminal.
  EXPECT_EQ(line.End().Received().find("\r\r\n"), std::string::npos);
  // The last picture gave the whole screen back to text, and the farewell came after it: a
  // terminal shows it, and the BBS's next screen.
  {
    const std::string& received = line.End().Received();
    const size_t farewell = received.rfind("Thank you for using ");
    ASSERT_NE(farewell, std::string::npos);
    RipReader reader;
    reader.Read(received.substr(0, farewell));
    const RipTextWindow& window = reader.Picture().textWindow;
    EXPECT_TRUE(window.known && window.WholeScreen())
        << "text window " << window.x0 << "," << window.y0 << "-" << window.x1 << ","
        << window.y1 << " size " << window.size << (window.off ? " (off)" : "");
    EXPECT_EQ(received.find("|w", farewell), std::string::npos);
  }
  if (line.Pty()) {
    EXPECT_TRUE(line.TerminalRestored());
  }

  // DOOR.SYS comes back with the visit in it; DOOR32.SYS is the BBS's and is left alone.
  if (c.kind == LineKind::kDoor32Socket) {
    EXPECT_EQ(dir.Get(line.DropFileName()), dropFile);
  } else {
    EXPECT_TRUE(DoorSysWrittenBack(dir, line.DropFileName(), dropFile));
  }

  // The result is recorded as the money the caller saw last, in all three places.
  const int64_t money = caller.MoneyShown();
  ASSERT_GT(money, 0) << "ten glasses at ten cents cannot lose the whole dollar in two days";
  std::vector<PlayerRow> players;
  ASSERT_TRUE(ReadPlayers(dir, players));
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].name, "JOHN DOE");
  EXPECT_THAT(players[0].date, ::testing::AnyOf(dayBefore, TodayMmDdYyyy()));
  EXPECT_EQ(players[0].plays, 1);
  EXPECT_EQ(players[0].money, money);

  std::vector<TopTenRow> topTen;
  ASSERT_TRUE(ReadTopTen(dir, topTen));
  EXPECT_EQ(topTen[0].name, "JOHN DOE                 ");
  EXPECT_EQ(topTen[0].score, money);
  for (size_t place = 1; place < topTen.size(); ++place) {
    EXPECT_EQ(topTen[place].score, 0) << "place " << place + 1;
  }

  ASSERT_TRUE(BulletinIsWhole(dir, "fzzbull.rip"));
  EXPECT_NE(dir.Get("fzzbull.rip").find("\r\n!|c0F|Y00000100|@3228JOHN DOE                 $"),
            std::string::npos)
      << dir.Get("fzzbull.rip");

  std::vector<std::string> entries;
  ASSERT_TRUE(ReadLog(dir, entries));
  EXPECT_EQ(entries, std::vector<std::string>{"JOHN DOE"});

  EXPECT_TRUE(DataFilesAreWhole(dir));
  EXPECT_FALSE(dir.Has("FNAME1.rip")) << "the overlay file outlived a recorded run";
  EXPECT_FALSE(dir.Has("FNAME1.rip.next")) << "the overlay's twin outlived a recorded run";
  EXPECT_FALSE(dir.Has("KESTRX.ERR")) << dir.Get("KESTRX.ERR");
}

INSTANTIATE_TEST_SUITE_P(EachLine, FullRunTest,
                         ::testing::Values(FullRunCase{LineKind::kFossilPty, 1},
                                           FullRunCase{LineKind::kTelnetHandle, 2},
                                           FullRunCase{LineKind::kDoor32Socket, 1},
                                           FullRunCase{LineKind::kSerialPty, 2},
                                           FullRunCase{LineKind::kFossilPipes, 1}),
                         [](const ::testing::TestParamInfo<FullRunCase>& info) {
                           return LineKindName(info.param.kind);
                         });

// Telnet reserves byte 0xFF: a name holding it (a no-break space in the PC's character set)
// reaches the caller's screen through the bulletin, and must go out doubled.
TEST(TelnetLineTest, ByteFfGoesOutAsIacIac) {
  CallerLine line(LineKind::kDoor32Socket);
  ASSERT_TRUE(line.Ok());
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp(line.DropFileName(), 3, 3));
  dir.Put(line.DropFileName(), line.DropFileText("J\xffrgen Roe", 1));
  EnterAndQuit(line, dir, line.DoorLaunch(dir.Path(), dir.ErrorLogPath()));

  const std::string& received = line.End().Received();
  EXPECT_NE(received.find("|@3228J\xff\xffRGEN ROE       "), std::string::npos)
      << Printable(received.substr(received.size() > 1500 ? received.size() - 1500 : 0));
  EXPECT_EQ(received.find("J\xffR"), std::string::npos) << "a lone 0xFF went out";
  std::vector<TopTenRow> topTen;
  ASSERT_TRUE(ReadTopTen(dir, topTen));
  const std::string name = "J\xffRGEN ROE";
  EXPECT_EQ(topTen[0].name, name + std::string(25 - name.size(), ' '));
}

// A scene several times larger than what the line holds back at once, with every byte value in
// it, telnet's 0xFF included, reaches the caller whole and in order: 0xFF doubled on a telnet
// line, every byte untouched on the others.
class BigSceneTest : public ::testing::TestWithParam<LineKind> {};

TEST_P(BigSceneTest, ArrivesWholeAndInOrder) {
  CallerLine line(GetParam());
  ASSERT_TRUE(line.Ok());
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp(line.DropFileName(), 3, 3));
  dir.Put(line.DropFileName(), line.DropFileText("John Doe", 1));
  std::string scene(700000, '\0');
  for (size_t i = 0; i < scene.size(); ++i) scene[i] = static_cast<char>((i * 7 + 3) % 256);
  dir.Put("fzz7.rip", scene);
  std::string wire;
  for (char c : scene) {
    wire += c;
    if (line.Telnet() && c == '\xff') wire += c;
  }

  ChildProcess door(line.DoorLaunch(dir.Path(), dir.ErrorLogPath()));
  ASSERT_GT(door.Pid(), 0);
  line.DoorStarted();
  GameCaller caller(line.End(), line.Telnet());
  ASSERT_TRUE(caller.ReachGraphicsQuestion()) << dir.ErrorLog();
  ASSERT_TRUE(caller.AnswerGraphicsQuestion());
  ASSERT_TRUE(caller.PassAllowanceNotice());
  ASSERT_TRUE(line.End().WaitFor(wire)) << dir.ErrorLog();
  // And nothing more of it: after a key, only the cursor's way home comes before the main screen.
  const size_t sceneEnd = line.End().Cursor();
  ASSERT_TRUE(line.End().Send(" "));
  ASSERT_TRUE(line.End().WaitFor(Scene("fzz5.rip")));
  const size_t between = line.End().Cursor() - Scene("fzz5.rip").size() - sceneEnd;
  EXPECT_EQ(Printable(line.End().Received().substr(sceneEnd, between)),
            Printable("\x1b[1;1f\x1b[0;30;40m\x1b[0m\r\n"));
  line.HangUp();
  ASSERT_TRUE(door.WaitForExit(kPatienceMs)) << "the door outlived the hang-up";
  EXPECT_FALSE(dir.Has("KESTRX.ERR")) << dir.Get("KESTRX.ERR");
}

INSTANTIATE_TEST_SUITE_P(EachLine, BigSceneTest,
                         ::testing::Values(LineKind::kDoor32Socket, LineKind::kFossilPty,
                                           LineKind::kFossilPipes),
                         [](const ::testing::TestParamInfo<LineKind>& info) {
                           return LineKindName(info.param);
                         });

}  // namespace
}  // namespace fizzora::e2e
