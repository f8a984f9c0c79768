// The spine of one entry into the door: which program the command line asks for, the start-up
// with its file work and play allowance, the main screen and its command loop, and the three ways
// a run ends (recorded, out of money, timed out). The game reaches the caller only through
// DoorApi and its files only through GameStore, so a whole run can be played in a test against a
// scripted caller and a fixed sequence of random numbers.
#ifndef FIZZORA_GAME_SESSION_H_
#define FIZZORA_GAME_SESSION_H_

#include <string>

#include "door/door_api.h"
#include "game/game_store.h"
#include "game/money.h"
#include "game/random_source.h"

namespace fizzora {

enum class EntryKind { Utility, Game };

// The command-line tail with leading blanks dropped and a-z upper-cased, trailing blanks kept,
// compared as a whole with "UTILITY".
EntryKind ClassifyCommandLine(const std::string& tail);

// True when the tail, normalised the same way, is the word LOCAL and nothing else: such a run is
// refused. LOCAL among other words is an ordinary local session.
bool IsExactlyLocal(const std::string& tail);

// The state of one run. DaysLeft and PlaysLeft are 32-bit floats on purpose: the sysop may set
// fractional or negative settings, and the loop's end tests (exactly 0 after a day, below 0 at
// the loop top) depend on single-precision steps of one.
struct RunState {
  float DaysLeft = 0;
  Money Money_ = Money::FromWhole(1);
  Money CostPerGlass = Money::FromCents(2);
  float PlaysLeft = 0;
  int RecordNumber = 0;
};

// The game's identity as the framework shows it (status bar, farewell) and its idle limit.
DoorIdentity GameIdentity();

// The reads of the game. Both return InputResult as the caller left it: the typed text, or "-1"
// after the read's 240-second time-out.
std::string ReadKey(DoorApi& door, int row);
std::string ReadNumber(DoorApi& door, int width);

// The game's answer to a timed-out read: leave quietly, nothing recorded. Never returns.
[[noreturn]] void TimeOutExit(DoorApi& door);

// ReadKey / ReadNumber that leave through the time-out exit on "-1".
std::string ReadKeyOrLeave(DoorApi& door, int row);
std::string ReadNumberOrLeave(DoorApi& door, int width);

// `name` inside the game directory `dir` ("." or empty: the name as it stands).
std::string GamePath(const std::string& dir, const std::string& name);

// One whole entry into the door, from setting the identity to the last ExitDoor. Start-up
// failures of StartDoor itself propagate; every run-time failure after it is handed to
// door.ErrorTrap. Ends by throwing ProgramExit (through ExitDoor, ErrorTrap, or directly for a
// refused LOCAL run); never returns normally. The random source must already be seeded. `dir` is
// the door's directory: every file the game names (scenes, the per-node overlay, the bulletins)
// is taken from there through GamePath.
[[noreturn]] void RunGame(DoorApi& door, RandomSource& random, GameStore& store,
                          const std::string& commandTail, const std::string& dir = ".");

}  // namespace fizzora

#endif  // FIZZORA_GAME_SESSION_H_
