#include "game/data_items.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

#include "os/files.h"
#include "os/run_error.h"

namespace fizzora {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number split into its parts: the significant digits (no leading zeros) and the
// power of ten they are to be multiplied by.
struct Decimal {
  bool negative = false;
  std::string digits;
  int64_t exponent = 0;
};

// Splits a text already checked by IsDecimalNumber.
Decimal SplitDecimal(const std::string& text) {
  Decimal d;
  size_t i = 0;
  if (text[i] == '+' || text[i] == '-') d.negative = text[i++] == '-';
  int64_t fractionDigits = 0;
  bool inFraction = false;
  for (; i < text.size() && (IsDigit(text[i]) || text[i] == '.'); ++i) {
    if (text[i] == '.') {
      inFraction = true;
      continue;
    }
    if (inFraction) ++fractionDigits;
    if (d.digits.empty() && text[i] == '0') continue;
    d.digits += text[i];
  }
  // Zeros dropped from the front were counted as fraction digits but are not in `digits`:
  // that is right, they only shift the point.
  int64_t exponent = 0;
  if (i < text.size()) {
    ++i;  // E or D
    bool negativeExponent = false;
    if (text[i] == '+' || text[i] == '-') negativeExponent = text[i++] == '-';
    for (; i < text.size(); ++i) {
      // Far beyond any value a file can hold; clamping keeps the arithmetic defined.
      if (exponent < 1000000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  d.exponent = exponent - fractionDigits;
  return d;
}

enum class MoneyParse { kOk, kNotANumber, kOverflow };

MoneyParse ParseMoney(const std::string& text, Money& value) {
  if (!IsDecimalNumber(text)) return MoneyParse::kNotANumber;
  Decimal d = SplitDecimal(text);
  if (d.digits.empty()) {
    value = Money();
    return MoneyParse::kOk;
  }
  // Ten-thousandths: the digits times 10^(exponent + 4).
  int64_t shift = d.exponent + 4;
  std::string kept = d.digits;
  bool roundUp = false;
  if (shift < 0) {
    int64_t drop = -shift;
    if (drop > static_cast<int64_t>(kept.size())) {
      kept.clear();
    } else {
      roundUp = kept[kept.size() - drop] >= '5';
      kept.resize(kept.size() - drop);
    }
    shift = 0;
  }
  if (static_cast<int64_t>(kept.size()) + shift > 19) return MoneyParse::kOverflow;
  int64_t units = 0;
  for (char c : kept) {
    if (__builtin_mul_overflow(units, 10, &units) ||
        __builtin_add_overflow(units, c - '0', &units)) {
      return MoneyParse::kOverflow;
    }
  }
  for (int64_t s = 0; s < shift; ++s) {
    if (__builtin_mul_overflow(units, 10, &units)) return MoneyParse::kOverflow;
  }
  if (roundUp && __builtin_add_overflow(units, 1, &units)) return MoneyParse::kOverflow;
  value = Money::FromUnits(d.negative ? -units : units);
  return MoneyParse::kOk;
}

}  // namespace

bool IsDecimalNumber(const std::string& text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t mantissaDigits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      ++mantissaDigits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (mantissaDigits == 0) return false;
  if (i == text.size()) return true;
  if (text[i] != 'E' && text[i] != 'e' && text[i] != 'D' && text[i] != 'd') return false;
  ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t exponentDigits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) ++exponentDigits;
  return exponentDigits > 0 && i == text.size();
}

bool ParseFloat(const std::string& text, float& value) {
  if (!IsDecimalNumber(text)) return false;
  // from_chars takes neither a leading "+" nor the D exponent of older writers.
  std::string plain;
  for (char c : text) {
    if (c == '+' && plain.empty()) continue;
    plain += (c == 'D' || c == 'd') ? 'e' : c;
  }
  float parsed = 0;
  auto result = std::from_chars(plain.data(), plain.data() + plain.size(), parsed,
                                std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Too small to tell from zero is zero; too large is an overflow.
    Decimal d = SplitDecimal(text);
    if (d.digits.empty() || d.exponent + static_cast<int64_t>(d.digits.size()) < 0) {
      value = 0;
      return true;
    }
    return false;
  }
  if (result.ec != std::errc() || result.ptr != plain.data() + plain.size()) return false;
  if (!std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

std::string TextItem(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') {
      out += '\'';
    } else if (static_cast<unsigned char>(c) < 32 || c == 127) {
      // A line end would split the item, a CTRL-Z end the file for every later reader.
      out += ' ';
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string DataLine(std::initializer_list<std::string> items) {
  std::string line;
  bool first = true;
  for (const std::string& item : items) {
    if (!first) line += ',';
    line += item;
    first = false;
  }
  line += "\r\n";
  return line;
}

ItemReader::ItemReader(const std::string& content, std::string fileName, int location)
    : lines_(SplitTextLines(content)), fileName_(std::move(fileName)), location_(location) {}

void ItemReader::Fail(int number, const std::string& what) const {
  throw RunError(number, location_,
                 fileName_ + ": " + what + " (line " + std::to_string(line_ + 1) + ")");
}

void ItemReader::EndItem() {
  const std::string& line = lines_[line_];
  while (col_ < line.size() && line[col_] != ',') ++col_;
  if (col_ < line.size()) {
    ++col_;  // past the comma; the next item starts on this line
  } else {
    ++line_;
    col_ = 0;
  }
}

std::string ItemReader::ReadText() {
  if (line_ >= lines_.size()) Fail(kInputPastEnd, "fewer items than expected");
  const std::string& line = lines_[line_];
  while (col_ < line.size() && line[col_] == ' ') ++col_;
  std::string text;
  if (col_ < line.size() && line[col_] == '"') {
    size_t close = line.find('"', col_ + 1);
    if (close == std::string::npos) close = line.size();
    text = line.substr(col_ + 1, close - col_ - 1);
    col_ = close;
  } else {
    size_t comma = line.find(',', col_);
    if (comma == std::string::npos) comma = line.size();
    text = line.substr(col_, comma - col_);
    col_ = comma;
  }
  EndItem();
  return text;
}

std::string ItemReader::NumberToken() {
  // Blanks and empty lines before a number are skipped, as a number cannot be empty.
  for (;;) {
    if (line_ >= lines_.size()) Fail(kInputPastEnd, "fewer items than expected");
    const std::string& line = lines_[line_];
    while (col_ < line.size() && line[col_] == ' ') ++col_;
    if (col_ < line.size()) break;
    ++line_;
    col_ = 0;
  }
  const std::string& line = lines_[line_];
  size_t start = col_;
  size_t end = line.find_first_of(" ,", start);
  if (end == std::string::npos) end = line.size();
  col_ = end;
  while (col_ < line.size() && line[col_] == ' ') ++col_;
  // "12 34" is two numbers where one was expected: a damaged file, not 12.
  if (col_ < line.size() && line[col_] != ',') {
    size_t comma = line.find(',', start);
    Fail(kTypeMismatch, "\"" +
                            line.substr(start, comma == std::string::npos ? comma : comma - start) +
                            "\" is not a number");
  }
  return line.substr(start, end - start);
}

Money ItemReader::ReadMoney() {
  std::string token = NumberToken();
  Money value;
  switch (ParseMoney(token, value)) {
    case MoneyParse::kOk:
      break;
    case MoneyParse::kNotANumber:
      Fail(kTypeMismatch, "\"" + token + "\" is not a number");
    case MoneyParse::kOverflow:
      Fail(kOverflow, "\"" + token + "\" is too large");
  }
  EndItem();
  return value;
}

float ItemReader::ReadFloat() {
  std::string token = NumberToken();
  float value = 0;
  if (!ParseFloat(token, value)) {
    Fail(IsDecimalNumber(token) ? kOverflow : kTypeMismatch,
         "\"" + token + "\" is not a usable number");
  }
  EndItem();
  return value;
}

}  // namespace fizzora
