#include "game/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "os/files.h"
#include "os/run_error.h"
#include "game/fake_game_store.h"
#include "game/file_game_store.h"
#include "game/scratch_dir.h"
#include "game/scripted_door.h"

namespace fizzora {

namespace {

Money Units(int64_t units) { return Money::FromUnits(units); }

double RollOf(int roll, int n) { return (roll - 0.5) / n; }

TEST(ClassifyCommandLineTest, UtilityAndLocal) {
  struct Case {
    const char* tail;
    EntryKind kind;
    bool exactlyLocal;
  } cases[] = {
      {"UTILITY", EntryKind::Utility, false},
      {" utility", EntryKind::Utility, false},  // leading blanks dropped, letters upper-cased
      {"  UtIlItY", EntryKind::Utility, false},
      {"UTILITY ", EntryKind::Game, false},  // trailing blanks are kept
      {"UTILITY X", EntryKind::Game, false},
      {"\tUTILITY", EntryKind::Game, false},  // only blanks are dropped
      {"", EntryKind::Game, false},
      {"C:\\BBS\\FZZRIP.CFG", EntryKind::Game, false},
      {"LOCAL", EntryKind::Game, true},
      {" local", EntryKind::Game, true},
      {"LOCAL ", EntryKind::Game, false},
      {"LOCAL /FD", EntryKind::Game, false},  // a local session among other words is played
      {"FZZRIP.CFG LOCAL", EntryKind::Game, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyCommandLine(c.tail), c.kind) << '"' << c.tail << '"';
    EXPECT_EQ(IsExactlyLocal(c.tail), c.exactlyLocal) << '"' << c.tail << '"';
  }
}

// A whole entry into the door on node 3, in a scratch directory, for JOHN DOE on 7 June 1995.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest() { Reset(); }

  // A fresh caller and fresh files, for each case of a table.
  void Reset() {
    door = ScriptedDoor({}, LocalTime{1995, 6, 7, 14, 5, 9});
    door.Info.Node = 3;
    door.Info.UserName = "  john doe ";
    door.Info.LocalDisplay = -1;
    store = FakeGameStore(&door.Journal);
    store.High = {"ACE", Units(123400), "05-01-1995", "MAY WINNER  ", Units(50000)};
    std::filesystem::remove(Overlay());
  }

  // Real data files as the utility leaves them plus one maintenance: nobody in the top ten, 3
  // days of 3 plays, ACE's high score of `highScore`, last maintained on `maintained`.
  void PutDataFiles(const std::string& maintained, const std::string& highScore) {
    std::string list;
    for (int k = 0; k < 10; ++k) list += "\"Nobody\",0\r\n";
    dir.Put("fizzo.bul", list);
    dir.Put("maint.dat", maintained);
    dir.Put("fzzhigh.dat",
            "\"ACE\"\r\n" + highScore + "\r\n\"05-01-1995\"\r\n\"MAY WINNER  \"\r\n5\r\n");
    dir.Put("sysopr.cfg", "3\r\n3\r\n");
  }

  // Runs the entry to its end; returns how it ended: "ExitDoor Y", "ExitDoor N",
  // "ErrorTrap <number> <location>", or "ProgramExit" for an exit that bypassed both.
  std::string Run(std::vector<double> numbers, std::vector<std::string> answers,
                  const std::string& tail = "", GameStore* otherStore = nullptr) {
    door.AddAnswers(answers);
    size_t numbersGiven = numbers.size();
    SequenceRandom random(std::move(numbers));
    std::string ending;
    try {
      RunGame(door, random, otherStore != nullptr ? *otherStore : store, tail, workDir);
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.Code(), 0);
      ending = !door.ExitMode.empty() ? "ExitDoor " + door.ExitMode
               : door.TrapNumber != 0 ? "ErrorTrap " + std::to_string(door.TrapNumber) + " " +
                                            std::to_string(door.TrapLocation)
                                      : "ProgramExit";
    }
    EXPECT_EQ(door.AnswersLeft(), 0u) << "the run ended before the script did";
    EXPECT_EQ(random.Used(), numbersGiven) << "rolls drawn";
    rollsUsed = random.Used();
    return ending;
  }

