#include "game/session.h"

#include <memory>
#include <stdexcept>

#include "os/files.h"
#include "os/run_error.h"
#include "dropfile/caller_info.h"
#include "game/day.h"
#include "game/edition_door.h"
#include "game/number_text.h"
#include "game/overlays.h"
#include "game/scene_keeper.h"

namespace fizzora {

namespace {

constexpr int kIdleLimitSeconds = 240;
constexpr int kReadTimeoutSeconds = 240;

// DoorApi promises that ExitDoor and ErrorTrap never return; the compiler cannot see that through
// a virtual call, and a door that broke the promise must not run on into the next step.
// A read waits as long as the idle limit the sysop set, by default the game's own.
int ReadTimeoutSeconds(const DoorApi& door) {
  const int limit = door.IdleLimitSeconds();
  return limit > 0 ? limit : kReadTimeoutSeconds;
}

[[noreturn]] void Leave(DoorApi& door, const std::string& mode) {
  door.ExitDoor(mode);
  throw std::logic_error("ExitDoor returned");
}

[[noreturn]] void Trap(DoorApi& door, const RunError& error) {
  door.NoteFailureDetail(error.what());
  door.ErrorTrap(error.Number(), error.Location());
  throw std::logic_error("ErrorTrap returned");
}

std::string UpperAsciiLetters(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string NormalisedTail(const std::string& tail) {
  size_t start = tail.find_first_not_of(' ');
  return UpperAsciiLetters(start == std::string::npos ? std::string() : tail.substr(start));
}

std::string TrimBlanks(const std::string& text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  size_t end = text.find_last_not_of(' ');
  return text.substr(start, end - start + 1);
}

// One entry into the door after StartDoor: the state the steps share.
class Session {
 public:
  Session(DoorApi& door, RandomSource& random, GameStore& store, const std::string& dir)
      : door_(door),
        random_(random),
        store_(store),
        dir_(dir),
        overlay_(GamePath(dir, OverlayFileName(door.Caller().Node))) {}

  [[noreturn]] void Run(const std::string& commandTail);

 private:
  void SettleCaller();
  [[noreturn]] void RefuseNameless();
  void AskForGraphics();
  void DoFileWork();
  void CheckAllowance(const AllowanceResult& allowance);
  void ShowAllowanceNotice();
  void ShowMainScreen();
  [[noreturn]] void CommandLoop();
  void ShowHelp();
  void ShowHighScore();
  void ShowTopTen();
  void ShowLeague();
  [[noreturn]] void EndOfRun();
  [[noreturn]] void OutOfMoney();

  void LocalNote(const std::string& text) {
    door_.LocalClear();
    door_.LocalPrint(text);
  }
  void Scene(const std::string& name) { door_.SendFile(GamePath(dir_, name)); }
  // The caller's name as the game files and shows it: the BBS's bytes made safe once, here.
  const std::string& UserName() const { return name_; }

  DoorApi& door_;
  RandomSource& random_;
  GameStore& store_;
  std::string dir_;
  std::string overlay_;
  RunState run_;
  HighScores high_;
  GameSettings settings_;
  PlayerRecord record_;
  std::string name_;
};

void Session::Run(const std::string& commandTail) {
  if (IsExactlyLocal(commandTail)) {
    // A refused run leaves before ExitDoor: nothing was played, so nothing is written back.
    door_.LocalClear();
    door_.LocalPrint("Can't be played locally!");
    throw ProgramExit(0);
  }
  SettleCaller();
  if (name_.empty()) RefuseNameless();
  AskForGraphics();
  door_.SetLocalDisplay(false);
  door_.ClearScreen(0);
  door_.LocalClear();
  DoFileWork();
  run_.CostPerGlass = Money::FromCents(2);
  run_.Money_ = Money::FromWhole(1);
  run_.DaysLeft = settings_.GameDaysPerPlay;
  ShowAllowanceNotice();
  Scene("fzz7.rip");
  ReadKeyOrLeave(door_, 1);
  ShowMainScreen();
  CommandLoop();
}

void Session::SettleCaller() {
  CallerInfo& caller = door_.Caller();
  // The plain edition sends no escape sequence at all; every other caller's terminal does ANSI.
  const int16_t ansi = door_.CallerEdition() == Edition::kPlain ? 0 : -1;
  caller.AnsiOn = ansi;
  caller.ColorOn = ansi;
  caller.UserName = UpperAsciiLetters(TrimBlanks(caller.UserName));
  name_ = ShownName(caller.UserName);
}

void Session::RefuseNameless() {
  // Every nameless caller would share one players.dat record and put a blank line into the top
  // ten; nothing is read or written for such a caller.
  LocalNote("The BBS gave no name for this caller -- returning to BBS.");
  door_.ClearScreen(0);
  door_.DisplayText("Your BBS did not pass your name to Fizzora, so your game cannot be kept.", 12,
                    0, 0, 0, 3, 1, 1, 0, 0, 0);
  door_.DisplayText("Please ask your sysop to check the door's drop file.", 7, 0, 0, 0, 5, 1, 1, 0,
                    0, 0);
  door_.PressEnter();
  Leave(door_, "N");
}

void Session::AskForGraphics() {
  // Only a RIP caller is asked: the others get an edition their terminal draws, and are told
  // which with the allowance notice.
  if (door_.CallerEdition() != Edition::kRip) return;
  door_.ClearScreen(0);
  door_.DisplayText("Loading.....", 10, 0, 0, 0, 1, 1, 0, 0, 0, 0);
  door_.DisplayText("The RIP Fizzora requires a RIP capable communications", 7, 0, 0, 0, 3, 1, 0, 0,
                    0, 0);
  door_.DisplayText("package!! Do you wish to continue? C=CONTINUE Q=QUIT", 7, 0, 0, 0, 4, 1, 0, 0,
                    0, 0);
  // A wrong key or a time-out asks again without repeating the texts; only Q leaves.
  for (;;) {
    std::string key = UpperAsciiLetters(ReadKey(door_, 22));
    if (key == "Q") Leave(door_, "N");
    if (key == "C") return;
  }
}

void Session::DoFileWork() {
  high_ = store_.ReadHighScores();
  AllowanceResult allowance;
  LocalNote("Writing to log file.");
  {
    // One lock from the maintenance through the count of this entry, so two nodes entering at
    // the same moment neither both reset the month nor lose one of their counts. Nothing goes to
    // the caller while it is held: a caller who stops reading blocks the send, and every other
    // node would wait on the lock behind them.
    std::unique_ptr<GameStore::Lock> lock = store_.LockShared();
    // The monthly reset rewrote last month's winner; the high-score view must show it.
    if (store_.DailyMaintenance(door_.GetClock().Now())) high_ = store_.ReadHighScores();
    settings_ = store_.ReadSettings();
    store_.AppendLog(UserName(), door_.GetClock().Now());
    allowance = store_.CountEntry(UserName(), settings_.PlaysPerDay, door_.GetClock().Now());
  }
  door_.ClearScreen(0);
  CheckAllowance(allowance);
}

void Session::CheckAllowance(const AllowanceResult& allowance) {
  if (allowance.OutOfPlays) {
    LocalNote("Player out of plays -- returning to BBS.");
    door_.ClearScreen(0);
    Scene("fzz14.rip");
    Leave(door_, ReadKey(door_, 1) == "-1" ? "N" : "Y");
  }
  run_.RecordNumber = allowance.RecordNumber;
  run_.PlaysLeft = allowance.PlaysLeft;
  record_ = allowance.Record;
}

void Session::ShowAllowanceNotice() {
  door_.ClearScreen(0);
  std::string playsLeft = BareNumberText(run_.PlaysLeft);
  LocalNote(UserName() + " may play " + NumberText(run_.PlaysLeft) + "  more times today.");
  door_.ClearScreen(0);
  WriteOverlay(door_, overlay_, ResetOverlay());
  if (door_.CallerEdition() == Edition::kAnsi) {
    door_.DisplayText("This is the ANSI edition of Fizzora, drawn in text for your terminal.", 11,
                      0, 0, 0, 6, 1, 0, 1, 0, 0);
  } else if (door_.CallerEdition() == Edition::kPlain) {
    door_.DisplayText("This is the plain text edition of Fizzora, for screen readers.", 7, 0, 0, 0,
                      6, 1, 0, 1, 0, 0);
  }
  door_.DisplayText("You may play FIZZORA " + playsLeft + " more time(s) today.", 15, 0, 0, 0, 8, 1,
                    0, 1, 0, 0);
  door_.PressEnter();
}

void Session::ShowMainScreen() {
  door_.InputResult() = "";
  Scene("fzz5.rip");
  WriteOverlay(door_, overlay_, MainScreenOverlay(run_.DaysLeft, run_.Money_, run_.CostPerGlass));
  LocalNote(UserName() + "      DAYS LEFT: " + NumberText(run_.DaysLeft) +
            "       MONEY: " + FormatMoney(run_.Money_));
}

void Session::CommandLoop() {
  for (;;) {
    if (run_.Money_ < run_.CostPerGlass) OutOfMoney();
    if (run_.DaysLeft < 0) EndOfRun();
    if (run_.Money_ <= Money()) OutOfMoney();
    std::string key = UpperAsciiLetters(ReadKeyOrLeave(door_, 1));
    if (key == "R") {
      LocalNote("Redrawing screen.");
      ShowMainScreen();
    } else if (key == "Q") {
      LocalNote("Quit game.");
      EndOfRun();
    } else if (key == "H") {
      LocalNote("Displaying help.");
      ShowHelp();
      ShowMainScreen();
    } else if (key == "N") {
      LocalNote("Next day.");
      run_.DaysLeft -= 1;
      if (PlayDay(door_, random_, run_, dir_) == DayEnd::EndOfRun) EndOfRun();
      ShowMainScreen();
    } else if (key == "S") {
      LocalNote("Viewing High Score.");
      ShowHighScore();
      ShowMainScreen();
    } else if (key == "T") {
      LocalNote("Viewing TOP TEN Players.");
      ShowTopTen();
      ShowMainScreen();
    } else if (key == "L") {
      LocalNote("Viewing the league table.");
      ShowLeague();
      ShowMainScreen();
    }
  }
}

void Session::ShowHelp() {
  door_.ClearScreen(0);
  Scene("fzz15.rip");
  ReadKeyOrLeave(door_, 1);
}

void Session::ShowHighScore() {
  Scene("fzz16.rip");
  // The one overlay sent whole as a scene rather than typed line by line.
  WriteOverlayFile(overlay_, HighScoreOverlay(high_));
  door_.SendFile(overlay_);
  ReadKeyOrLeave(door_, 1);
}

void Session::ShowTopTen() {
  door_.ClearScreen(0);
  store_.WriteTopTenPreview(UserName(), run_.Money_, high_);
  Scene("fzzbullt.rip");
  ReadKeyOrLeave(door_, 1);
}

void Session::ShowLeague() {
  Scene("fzz17.rip");
  // The league pass writes the table's values; a board in no league (or before its first pass)
  // shows the empty board with a word why.
  const std::string values = GamePath(dir_, "fzzleagc.rip");
  if (FileExists(values)) {
    door_.SendFile(values);
  } else {
    WriteOverlayFile(overlay_, {"!|c0F|Y00000100|@1K20No league table on this board yet.|#|#|#"});
    door_.SendFile(overlay_);
  }
  ReadKeyOrLeave(door_, 1);
}

void Session::EndOfRun() {
  door_.ClearScreen(0);
  {
    std::unique_ptr<GameStore::Lock> lock = store_.LockShared();
    store_.RecordResult(run_.RecordNumber, record_, UserName(), run_.Money_, high_,
                        door_.GetClock().Now());
  }
  Scene("fzzbull.rip");
  ReadKeyOrLeave(door_, 1);
  door_.ClearScreen(0);
  // The run is recorded; an overlay that cannot be removed is only litter and must not turn the
  // farewell into an error trap that skips writing the drop file back.
  RemoveScratchFile(overlay_);
  Leave(door_, "Y");
}

void Session::OutOfMoney() {
  LocalNote(UserName() + " ran out of money!");
  door_.ClearScreen(0);
  Scene("fzz13.rip");
  Leave(door_, ReadKey(door_, 1) == "-1" ? "N" : "Y");
}

}  // namespace

EntryKind ClassifyCommandLine(const std::string& tail) {
  return NormalisedTail(tail) == "UTILITY" ? EntryKind::Utility : EntryKind::Game;
}

bool IsExactlyLocal(const std::string& tail) { return NormalisedTail(tail) == "LOCAL"; }

DoorIdentity GameIdentity() {
  DoorIdentity identity;
  identity.DoorTitle = "Fizzora! RIP";
  identity.VersionText = " v1.0";
  identity.AuthorCredit = "Fizzora! RIP v1.0 -- a RIP drink-stand door game by the Fizzora team";
  identity.IdleLimit = kIdleLimitSeconds;
  return identity;
}

std::string ReadKey(DoorApi& door, int row) {
  door.GetInput(1, ReadTimeoutSeconds(door), 0, 0, 1, "", 0, 0, row, 1, 0);
  return door.InputResult();
}

std::string ReadNumber(DoorApi& door, int width) {
  door.GetInput(width, ReadTimeoutSeconds(door), 15, 0, 1, "", 0, 0, 1, 1, 1);
  return door.InputResult();
}

void TimeOutExit(DoorApi& door) { Leave(door, "N"); }

std::string ReadKeyOrLeave(DoorApi& door, int row) {
  std::string result = ReadKey(door, row);
  if (result == "-1") TimeOutExit(door);
  return result;
}

std::string ReadNumberOrLeave(DoorApi& door, int width) {
  std::string result = ReadNumber(door, width);
  if (result == "-1") TimeOutExit(door);
  return result;
}

std::string GamePath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

void RunGame(DoorApi& door, RandomSource& random, GameStore& store, const std::string& commandTail,
             const std::string& dir) {
  door.SetIdentity(GameIdentity());
  door.StartDoor();
  const Edition edition = door.SettleEdition();
  // A RIP caller's bytes go out as they always have; the other editions are made from the same
  // calls by the door below the keeper, so a screen handed back after chat is theirs too.
  EditionDoor editionDoor(door, edition);
  DoorApi& below = edition == Edition::kRip ? door : static_cast<DoorApi&>(editionDoor);
  SceneKeeper shown(below, GamePath(dir, OverlayFileName(door.Caller().Node)));
  // The hook must not outlive the keeper it calls, whichever way the game ends.
  struct ResendHook {
    DoorApi& door;
    ~ResendHook() { door.SetScreenResend(nullptr); }
  } hook{door};
  door.SetScreenResend([&shown] { shown.Resend(); });
  try {
    Session(shown, random, store, dir).Run(commandTail);
  } catch (const RunError& error) {
    Trap(door, error);
  }
  throw std::logic_error("the session ended without leaving the door");
}

}  // namespace fizzora
