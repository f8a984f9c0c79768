// A whole visit in each edition, on each kind of line, with the edition chosen each way: the
// sysop's switch, the drop file's graphics field, the RIP query answered, the query unanswered.
// Every ANSI byte the caller receives goes through the ANSI checker; the plain text is held to
// printable ASCII in lines of at most 79 characters.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "display/ansi_check.h"
#include "e2e/caller_line.h"
#include "e2e/child_process.h"
#include "e2e/data_files_check.h"
#include "e2e/door_dir.h"
#include "e2e/drop_files.h"
#include "e2e/game_caller.h"

namespace fizzora::e2e {
namespace {

enum class Chosen { kSwitch, kDropFile, kQueryAnswered, kQueryUnanswered };

struct EditionCase {
  const char* name;
  LineKind kind;
  Chosen chosen;
  const char* sysopSwitch;  // the -G value, or ""
  const char* graphics;     // the drop file's field: DOOR.SYS line 20, DOOR32.SYS line 10
  const char* edition;      // the word in the sysop's log
};

void PrintTo(const EditionCase& c, std::ostream* os) { *os << c.name; }

// The last line of a scene's words: its keys, which come after its values.
std::string KeysLine(const std::string& scene) {
  const std::string& text = Scene(scene + ".txt");
  const size_t end = text.rfind("\r\n");
  const size_t start = text.rfind("\r\n", end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 2, end - start - 2);
}

// A caller whose terminal shows ANSI or plain text, going through one visit: the allowance
// notice, the opening screen, one day, the top ten, the farewell.
class TextCaller {
 public:
  TextCaller(CallerEnd& end, bool telnet, bool ansi) : end_(end), telnet_(telnet), ansi_(ansi) {}

  // `enteredAhead`: the caller pressed Enter while the door waited for the RIP query's answer;
  // that key answers the allowance notice's prompt.
  ::testing::AssertionResult Enter() {
    return end_.Send(telnet_ ? std::string("\r\0", 2) : std::string("\r"));
  }

  ::testing::AssertionResult Visit(bool enteredAhead = false) {
    E2E_STEP(end_.WaitFor(ansi_ ? "This is the ANSI edition of Fizzora"
                                : "This is the plain text edition of Fizzora"));
    E2E_STEP(end_.WaitFor(") to Continue"));
    if (!enteredAhead) E2E_STEP(Enter());
    E2E_STEP(WaitScene("fzz7"));
    E2E_STEP(Key(" "));
    E2E_STEP(WaitScene("fzz5"));
    // Every view of the main screen, and back.
    for (const char* view : {"S", "T", "H", "L"}) {
      E2E_STEP(Key(view));
      if (std::string(view) == "T") {
        E2E_STEP(end_.WaitFor("Fizzora's Top Ten Players"));
      } else {
        E2E_STEP(WaitScene(std::string(view) == "S"   ? "fzz16"
                           : std::string(view) == "H" ? "fzz15"
                                                      : "fzz17"));
      }
      E2E_STEP(Key(" "));
      E2E_STEP(WaitScene("fzz5"));
    }
    E2E_STEP(Key("N"));
    E2E_STEP(WaitScene("fzz8"));
    E2E_STEP(Key(" "));
    E2E_STEP(WaitScene("fzz4"));
    E2E_STEP(Key("10"));
    E2E_STEP(Enter());
    E2E_STEP(WaitScene("fzz3"));
    E2E_STEP(Key("10"));
    E2E_STEP(Enter());
    size_t which = 0;
    E2E_STEP(end_.WaitForFirst({SceneMark("fzz2"), SceneMark("fzz1")}, which));
    if (!ansi_) E2E_STEP(end_.WaitFor(KeysLine(which == 0 ? "fzz2" : "fzz1")));
    E2E_STEP(Key(" "));
    E2E_STEP(WaitScene("fzz9"));
    if (ansi_) E2E_STEP(end_.WaitFor("Profit: "));
    E2E_STEP(Key(" "));
    E2E_STEP(end_.WaitForFirst(
        {SceneMark("fzz5"), SceneMark("fzz10"), SceneMark("fzz11"), SceneMark("fzz12")}, which));
    if (which != 0) {
      if (!ansi_) E2E_STEP(end_.WaitFor(KeysLine("fzz1" + std::to_string(which - 1))));
      E2E_STEP(Key(" "));
      E2E_STEP(WaitScene("fzz5"));
    } else if (!ansi_) {
      E2E_STEP(end_.WaitFor(KeysLine("fzz5")));
    }
    E2E_STEP(Key("Q"));
    E2E_STEP(end_.WaitFor("Fizzora's Top Ten Players"));
    E2E_STEP(end_.WaitFor("JOHN DOE"));
    E2E_STEP(Key(" "));
    E2E_STEP(end_.WaitFor("Thank you for using "));
    return ::testing::AssertionSuccess();
  }