  // The journal with the scratch directory taken out of the file names.
  std::vector<std::string> Journal() const {
    std::vector<std::string> lines;
    std::string prefix = workDir + "/";
    for (std::string line : door.Journal) {
      size_t at = line.find(prefix);
      if (at != std::string::npos) line.erase(at, prefix.size());
      lines.push_back(line);
    }
    return lines;
  }
  std::vector<std::string> SentNames() const {
    std::vector<std::string> names;
    for (const std::string& name : door.SentNames()) names.push_back(Base(name));
    return names;
  }
  static std::string Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }
  std::string Overlay() const { return dir / "FNAME3.rip"; }
  // Whatever went to the caller between taking the shared lock and releasing it. A caller who
  // stops reading blocks a send, and with the lock held every other node would wait behind them.
  std::vector<std::string> CallerOutputUnderLock() const {
    std::vector<std::string> out;
    bool locked = false;
    for (const std::string& line : door.Journal) {
      if (line == "Store Lock") locked = true;
      if (line == "Store Unlock") locked = false;
      const bool toCaller = line.rfind("Store ", 0) != 0 && line.rfind("Local", 0) != 0;
      if (locked && toCaller) out.push_back(line);
    }
    return out;
  }
  bool Contains(const std::string& line) const {
    std::vector<std::string> lines = Journal();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // What the caller is shown in the whole run, whichever store keeps the files: every file sent
  // in order, and every version of the overlay file byte for byte.
  void CheckWholeRunScreens() {
    EXPECT_EQ(SentNames(),
              (std::vector<std::string>{
                  "FNAME3.rip",                                              // notice
                  "fzz7.rip",     "fzz5.rip",   "FNAME3.rip",                // opening, main
                  "fzz8.rip",     "FNAME3.rip", "fzz4.rip",   "FNAME3.rip",  // day 1
                  "fzz4.rip",     "FNAME3.rip", "fzz3.rip",   "fzz2.rip",    //
                  "fzz9.rip",     "FNAME3.rip", "fzz10.rip",                 //
                  "fzz5.rip",     "FNAME3.rip",                              // main
                  "fzz8.rip",     "FNAME3.rip", "fzz4.rip",   "FNAME3.rip",  // day 2
                  "fzz3.rip",     "fzz3.rip",   "fzz1.rip",   "fzz9.rip",    //
                  "FNAME3.rip",                                              //
                  "fzz5.rip",     "FNAME3.rip",                              // main
                  "fzz15.rip",    "fzz5.rip",   "FNAME3.rip",                // help, main
                  "fzz16.rip",    "FNAME3.rip", "fzz5.rip",   "FNAME3.rip",  // high score
                  "fzzbullt.rip", "fzz5.rip",   "FNAME3.rip",                // top ten
                  "fzz8.rip",     "FNAME3.rip", "fzz4.rip",   "FNAME3.rip",  // day 3
                  "fzz3.rip",     "fzz2.rip",   "fzz9.rip",   "FNAME3.rip",  //
                  "fzzbull.rip",                                             // end
              }));

    const std::string main1 = "!|c0E|Y00000100|@4G2G 3\r\n!|@3C20 $1.00\r\n!|@5U2W $.02 |#|#|#\r\n";
    const std::string main2 = "!|c0E|Y00000100|@4G2G 2\r\n!|@3C20 $4.40\r\n!|@5U2W $.04 |#|#|#\r\n";
    const std::string main3 = "!|c0E|Y00000100|@4G2G 1\r\n!|@3C20 $4.30\r\n!|@5U2W $.04 |#|#|#\r\n";
    EXPECT_EQ(door.SentBytes(Overlay()),
              (std::vector<std::string>{
                  "!|*|#|#|#\r\n",
                  main1,
                  "!|c01|Y00000100|@9Q4075\r\n!|@824G 40%|#|#|#\r\n",
                  "!|c0B|Y00000100|@6E34 50|#|#|#\r\n",
                  "!|c0B|Y00000100|@6E34 50|#|#|#\r\n",
                  "!|@0K20Glasses Made: 50\r\n!|@0K3CGlasses Sold: 44\r\n"
                  "!|@0K4OYour Cost: $1.00\r\n!|@0K60Total Sales: $4.40\r\n"
                  "!|@0K7CProfit: $3.40\r\n!|#|#|#\r\n",
                  main2,
                  "!|c01|Y00000100|@9Q40100\r\n!|@824G 69%|#|#|#\r\n",
                  "!|c0B|Y00000100|@6E34 110|#|#|#\r\n",
                  "!|@0K20Glasses Made: 2.5\r\n!|@0K3CGlasses Sold: 0\r\n"
                  "!|@0K4OYour Cost: $.10\r\n!|@0K60Total Sales: $.00\r\n"
                  "!|@0K7CProfit: -$.10\r\n!|#|#|#\r\n",
                  main3,
                  main3,
                  "!|c0D|Y00000100|@CS2GACE\r\n!|@CS2W$12.34\r\n!|@CS3C05-01-1995\r\n"
                  "!|@CS4OMAY WINNER  \r\n!|@CS54$5.00|#|#|#\r\n",
                  main3,
                  main3,
                  "!|c01|Y00000100|@9Q40105\r\n!|@824G 0%|#|#|#\r\n",
                  "!|c0B|Y00000100|@6E34 107|#|#|#\r\n",
                  "!|@0K20Glasses Made: 100\r\n!|@0K3CGlasses Sold: 100\r\n"
                  "!|@0K4OYour Cost: $4.00\r\n!|@0K60Total Sales: $25.00\r\n"
                  "!|@0K7CProfit: $21.00\r\n!|#|#|#\r\n",
              }));
    // The high-score overlay is the one sent whole rather than typed.
    for (const ScriptedDoor::SentFile& sent : door.Sent) {
      if (sent.Name == Overlay()) {
        EXPECT_EQ(sent.Typed, sent.Bytes.find("@CS2G") == std::string::npos) << sent.Bytes;
      }
    }
  }

  ScratchDir dir;
  std::string workDir = dir.Path();
  ScriptedDoor door;
  FakeGameStore store;
  size_t rollsUsed = 0;
};

