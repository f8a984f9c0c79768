#include "game/day.h"

#include <cmath>

#include "dropfile/caller_info.h"
#include "game/number_text.h"
#include "game/overlays.h"

namespace fizzora {

namespace {

// Far above every limit the game checks, and far below where a count of ten-thousandths would
// overflow.
constexpr int64_t kLeadingNumberCapWhole = 100000000000000;  // 1e14

// numerator / denominator to the nearest whole number, ties to even. denominator > 0.
int64_t DivideRoundingToEven(__int128 numerator, int64_t denominator) {
  __int128 quotient = numerator / denominator;
  __int128 remainder = numerator % denominator;
  if (remainder < 0) {
    remainder += denominator;
    quotient -= 1;
  }
  __int128 twice = remainder * 2;
  if (twice > denominator || (twice == denominator && quotient % 2 != 0)) quotient += 1;
  return static_cast<int64_t>(quotient);
}

// Upper bound (cents, in units) of price bands 0 to 4; band 5 runs to 200.
constexpr std::array<int64_t, 5> kPriceBandTop = {12, 25, 50, 75, 125};

constexpr float kDemandTable[6][4] = {
    {0.8f, 0.9f, 1.0f, 1.0f},  // up to 12 cents
    {0.7f, 0.8f, 0.9f, 1.0f},  // up to 25
    {0.6f, 0.7f, 0.8f, 0.9f},  // up to 50
    {0.5f, 0.6f, 0.7f, 0.8f},  // up to 75
    {0.4f, 0.5f, 0.6f, 0.7f},  // up to 125
    {0.2f, 0.3f, 0.4f, 0.5f},  // up to 200
};

// Sets the factors, rolls the bonus, and returns the glasses sold at today's temperature. The
// factors and the bonus are cleared again before returning; only the count survives.
Money SellGlasses(DayState& day, RandomSource& random) {
  day.DemandFactors = BaseDemandFactors(day.PricePerGlass);
  day.DemandBonus = DemandBonusFor(random.Roll(10));
  for (float& factor : day.DemandFactors) factor = FactorWithBonus(factor, day.DemandBonus);
  Money sold = GlassesSoldFor(day.GlassesMade, day.DemandFactors[TemperatureBand(day.Temperature)]);
  day.DemandFactors = {};
  day.DemandBonus = 0;
  return sold;
}

}  // namespace

Money MaxGlassesFor(Money money, Money costPerGlass) {
  if (costPerGlass.Units() <= 0) return Money::FromWhole(kMaxGlassesCap);
  // Both sides are rounded to a 64-bit mantissa before dividing, which is what makes an exact
  // multiple such as 0.65 / 0.05 come out a hair below 13.
  long double quotient = std::floor(money.ToLongDouble() / costPerGlass.ToLongDouble());
  if (quotient > kMaxGlassesCap) return Money::FromWhole(kMaxGlassesCap);
  if (quotient < 0) quotient = 0;
  return Money::FromWhole(static_cast<int64_t>(quotient));
}

Money LeadingNumber(const std::string& answer) {
  size_t i = 0;
  while (i < answer.size() && answer[i] == ' ') ++i;
  bool negative = false;
  if (i < answer.size() && (answer[i] == '-' || answer[i] == '+')) {
    negative = answer[i] == '-';
    ++i;
  }
  int64_t whole = 0;
  int64_t fraction = 0;  // the first four decimals, as ten-thousandths
  int fractionDigits = 0;
  bool pastPoint = false;
  bool roundUp = false;
  bool tie = false;  // the dropped decimals are exactly one half of a ten-thousandth
  for (; i < answer.size(); ++i) {
    char c = answer[i];
    if (c == '.' && !pastPoint) {
      pastPoint = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    int digit = c - '0';
    if (!pastPoint) {
      whole = whole >= kLeadingNumberCapWhole ? whole : whole * 10 + digit;
    } else if (fractionDigits < 4) {
      fraction = fraction * 10 + digit;
      ++fractionDigits;
    } else if (fractionDigits == 4) {
      roundUp = digit > 5;
      tie = digit == 5;
      ++fractionDigits;
    } else if (digit != 0 && tie) {
      roundUp = true;
      tie = false;
    }
  }
  for (; fractionDigits < 4; ++fractionDigits) fraction *= 10;
  int64_t units = std::min(whole, kLeadingNumberCapWhole) * Money::kUnitsPerWhole + fraction;
  if (roundUp || (tie && units % 2 != 0)) ++units;
  return Money::FromUnits(negative ? -units : units);
}

int PriceBand(Money priceCents) {
  for (int band = 0; band < static_cast<int>(kPriceBandTop.size()); ++band) {
    if (priceCents <= Money::FromWhole(kPriceBandTop[band])) return band;
  }
  return static_cast<int>(kPriceBandTop.size());
}

int TemperatureBand(float temperature) {
  if (temperature < 80) return 0;
  if (temperature < 90) return 1;
  if (temperature < 96) return 2;
  return 3;
}

std::array<float, 4> BaseDemandFactors(Money priceCents) {
  const float* row = kDemandTable[PriceBand(priceCents)];
  return {row[0], row[1], row[2], row[3]};
}

float DemandBonusFor(int roll) {
  // Stored through volatile floats so no compiler keeps a wider intermediate: the 32-bit
  // rounding of the product is part of the result.
  volatile float hundredth = 0.01f;
  volatile float bonus = static_cast<float>(roll) * hundredth;
  return bonus;
}

float FactorWithBonus(float base, float bonus) {
  volatile float sum = base + bonus;
  if (sum > 1.0f) sum = 1.0f;
  return sum;
}

Money GlassesSoldFor(Money glassesMade, float factor) {
  long double sold = std::floor(glassesMade.ToLongDouble() * static_cast<long double>(factor));
  return Money::FromWhole(static_cast<int64_t>(sold));
}

Money ExpenseFor(Money glassesMade, Money costPerGlass) {
  __int128 product = static_cast<__int128>(glassesMade.Units()) * costPerGlass.Units();
  return Money::FromUnits(DivideRoundingToEven(product, Money::kUnitsPerWhole));
}

Money TotalSalesFor(Money glassesSold, Money priceCents) {
  // glasses (ten-thousandths) * cents (ten-thousandths) / 100 cents per unit of money.
  __int128 product = static_cast<__int128>(glassesSold.Units()) * priceCents.Units();
  return Money::FromUnits(DivideRoundingToEven(product, Money::kUnitsPerWhole * 100));
}

std::optional<PriceRise> PriceRiseFor(int roll) {
  if (roll <= 9) return PriceRise{Money::FromCents(2), "Prices go up by 2 cents!", "fzz10.rip"};
  if (roll <= 19) return PriceRise{Money::FromCents(3), "Prices go up by 3 cents!", "fzz11.rip"};
  if (roll <= 25) return PriceRise{Money::FromCents(4), "Prices go up by 4 cents!", "fzz12.rip"};
  return std::nullopt;
}

DayEnd PlayDay(DoorApi& door, RandomSource& random, RunState& run, const std::string& dir) {
  const std::string overlay = GamePath(dir, OverlayFileName(door.Caller().Node));
  DayState day;

  // The rolls of a day come in a fixed order: chance of rain, temperature, rain (only with a
  // chance), demand bonus, supply price (only when the run goes on).
  int chanceRoll = random.Roll(100);
  day.RainChance = chanceRoll < 70 ? static_cast<float>(chanceRoll) : 0.0f;
  day.Temperature = static_cast<float>(random.Roll(35) + 70);

  door.ClearScreen(0);
  door.SendFile(GamePath(dir, "fzz8.rip"));
  WriteOverlay(door, overlay, WeatherOverlay(day.Temperature, day.RainChance));
  door.LocalClear();
  door.LocalPrint("Today's temperature: " + BareNumberText(day.Temperature) +
                  "     Chance of Rain: " + BareNumberText(day.RainChance) + "%");
  ReadKeyOrLeave(door, 1);

  day.MaxGlasses = MaxGlassesFor(run.Money_, run.CostPerGlass);
  for (;;) {
    door.SendFile(GamePath(dir, "fzz4.rip"));
    WriteOverlay(door, overlay, GlassesOverlay(day.MaxGlasses));
    day.GlassesMade = LeadingNumber(ReadNumberOrLeave(door, kGlassesAnswerWidth));
    if (day.GlassesMade >= Money() && day.GlassesMade <= day.MaxGlasses) break;
  }
  door.LocalClear();
  door.LocalPrint("Player makes " + NumberText(day.GlassesMade) + "  glasses of fizzora!");

  const Money maxPrice = Money::FromWhole(200);
  for (;;) {
    door.SendFile(GamePath(dir, "fzz3.rip"));
    day.PricePerGlass = LeadingNumber(ReadNumberOrLeave(door, kPriceAnswerWidth));
    if (day.PricePerGlass >= Money() && day.PricePerGlass <= maxPrice) break;
  }
  door.LocalClear();
  door.LocalPrint(ShownName(door.Caller().UserName) + " decides to charge " +
                  NumberText(day.PricePerGlass) + "  cents for a glass!");

  day.Rained = false;
  if (day.RainChance == 0) {
    door.LocalClear();
    door.LocalPrint("No rain -- damn!");
    door.SendFile(GamePath(dir, "fzz2.rip"));
    ReadKeyOrLeave(door, 1);
  } else if (static_cast<float>(random.Roll(100)) > day.RainChance) {
    door.SendFile(GamePath(dir, "fzz2.rip"));
    ReadKeyOrLeave(door, 1);
  } else {
    door.LocalClear();
    door.LocalPrint("It's raining...it's pouring!");
    door.SendFile(GamePath(dir, "fzz1.rip"));
    ReadKeyOrLeave(door, 1);
    day.Rained = true;
  }

  // The bonus is rolled on a rainy day too, so the sequence of rolls never depends on the rain.
  day.GlassesSold = SellGlasses(day, random);
  if (day.Rained) day.GlassesSold = Money();
  day.Expense = ExpenseFor(day.GlassesMade, run.CostPerGlass);
  day.TotalSales = TotalSalesFor(day.GlassesSold, day.PricePerGlass);
  day.Profit = day.TotalSales - day.Expense;
  run.Money_ += day.Profit;

  door.LocalClear();
  door.LocalPrint("PROFIT STATEMENT");
  door.LocalPrint("Expense = " + FormatMoney(day.Expense));
  door.LocalPrint("Total Sales = " + FormatMoney(day.TotalSales));
  door.LocalPrint("Profit = " + FormatMoney(day.Profit));
  door.SendFile(GamePath(dir, "fzz9.rip"));
  WriteOverlay(
      door, overlay,
      ProfitOverlay(day.GlassesMade, day.GlassesSold, day.Expense, day.TotalSales, day.Profit));
  day.TotalSales = day.Expense = day.GlassesSold = day.Profit = Money();
  ReadKeyOrLeave(door, 1);

  if (run.DaysLeft == 0) return DayEnd::EndOfRun;

  if (std::optional<PriceRise> rise = PriceRiseFor(random.Roll(100))) {
    run.CostPerGlass += rise->Amount;
    door.LocalClear();
    door.LocalPrint(rise->Note);
    door.SendFile(GamePath(dir, rise->Scene));
    ReadKeyOrLeave(door, 22);
  }
  return DayEnd::MainScreen;
}

}  // namespace fizzora
