#include "dropfile/text_conversions.h"

#include <gtest/gtest.h>

#include "os/run_error.h"

namespace fizzora {
namespace {

TEST(ToNumberTest, ReadsTheLeadingNumberAndRoundsHalvesToEven) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"45", 45},    {"007", 7},
      {"   12", 12},  // leading blanks skipped
      {"12abc", 12},  // stops at the first character that cannot continue
      {"12 34", 12},  // a blank ends the number too
      {"", 0},        // no digits
      {"abc", 0},    {"-", 0},
      {".", 0},      {"- 5", 0},  // the sign must touch the digits
      {"+7", 7},     {"-3", -3},
      {"2.5", 2},  // halves go to the even neighbour
      {"3.5", 4},    {"-2.5", -2},
      {"0.5", 0},    {".5", 0},
      {"1.5", 2},    {"2.51", 3},
      {"1E3", 1000},               // exponents continue a number
      {"1d2", 100},  {"1.5E", 2},  // but an E with no digits after it does not
      {"2E+1x", 20}, {"14400/ARQ", 14400},
      {"1:", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToNumber(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(ToNumberTest, HoldsValuesOutsideTheFieldAtTheEndsOfItsRange) {
  struct Case {
    const char* text;
    int16_t as16;
    int32_t as32;
  } cases[] = {
      {"32767", 32767, 32767},
      {"32768", 32767, 32768},
      {"-32769", -32768, -32769},
      {"99999999999", 32767, 2147483647},
      {"-99999999999", -32768, -2147483647 - 1},
      {"1E999", 32767, 2147483647},
      {"-1E999", -32768, -2147483647 - 1},
      {"1E-999", 0, 0},
      {"32767.5", 32767, 32768},  // rounding first, then the width
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToInt16(c.text), c.as16) << c.text;
    EXPECT_EQ(ToInt32(c.text), c.as32) << c.text;
  }
}

TEST(TimeToMinutesTest, TakesTheFirstAndLastTwoCharacters) {
  struct Case {
    const char* text;
    int16_t minutes;
  } cases[] = {
      {"14:35", 875}, {"00:00", 0}, {"23:59", 1439},
      {"9:35", 575},  {"", 0},      {"7", 427},  // one character is both ends
      {"ab:cd", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeToMinutes(c.text), c.minutes) << c.text;
}

TEST(PortNumberTest, ReadsTheNumberAfterThreeCharacters) {
  struct Case {
    const char* text;
    int16_t port;
  } cases[] = {{"COM1:", 1}, {"COM2", 2}, {"COM0", 0}, {"COM15", 15},
               {"COM", 0},   {"XYZ7", 7}, {"COMx", 0}};
  for (const Case& c : cases) EXPECT_EQ(PortNumber(c.text, 30), c.port) << c.text;
}

TEST(PortNumberTest, AWordingShorterThanThreeCharactersIsIllegal) {
  for (const char* text : {"", "C", "CO"}) {
    try {
      PortNumber(text, 40);
      ADD_FAILURE() << "no error for \"" << text << '"';
    } catch (const RunError& e) {
      EXPECT_EQ(e.Number(), kIllegalFunctionCall);
      EXPECT_EQ(e.Location(), 40);
    }
  }
}

TEST(TextFormsTest, SlicesTrimsAndNumberForms) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim(std::string("\0 a\t ", 5)), std::string("\0 a\t", 4));  // blanks only
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Left("abc", 5), "abc");
  EXPECT_EQ(Right("abc", 2), "bc");
  EXPECT_EQ(Right("abc", 9), "abc");
  EXPECT_EQ(Mid("abcdef", 4, 2), "de");
  EXPECT_EQ(Mid("abc", 4, 2), "");
  EXPECT_EQ(Mid("abcd", 4, 2), "d");
  EXPECT_EQ(UpperAscii("gr\xe9"), "GR\xe9");
  EXPECT_EQ(SignedNumberText(45), " 45");
  EXPECT_EQ(SignedNumberText(0), " 0");
  EXPECT_EQ(SignedNumberText(-3), "-3");
  EXPECT_EQ(NumberText(-3), "-3");
  EXPECT_EQ(YTest("Y", -1), -1);
  EXPECT_EQ(YTest("y", -1), 0);  // the test is for upper case only
  EXPECT_EQ(YTest("Y", 1), 1);
  EXPECT_EQ(YTest("YES", 1), 0);
}

}  // namespace
}  // namespace fizzora