// The day's answers when nothing is made or sold: forecast key, 0 glasses, price 0, weather key,
// statement key. With these rolls there is no chance of rain and no price rise.
const std::vector<std::string> kIdleDay = {"n", "x", "0", "0", "x", "x"};
std::vector<double> IdleDayRolls(bool lastDay) {
  std::vector<double> rolls = {RollOf(90, 100), RollOf(1, 35), RollOf(1, 10)};
  if (!lastDay) rolls.push_back(RollOf(99, 100));
  return rolls;
}

// Three days on node 3: a wrong key and a time-out at the graphics question, then a dry day
// with 51 glasses refused and a price rise, a rainy day with a price of -2 refused, the three
// views, and a last day that ends the run.
std::vector<double> WholeRunRolls() {
  return {// Day 1: chance 40, 75 degrees, dry (90 > 40), bonus 0.10, supplies up 2 cents.
          RollOf(40, 100), RollOf(5, 35), RollOf(90, 100), RollOf(10, 10), RollOf(5, 100),
          // Day 2: chance 69, 100 degrees, rain (30 <= 69), bonus 0.03, no rise.
          RollOf(69, 100), RollOf(30, 35), RollOf(30, 100), RollOf(3, 10), RollOf(50, 100),
          // Day 3, the last: no chance of rain, 105 degrees, bonus 0.10, no price roll.
          RollOf(80, 100), RollOf(35, 35), RollOf(10, 10)};
}

std::vector<std::string> WholeRunAnswers() {
  return {
      "X", "-1", "c",  // graphics question: a wrong key and a time-out ask again
      "x",             // opening scene
      "n", "x",  "51",  "50", "10",  "x", "x", "x",  // day 1: 51 glasses is one too many
      "n", "x",  "2.5", "-2", "7.5", "x", "x",       // day 2: a price of -2 is refused
      "h", "x",                                      // help
      "s", "x",                                      // high score
      "t", "x",                                      // top ten
      "z",                                           // not a command: just the next key
      "N", "x",  "100", "25", "x",   "x",            // day 3
      "x",                                           // top-ten scene at the end of the run
  };
}

