// The conversions every drop-file reader and writer shares: the BBS's numbers, its "Y" test,
// hh:mm times and COMn port wording, plus the few BASIC-style string slices the formats are
// defined with (a slice past the end of a text is simply shorter, never an error).
#ifndef FIZZORA_DROPFILE_TEXT_CONVERSIONS_H_
#define FIZZORA_DROPFILE_TEXT_CONVERSIONS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace fizzora {

// The value of the decimal number at the start of `text`: leading blanks skipped, an optional
// sign, digits with an optional decimal point, an optional exponent (E or D); reading stops at
// the first character that cannot continue the number. No digits gives 0. Not rounded.
double NumberValue(std::string_view text);

// `value` rounded to the nearest integer, halves to the even neighbour.
double RoundHalfEven(double value);

// NumberValue rounded to the nearest integer, halves to the even neighbour (2.5 gives 2).
double ToNumber(std::string_view text);

// ToNumber stored in a field of that width. A value outside the width is held at the nearest
// end of the range, so a damaged file can neither wrap a count round nor stop the door.
int16_t ToInt16(std::string_view text);
int32_t ToInt32(std::string_view text);
int16_t ClampToInt16(double value);
int32_t ClampToInt32(double value);

// Leading and trailing blanks removed (blanks only: a tab or a zero byte is data).
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string UpperAscii(std::string_view text);

// The first `n` characters, the last `n`, and `n` characters from the 1-based `start`.
std::string Left(std::string_view text, size_t n);
std::string Right(std::string_view text, size_t n);
std::string Mid(std::string_view text, size_t start, size_t n);

// -1 or 1 (whichever the format uses for on) when the line is exactly "Y", else 0.
int16_t YTest(std::string_view line, int16_t on);

// "hh:mm" as minutes after midnight: the number of the first two characters times 60 plus the
// number of the last two.
int16_t TimeToMinutes(std::string_view hhmm);

// The port number of a port wording such as COM1: or COM2 (the text after its first three
// characters). A wording shorter than three characters is RunError 5 at `location`.
int16_t PortNumber(std::string_view portName, int location);

// Writer forms: "45", "-3"; and the form with a sign position: " 45", "-3".
std::string NumberText(int64_t value);
std::string SignedNumberText(int64_t value);
// "Y" when `field` equals `on`, otherwise "N".
std::string YesNo(int field, int on);

}  // namespace fizzora

#endif  // FIZZORA_DROPFILE_TEXT_CONVERSIONS_H_