 private:
  // What shows that a scene is on the caller's screen: the ANSI picture whole, or the first line
  // of its words (the keys line, after the values, is much the same on many scenes).
  std::string SceneMark(const std::string& scene) {
    if (ansi_) return Scene(scene + ".ans");
    const std::string& text = Scene(scene + ".txt");
    return text.substr(0, text.find("\r\n"));
  }
  ::testing::AssertionResult WaitScene(const std::string& scene) {
    E2E_STEP(end_.WaitFor(SceneMark(scene)));
    if (!ansi_) E2E_STEP(end_.WaitFor(KeysLine(scene)));
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult Key(const std::string& key) { return end_.Send(key); }

  CallerEnd& end_;
  bool telnet_;
  bool ansi_;
};

class EditionTest : public ::testing::TestWithParam<EditionCase> {};

TEST_P(EditionTest, WholeVisit) {
  const EditionCase& c = GetParam();
  CallerLine line(c.kind);
  ASSERT_TRUE(line.Ok());
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp(line.DropFileName(), 3, 3));
  std::string dropFile = line.DropFileText("John Doe", 1);
  if (c.kind == LineKind::kDoor32Socket) {
    const std::string rip = "\r\n" + std::to_string(kMinutesLeft) + "\r\n3\r\n";
    dropFile.replace(dropFile.find(rip), rip.size(),
                     "\r\n" + std::to_string(kMinutesLeft) + "\r\n" + c.graphics + "\r\n");
  } else {
    dropFile.replace(dropFile.find("\r\nGR\r\n"), 6, std::string("\r\n") + c.graphics + "\r\n");
  }
  dir.Put(line.DropFileName(), dropFile);
  line.End().SetAnswersRipQuery(c.chosen == Chosen::kQueryAnswered);

  Launch launch = line.DoorLaunch(dir.Path(), dir.ErrorLogPath());
  if (*c.sysopSwitch) {
    launch.argv.push_back("-G");
    launch.argv.push_back(c.sysopSwitch);
  }
  ChildProcess door(launch);
  ASSERT_GT(door.Pid(), 0);
  line.DoorStarted();

  const std::string edition = c.edition;
  if (edition == "RIP") {
    GameCaller caller(line.End(), line.Telnet());
    ASSERT_TRUE(caller.Enter()) << dir.ErrorLog();
    ASSERT_TRUE(caller.PlayDay()) << dir.ErrorLog();
    ASSERT_TRUE(caller.QuitAndLeave()) << dir.ErrorLog();
  } else {
    TextCaller caller(line.End(), line.Telnet(), edition == "ANSI");
    // A caller whose terminal stays silent types on meanwhile: the Enter pressed during the
    // door's wait for the answer is the game's, not lost.
    const bool enterAhead = c.chosen == Chosen::kQueryUnanswered;
    if (enterAhead) {
      ASSERT_TRUE(line.End().WaitFor("\x1b[!"));
      ASSERT_TRUE(caller.Enter());
    }
    ASSERT_TRUE(caller.Visit(enterAhead)) << dir.ErrorLog();
  }
  ASSERT_TRUE(door.WaitForExit(kPatienceMs)) << "the door did not end after its farewell";
  EXPECT_EQ(door.ExitCode(), 0) << door.Describe() << "\n" << dir.ErrorLog();
  line.End().TakeTheRest();

  // Asked once when nobody else decided, never otherwise.
  const bool asked = c.chosen == Chosen::kQueryAnswered || c.chosen == Chosen::kQueryUnanswered;
  EXPECT_EQ(line.End().RipQueries(), asked ? 1u : 0u);
  const std::string log = dir.ErrorLog();
  EXPECT_NE(log.find("plays the " + edition + " edition ("), std::string::npos) << log;
  // An ordinary visit: nothing in the file of failures.
  EXPECT_FALSE(dir.Has("fizzora-errors.log")) << dir.Get("fizzora-errors.log");

