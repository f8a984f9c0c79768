#include "game/data_items.h"

#include <gtest/gtest.h>

#include "os/run_error.h"
#include "game/data_files.h"

namespace fizzora {
namespace {

TEST(DataItemsTest, TextItemsKeepBlanksAndNeutraliseQuotes) {
  EXPECT_EQ(TextItem("JOHN SMITH     "), "\"JOHN SMITH     \"");
  EXPECT_EQ(TextItem(""), "\"\"");
  // A quote would end the item early and put every later item out of step.
  EXPECT_EQ(TextItem("AL \"THE ACE\" BO"), "\"AL 'THE ACE' BO\"");
  EXPECT_EQ(TextItem("A\r\nB"), "\"A  B\"");
  EXPECT_EQ(TextItem("A\x1a\x1b\x07\x7f\tB"), "\"A     B\"");
  EXPECT_EQ(DataLine({TextItem("X"), "12.5"}), "\"X\",12.5\r\n");
}

TEST(DataItemsTest, ReadsItemsInOrderAcrossLinesAndLineEnds) {
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {
      {"CR LF", "\"JOHN SMITH     \",12.5\r\n\"  B\",-3.25\r\n"},
      {"bare LF", "\"JOHN SMITH     \",12.5\n\"  B\",-3.25\n"},
      {"final CTRL-Z", "\"JOHN SMITH     \",12.5\r\n\"  B\",-3.25\r\n\x1a"},
      {"no last line end", "\"JOHN SMITH     \",12.5\r\n\"  B\",-3.25"},
      {"one item per line, blanks", "  \"JOHN SMITH     \"\r\n  12.5  \r\n\"  B\"\r\n-3.25\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ItemReader reader(c.content, "test", 1);
    EXPECT_EQ(reader.ReadText(), "JOHN SMITH     ");
    EXPECT_EQ(reader.ReadMoney(), Money::FromUnits(125000));
    EXPECT_EQ(reader.ReadText(), "  B");  // blanks inside the quotes are the text's own
    EXPECT_EQ(reader.ReadMoney(), Money::FromUnits(-32500));
  }
}

TEST(DataItemsTest, UnquotedTextRunsToCommaOrLineEnd) {
  ItemReader reader("  Nobody,0\r\n06-07-1995\r\n", "test", 1);
  EXPECT_EQ(reader.ReadText(), "Nobody");
  EXPECT_EQ(reader.ReadMoney(), Money());
  EXPECT_EQ(reader.ReadText(), "06-07-1995");
}

TEST(DataItemsTest, NumberForms) {
  struct Case {
    const char* text;
    int64_t units;
  } cases[] = {
      {"12.5", 125000},
      {".5", 5000},
      {"100", 1000000},
      {"-3.25", -32500},
      {"0", 0},
      {"+7", 70000},
      {"12.", 120000},
      {"-.0001", -1},
      {"1E+07", 100000000000},
      {"1D3", 10000000},
      {"2.5e-1", 2500},
      {"0.00005", 1},    // a fifth decimal rounds half away from zero
      {"-0.00005", -1},  //
      {"0.00004", 0},    //
      {"922337203685477.5807", INT64_MAX},
  };
  for (const Case& c : cases) {
    ItemReader reader(std::string(c.text) + "\r\n", "test", 1);
    EXPECT_EQ(reader.ReadMoney().Units(), c.units) << c.text;
  }
  float value = 0;
  struct FloatCase {
    const char* text;
    float value;
  } floats[] = {{"2.5", 2.5f}, {"+3", 3}, {"12.", 12}, {"-.5", -0.5f}, {"1D2", 100}};
  for (const FloatCase& c : floats) {
    ASSERT_TRUE(ParseFloat(c.text, value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  ASSERT_TRUE(ParseFloat("1e-60", value));  // too small for a float: zero
  EXPECT_EQ(value, 0.0f);
  EXPECT_FALSE(ParseFloat("1e60", value));
  for (const char* bad :
       {"", "-", ".", "abc", "1,2", "1.2.3", "1e", "e5", "inf", "nan", "0x10", " 4", "4 "}) {
    EXPECT_FALSE(IsDecimalNumber(bad)) << bad;
  }
}

TEST(DataItemsTest, DataFileNumberFormsRoundTrip) {
  HighScores high{"JOHN SMITH     ", Money::FromUnits(12345000), "06-07-1995",
                  "ANN                      ", Money::FromUnits(2500)};
  std::string text = HighScoresFileText(high);
  EXPECT_EQ(text,
            "\"JOHN SMITH     \"\r\n1234.5\r\n\"06-07-1995\"\r\n\"ANN                      \"\r\n"
            ".25\r\n");
  HighScores back = ParseHighScores(text, 1);
  EXPECT_EQ(back.HighName, high.HighName);
  EXPECT_EQ(back.HighScore, high.HighScore);
  EXPECT_EQ(back.HighDate, high.HighDate);
  EXPECT_EQ(back.MonthName, high.MonthName);
  EXPECT_EQ(back.MonthScore, high.MonthScore);

  EXPECT_EQ(SettingsFileText({30, 3}), "30\r\n3\r\n");
  EXPECT_EQ(SettingsFileText({2.5f, -1}), "2.5\r\n-1\r\n");
  GameSettings settings = ParseSettings("2.5\n3\n", 1);
  EXPECT_EQ(settings.GameDaysPerPlay, 2.5f);
  EXPECT_EQ(settings.PlaysPerDay, 3.0f);
}

// Each damaged file ends in a RunError with the reader's location, never a made-up value.
TEST(DataItemsTest, DamagedFilesRaiseRunErrors) {
  struct Case {
    const char* what;
    std::string content;
    int number;
  } cases[] = {
      {"empty file", "", kInputPastEnd},
      {"only CTRL-Z", "\x1a", kInputPastEnd},
      {"four of five lines", "\"Nobody\"\r\n0\r\n\"06-07-1995\"\r\n\"Nobody\"\r\n", kInputPastEnd},
      {"blank fifth line", "\"Nobody\"\r\n0\r\n\"06-07-1995\"\r\n\"Nobody\"\r\n\r\n",
       kInputPastEnd},
      {"score not a number", "\"Nobody\"\r\nlots\r\n\"06-07-1995\"\r\n\"Nobody\"\r\n0\r\n",
       kTypeMismatch},
      {"two numbers on a line", "\"Nobody\"\r\n12 34\r\n\"06-07-1995\"\r\n\"Nobody\"\r\n0\r\n",
       kTypeMismatch},
      {"score too large", "\"Nobody\"\r\n1E30\r\n\"06-07-1995\"\r\n\"Nobody\"\r\n0\r\n", kOverflow},
  };
  for (const Case& c : cases) {
    try {
      ParseHighScores(c.content, 111);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.Number(), c.number) << c.what << ": " << e.what();
      EXPECT_EQ(e.Location(), 111) << c.what;
    }
  }
  try {
    ParseSettings("30\r\n1e99\r\n", 131);
    ADD_FAILURE() << "float overflow accepted";
  } catch (const RunError& e) {
    EXPECT_EQ(e.Number(), kOverflow);
  }
}

}  // namespace
}  // namespace fizzora
