/*
 * Checks FormatMoney against a table of unit counts and their exact texts, and pins the data-file
 * and general number forms with single values.
 */
#include "game/money.h"

#include <gtest/gtest.h>

#include "game/number_text.h"

namespace fizzora {
namespace {

TEST(FormatMoneyTest, TextForms) {
  struct Case {
    // Ten-thousandths passed to FromUnits, so 10050 is 1.005.
    int64_t units;
    const char* text;
  } cases[] = {
      {10050, "$1.01"},             // 1.005: its 16-digit form rounds up
      {9999950, "$1,000.00"},       // 999.995
      {49, "$.00"},                 // 0.0049
      {5650, "$.56"},               // 0.565 is 0.5649999999999999 at 16 digits
      {12345000, "$1,234.50"},      //
      {0, "$.00"},                  //
      {5000, "$.50"},               //
      {-70000, "-$7.00"},           //
      {-49, "$.00"},                // rounds to zero: no sign
      {-5000, "-$.50"},             //
      {200, "$.02"},                //
      {123456789010000, "$12,345,678,901.00"},  // eleven integer digits, three commas
      {9999999999900, "$999,999,999.99"},
  };
  for (const Case& c : cases) {
    // Streaming the units names the failing case in the message.
    EXPECT_EQ(FormatMoney(Money::FromUnits(c.units)), c.text) << c.units;
  }
}

TEST(NumberTextTest, DataFileAndGeneralForms) {
  EXPECT_EQ(MoneyItemText(Money::FromUnits(125000)), "12.5");
  EXPECT_EQ(MoneyItemText(Money::FromUnits(5000)), ".5");
  EXPECT_EQ(MoneyItemText(Money::FromWhole(100)), "100");
  EXPECT_EQ(MoneyItemText(Money::FromUnits(-32500)), "-3.25");
  EXPECT_EQ(MoneyItemText(Money::FromUnits(2500)), ".25");
  EXPECT_EQ(MoneyItemText(Money()), "0");
  EXPECT_EQ(MoneyItemText(Money::FromUnits(12345000)), "1234.5");

  // Non-negative general forms carry a blank where a minus sign would go; the Bare forms have
  // none.
  EXPECT_EQ(NumberText(30.0f), " 30");
  EXPECT_EQ(NumberText(-1.0f), "-1");
  EXPECT_EQ(NumberText(0.5f), " .5");
  EXPECT_EQ(NumberText(0.0f), " 0");
  EXPECT_EQ(BareNumberText(88.0f), "88");
  EXPECT_EQ(NumberText(Money::FromUnits(25000)), " 2.5");
  EXPECT_EQ(BareNumberText(Money::FromWhole(60000)), "60000");

  EXPECT_EQ(FloatItemText(30.0f), "30");
  EXPECT_EQ(FloatItemText(2.5f), "2.5");
  EXPECT_EQ(FloatItemText(0.5f), ".5");
  EXPECT_EQ(FloatItemText(-3.25f), "-3.25");
  EXPECT_EQ(FloatItemText(0.0f), "0");
  // Seven significant digits of one third, with the 0 before the point dropped.
  EXPECT_EQ(FloatItemText(1.0f / 3.0f), ".3333333");
  // The float is exact, but seven significant digits give 1.234568e+07, which expands with its
  // last digit written as 0.
  EXPECT_EQ(FloatItemText(12345678.0f), "12345680");
}

}  // namespace
}  // namespace fizzora