  const std::string& received = line.End().Received();
  // For looking at (or listening to) a visit by hand: FIZZORA_E2E_TRANSCRIPTS names a directory.
  if (const char* keep = std::getenv("FIZZORA_E2E_TRANSCRIPTS")) {
    std::ofstream(std::string(keep) + "/" + c.name + ".bytes", std::ios::binary) << received;
  }
  const size_t farewell = received.rfind("Thank you for using ");
  ASSERT_NE(farewell, std::string::npos);
  if (edition == "ANSI") {
    // From the first screen on (before it: the query and the telnet options), farewell included.
    const size_t first = received.find("\x1b[2J");
    ASSERT_NE(first, std::string::npos);
    AnsiScreenChecker checker;
    checker.Read(std::string_view(received).substr(first));
    checker.Finish();
    EXPECT_TRUE(checker.Problems().empty()) << ::testing::PrintToString(checker.Problems());
    EXPECT_EQ(received.find("!|", first), std::string::npos) << "a RIP command reached the screen";
  } else if (edition == "ASCII") {
    const size_t first = received.find("This is the plain text edition");
    const std::string text = received.substr(first);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    size_t lineStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned char byte = static_cast<unsigned char>(text[i]);
      if (byte == '\n') {
        EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "a line feed without its CR at " << i;
        EXPECT_LE(i - lineStart, 80u) << text.substr(lineStart, i - lineStart);
        lineStart = i + 1;
      } else if (byte != '\r') {
        EXPECT_TRUE(byte >= 32 && byte < 127) << "byte " << int(byte) << " at " << i;
      }
    }
    // Values said with what they are.
    EXPECT_NE(text.find("Money: $1.00."), std::string::npos);
    EXPECT_NE(text.find("Cost per glass: $0.02."), std::string::npos);
    EXPECT_EQ(text.find("$."), std::string::npos) << "money under a dollar read as \"dollar dot\"";
    EXPECT_EQ(text.find("-$"), std::string::npos) << "a loss whose sign a reader passes over";
    EXPECT_NE(text.find("Chance of rain: "), std::string::npos);
    EXPECT_NE(text.find("Most you can make: "), std::string::npos);
    EXPECT_NE(text.find("Profit: "), std::string::npos) << text;
    // One blank line between two screens, also where a key the door does not echo is followed
    // by a cleared screen (N, T): a reader would say "blank" twice.
    // (The door's own farewell, after the last screen, sets itself apart as it always has.)
    const std::string screens = text.substr(0, text.rfind("Press any key"));
    const size_t twice = screens.find("\r\n\r\n\r\n");
    EXPECT_EQ(twice, std::string::npos) << screens.substr(0, twice);
  }

