/*
 * Checks the door's fixed texts by comparing each function's result with the exact string or count
 * expected for a given input: error numbers to messages, the trap and exit log lines, the
 * farewell's centring padding and the inactivity message. Each check runs over a table of cases
 * and streams the input on failure, so a failing entry is named.
 */
#include "door/door_texts.h"

#include <gtest/gtest.h>

#include <climits>

namespace fizzora {
namespace {

TEST(DoorTextsTest, ErrorTexts) {
  // Numbers outside the known set, including zero, negatives and 8, all expect the fallback
  // "Undefined error".
  const std::pair<int, const char*> cases[] = {
      {5, "Illegal Function Call"}, {53, "File not found"},         {62, "Input Past End"},
      {70, "Permission denied"},    {75, "Path/File access error"}, {76, "Path not found"},
      {99, "Undefined error"},      {0, "Undefined error"},         {-53, "Undefined error"},
      {8, "Undefined error"},
  };
  for (const auto& [number, text] : cases) EXPECT_EQ(ErrorText(number), text) << number;
}

TEST(DoorTextsTest, LogLines) {
  const LocalTime when{1995, 6, 5, 9, 8, 7};
  EXPECT_EQ(TrapLogLine(53, 30, when),
            "Kestrix: ERROR #  53  in Line 30  ON 06-05-1995 AT 09:08:07\r\n");
  EXPECT_EQ(TrapLogLine(99, 0, when),
            "Kestrix: ERROR #  99  in Line 0  ON 06-05-1995 AT 09:08:07\r\n");
  // A negative value takes the field's leading blank, as SignedNumberField(INT_MIN) shows, so
  // "Line" and "-120" run together.
  EXPECT_EQ(TrapLogLine(-5, -120, when),
            "Kestrix: ERROR # -5  in Line-120  ON 06-05-1995 AT 09:08:07\r\n");
  EXPECT_EQ(ExitLogLine(62, 1, when),
            "Kestrix: ERROR #  62  AT LINE  1  ON 06-05-1995 AT 09:08:07\r\n");
  EXPECT_EQ(SignedNumberField(INT_MIN), "-2147483648 ");
}

TEST(DoorTextsTest, FarewellPadding) {
  // The expected blanks are (80 minus the length, capped at 78) halved, with halves going to the
  // even number: 33 gives 47/2 = 23.5, so 24.
  const std::pair<size_t, int> cases[] = {
      {32, 24},                              // "Thank you for using " + a 12-character title
      {33, 24},                              // 23.5 goes to the even 24
      {31, 24},                              // 24.5 goes to the even 24
      {35, 22},                              // 22.5 goes to the even 22
      {37, 22},                              // 21.5 goes to the even 22
      {0, 40},  {78, 1}, {79, 1}, {200, 1},  // counted as at most 78
  };
  for (const auto& [length, blanks] : cases) EXPECT_EQ(FarewellPadding(length), blanks) << length;
}

TEST(DoorTextsTest, InactivityMessage) {
  const std::pair<int, const char*> cases[] = {
      {240, "Keyboard timeout after 4.0 minutes . . ."},
      {300, "Keyboard timeout after 5.0 minutes . . ."},
      {90, "Keyboard timeout after 1.50 minutes . . ."},
      {305, "Keyboard timeout after 5.8 minutes . . ."},
      {61, "Keyboard timeout after 1.1 minutes . . ."},
  };
  for (const auto& [limit, text] : cases) EXPECT_EQ(InactivityMessage(limit), text) << limit;
}

}  // namespace
}  // namespace fizzora
