/*
 * Plays the caller's side of the door's screens as a chain of steps, each one waiting on the
 * shared CallerEnd for bytes that close what the door shows and then sending a key. Scene supplies
 * the exact scene-file bytes that those waits match. Enter, PlayDay and QuitAndLeave string the
 * steps together in the order the door presents them. The first failed step returns through
 * E2E_STEP with its name. ReachMainScreen reads the money shown on each main screen into
 * money_shown_, which MoneyShown reports afterwards.
 */
#include "e2e/game_caller.h"

#include <fstream>
#include <iterator>
#include <map>

#include "e2e/child_process.h"
#include "e2e/data_files_check.h"

namespace fizzora::e2e {

namespace {

// Each overlay line goes out as the line, a NUL and CR LF.
constexpr std::string_view kOverlayLineEnd("\0\r\n", 3);

// Telnet a client may send between keys: a terminal-type subnegotiation and an option request.
// Both carry a "Q" that would end the game if the door took it for a key.
constexpr std::string_view kTelnetChatter("\xff\xfa\x18\x00Q\xff\xf0\xff\xfd\x51", 10);

}  // namespace

// Each file is read from the source tree once and kept in a function-static map, so returned
// references stay valid across later calls. A missing or empty file is stored as a "<no scene …>"
// text, so a wait that fails names the scene.
const std::string& Scene(const std::string& name) {
  static std::map<std::string, std::string> scenes;
  auto it = scenes.find(name);
  if (it == scenes.end()) {
    std::ifstream in(SourceDir() + "/scenes/" + name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    it = scenes.emplace(name, bytes.empty() ? "<no scene " + name + ">" : bytes).first;
  }
  return it->second;
}

::testing::AssertionResult GameCaller::Enter() {
  E2E_STEP(ReachGraphicsQuestion());
  E2E_STEP(AnswerGraphicsQuestion());
  E2E_STEP(PassAllowanceNotice());
  E2E_STEP(PassOpeningScene());
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult GameCaller::ReachGraphicsQuestion() {
  E2E_STEP(end_.WaitFor("The RIP Fizzora requires a RIP capable communications"));
  E2E_STEP(end_.WaitFor("package!! Do you wish to continue? C=CONTINUE Q=QUIT"));
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult GameCaller::AnswerGraphicsQuestion() {
  // The chatter carries a 'Q' inside telnet commands, so it goes before the 'C' to show that the
  // door does not take it as the quit key.
  if (telnet_) E2E_STEP(Key(std::string(kTelnetChatter)));
  E2E_STEP(Key("C"));
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult GameCaller::PassAllowanceNotice() {
  E2E_STEP(end_.WaitFor("You may play FIZZORA "));
  E2E_STEP(end_.WaitFor(" more time(s) today."));
  E2E_STEP(end_.WaitFor(") to Continue "));
  // A telnet client ends a line with CR NUL, and the length 2 is needed because a plain literal
  // would stop at the NUL.
  E2E_STEP(Key(telnet_ ? std::string("\r\0", 2) : "\r"));
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult GameCaller::PassOpeningScene() {
  E2E_STEP(end_.WaitFor(Scene("fzz7.rip")));
  E2E_STEP(Key(" "));
  E2E_STEP(ReachMainScreen(false));
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult GameCaller::ReachMainScreen(bool sceneSeen) {
  // BackToMainScreen passes true when its WaitForFirst has already consumed fzz5.rip, because
  // waiting for it again would hang.
  if (!sceneSeen) E2E_STEP(end_.WaitFor(Scene("fzz5.rip")));
  E2E_STEP(end_.WaitFor(std::string("!|@3C20 ")));
  // The money text runs from just after this prefix up to the overlay's line end.
  const size_t moneyAt = end_.Cursor();
  E2E_STEP(end_.WaitFor(kOverlayLineEnd));
  // After the wait, Cursor sits past the three-byte NUL CR LF, so 3 is subtracted to leave only
  // the money text.
  std::string money = end_.Received().substr(moneyAt, end_.Cursor() - 3 - moneyAt);
  // A minus sign is only recognised as the first character; the digit filter below drops it along
  // with any '$' or spaces.
  const bool negative = !money.empty() && money[0] == '-';
  std::string digits;
  for (char c : money) {
    if ((c >= '0' && c <= '9') || c == '.') digits += c;
  }
  if (!ParseMoneyItem(digits, money_shown_)) {
    return ::testing::AssertionFailure() << "the main screen shows money \"" << money << "\"";
  }
  if (negative) money_shown_ = -money_shown_;
  // Waiting for the overlay's last line keeps the next key from reaching the door before the
  // screen is complete.
  E2E_STEP(end_.WaitFor(" |#|#|#" + std::string(kOverlayLineEnd)));
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult GameCaller::PlayDay(const std::string& glasses,
                                               const std::string& price) {
  E2E_STEP(StartDay());
  E2E_STEP(Answer(glasses));
  E2E_STEP(ReachPriceQuestion());
  E2E_STEP(Answer(price));
  E2E_STEP(ReachProfitStatement());
  E2E_STEP(BackToMainScreen());
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult GameCaller::StartDay() {
  E2E_STEP(Key("N"));
  E2E_STEP(end_.WaitFor(Scene("fzz8.rip")));
  E2E_STEP(end_.WaitFor("!|@824G "));
  E2E_STEP(end_.WaitFor("%|#|#|#" + std::string(kOverlayLineEnd)));
  E2E_STEP(Key(" "));
  E2E_STEP(end_.WaitFor(Scene("fzz4.rip")));
  E2E_STEP(end_.WaitFor("!|c0B|Y00000100|@6E34 "));
  E2E_STEP(end_.WaitFor("|#|#|#" + std::string(kOverlayLineEnd)));
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult GameCaller::Answer(const std::string& digits) {
  return Key(digits + (telnet_ ? std::string("\r\0", 2) : "\r"));
}

::testing::AssertionResult GameCaller::ReachPriceQuestion() {
  return end_.WaitFor(Scene("fzz3.rip"));
}

::testing::AssertionResult GameCaller::ReachProfitStatement() {
  size_t which = 0;
  // Either scene may come before the profit figures, and which one does not matter here.
  E2E_STEP(end_.WaitForFirst({Scene("fzz2.rip"), Scene("fzz1.rip")}, which));
  E2E_STEP(Key(" "));
  E2E_STEP(end_.WaitFor(Scene("fzz9.rip")));
  E2E_STEP(end_.WaitFor("!|@0K7CProfit: "));
  E2E_STEP(end_.WaitFor("!|#|#|#" + std::string(kOverlayLineEnd)));
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult GameCaller::BackToMainScreen() {
  E2E_STEP(Key(" "));
  // Now and then the cost of supplies rises first, with a scene and a key of its own.
  size_t which = 0;
  E2E_STEP(end_.WaitForFirst(
      {Scene("fzz5.rip"), Scene("fzz10.rip"), Scene("fzz11.rip"), Scene("fzz12.rip")}, which));
  // Index 0 is the main screen itself. Any other index is a price-rise scene, which needs its own
  // key before the main screen appears.
  if (which != 0) {
    E2E_STEP(Key(" "));
    E2E_STEP(ReachMainScreen(false));
  } else {
    E2E_STEP(ReachMainScreen(true));
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult GameCaller::QuitAndLeave() {
  E2E_STEP(Quit());
  E2E_STEP(LeaveAfterBulletin());
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult GameCaller::LeaveAfterBulletin() {
  E2E_STEP(end_.WaitFor("!|@8M7S"));
  // This overlay line ends in a bare CR LF, unlike kOverlayLineEnd.
  E2E_STEP(end_.WaitFor(" |#|#|#\r\n"));
  E2E_STEP(Key(" "));
  E2E_STEP(end_.WaitFor("Thank you for using "));
  E2E_STEP(end_.WaitFor(" reloads."));
  return ::testing::AssertionSuccess();
}

// The ASSERT macros return from this void function on failure, so the test's later checks still
// need to test HasFatalFailure.
void EnterAndQuit(CallerLine& line, DoorDir& dir, const Launch& launch) {
  ChildProcess door(launch);
  ASSERT_GT(door.Pid(), 0);
  line.DoorStarted();
  GameCaller caller(line.End(), line.Telnet());
  ASSERT_TRUE(caller.Enter()) << dir.ErrorLog();
  ASSERT_TRUE(caller.QuitAndLeave());
  ASSERT_TRUE(door.WaitForExit(kPatienceMs));
  EXPECT_EQ(door.ExitCode(), 0) << door.Describe() << "\n" << dir.ErrorLog();
}

}  // namespace fizzora::e2e