  // The same game underneath: the run is recorded, the bulletin written.
  std::vector<TopTenRow> topTen;
  ASSERT_TRUE(ReadTopTen(dir, topTen));
  EXPECT_EQ(topTen[0].name, "JOHN DOE                 ");
  ASSERT_TRUE(BulletinIsWhole(dir, "fzzbull.rip"));
  // The bulletin's ANSI twin, for the board to show its ANSI callers.
  {
    const std::string twin = dir.Get("fzzbull.ans");
    EXPECT_NE(twin.find("JOHN DOE"), std::string::npos) << twin;
    AnsiScreenChecker checker;
    checker.Read(twin);
    checker.Finish();
    EXPECT_TRUE(checker.Problems().empty()) << ::testing::PrintToString(checker.Problems());
  }
  EXPECT_FALSE(dir.Has("KESTRX.ERR")) << dir.Get("KESTRX.ERR");
}

INSTANTIATE_TEST_SUITE_P(
    EachWay, EditionTest,
    ::testing::Values(EditionCase{"AnsiBySwitchOnFossilPty", LineKind::kFossilPty, Chosen::kSwitch,
                                  "ANSI", "GR", "ANSI"},
                      EditionCase{"AnsiByUnansweredQueryOnTelnet", LineKind::kTelnetHandle,
                                  Chosen::kQueryUnanswered, "", "GR", "ANSI"},
                      EditionCase{"AnsiByUnansweredQueryOnDoor32", LineKind::kDoor32Socket,
                                  Chosen::kQueryUnanswered, "", "1", "ANSI"},
                      EditionCase{"AnsiByUnansweredQueryOnSerialPty", LineKind::kSerialPty,
                                  Chosen::kQueryUnanswered, "", "GR", "ANSI"},
                      EditionCase{"RipByAnsweredQueryOnSerialPty", LineKind::kSerialPty,
                                  Chosen::kQueryAnswered, "", "GR", "RIP"},
                      EditionCase{"RipByAnsweredQueryOnTelnet", LineKind::kTelnetHandle,
                                  Chosen::kQueryAnswered, "", "GR", "RIP"},
                      EditionCase{"RipByDropFileOnDoor32", LineKind::kDoor32Socket,
                                  Chosen::kDropFile, "", "3", "RIP"},
                      EditionCase{"PlainByDropFileOnDoor32", LineKind::kDoor32Socket,
                                  Chosen::kDropFile, "", "0", "ASCII"},
                      EditionCase{"PlainByDropFileOnFossilPipes", LineKind::kFossilPipes,
                                  Chosen::kDropFile, "", "NG", "ASCII"},
                      EditionCase{"PlainBySwitchOnTelnet", LineKind::kTelnetHandle, Chosen::kSwitch,
                                  "ASCII", "GR", "ASCII"},
                      EditionCase{"PlainBySwitchOnSerialPty", LineKind::kSerialPty, Chosen::kSwitch,
                                  "ASCII", "GR", "ASCII"},
                      EditionCase{"AnsiBySwitchOnFossilPipes", LineKind::kFossilPipes,
                                  Chosen::kSwitch, "ANSI", "GR", "ANSI"}),
    [](const ::testing::TestParamInfo<EditionCase>& info) { return info.param.name; });

// Under a door server (-P): the door dials the BBS's loopback port and the bytes run plain. The
// test plays the BBS's listener and the caller behind it.
TEST(EditionDoorServerTest, AnsiAndPlainOverADoorServersConnection) {
  struct Case {
    const char* sysopSwitch;
    bool answers;
    const char* edition;
  };
  for (const Case& c :
       {Case{"AUTO", false, "ANSI"}, Case{"ASCII", false, "ASCII"}, Case{"AUTO", true, "RIP"}}) {
    sockaddr_in addr{};
    const int listener = ListenOnLoopback(1, addr);
    ASSERT_GE(listener, 0);
    DoorDir dir;
    ASSERT_TRUE(dir.SetUp("door.sys", 3, 3));
    dir.Put("door.sys", DoorSysText("John Doe", 1, "COM1:"));

    Launch launch;
    launch.argv = {DoorProgram(), "fzzrip.cfg", "-P" + std::to_string(ntohs(addr.sin_port)), "-G",
                   c.sysopSwitch};
    launch.dir = dir.Path();
    launch.stderrPath = dir.ErrorLogPath();
    ChildProcess door(launch);
    ASSERT_GT(door.Pid(), 0);
    pollfd p{listener, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, kPatienceMs), 0) << "the door did not dial in\n" << dir.ErrorLog();
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    ASSERT_GE(connection, 0);
    CallerEnd end(connection, true);
    end.SetAnswersRipQuery(c.answers);
    const std::string edition = c.edition;
    if (edition == "RIP") {
      GameCaller caller(end, false);
      ASSERT_TRUE(caller.Enter()) << dir.ErrorLog();
      ASSERT_TRUE(caller.PlayDay()) << dir.ErrorLog();
      ASSERT_TRUE(caller.QuitAndLeave()) << dir.ErrorLog();
    } else {
      TextCaller caller(end, false, edition == "ANSI");
      ASSERT_TRUE(caller.Visit()) << dir.ErrorLog();
    }
    ASSERT_TRUE(door.WaitForExit(kPatienceMs)) << dir.ErrorLog();
    EXPECT_EQ(door.ExitCode(), 0) << door.Describe() << "\n" << dir.ErrorLog();
    EXPECT_NE(dir.ErrorLog().find("plays the " + edition + " edition ("), std::string::npos)
        << dir.ErrorLog();
    if (edition == "ANSI") {
      end.TakeTheRest();
      const std::string& received = end.Received();
      const size_t first = received.find("\x1b[2J");
      ASSERT_NE(first, std::string::npos);
      AnsiScreenChecker checker;
      checker.Read(std::string_view(received).substr(first));
      checker.Finish();
      EXPECT_TRUE(checker.Problems().empty()) << ::testing::PrintToString(checker.Problems());
    }
  }
}

}  // namespace
}  // namespace fizzora::e2e