TEST_F(SessionTest, WholeRun) {
  store.Settings.GameDaysPerPlay = 3;
  EXPECT_EQ(Run(WholeRunRolls(), WholeRunAnswers(), "FZZRIP.CFG"), "ExitDoor Y");
  CheckWholeRunScreens();

  std::vector<std::string> journal = Journal();
  std::vector<std::string> startUp = {
      "SetIdentity Fizzora! RIP v1.0 240",
      "StartDoor",
      "ClearScreen 0",
      "DisplayText \"Loading.....\",10,0,0,0,1,1,0,0,0,0",
      "DisplayText \"The RIP Fizzora requires a RIP capable communications\",7,0,0,0,3,1,0,0,0,0",
      "DisplayText \"package!! Do you wish to continue? C=CONTINUE Q=QUIT\",7,0,0,0,4,1,0,0,0,0",
      "GetInput(1,240,0,0,1,\"\",0,0,22,1,0) -> X",
      "GetInput(1,240,0,0,1,\"\",0,0,22,1,0) -> -1",
      "GetInput(1,240,0,0,1,\"\",0,0,22,1,0) -> c",
      "SetLocalDisplay off",
      "ClearScreen 0",
      "LocalClear",
      "Store ReadHighScores",
      "LocalClear",
      "Local Writing to log file.",
      "Store Lock",
      "Store DailyMaintenance 06-07-1995",
      "Store ReadSettings",
      "Store AppendLog",
      "Store CountEntry JOHN DOE",
      "Store Unlock",
      "ClearScreen 0",
      "ClearScreen 0",
      "LocalClear",
      "Local JOHN DOE may play  2  more times today.",
      "ClearScreen 0",
      "TypeTextFile FNAME3.rip",
      "DisplayText \"You may play FIZZORA 2 more time(s) today.\",15,0,0,0,8,1,0,1,0,0",
      "PressEnter",
      "SendFile fzz7.rip",
      "GetInput(1,240,0,0,1,\"\",0,0,1,1,0) -> x",
      "SendFile fzz5.rip",
      "TypeTextFile FNAME3.rip",
      "LocalClear",
      "Local JOHN DOE      DAYS LEFT:  3       MONEY: $1.00",
      "GetInput(1,240,0,0,1,\"\",0,0,1,1,0) -> n",
      "LocalClear",
      "Local Next day.",
      "ClearScreen 0",
      "SendFile fzz8.rip",
  };
  ASSERT_GE(journal.size(), startUp.size());
  EXPECT_EQ(std::vector<std::string>(journal.begin(), journal.begin() + startUp.size()), startUp);

  std::vector<std::string> ending = {
      "SendFile fzz9.rip",
      "TypeTextFile FNAME3.rip",
      "GetInput(1,240,0,0,1,\"\",0,0,1,1,0) -> x",
      "ClearScreen 0",
      "Store Lock",
      "Store RecordResult 1 JOHN DOE 25.3",
      "Store Unlock",
      "SendFile fzzbull.rip",
      "GetInput(1,240,0,0,1,\"\",0,0,1,1,0) -> x",
      "ClearScreen 0",
      "ExitDoor Y",
  };
  ASSERT_GE(journal.size(), ending.size());
  EXPECT_EQ(std::vector<std::string>(journal.end() - ending.size(), journal.end()), ending);

  EXPECT_TRUE(Contains("Local It's raining...it's pouring!"));
  EXPECT_TRUE(Contains("Local Prices go up by 2 cents!"));
  EXPECT_TRUE(Contains("Store WriteTopTenPreview JOHN DOE 4.3"));
  EXPECT_EQ(door.Info.UserName, "JOHN DOE");
  EXPECT_EQ(door.Info.AnsiOn, -1);
  EXPECT_EQ(door.Info.ColorOn, -1);
  EXPECT_EQ(door.Info.LocalDisplay, 0);
  EXPECT_EQ(store.Log,
            (std::vector<std::string>{"JOHN DOE enter the (RIP) door on 06-07-1995 at 14:05:09"}));
  ASSERT_EQ(store.Players.size(), 1u);
  EXPECT_EQ(store.Players[0].Money_, Units(253000));
  EXPECT_EQ(store.Players[0].Plays, 1);
  EXPECT_FALSE(std::filesystem::exists(Overlay())) << "a recorded run deletes its overlay";
  for (const std::string& line : journal) {
    EXPECT_EQ(line.find("!unlocked"), std::string::npos) << line;
  }
  EXPECT_EQ(CallerOutputUnderLock(), std::vector<std::string>{});
}

// The same run over the real data files: what the caller sees is the same, and the files end up
// holding the recorded result.
TEST_F(SessionTest, WholeRunOnDataFiles) {
  PutDataFiles("\"06-07-1995\"\r\n6\r\n", "12.34");
  FileGameStore files(dir.Path());
  EXPECT_EQ(Run(WholeRunRolls(), WholeRunAnswers(), "FZZRIP.CFG", &files), "ExitDoor Y");
  CheckWholeRunScreens();

  EXPECT_EQ(dir.Get("fzzrip.log"), "JOHN DOE enter the (RIP) door on 06-07-1995 at 14:05:09\r\n");
  EXPECT_EQ(dir.Get("fzzhigh.dat"),
            "\"JOHN DOE\"\r\n25.3\r\n\"06-07-1995\"\r\n\"MAY WINNER  \"\r\n5\r\n");
  std::string padded = "JOHN DOE" + std::string(17, ' ');
  std::string ranked = "\"" + padded + "\",25.3\r\n";
  for (int k = 0; k < 9; ++k) ranked += "\"Nobody" + std::string(19, ' ') + "\",0\r\n";
  EXPECT_EQ(dir.Get("fizzo.bul"), ranked);
  // The preview ranked the money of the moment; the bulletin the result, under the new holder.
  std::vector<std::string> preview = door.SentBytes(dir / "fzzbullt.rip");
  ASSERT_EQ(preview.size(), 1u);
  EXPECT_NE(preview[0].find("!|c0F|Y00000100|@3228" + padded + "$4.30\r\n"), std::string::npos);
  std::vector<std::string> bulletin = door.SentBytes(dir / "fzzbull.rip");
  ASSERT_EQ(bulletin.size(), 1u);
  EXPECT_NE(bulletin[0].find("!|c0F|Y00000100|@3228" + padded + "$25.30\r\n"), std::string::npos);
  EXPECT_NE(bulletin[0].find("|@8M6WJOHN DOE|@8M7C$25.30\r\n!|@8M7S06-07-1995 |#|#|#"),
            std::string::npos)
      << bulletin[0];
  EXPECT_FALSE(dir.Has("FNAME3.rip"));
}

