#include "utility/utility.h"

#include <filesystem>
#include <istream>
#include <ostream>

#include "os/files.h"
#include "os/run_error.h"
#include "game/data_files.h"
#include "door/command_line.h"
#include "game/data_items.h"
#include "game/number_text.h"
#include "game/top_ten.h"

namespace fizzora {

namespace {

constexpr const char* kClearScreen = "\x1b[2J\x1b[H";
constexpr const char* kPlainColours = "\x1b[0m";

// The input has ended: the sysop's pipe or terminal is gone, so the utility ends as if QUIT.
struct EndOfInput {};

enum class AnswerKind { kText, kNumber };

class Utility {
 public:
  Utility(std::istream& in, std::ostream& out, Clock& clock, const std::string& dir)
      : in_(in), out_(out), clock_(clock), dir_(dir) {}

  void Run();

 private:
  std::string PathOf(const char* name) const { return dir_ + "/" + name; }
  // The door directory as an absolute path, so the sysop sees where the files go.
  std::string ShownDirectory() const {
    std::error_code ec;
    const std::filesystem::path shown = std::filesystem::absolute(dir_.empty() ? "." : dir_, ec);
    return ec ? dir_ : shown.lexically_normal().string();
  }
  void Colour(int fg, int bg) { out_ << ColourSgr(fg, bg); }
  void Line(const std::string& text = "") { out_ << text << '\n'; }

  std::string ReadLine();
  // Shows `prompt` and reads one item, asking again with "Redo from start" until the line holds
  // exactly one item of the wanted kind.
  std::string AskText(const std::string& prompt) { return Ask(prompt, AnswerKind::kText); }
  float AskNumber(const std::string& prompt);
  std::string Ask(const std::string& prompt, AnswerKind kind);
  void PressEnter();

  // Asks "are you sure" for a choice that wipes data; true only for an explicit yes.
  bool Confirm(const std::string& what);
  // Asks a number again, naming the range, until it lies from `low` to `high`.
  float AskNumberIn(const std::string& prompt, float low, float high, const std::string& what);
  void CreateMissingTopTen();

  void ShowMenu();
  void FullReset();
  void HighScoreReset();
  void MakeFrameworkConfig();
  void MakeGameConfig();

