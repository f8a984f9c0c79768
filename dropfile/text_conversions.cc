/*
 * Turns drop-file text into numbers and back, and slices text the BASIC way. Each text-to-integer
 * path runs NumberValue, then RoundHalfEven, then Clamp, so rounding comes before the width is
 * applied. The slices bound their positions, so a slice past the end is shorter rather than an
 * error. PortNumber is the one function that throws.
 */
#include "dropfile/text_conversions.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "os/run_error.h"

namespace fizzora {

namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

template <typename T>
T Clamp(double value) {
  // Both ends are exact in a double for 16- and 32-bit types, so the comparisons below keep -32768
  // as -32768.
  constexpr double lo = std::numeric_limits<T>::min();
  constexpr double hi = std::numeric_limits<T>::max();
  // NaN compares false with everything, so it needs its own test before the range checks.
  if (std::isnan(value)) return 0;
  if (value <= lo) return std::numeric_limits<T>::min();
  if (value >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

}  // namespace

double RoundHalfEven(double value) {
  if (!std::isfinite(value)) return value;
  double whole = std::floor(value);
  double fraction = value - whole;
  if (fraction > 0.5) return whole + 1;
  if (fraction < 0.5) return whole;
  // An exact half: an even whole stays. For -2.5, whole is -3 and fmod gives -1, so the result is
  // -2.
  return std::fmod(whole, 2.0) == 0 ? whole : whole + 1;
}

double NumberValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // Copy only the characters that belong to the number, in the one spelling strtod reads the
  // same in every locale.
  std::string clean;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) clean += text[i++];
  bool digits = false;
  while (i < text.size() && IsDigit(text[i])) {
    clean += text[i++];
    digits = true;
  }
  if (i < text.size() && text[i] == '.') {
    clean += text[i++];
    while (i < text.size() && IsDigit(text[i])) {
      clean += text[i++];
      digits = true;
    }
  }
  // A sign or a point alone, such as "-" or ".", has no digits and reads as 0.
  if (!digits) return 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    size_t j = i + 1;
    // D is rewritten as e, the only exponent letter strtod takes. The exponent joins the number
    // only if a digit follows, so "1.5E" reads as 1.5.
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) exponent += text[j++];
      clean += exponent;
    }
  }
  return std::strtod(clean.c_str(), nullptr);
}

double ToNumber(std::string_view text) { return RoundHalfEven(NumberValue(text)); }

int16_t ClampToInt16(double value) { return Clamp<int16_t>(value); }
int32_t ClampToInt32(double value) { return Clamp<int32_t>(value); }
int16_t ToInt16(std::string_view text) { return ClampToInt16(ToNumber(text)); }
int32_t ToInt32(std::string_view text) { return ClampToInt32(ToNumber(text)); }

std::string TrimLeft(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

std::string TrimRight(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string Trim(std::string_view text) { return TrimLeft(TrimRight(text)); }

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

std::string Left(std::string_view text, size_t n) { return std::string(text.substr(0, n)); }

std::string Right(std::string_view text, size_t n) {
  return n >= text.size() ? std::string(text) : std::string(text.substr(text.size() - n));
}

std::string Mid(std::string_view text, size_t start, size_t n) {
  // start is 1-based: 0, or a start past the end, gives an empty text. An n past the end is cut
  // short by substr.
  if (start < 1 || start > text.size()) return std::string();
  return std::string(text.substr(start - 1, n));
}

int16_t YTest(std::string_view line, int16_t on) { return line == "Y" ? on : 0; }

int16_t TimeToMinutes(std::string_view hhmm) {
  // For "9:35", Left gives "9:", which reads as 9, so the result is 540 + 35 = 575.
  return ClampToInt16(ToNumber(Left(hhmm, 2)) * 60 + ToNumber(Right(hhmm, 2)));
}

int16_t PortNumber(std::string_view portName, int location) {
  if (portName.size() < 3) {
    throw RunError(kIllegalFunctionCall, location,
                   "port wording \"" + std::string(portName) + "\" is too short");
  }
  // "COM1:" leaves "1:", which reads as 1; "COM" leaves an empty text, which reads as 0.
  return ToInt16(portName.substr(3));
}

std::string NumberText(int64_t value) { return std::to_string(value); }

std::string SignedNumberText(int64_t value) {
  return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

std::string YesNo(int field, int on) { return field == on ? "Y" : "N"; }

}  // namespace fizzora