// A name the BBS copied from what a caller typed, with terminal commands, a DOS end-of-file mark
// and DEL in it: every shared file and everything shown to others gets blanks there, while the
// caller record (and so the drop file written back) keeps the BBS's bytes.
TEST_F(SessionTest, ControlBytesInTheNameReachNoSharedFileAndNoOtherScreen) {
  PutDataFiles("\"06-07-1995\"\r\n6\r\n", ".5");
  door.Info.UserName = "bob\x1b[2J\x1b]0;OWNED\x07\x1a\x7fx";
  FileGameStore files(dir.Path());
  // A day, the top-ten preview, then quit: the run is recorded and beats the high score.
  EXPECT_EQ(Run(IdleDayRolls(false), {"c", "x", "n", "x", "0", "0", "x", "x", "t", "x", "q", "x"},
                "", &files),
            "ExitDoor Y");

  const std::string shown = "BOB [2J ]0;OWNED   X";
  EXPECT_EQ(door.Info.UserName, "BOB\x1b[2J\x1b]0;OWNED\x07\x1a\x7fX");
  auto hasControl = [](const std::string& bytes) {
    // Line ends are the files' own; any other control byte came from the name.
    for (char c : bytes) {
      const unsigned char byte = static_cast<unsigned char>(c);
      if ((byte < 32 && c != '\r' && c != '\n') || byte == 127) return true;
    }
    return false;
  };
  for (const char* name :
       {"fizzo.bul", "fzzbull.rip", "fzzbullt.rip", "fzzhigh.dat", "fzzrip.log"}) {
    SCOPED_TRACE(name);
    const std::string bytes = dir.Get(name);
    EXPECT_FALSE(hasControl(bytes)) << bytes;
    EXPECT_NE(bytes.find(shown.substr(0, 16)), std::string::npos) << bytes;
  }
  EXPECT_EQ(dir.Get("fzzhigh.dat").substr(0, shown.size() + 4), "\"" + shown + "\"\r\n");
  const std::string players = dir.Get("players.dat");
  ASSERT_EQ(players.size(), 62u);
  EXPECT_EQ(players.substr(0, 40), shown + std::string(40 - shown.size(), ' '));
  for (const std::string& line : door.Journal) {
    if (line.rfind("Local ", 0) == 0) {
      EXPECT_FALSE(hasControl(line)) << line;
    }
  }
}

// Without a name every such caller would share one record and a blank line would reach the top
// ten: the caller is told and leaves before any file is read or written.
TEST_F(SessionTest, NamelessCallerIsToldAndNothingIsRecorded) {
  for (const char* name : {"", "    ", "\x1b\x07 \x1a"}) {
    SCOPED_TRACE(testing::PrintToString(name));
    Reset();
    door.Info.UserName = name;
    EXPECT_EQ(Run({}, {}), "ExitDoor N");
    EXPECT_TRUE(Contains("PressEnter"));
    bool told = false;
    for (const std::string& line : Journal()) {
      EXPECT_NE(line.rfind("Store", 0), 0u) << line;
      told = told || line.find("did not pass your name") != std::string::npos;
    }
    EXPECT_TRUE(told);
  }
}

