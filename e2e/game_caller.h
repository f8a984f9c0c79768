// The caller's side of a game, step by step: each step waits for the bytes that end what the
// door is showing (a scene file whole, the last line of an overlay, a known text) and only then
// sends the key that a person would press. Every step fails with what the door said last.
#ifndef FIZZORA_E2E_GAME_CALLER_H_
#define FIZZORA_E2E_GAME_CALLER_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "e2e/caller_end.h"
#include "e2e/caller_line.h"
#include "e2e/door_dir.h"

// Runs one step of a script; a failed step ends the script with the step named.
#define E2E_STEP(step)                               \
  do {                                               \
    if (::testing::AssertionResult r = (step); !r) { \
      return r << "\n  in step " << #step;           \
    }                                                \
  } while (false)

namespace fizzora::e2e {

// A scene file's bytes, as the door sends them.
const std::string& Scene(const std::string& name);

class GameCaller {
 public:
  // `telnet`: the line carries telnet, and the caller's client negotiates options in between
  // keys and ends lines with CR NUL, as telnet clients do.
  GameCaller(CallerEnd& end, bool telnet) : end_(end), telnet_(telnet) {}

  // From the door's start to the main screen: the graphics question (C), the allowance notice
  // (Enter), the opening scene (a key).
  ::testing::AssertionResult Enter();
  ::testing::AssertionResult ReachGraphicsQuestion();
  ::testing::AssertionResult AnswerGraphicsQuestion();
  ::testing::AssertionResult PassAllowanceNotice();
  ::testing::AssertionResult PassOpeningScene();

  // One game day that leaves days to play: N, the forecast, `glasses` made, `price` cents.
  ::testing::AssertionResult PlayDay(const std::string& glasses = "10",
                                     const std::string& price = "10");
  // The pieces of a day.
  ::testing::AssertionResult StartDay();  // N, forecast, to the glasses question
  ::testing::AssertionResult Answer(const std::string& digits);  // digits and Enter
  ::testing::AssertionResult ReachPriceQuestion();
  ::testing::AssertionResult ReachProfitStatement();  // the price answered: weather, figures
  ::testing::AssertionResult BackToMainScreen();      // a key, and a price rise if one comes

  // Q on the main screen: the top-ten bulletin, a key, the farewell.
  ::testing::AssertionResult QuitAndLeave();
  // Its two halves, so that two callers can quit at the same moment.
  ::testing::AssertionResult Quit() { return Key("Q"); }
  ::testing::AssertionResult LeaveAfterBulletin();

  // The money the main screen showed last, in ten-thousandths (1.00 before any day).
  int64_t MoneyShown() const { return money_shown_; }

 private:
  ::testing::AssertionResult ReachMainScreen(bool sceneSeen);
  ::testing::AssertionResult Key(const std::string& key) { return end_.Send(key); }

  CallerEnd& end_;
  bool telnet_;
  int64_t money_shown_ = 10000;
};

// The door started by `launch` on `line`: the caller enters, quits at once, and the door ends
// cleanly (exit code 0).
void EnterAndQuit(CallerLine& line, DoorDir& dir, const Launch& launch);

}  // namespace fizzora::e2e

#endif  // FIZZORA_E2E_GAME_CALLER_H_