  std::istream& in_;
  std::ostream& out_;
  Clock& clock_;
  std::string dir_;
  // The last choice ended without a pause: its last lines stay on the screen under the menu
  // instead of being cleared away unread.
  bool keepScreen_ = false;
};

// The ranges the game makes sense with: at least one game day per run and one entry per day.
constexpr float kMostGameDays = 999;
constexpr float kMostPlaysPerDay = 999;

// One answer line as an item: the text (quotes removed) or the number's text ("" counts as 0);
// false when the line does not hold exactly one item of that kind.
bool ParseAnswer(const std::string& line, AnswerKind kind, std::string& item) {
  size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) start = line.size();
  if (kind == AnswerKind::kText && start < line.size() && line[start] == '"') {
    size_t close = line.find('"', start + 1);
    if (close == std::string::npos) {
      item = line.substr(start + 1);
      return true;
    }
    item = line.substr(start + 1, close - start - 1);
    // Anything but blanks after the closing quote is a second item.
    return line.find_first_not_of(' ', close + 1) == std::string::npos;
  }
  if (line.find(',', start) != std::string::npos) return false;
  item = line.substr(start);
  if (kind == AnswerKind::kText) return true;
  size_t end = item.find_last_not_of(' ');
  item.erase(end == std::string::npos ? 0 : end + 1);
  float value = 0;
  return item.empty() || ParseFloat(item, value);
}

std::string Utility::ReadLine() {
  std::string line;
  if (!std::getline(in_, line)) throw EndOfInput{};
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string Utility::Ask(const std::string& prompt, AnswerKind kind) {
  for (;;) {
    out_ << prompt << std::flush;
    std::string item;
    if (ParseAnswer(ReadLine(), kind, item)) return item;
    out_ << "\nRedo from start\n";
  }
}

float Utility::AskNumber(const std::string& prompt) {
  std::string item = Ask(prompt, AnswerKind::kNumber);
  float value = 0;
  if (!item.empty()) ParseFloat(item, value);
  return value;
}

float Utility::AskNumberIn(const std::string& prompt, float low, float high,
                           const std::string& what) {
  for (;;) {
    const float value = AskNumber(prompt);
    if (value >= low && value <= high) return value;
    Colour(12, 0);
    out_ << what << " must be from " << FloatItemText(low) << " to " << FloatItemText(high)
         << ".\n";
    Colour(7, 0);
  }
}

bool Utility::Confirm(const std::string& what) {
  Colour(14, 0);
  Line(what);
  const std::string answer = AskText("Are you sure? (Y/N) ---> ");
  Colour(7, 0);
  if (answer == "Y" || answer == "y" || answer == "YES" || answer == "yes" || answer == "Yes") {
    return true;
  }
  Line("Nothing was changed.");
  keepScreen_ = true;
  return false;
}

void Utility::CreateMissingTopTen() {
  if (!FileExists(PathOf(kTopTenFileName))) {
    WriteFileAtomically(PathOf(kTopTenFileName), EmptyTopTenFileText("NOBODY"), kLocUtilityTopTen);
  }
}

void Utility::PressEnter() {
  out_ << "PRESS [ENTER] TO CONTINUE" << std::flush;
  ReadLine();  // any text at all is accepted and ignored
}

void Utility::ShowMenu() {
  out_ << kPlainColours;
  if (keepScreen_) {
    out_ << "\n";
  } else {
    out_ << kClearScreen;
  }
  keepScreen_ = false;
  Colour(10, 7);
  Line("Fizzora! (RIP) Utility Program v1.0");
  Line();
  Colour(7, 0);
  Line("[1] Reset the door from SCRATCH");
  Line("[2] Make your FZZRIP.CFG file");
  Line("[3] Make your SYSOPR.CFG file");
  Line("[4] Reset the HIGH SCORE file");
  Line("[5] QUIT");
  Line();
  Line("Door directory: " + ShownDirectory());
  Line();
  Colour(12, 0);
}

void Utility::Run() {
  // Nothing is created before a choice needs it: a sysop who started the utility in the wrong
  // directory and quits leaves no trace there.
  std::error_code ec;
  if (!std::filesystem::is_directory(dir_.empty() ? "." : dir_, ec)) {
    throw RunError(kPathNotFound, kLocUtilityLock,
                   ShownDirectory() + ": No such file or directory (no door directory there)");
  }
  for (;;) {
    ShowMenu();
    float selection = AskNumber("Selection ---> ");
    if (selection == 1) {
      FullReset();
    } else if (selection == 2) {
      MakeFrameworkConfig();
    } else if (selection == 3) {
      MakeGameConfig();
    } else if (selection == 4) {
      HighScoreReset();
    } else if (selection == 5) {
      return;
    }
  }
}

void Utility::FullReset() {
  out_ << kClearScreen;
  if (!Confirm("This empties the player list, the log and the top ten of " + ShownDirectory() +
               ".")) {
    return;
  }
  Colour(7, 0);
  Line("NOTE: This does not reset the ALLTIME HIGH SCORE!");
  Line("Resetting Fizzora! Please wait......");
  {
    // Doors running at the same time must not see the files half reset.
    FileLock lock(PathOf(kLockFileName), kLocUtilityLock);
    Line("Deleting the LOG.....");
    RemoveFile(PathOf(kLogFileName), kLocUtilityLog);
    Line("Resetting Maintenance Date.....");
    LocalTime today = clock_.Now();
    WriteFileAtomically(PathOf(kMaintFileName),
                        MaintFileText({DateMmDdYyyy(today), static_cast<float>(today.month)}),
                        kLocUtilityMaint);
    Line("Resetting Player Records.....");
    RemoveFile(PathOf(kPlayersFileName), kLocUtilityPlayers);
    Line("Deleting Bulletin Statistics.....");
    WriteFileAtomically(PathOf(kTopTenFileName), EmptyTopTenFileText("Nobody"), kLocUtilityTopTen);
  }
  Line("Reset complete!");
  PressEnter();
}

void Utility::HighScoreReset() {
  if (!Confirm("This sets the all-time high score and the month's best back to nobody.")) return;
  Colour(12, 0);
  Line("Resetting High Score.....");
  {
    FileLock lock(PathOf(kLockFileName), kLocUtilityLock);
    CreateMissingTopTen();
    WriteFileAtomically(PathOf(kHighScoresFileName),
                        HighScoresFileText(InitialHighScores(clock_.Now())), kLocUtilityHigh);
  }
  PressEnter();
}

void Utility::MakeFrameworkConfig() {
  out_ << kClearScreen;
  Line();
  Line();
  Colour(1, 0);
  Line("Now setting up your configuration file!");
  Line();
  Line();
  Colour(15, 0);
  Line("Enter the complete PATH to your caller information file:");
  Line("(DOOR.SYS, CALLINFO.BBS, etc....)");
  Colour(7, 0);
  Line("Leave it blank when the BBS names the drop file with -D on the door's command line:");
  Line("line 1 is not used then.");
  std::string path = AskText("PATH ---> ");
  Line();
  Colour(15, 0);
  Line("Enter your BBS Name:");
  Colour(7, 0);
  std::string bbsName = AskText("BBS ---> ");
  Line();
  Colour(15, 0);
  Line("Enter the SysOp's first name:");
  Colour(7, 0);
  std::string firstName = AskText("BBS ---> ");
  Line();
  Colour(15, 0);
  Line("Enter the SysOp's last name:");
  Colour(7, 0);
  std::string lastName = AskText("BBS ---> ");
  Line();
  WriteFileAtomically(PathOf(kFrameworkConfigFileName),
                      path + "\r\n" + bbsName + "\r\n" + firstName + "\r\n" + lastName + "\r\n",
                      kLocUtilityFramework);
  Line("Saved " + PathOf(kFrameworkConfigFileName) + ".");
  if (TrimBlanks(path).empty()) Line("Line 1 is blank: start the door with -D<drop file>.");
  keepScreen_ = true;
}

void Utility::MakeGameConfig() {
  out_ << kClearScreen;
  Line();
  Line();
  Colour(9, 0);
  Line("Now setting up your SYSOPR.CFG configuration file!");
  Line();
  Colour(15, 0);
  Line("Enter how many game days the user gets per day. I would recommend");
  Line("something like 20 to 30 game days per real day.");
  Colour(7, 0);
  GameSettings settings;
  settings.GameDaysPerPlay = AskNumberIn("Game Days ---> ", 1, kMostGameDays, "Game days");
  Line();
  Colour(9, 0);
  Line("You must now decide how many times a player may enter the");
  Line("door per day. They will get the FULL number of GAME DAYS per play!");
  Line();
  Colour(15, 0);
  Line("Enter how many times per a day a person may enter the door:");
  Colour(7, 0);
  settings.PlaysPerDay = AskNumberIn("TIMES/DAY --->", 1, kMostPlaysPerDay, "Times per day");
  Line();
  Line();
  Colour(13, 0);
  Line("That's it!");
  Colour(12, 0);
  Line("Saving your SYSOP.CFG file.....");
  WriteFileAtomically(PathOf(kSettingsFileName), SettingsFileText(settings), kLocUtilitySettings);
  Line("Saved " + PathOf(kSettingsFileName) + ".");
  keepScreen_ = true;
}

}  // namespace

std::string ColourSgr(int fg, int bg) {
  // PC colour numbers run blue-green-cyan-red; ANSI's run red-green-yellow-blue.
  static const int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::string sgr = "\x1b[0;";
  if (fg & 8) sgr += "1;";
  if (fg & 16) sgr += "5;";
  sgr += std::to_string(30 + kAnsiOrder[fg & 7]) + ";" + std::to_string(40 + kAnsiOrder[bg & 7]);
  return sgr + "m";
}

int RunUtility(std::istream& in, std::ostream& out, Clock& clock, const std::string& dir) {
  Utility utility(in, out, clock, dir);
  int code = 0;
  try {
    utility.Run();
  } catch (const EndOfInput&) {
  } catch (const RunError& e) {
    out << kPlainColours << "\nError " << e.Number() << " at " << e.Location() << ": " << e.what()
        << '\n';
    code = 1;
  }
  out << kPlainColours << std::flush;
  return code;
}

}  // namespace fizzora