// After chat or the shell the door restores only the text screen; the caller gets the picture
// they were on sent again: the last scene and the overlay on it, sent as it was (typed, or whole).
TEST_F(SessionTest, PictureComesBackAfterTheSysopHadTheScreen) {
  const std::string sysop = ScriptedDoor::kSysopTookScreen;
  struct Case {
    const char* where;
    std::vector<std::string> answers;
    bool day;
    std::vector<std::string> resent;
  };
  const Case cases[] = {
      {"graphics question: text only", {sysop, "c", "x", "q", "x"}, false, {}},
      {"opening scene", {"c", sysop, "x", "q", "x"}, false, {"SendFile fzz7.rip"}},
      {"main screen",
       {"c", "x", sysop, "q", "x"},
       false,
       {"SendFile fzz5.rip", "TypeTextFile FNAME3.rip"}},
      {"high score: the overlay sent whole",
       {"c", "x", "s", sysop, "x", "q", "x"},
       false,
       {"SendFile fzz16.rip", "SendFile FNAME3.rip"}},
      {"glasses question",
       {"c", "x", "n", "x", sysop, "0", "0", "x", "x", "q", "x"},
       true,
       {"SendFile fzz4.rip", "TypeTextFile FNAME3.rip"}},
      {"price question: a scene without overlay",
       {"c", "x", "n", "x", "0", sysop, "0", "x", "x", "q", "x"},
       true,
       {"SendFile fzz3.rip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    Reset();
    EXPECT_EQ(Run(c.day ? IdleDayRolls(false) : std::vector<double>{}, c.answers), "ExitDoor Y");
    std::vector<std::string> journal = Journal();
    auto back = std::find(journal.begin(), journal.end(), "Sysop handed the screen back");
    ASSERT_NE(back, journal.end());
    auto read = std::find_if(back, journal.end(), [](const std::string& line) {
      return line.rfind("GetInput", 0) == 0;
    });
    EXPECT_EQ(std::vector<std::string>(back + 1, read), c.resent);
    if (c.resent.size() == 2) {
      // The overlay goes out again as the caller last saw it.
      std::vector<std::string> overlays = door.SentBytes(Overlay());
      EXPECT_NE(std::adjacent_find(overlays.begin(), overlays.end()), overlays.end());
    }
  }
  // Once the game is over nothing is left to resend.
  EXPECT_FALSE(door.HasScreenResend());
}

// Over the real files and the real lock: whenever the game sends something to the caller,
// another node could take the shared lock at that moment. A caller who stops reading blocks the
// send, and a lock held through it would stop every other node (error 70 at location 171).
TEST_F(SessionTest, AnotherNodeCanTakeTheLockWheneverTheCallerIsSentAnything) {
  // Last maintained in May: this entry runs the monthly reset too.
  PutDataFiles("\"05-31-1995\"\r\n5\r\n", "12.34");
  std::vector<std::string> heldAt;
  door.BeforeCallerOutput = [&](const std::string& after) {
    try {
      FileLock otherNode(dir / kLockFileName, 1, 0);
    } catch (const RunError&) {
      heldAt.push_back(after);
    }
  };
  FileGameStore files(dir.Path());
  EXPECT_EQ(Run(IdleDayRolls(false), {"c", "x", "n", "x", "0", "0", "x", "x", "t", "x", "q", "x"},
                "", &files),
            "ExitDoor Y");
  EXPECT_EQ(heldAt, std::vector<std::string>{});
  EXPECT_EQ(dir.Get("maint.dat"), "\"06-07-1995\"\r\n6\r\n");
  EXPECT_TRUE(dir.Has("players.dat"));
}

TEST_F(SessionTest, ExactlyLocalIsRefusedBeforeAnythingElse) {
  EXPECT_EQ(Run({}, {}, " local"), "ProgramExit");
  EXPECT_EQ(Journal(), (std::vector<std::string>{"SetIdentity Fizzora! RIP v1.0 240", "StartDoor",
                                                 "LocalClear", "Local Can't be played locally!"}));
}

TEST_F(SessionTest, LocalAmongOtherWordsIsPlayed) {
  EXPECT_EQ(Run({}, {"q"}, "LOCAL /FD"), "ExitDoor N");
  EXPECT_TRUE(Contains("GetInput(1,240,0,0,1,\"\",0,0,22,1,0) -> q"));
}

TEST_F(SessionTest, QuitAtTheGraphicsQuestionTouchesNoFile) {
  EXPECT_EQ(Run({}, {"7", "", "q"}), "ExitDoor N");
  for (const std::string& line : Journal()) EXPECT_NE(line.rfind("Store", 0), 0u) << line;
}

TEST_F(SessionTest, OutOfPlays) {
  struct Case {
    const char* key;
    const char* ending;
  } cases[] = {{"x", "ExitDoor Y"}, {"-1", "ExitDoor N"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Reset();
    store.Players = {{"JOHN DOE", "06-07-1995", Money(), 3}};
    EXPECT_EQ(Run({}, {"c", c.key}), c.ending);
    std::vector<std::string> journal = Journal();
    std::vector<std::string> tail(journal.end() - 8, journal.end());
    // The lock is given back before the caller is kept waiting at the scene.
    EXPECT_EQ(
        tail,
        (std::vector<std::string>{
            "Store Unlock", "ClearScreen 0", "LocalClear",
            "Local Player out of plays -- returning to BBS.", "ClearScreen 0", "SendFile fzz14.rip",
            std::string("GetInput(1,240,0,0,1,\"\",0,0,1,1,0) -> ") + c.key, c.ending}));
    EXPECT_EQ(store.Players[0].Plays, 3) << "a refused entry does not count";
    EXPECT_EQ(store.Log.size(), 1u) << "a refused entry is logged";
  }
}

TEST_F(SessionTest, QuitBeforeAnyDayStillRecordsTheRun) {
  EXPECT_EQ(Run({}, {"c", "x", "Q", "x"}), "ExitDoor Y");
  EXPECT_TRUE(Contains("Local Quit game."));
  EXPECT_EQ(store.Results, (std::vector<Money>{Money::FromWhole(1)}));
  EXPECT_EQ(store.Players.at(0).Plays, 1);
}

TEST_F(SessionTest, GameDaysPerPlay) {
  struct Case {
    float gameDays;
    int daysPlayed;
    bool lastDayEndsRun;  // the run ends on exactly 0 after a statement, else at the loop top
  } cases[] = {
      {30, 30, true},  {3, 3, true},
      {1, 1, true},    {0, 1, false},  // the counter goes to -1 and the loop check ends the run
      {-1, 0, false},                  // ends as soon as the main screen is reached
      {2.5, 3, false},                 // 2.5, 1.5, .5: never exactly 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gameDays);
    Reset();
    store.Settings.GameDaysPerPlay = c.gameDays;
    std::vector<double> rolls;
    std::vector<std::string> answers = {"c", "x"};
    for (int day = 1; day <= c.daysPlayed; ++day) {
      std::vector<double> dayRolls = IdleDayRolls(c.lastDayEndsRun && day == c.daysPlayed);
      rolls.insert(rolls.end(), dayRolls.begin(), dayRolls.end());
      answers.insert(answers.end(), kIdleDay.begin(), kIdleDay.end());
    }
    answers.push_back("x");
    EXPECT_EQ(Run(rolls, answers), "ExitDoor Y");
    std::vector<std::string> names = SentNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "fzz8.rip"), c.daysPlayed);
    EXPECT_EQ(store.Results, (std::vector<Money>{Money::FromWhole(1)}));
  }
}

TEST_F(SessionTest, OverlayThatCannotBeRemovedDoesNotSpoilTheFarewell) {
  door.OnSend = [this](const std::string& name) {
    if (Base(name) != "fzzbull.rip") return;
    std::filesystem::remove(Overlay());
    std::filesystem::create_directories(Overlay() + "/stuck");
  };
  EXPECT_EQ(Run({}, {"c", "x", "q", "x"}), "ExitDoor Y");
  EXPECT_EQ(store.Results.size(), 1u);
}

TEST_F(SessionTest, OutOfMoneyRecordsNothing) {
  struct Case {
    const char* glasses;  // at a price of 0, so the expense is all lost
    const char* key;
    const char* ending;
  } cases[] = {
      {"50", "x", "ExitDoor Y"},    // money 0
      {"49.5", "x", "ExitDoor Y"},  // money .01: below the cost, with days left
      {"50", "-1", "ExitDoor N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.glasses) + " " + c.key);
    Reset();
    EXPECT_EQ(Run(IdleDayRolls(false), {"c", "x", "n", "x", c.glasses, "0", "x", "x", c.key}),
              c.ending);
    std::vector<std::string> journal = Journal();
    std::vector<std::string> tail(journal.end() - 5, journal.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{
                  "Local JOHN DOE ran out of money!", "ClearScreen 0", "SendFile fzz13.rip",
                  std::string("GetInput(1,240,0,0,1,\"\",0,0,1,1,0) -> ") + c.key, c.ending}));
    EXPECT_TRUE(store.Results.empty());
    EXPECT_TRUE(std::filesystem::exists(Overlay())) << "only a recorded run deletes the overlay";
  }
}

TEST_F(SessionTest, TimeOutAtAnyKeyLeavesQuietly) {
  // Each case is a run cut short by a time-out at one read.
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    bool recorded;
  } cases[] = {
      {"opening scene", {"c", "-1"}, false},
      {"main screen", {"c", "x", "-1"}, false},
      {"help", {"c", "x", "H", "-1"}, false},
      {"high score", {"c", "x", "S", "-1"}, false},
      {"top ten", {"c", "x", "T", "-1"}, false},
      {"redrawn main screen", {"c", "x", "r", "-1"}, false},
      {"top-ten scene after recording", {"c", "x", "q", "-1"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    EXPECT_EQ(Run({}, c.answers), "ExitDoor N");
    EXPECT_EQ(store.Results.size(), c.recorded ? 1u : 0u);
    EXPECT_TRUE(std::filesystem::exists(Overlay()));
  }
}

TEST_F(SessionTest, RedrawShowsTheMainScreenAgain) {
  EXPECT_EQ(Run({}, {"c", "x", "r", "q", "x"}), "ExitDoor Y");
  std::vector<std::string> names = SentNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "fzz5.rip"), 2);
  EXPECT_TRUE(Contains("Local Redrawing screen."));
}

