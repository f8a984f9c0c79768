// The general numeric text form: how a number other than money is shown. Shortest decimal
// digits, no exponent, no 0 before the point of a value below 1, and a leading blank (or "-"
// for a negative value): " 30", " .5", "-1". Overlays drop the blank (`Bare` forms).
#ifndef FIZZORA_GAME_NUMBER_TEXT_H_
#define FIZZORA_GAME_NUMBER_TEXT_H_

#include <string>

#include "game/money.h"

namespace fizzora {

// 32-bit float values (DaysLeft, PlaysLeft, temperature, chance of rain).
std::string NumberText(float value);
std::string BareNumberText(float value);
// Money-typed counts (glasses, price in cents), exact to four decimals.
std::string NumberText(Money value);
std::string BareNumberText(Money value);
// The data-file item form of a 32-bit float: at most seven significant digits, no blanks
// ("30", "2.5", ".5", "-3.25", "0").
std::string FloatItemText(float value);

}  // namespace fizzora

#endif  // FIZZORA_GAME_NUMBER_TEXT_H_
