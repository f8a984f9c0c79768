/*
 * Converts Money between its ten-thousandth units and floating point and builds its two text
 * forms. FormatMoney goes through a double: it prints 16 significant digits, places the point by
 * the exponent, and rounds at the second decimal on the digit string with Increment before
 * GroupThousands adds commas. MoneyItemText works on the integer units alone, so it is exact.
 */
#include "game/money.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fizzora {

Money Money::FromDouble(long double value) {
  // Scales to ten-thousandths and rounds with the current floating-point rounding mode; the result
  // must fit in int64_t.
  return Money(static_cast<int64_t>(std::nearbyintl(value * kUnitsPerWhole)));
}

namespace {

std::string GroupThousands(const std::string& digits) {
  std::string out;
  int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    // A comma goes before each digit whose count of remaining digits is a multiple of three, never
    // before the first: "1234567" gives "1,234,567"; an empty string stays empty.
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Adds one to a string of decimal digits.
void Increment(std::string& digits) {
  for (int i = static_cast<int>(digits.size()) - 1; i >= 0; --i) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  // Every digit was 9 and is now 0, so the carry adds a digit: "999" becomes "1000".
  digits.insert(digits.begin(), '1');
}

}  // namespace

std::string FormatMoney(Money amount) {
  double value = amount.ToDouble();
  bool negative = value < 0;
  // Sixteen significant digits of the nearest double, as d.ddddddddddddddde±x.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15e", std::fabs(value));
  std::string mantissa;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p) {
    if (*p != '.') mantissa += *p;
  }
  int exponent = std::atoi(p + 1);
  // Place the decimal point: integer digits and the fraction digits as plain strings.
  std::string intPart;
  std::string fracPart;
  if (exponent >= 0) {
    int intDigits = exponent + 1;
    if (intDigits >= static_cast<int>(mantissa.size())) {
      intPart = mantissa + std::string(intDigits - mantissa.size(), '0');
    } else {
      intPart = mantissa.substr(0, intDigits);
      fracPart = mantissa.substr(intDigits);
    }
  } else {
    fracPart = std::string(-exponent - 1, '0') + mantissa;
  }
  // The padding keeps substr(0, 2) and fracPart[2] in range when the mantissa had no fraction
  // digits left.
  fracPart += "000";
  // Round half up (away from zero) after the second decimal.
  std::string cents = intPart + fracPart.substr(0, 2);
  // For 999.995 the digits are "99999" and the third decimal is 5, so cents becomes "100000",
  // giving "$1,000.00".
  if (fracPart[2] >= '5') Increment(cents);
  std::string whole = cents.substr(0, cents.size() - 2);
  std::string decimals = cents.substr(cents.size() - 2);
  size_t firstNonZero = whole.find_first_not_of('0');
  whole = firstNonZero == std::string::npos ? "" : whole.substr(firstNonZero);
  bool zero = whole.empty() && decimals == "00";
  std::string out;
  if (negative && !zero) out += '-';
  out += '$';
  out += GroupThousands(whole);
  out += '.';
  out += decimals;
  return out;
}

std::string MoneyItemText(Money amount) {
  int64_t units = amount.Units();
  if (units == 0) return "0";
  std::string out;
  // Negating in unsigned arithmetic keeps the lowest int64_t value from overflowing.
  uint64_t magnitude = units < 0 ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  if (units < 0) out += '-';
  uint64_t whole = magnitude / Money::kUnitsPerWhole;
  uint64_t frac = magnitude % Money::kUnitsPerWhole;
  if (whole != 0) out += std::to_string(whole);
  if (frac != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04llu", static_cast<unsigned long long>(frac));
    std::string decimals = buf;
    decimals.erase(decimals.find_last_not_of('0') + 1);
    out += '.';
    out += decimals;
  }
  return out;
}

}  // namespace fizzora