TEST_F(SessionTest, LeagueShowsTheTableTheLeaguePassWrote) {
  // No league: the empty board says so.
  EXPECT_EQ(Run({}, {"c", "x", "l", "x", "q", "x"}), "ExitDoor Y");
  std::vector<std::string> names = SentNames();
  EXPECT_EQ(std::vector<std::string>(names.begin() + 4, names.begin() + 8),
            (std::vector<std::string>{"fzz17.rip", "FNAME3.rip", "fzz5.rip", "FNAME3.rip"}));
  EXPECT_NE(door.SentBytes(Overlay())[2].find("No league table on this board yet."),
            std::string::npos);
  EXPECT_TRUE(Contains("Local Viewing the league table."));

  Reset();
  dir.Put("fzzleagc.rip", "!|c0F|Y00000100\r\n!|@1K20JANE|#|#|#\r\n");
  EXPECT_EQ(Run({}, {"c", "x", "L", "x", "q", "x"}), "ExitDoor Y");
  names = SentNames();
  EXPECT_EQ(std::vector<std::string>(names.begin() + 4, names.begin() + 8),
            (std::vector<std::string>{"fzz17.rip", "fzzleagc.rip", "fzz5.rip", "FNAME3.rip"}));
}

TEST_F(SessionTest, MonthlyResetClearsTheScreenAndShowsTheNewWinner) {
  store.MonthlyReset = true;
  store.HighAfterMonthlyReset = {"ACE", Units(123400), "05-01-1995", "JUNE BUG                 ",
                                 Units(77700)};
  EXPECT_EQ(Run({}, {"c", "x", "s", "x", "q", "x"}), "ExitDoor Y");
  std::vector<std::string> journal = Journal();
  auto maintenance = std::find(journal.begin(), journal.end(), "Store DailyMaintenance 06-07-1995");
  ASSERT_NE(maintenance, journal.end());
  auto unlock = std::find(maintenance, journal.end(), "Store Unlock");
  ASSERT_NE(unlock, journal.end());
  EXPECT_EQ(std::count(maintenance, unlock, "ClearScreen 0"), 0);
  // One clear for the reset, one before the allowance notice.
  EXPECT_EQ(*(unlock + 1), "ClearScreen 0");
  EXPECT_EQ(*(unlock + 2), "ClearScreen 0");
  EXPECT_EQ(CallerOutputUnderLock(), std::vector<std::string>{});
  std::vector<std::string> overlays = door.SentBytes(Overlay());
  bool shown = std::any_of(overlays.begin(), overlays.end(), [](const std::string& bytes) {
    return bytes.find("!|@CS4OJUNE BUG                 \r\n!|@CS54$7.77|#|#|#") !=
           std::string::npos;
  });
  EXPECT_TRUE(shown);
}

TEST_F(SessionTest, RunErrorsGoToTheErrorTrap) {
  struct Case {
    const char* failOn;
    std::vector<std::string> answers;
  } cases[] = {
      {"ReadHighScores", {"c"}}, {"DailyMaintenance", {"c"}},       {"ReadSettings", {"c"}},
      {"CountEntry", {"c"}},     {"RecordResult", {"c", "x", "q"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failOn);
    Reset();
    store.FailOn = c.failOn;
    EXPECT_EQ(Run({}, c.answers), "ErrorTrap 53 210");
    // A failure under the lock still gives it back.
    std::vector<std::string> journal = Journal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "Store Lock"),
              std::count(journal.begin(), journal.end(), "Store Unlock"));
  }
}

TEST_F(SessionTest, UnwritableOverlayGoesToTheErrorTrap) {
  workDir = dir / "missing";
  std::string ending = Run({}, {"c"});
  EXPECT_EQ(ending.rfind("ErrorTrap ", 0), 0u) << ending;
  EXPECT_EQ(door.TrapLocation, 150);
}

}  // namespace
}  // namespace fizzora
