/*
 * Drives RunUtility with scripted answers from a string stream and a fake clock over a scratch
 * directory. It checks both the exact terminal output, colour sequences included, and the files
 * left behind. Menu rebuilds the expected menu text, and RunWith runs one session and keeps its
 * exit code and output. Count counts occurrences, for checks where matching the whole output would
 * say too much.
 */
#include "utility/utility.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "game/data_files.h"
#include "game/scratch_dir.h"
#include "game/top_ten.h"

namespace fizzora {
namespace {

const std::string kClear = "\x1b[2J\x1b[H";
const std::string kPlain = "\x1b[0m";
// The menu as the utility shows it for door directory `dir`; `cleared`: on a cleared screen,
// else under what the last choice left there.
std::string Menu(const ScratchDir& dir, bool cleared = true) {
  // The menu always starts by resetting colours. It then clears the screen, or only starts a new
  // line when the previous choice left its last lines to be read.
  return kPlain + (cleared ? kClear : std::string("\n")) +
         "\x1b[0;1;32;47mFizzora! (RIP) Utility Program v1.0\n"
         "\n"
         "\x1b[0;37;40m[1] Reset the door from SCRATCH\n"
         "[2] Make your FZZRIP.CFG file\n"
         "[3] Make your SYSOPR.CFG file\n"
         "[4] Reset the HIGH SCORE file\n"
         "[5] QUIT\n"
         "\n"
         "Door directory: " +
         dir.Path() +
         "\n"
         "\n"
         "\x1b[0;1;31;40mSelection ---> ";
}

struct Session {
  int code;
  std::string out;
};

// The default date 06-07-1995 is the one that appears in the expected file contents below.
Session RunWith(const ScratchDir& dir, const std::string& input, LocalTime today = {1995, 6, 7}) {
  std::istringstream in(input);
  std::ostringstream out;
  FakeClock clock(today);
  int code = RunUtility(in, out, clock, dir.Path());
  return {code, out.str()};
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one past each match, so overlapping occurrences are counted too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(UtilityTest, ColoursAsAnsiSgr) {
  // Bit 8 adds "1;" and bit 16 adds "5;", and the low three bits are reordered for ANSI. For 28 on
  // 4, 28 = 16 + 8 + 4, giving "1;5;", and 4 maps to 1, giving 31; background 4 gives 41.
  struct Case {
    int fg, bg;
    const char* sgr;
  } cases[] = {
      {10, 7, "\x1b[0;1;32;47m"},   {7, 0, "\x1b[0;37;40m"},   {12, 0, "\x1b[0;1;31;40m"},
      {1, 0, "\x1b[0;34;40m"},      {9, 0, "\x1b[0;1;34;40m"}, {6, 3, "\x1b[0;33;46m"},
      {28, 4, "\x1b[0;1;5;31;41m"},
  };
  for (const Case& c : cases) EXPECT_EQ(ColourSgr(c.fg, c.bg), c.sgr) << c.fg << " on " << c.bg;
}

TEST(UtilityTest, MenuAndQuit) {
  ScratchDir dir;
  Session run = RunWith(dir, "5\n");
  EXPECT_EQ(run.code, 0);
  // Quitting at once prints the menu and then the colour reset RunUtility always ends with.
  EXPECT_EQ(run.out, Menu(dir) + kPlain);
}

TEST(UtilityTest, SelectionAnswers) {
  struct Case {
    const char* what;
    const char* input;
    // How many times the menu is shown; each "Redo from start" shows the prompt once more on top
    // of these.
    size_t menus;
    // "Redo from start" appears only when the line holds no single number. A number outside 1 to
    // 5, or an empty line, which counts as 0, just brings the menu back.
    size_t redos;
    bool highScoreReset;
  } cases[] = {
      {"4.0 works as 4", "4.0\ny\n\n5\n", 2, 0, true},
      {"blanks around a number", "  4  \ny\n\n5\n", 2, 0, true},
      {"CR LF from a DOS file", "4\r\ny\r\n\r\n5\r\n", 2, 0, true},
      {"other values show the menu again", "4.5\n0\n6\n\n-1\n5\n", 6, 0, false},
      {"not a number", "abc\n5\n", 1, 1, false},
      {"two items", "4,5\n5\n", 1, 1, false},
      {"quoted number", "\"4\"\n5\n", 1, 1, false},
      {"input ends", "6\n", 2, 0, false},
      {"input ends without a line end", "4\nY\n\n5", 2, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Session run = RunWith(dir, c.input);
    EXPECT_EQ(run.code, 0);
    // "4.5", "0", "6", "" and "-1" each redraw the menu, giving 6 menus in that case. A quoted "4"
    // is not a number, because quotes are removed only from text answers.
    EXPECT_EQ(Count(run.out, "Selection ---> "), c.menus + c.redos);
    EXPECT_EQ(Count(run.out, "Selection ---> \nRedo from start\nSelection ---> "), c.redos);
    // fzzhigh.dat exists only if the high-score reset actually ran.
    EXPECT_EQ(dir.Has("fzzhigh.dat"), c.highScoreReset);
  }
}

TEST(UtilityTest, HighScoreReset) {
  ScratchDir dir;
  // The third line answers PRESS [ENTER]. Any text is accepted there, even with a comma, because
  // that read is not parsed as an item.
  Session run = RunWith(dir, "4\nyes\nwhatever, typed\n5\n");
  // The question is in bright yellow (14). After the answer the colour goes back to 7, then the
  // reset message is in bright red (12). A confirmed reset leaves no pause flag, so the next menu
  // clears the screen.
  EXPECT_EQ(run.out, Menu(dir) + "\x1b[0;1;33;40mThis sets the all-time high score and the month's "
                                 "best back to nobody.\nAre you sure? (Y/N) ---> "
                                 "\x1b[0;37;40m\x1b[0;1;31;40mResetting High Score.....\n"
                                 "PRESS [ENTER] TO CONTINUE" +
                         Menu(dir) + kPlain);
  // Five lines: the high scorer, the score, the date from the fake clock, the month's best and its
  // score.
  EXPECT_EQ(dir.Get("fzzhigh.dat"), "\"Nobody\"\r\n0\r\n\"06-07-1995\"\r\n\"Nobody\"\r\n0\r\n");
  HighScores high = ParseHighScores(dir.Get("fzzhigh.dat"), 1);
  EXPECT_EQ(high.HighName, "Nobody");
  EXPECT_EQ(high.HighScore, Money());
  EXPECT_EQ(high.HighDate, "06-07-1995");
  EXPECT_EQ(high.MonthName, "Nobody");
  EXPECT_EQ(high.MonthScore, Money());
}

// Choices 1 and 4 act only on an explicit yes; anything else changes nothing and says so.
TEST(UtilityTest, ResetsAskFirst) {
  struct Case {
    // The input starts with the choice: 1 is the full reset and 4 is the high-score reset.
    // Confirmed cases carry one more line, for the pause that follows the reset.
    const char* input;
    bool acted;
  } cases[] = {
      {"1\n\n5\n", false},      {"1\nn\n5\n", false},    {"1\nyes please\n5\n", false},
      {"4\n\n5\n", false},      {"4\nNO\n5\n", false},   {"1\nY\n\n5\n", true},
      {"1\n Yes\n\n5\n", true}, {"4\ny\n\n5\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ScratchDir dir;
    dir.Put("players.dat", std::string(62, 'x'));
    dir.Put("fzzhigh.dat", "kept");
    Session run = RunWith(dir, c.input);
    EXPECT_EQ(run.code, 0);
    const bool fullReset = c.input[0] == '1';
    EXPECT_EQ(dir.Has("players.dat"), !(c.acted && fullReset));
    // The full reset leaves the high scores alone, and the high-score reset leaves the player list
    // alone.
    EXPECT_EQ(dir.Get("fzzhigh.dat") == "kept", !(c.acted && !fullReset));
    EXPECT_EQ(Count(run.out, "Nothing was changed.\n"), c.acted ? 0u : 1u);
    // The answer "Nothing was changed." stays on the screen: the menu follows it uncleared.
    if (!c.acted) {
      // A refusal leaves "Nothing was changed." on screen, so exactly one menu is drawn uncleared.
      EXPECT_EQ(Count(run.out, Menu(dir, false)), 1u);
    }
  }
}

// Quitting at once leaves the directory as it was: no list, no lock file.
TEST(UtilityTest, QuittingCreatesNothing) {
  ScratchDir dir;
  RunWith(dir, "5\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  // Choices 2 and 3 write only their configuration files: no top-ten list and no lock file are
  // left in the directory.
  RunWith(dir, "2\n\nB\nJ\nD\n3\n25\n3\n5\n");
  EXPECT_FALSE(dir.Has("fizzo.bul"));
  EXPECT_FALSE(dir.Has("fizzora.lck"));
}

TEST(UtilityTest, HighScoreResetCreatesTheListOnlyWhenMissing) {
  ScratchDir dir;
  // The first reset creates the missing list with "NOBODY"; the second finds it present and leaves
  // its contents untouched.
  RunWith(dir, "4\ny\n\n5\n");
  EXPECT_EQ(dir.Get("fizzo.bul"), EmptyTopTenFileText("NOBODY"));
  dir.Put("fizzo.bul", "kept");
  RunWith(dir, "4\ny\n\n5\n");
  EXPECT_EQ(dir.Get("fizzo.bul"), "kept");
}

TEST(UtilityTest, FullReset) {
  ScratchDir dir;
  const std::string high = "\"PAT\"\r\n5\r\n\"05-01-1995\"\r\n\"ANN\"\r\n2\r\n";
  dir.Put("fzzhigh.dat", high);
  dir.Put("fizzo.bul", "\"PAT\",5\r\n");
  dir.Put("players.dat", std::string(62, 'x'));
  dir.Put("fzzrip.log", "old\r\n");
  dir.Put("maint.dat", "\"05-31-1995\"\r\n5\r\n");
  Session run = RunWith(dir, "1\ny\n\n5\n", LocalTime{1995, 6, 7});
  // FullReset clears the screen before asking. The normal colour is set twice: once by Confirm
  // after the answer, and once by FullReset before its notes.
  EXPECT_EQ(run.out, Menu(dir) + kClear + "\x1b[0;1;33;40mThis empties the player list, the log " +
                         "and the top ten of " + dir.Path() +
                         ".\nAre you sure? (Y/N) ---> \x1b[0;37;40m"
                         "\x1b[0;37;40m"
                         "NOTE: This does not reset the ALLTIME HIGH SCORE!\n"
                         "Resetting Fizzora! Please wait......\n"
                         "Deleting the LOG.....\n"
                         "Resetting Maintenance Date.....\n"
                         "Resetting Player Records.....\n"
                         "Deleting Bulletin Statistics.....\n"
                         "Reset complete!\n"
                         "PRESS [ENTER] TO CONTINUE" +
                         Menu(dir) + kPlain);
  EXPECT_EQ(dir.Get("fizzo.bul"), EmptyTopTenFileText("Nobody"));
  EXPECT_FALSE(dir.Has("players.dat"));
  EXPECT_FALSE(dir.Has("fzzrip.log"));
  EXPECT_EQ(dir.Get("fzzhigh.dat"), high);
  // The maintenance file gets the clock's date and its month, 6.
  EXPECT_EQ(dir.Get("maint.dat"), "\"06-07-1995\"\r\n6\r\n");
}

TEST(UtilityTest, FrameworkConfig) {
  ScratchDir dir;
  // The unquoted "My, BBS" holds a comma and is asked again. The quoted form is taken without its
  // quotes and the blanks around them. "Smith  " keeps its trailing blanks.
  Session run = RunWith(dir, "2\nC:\\PCB\\DOOR.SYS\nMy, BBS\n  \"My, BBS\"  \nJohn\nSmith  \n5\n");
  EXPECT_EQ(run.code, 0);
  // After saving, the pause flag is set, so the menu follows without clearing the screen.
  EXPECT_EQ(run.out, Menu(dir) + kClear +
                         "\n\n"
                         "\x1b[0;34;40mNow setting up your configuration file!\n"
                         "\n\n"
                         "\x1b[0;1;37;40mEnter the complete PATH to your caller information file:\n"
                         "(DOOR.SYS, CALLINFO.BBS, etc....)\n"
                         "\x1b[0;37;40mLeave it blank when the BBS names the drop file with -D on "
                         "the door's command line:\n"
                         "line 1 is not used then.\n"
                         "PATH ---> \n"
                         "\x1b[0;1;37;40mEnter your BBS Name:\n"
                         "\x1b[0;37;40mBBS ---> \nRedo from start\nBBS ---> \n"
                         "\x1b[0;1;37;40mEnter the SysOp's first name:\n"
                         "\x1b[0;37;40mBBS ---> \n"
                         "\x1b[0;1;37;40mEnter the SysOp's last name:\n"
                         "\x1b[0;37;40mBBS ---> \n"
                         "Saved " +
                         dir.Path() + "/fzzrip.cfg.\n" + Menu(dir, false) + kPlain);
  // Trailing blanks of an unquoted answer are part of it.
  EXPECT_EQ(dir.Get("fzzrip.cfg"), "C:\\PCB\\DOOR.SYS\r\nMy, BBS\r\nJohn\r\nSmith  \r\n");
}

// A BBS that names the drop file with -D needs no line 1: a blank path is taken, and said.
TEST(UtilityTest, FrameworkConfigWithABlankPath) {
  ScratchDir dir;
  // A blank path is an empty text answer: it is accepted without "Redo from start" and written as
  // an empty first line.
  Session run = RunWith(dir, "2\n\nMy BBS\nJane\nDoe\n5\n");
  EXPECT_EQ(dir.Get("fzzrip.cfg"), "\r\nMy BBS\r\nJane\r\nDoe\r\n");
  EXPECT_EQ(Count(run.out, "Line 1 is blank: start the door with -D<drop file>.\n"), 1u);
  EXPECT_EQ(Count(run.out, "Redo from start"), 0u);
}

TEST(UtilityTest, GameConfig) {
  struct Case {
    const char* input;
    const char* file;
    // Counts answers that are not numbers at all.
    size_t redos;   // not a number
    // Counts answers that are numbers outside 1 to 999.
    size_t ranges;  // out of range, asked again
  } cases[] = {
      {"3\n30\n3\n5\n", "30\r\n3\r\n", 0, 0},
      {"3\n2.5\n1\n5\n", "2.5\r\n1\r\n", 0, 0},
      {"3\nthirty\n30\n2\n5\n", "30\r\n2\r\n", 1, 0},
      // Nothing below one game day or one entry a day, and no absurd numbers either.
      {"3\n0\n-4\n0.5\n\n20\n-1\n0\n3\n5\n", "20\r\n3\r\n", 0, 6},
      {"3\n1000\n999\n1000\n999\n5\n", "999\r\n999\r\n", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ScratchDir dir;
    Session run = RunWith(dir, c.input);
    EXPECT_EQ(dir.Get("sysopr.cfg"), c.file);
    EXPECT_EQ(Count(run.out, "Redo from start"), c.redos);
    EXPECT_EQ(Count(run.out, "Game days must be from 1 to 999.\n") +
                  Count(run.out, "Times per day must be from 1 to 999.\n"),
              c.ranges);
  }
  ScratchDir dir;
  Session run = RunWith(dir, "3\n30\n3\n5\n");
  // The plays prompt has no blank after its arrow, and input is not echoed, so two bare line ends
  // follow it.
  EXPECT_EQ(run.out,
            Menu(dir) + kClear +
                "\n\n"
                "\x1b[0;1;34;40mNow setting up your SYSOPR.CFG configuration file!\n"
                "\n"
                "\x1b[0;1;37;40mEnter how many game days the user gets per day. I would recommend\n"
                "something like 20 to 30 game days per real day.\n"
                "\x1b[0;37;40mGame Days ---> \n"
                "\x1b[0;1;34;40mYou must now decide how many times a player may enter the\n"
                "door per day. They will get the FULL number of GAME DAYS per play!\n"
                "\n"
                "\x1b[0;1;37;40mEnter how many times per a day a person may enter the door:\n"
                "\x1b[0;37;40mTIMES/DAY --->\n\n"
                "\x1b[0;1;35;40mThat's it!\n"
                "\x1b[0;1;31;40mSaving your SYSOP.CFG file.....\n"
                "Saved " +
                dir.Path() + "/sysopr.cfg.\n" + Menu(dir, false) + kPlain);
}

TEST(UtilityTest, InputEndingMidwayWritesNothing) {
  ScratchDir dir;
  // The input runs out at the plays prompt. The session then ends with code 0 before sysopr.cfg is
  // written, and the output stops at that prompt and the colour reset.
  Session run = RunWith(dir, "3\n30\n");
  EXPECT_EQ(run.code, 0);
  EXPECT_FALSE(dir.Has("sysopr.cfg"));
  EXPECT_TRUE(run.out.ends_with("TIMES/DAY --->" + kPlain));
}

TEST(UtilityTest, UnwritableDirectoryNamesTheError) {
  ScratchDir dir;
  std::istringstream in("5\n");
  std::ostringstream out;
  FakeClock clock;
  // The directory check fails before any menu is drawn, giving exit code 1 and a message naming
  // the absolute missing path.
  EXPECT_EQ(RunUtility(in, out, clock, dir / "missing"), 1);
  EXPECT_NE(out.str().find(dir / "missing" + ": No such file or directory"), std::string::npos)
      << out.str();
}

}  // namespace
}  // namespace fizzora
