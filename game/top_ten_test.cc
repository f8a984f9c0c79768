/*
 * Tests the top-ten code against hand-worked selection sorts, name fitting, a read-sort-write
 * round trip from a fresh list, and the run errors of short or damaged lists. Each sorting case
 * lists eleven single-letter names with whole scores and compares the slot order after SortTopTen.
 */
#include "game/top_ten.h"

#include <gtest/gtest.h>

#include <vector>

#include "os/run_error.h"
#include "game/data_items.h"

namespace fizzora {
namespace {

struct Entry {
  const char* name;
  int64_t whole;
};

// Fills the slots in the order the entries are given. Names are fitted to 25 characters so that
// Order can cut them at the first blank.
TopTen Slots(const std::vector<Entry>& eleven) {
  TopTen slots;
  for (size_t k = 0; k < eleven.size(); ++k) {
    slots[k] = TopTenSlot{FitTopTenName(eleven[k].name), Money::FromWhole(eleven[k].whole)};
  }
  return slots;
}

// Keeps each name up to its first blank, which for these one-word names is the whole name, and
// follows each with a space.
std::string Order(const TopTen& slots) {
  std::string out;
  for (const TopTenSlot& s : slots) out += s.Name.substr(0, s.Name.find(' ')) + " ";
  return out;
}

TEST(TopTenTest, SelectionWithExchange) {
  struct Case {
    const char* what;
    std::vector<Entry> slots;  // ten listed, then the candidate
    const char* order;         // names of slots 1 to 11 after sorting
  } cases[] = {
      {"equal to the tenth stays out",
       {{"A", 9},
        {"B", 8},
        {"C", 7},
        {"D", 6},
        {"E", 5},
        {"F", 4},
        {"G", 3},
        {"H", 2},
        {"I", 1},
        {"J", 1},
        {"K", 1}},
       "A B C D E F G H I J K "},
      {"above the tenth enters at its rank",
       {{"A", 9},
        {"B", 8},
        {"C", 7},
        {"D", 6},
        {"E", 5},
        {"F", 4},
        {"G", 3},
        {"H", 2},
        {"I", 1},
        {"J", 1},
        {"K", 5}},
       "A B C D E K F G H J I "},  // I and J (equal) change places; I drops out
      // The exchanges move B behind the equal C and D, and push E out rather than J.
      {"exchanges reorder equal scores",
       {{"A", 9},
        {"B", 5},
        {"C", 5},
        {"D", 5},
        {"E", 1},
        {"F", 1},
        {"G", 1},
        {"H", 1},
        {"I", 1},
        {"J", 1},
        {"K", 6}},
       "A K C D B F G H I J E "},
      {"new best",
       {{"A", 0},
        {"B", 0},
        {"C", 0},
        {"D", 0},
        {"E", 0},
        {"F", 0},
        {"G", 0},
        {"H", 0},
        {"I", 0},
        {"J", 0},
        {"K", 1}},
       "K B C D E F G H I J A "},
  };
  for (const Case& c : cases) {
    TopTen slots = Slots(c.slots);
    SortTopTen(slots);
    EXPECT_EQ(Order(slots), c.order) << c.what;
  }
}

TEST(TopTenTest, NamesAreFittedTo25) {
  EXPECT_EQ(FitTopTenName("JOHN SMITH"), "JOHN SMITH" + std::string(15, ' '));
  EXPECT_EQ(FitTopTenName("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"), "ABCDEFGHIJKLMNOPQRSTUVWXY");
}

// From a fresh Nobody list, a 125000-unit candidate sorts to slot 1 and swaps the first Nobody
// into slot 11. The file text then has JOHN SMITH at 12.5 and nine padded Nobody lines.
TEST(TopTenTest, FirstRecordedRunOverTheInitialList) {
  TopTen slots;
  ReadTopTenEntries(EmptyTopTenFileText("Nobody"), slots, 141);
  EXPECT_EQ(slots[0].Name, "Nobody" + std::string(19, ' '));
  slots[10] = TopTenSlot{FitTopTenName("JOHN SMITH"), Money::FromUnits(125000)};
  SortTopTen(slots);
  std::string expected = "\"JOHN SMITH               \",12.5\r\n";
  for (int k = 0; k < 9; ++k) expected += "\"Nobody                   \",0\r\n";
  EXPECT_EQ(TopTenFileText(slots), expected);
}

TEST(TopTenTest, FreshListsAreUnpadded) {
  std::string expected;
  for (int k = 0; k < 10; ++k) expected += "\"NOBODY\",0\r\n";
  EXPECT_EQ(EmptyTopTenFileText("NOBODY"), expected);
}

// Each case must throw, and the location passed in, 141, must come back on the RunError.
TEST(TopTenTest, ShortOrDamagedListsRaiseRunErrors) {
  std::string nine;
  for (int k = 0; k < 9; ++k) nine += "\"Nobody\",0\r\n";
  struct Case {
    const char* what;
    std::string content;
    int number;
  } cases[] = {
      {"nine entries", nine, kInputPastEnd},
      {"tenth without a score", nine + "\"Nobody\"\r\n", kInputPastEnd},
      {"score not a number", nine + "\"Nobody\",x\r\n", kTypeMismatch},
  };
  for (const Case& c : cases) {
    TopTen slots;
    try {
      ReadTopTenEntries(c.content, slots, 141);
      // Reached only when the read did not throw.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.Number(), c.number) << c.what;
      EXPECT_EQ(e.Location(), 141) << c.what;
    }
  }
}

}  // namespace
}  // namespace fizzora
