/*
 * Turns floats and Money into the general text form and floats into the data-file form.
 * BareNumberText prints a float with the shortest fixed digits that read back as the same float,
 * NumberText adds the sign column, the Money forms reuse MoneyItemText, and FloatItemText prints
 * seven significant digits, expands any exponent and trims zeros. DropLeadingZero finishes both
 * float forms.
 */
#include "game/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fizzora {

namespace {

// "0.5" -> ".5", "-0.5" -> "-.5"; the digits are otherwise kept.
std::string DropLeadingZero(std::string text) {
  size_t start = text[0] == '-' ? 1 : 0;
  // A '.' must follow the 0, so a lone "0" stays as it is.
  if (text.size() > start + 1 && text[start] == '0' && text[start + 1] == '.') {
    text.erase(start, 1);
  }
  return text;
}

std::string WithSignPosition(const std::string& bare) {
  return bare[0] == '-' ? bare : " " + bare;
}

// Plain digits of a decimal number text that may carry an exponent ("1.5e+07").
std::string ExpandExponent(const std::string& text) {
  size_t e = text.find_first_of("eE");
  if (e == std::string::npos) return text;
  bool negative = text[0] == '-';
  std::string mantissa = text.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
  int exponent = std::atoi(text.c_str() + e + 1);
  size_t dot = mantissa.find('.');
  std::string digits = mantissa;
  int pointPos = static_cast<int>(dot == std::string::npos ? mantissa.size() : dot);
  if (dot != std::string::npos) digits.erase(dot, 1);
  // The exponent moves the point: "1.5e+07" has digits "15" with the point after 8 of them, so the
  // text is "15000000".
  pointPos += exponent;
  std::string out;
  if (pointPos <= 0) {
    out = "0." + std::string(-pointPos, '0') + digits;
  } else if (pointPos >= static_cast<int>(digits.size())) {
    out = digits + std::string(pointPos - digits.size(), '0');
  } else {
    out = digits.substr(0, pointPos) + "." + digits.substr(pointPos);
  }
  if (out.find('.') != std::string::npos) {
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') out.pop_back();
  }
  return (negative ? "-" : "") + out;
}

}  // namespace

std::string BareNumberText(float value) {
  // -0.0f also compares equal to 0, so zero never prints as "-0".
  if (value == 0) return "0";
  char buf[64];
  // Fixed format without a precision gives the shortest round-trip digits and no exponent.
  auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return DropLeadingZero(std::string(buf, result.ptr));
}

std::string NumberText(float value) { return WithSignPosition(BareNumberText(value)); }

std::string BareNumberText(Money value) { return MoneyItemText(value); }

std::string NumberText(Money value) { return WithSignPosition(BareNumberText(value)); }

std::string FloatItemText(float value) {
  if (value == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(value));
  std::string text = ExpandExponent(buf);
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return DropLeadingZero(text);
}

}  // namespace fizzora
