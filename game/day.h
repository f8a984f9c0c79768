// One game day of the drink stand: the weather, the player's two answers (glasses and price),
// rain or shine, the sales, the money, the profit statement and perhaps a rise in the cost of
// supplies. The arithmetic is split out as small pure functions because its exact results are
// part of the game: the demand factors are 32-bit floats, so sums that look exact fall a hair
// short (0.8 + 0.10 is 0.899999976, and 50 glasses sell 44, not 45), and the glasses limit is a
// floating-point quotient (0.65 / 0.05 allows 12 glasses, not 13). Players' past results were
// made with these rules; changing them would change what a given day pays.
#ifndef FIZZORA_GAME_DAY_H_
#define FIZZORA_GAME_DAY_H_

#include <array>
#include <optional>
#include <string>

#include "door/door_api.h"
#include "game/money.h"
#include "game/random_source.h"
#include "game/session.h"

namespace fizzora {

// Rebuilt every day.
struct DayState {
  float Temperature = 0;  // 71 to 105, whole values
  float RainChance = 0;   // percent: 0, or 1 to 69
  bool Rained = false;
  Money MaxGlasses;
  Money GlassesMade;    // may hold a fraction
  Money PricePerGlass;  // in cents, may hold a fraction
  std::array<float, 4> DemandFactors{};
  float DemandBonus = 0;
  Money GlassesSold;  // whole values
  Money Expense;
  Money TotalSales;
  Money Profit;
};

enum class DayEnd { MainScreen, EndOfRun };

inline constexpr int kMaxGlassesCap = 60000;
inline constexpr int kGlassesAnswerWidth = 5;
inline constexpr int kPriceAnswerWidth = 3;

// Most glasses `money` buys at `costPerGlass`: both amounts taken with a 64-bit mantissa, the
// quotient rounded down and capped at 60000. A cost of zero or less buys the cap.
Money MaxGlassesFor(Money money, Money costPerGlass);

// The number an answer starts with: leading blanks skipped, an optional sign, digits with at most
// one decimal point; reading stops at the first other character. No digits there: 0. Rounded to
// four decimals (ties to even); absurdly long answers saturate far beyond any accepted value.
Money LeadingNumber(const std::string& answer);

// Price band 0 (up to 12 cents) to 5 (over 125), upper bounds included.
int PriceBand(Money priceCents);
// Temperature band 0 (below 80) to 3 (96 and up).
int TemperatureBand(float temperature);
// The four base demand factors of a price, one per temperature band.
std::array<float, 4> BaseDemandFactors(Money priceCents);
// A bonus roll of 1 to 10 as a 32-bit fraction: roll * 0.01f.
float DemandBonusFor(int roll);
// A base factor plus the bonus, stored as a 32-bit float and capped at 1.
float FactorWithBonus(float base, float bonus);
// Glasses made times the factor's 32-bit value, in extended precision, rounded down.
Money GlassesSoldFor(Money glassesMade, float factor);
// Glasses made times cost, to the nearest ten-thousandth, ties to even.
Money ExpenseFor(Money glassesMade, Money costPerGlass);
// Glasses sold times the price in cents, in whole money, to the nearest ten-thousandth.
Money TotalSalesFor(Money glassesSold, Money priceCents);

struct PriceRise {
  Money Amount;
  const char* Note;
  const char* Scene;
};
// The supply-price roll of 1 to 100: a rise on 1 to 25, nothing after.
std::optional<PriceRise> PriceRiseFor(int roll);

// The day, from the forecast to the main screen or the end of the run. Called after DaysLeft has
// been lowered by one; changes Money_ and CostPerGlass of `run`. A timed-out read (or the typed
// answer "-1", which is the same text) leaves through the time-out exit and never returns.
DayEnd PlayDay(DoorApi& door, RandomSource& random, RunState& run, const std::string& dir);

}  // namespace fizzora

#endif  // FIZZORA_GAME_DAY_H_
