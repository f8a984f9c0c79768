// Money: a signed 64-bit count of ten-thousandths, so sums and differences are exact. The text
// forms: FormatMoney for everything shown to a caller ("$1,234.50", "$.00", "-$7.00"), and the
// data-file number form for what the game writes into its files ("12.5", ".5", "0").
#ifndef FIZZORA_GAME_MONEY_H_
#define FIZZORA_GAME_MONEY_H_

#include <compare>
#include <cstdint>
#include <string>

namespace fizzora {

class Money {
 public:
  static constexpr int64_t kUnitsPerWhole = 10000;

  constexpr Money() = default;
  static constexpr Money FromUnits(int64_t units) { return Money(units); }
  static constexpr Money FromCents(int64_t cents) { return Money(cents * 100); }
  static constexpr Money FromWhole(int64_t whole) { return Money(whole * kUnitsPerWhole); }
  // The nearest count of ten-thousandths to `value`, ties to even.
  static Money FromDouble(long double value);

  constexpr int64_t Units() const { return units_; }
  // The amount with a 64-bit mantissa (long double on x86-64).
  long double ToLongDouble() const { return static_cast<long double>(units_) / kUnitsPerWhole; }
  double ToDouble() const { return static_cast<double>(units_) / kUnitsPerWhole; }

  constexpr Money operator+(Money o) const { return Money(units_ + o.units_); }
  constexpr Money operator-(Money o) const { return Money(units_ - o.units_); }
  constexpr Money operator-() const { return Money(-units_); }
  Money& operator+=(Money o) { units_ += o.units_; return *this; }
  Money& operator-=(Money o) { units_ -= o.units_; return *this; }
  constexpr auto operator<=>(const Money&) const = default;

 private:
  constexpr explicit Money(int64_t units) : units_(units) {}
  int64_t units_ = 0;
};

// The text of money wherever the game shows it: the nearest double written with 16 significant
// digits, then rounded half up at the second decimal; "-" for a negative amount that does not
// round to zero, "$", the integer part grouped by "," (nothing when it is 0), "." and two
// decimals.
std::string FormatMoney(Money amount);

// The data-file number form of money: "-" when negative, the integer part without leading zeros
// (nothing when 0), then "." and the decimals up to the last non-zero one; zero is "0".
std::string MoneyItemText(Money amount);

}  // namespace fizzora

#endif  // FIZZORA_GAME_MONEY_H_
