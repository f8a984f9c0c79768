#include "game/day.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "os/run_error.h"
#include "game/overlays.h"
#include "game/scratch_dir.h"
#include "game/scripted_door.h"

namespace fizzora {
namespace {

Money Units(int64_t units) { return Money::FromUnits(units); }
Money Whole(int64_t whole) { return Money::FromWhole(whole); }

// The random number that makes a roll of 1 to n come out as `roll`.
double RollOf(int roll, int n) { return (roll - 0.5) / n; }

TEST(DayArithmeticTest, MaxGlasses) {
  struct Case {
    Money money;
    Money cost;
    int64_t expected;
  } cases[] = {
      {Whole(1), Units(200), 50},
      {Units(6500), Units(500), 12},  // 0.65 / 0.05: a hair below 13 in extended precision
      {Units(44000), Units(400), 110},
      {Units(199), Units(200), 0},
      {Whole(1200), Units(200), 60000},  // exactly the cap
      {Whole(1201), Units(200), 60000},
      {Whole(1000000000), Units(200), 60000},
      {Whole(5), Money(), 60000},  // never happens in play; must not divide by zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaxGlassesFor(c.money, c.cost), Whole(c.expected))
        << MoneyItemText(c.money) << " / " << MoneyItemText(c.cost);
  }
}

TEST(DayArithmeticTest, LeadingNumber) {
  struct Case {
    const char* answer;
    int64_t units;
  } cases[] = {
      {"50", 500000},
      {"  7.5", 75000},   // leading blanks skipped
      {"abc", 0},         // no digits: 0
      {"", 0},            //
      {"-", 0},           //
      {".", 0},           //
      {"-2", -20000},     //
      {"+3", 30000},      //
      {"-.5", -5000},     //
      {"5.", 50000},      //
      {"1.2.3", 12000},   // a second point ends the number
      {"12x4", 120000},   // so does any other character
      {"1 2", 10000},     // and an inner blank
      {"1e5", 10000},     // no exponents
      {".0025", 25},      // four decimals fit a five-character answer
      {"0.00005", 0},     // half a ten-thousandth: ties to even
      {"0.00015", 2},     //
      {"0.000051", 1},    // more than half
      {"0.00004999", 0},  //
      {"99999999999999999999999", 1000000000000000000},  // saturates, no overflow
      {"-99999999999999999999999", -1000000000000000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LeadingNumber(c.answer), Units(c.units)) << '"' << c.answer << '"';
  }
}

TEST(DayArithmeticTest, BandEdges) {
  struct PriceCase {
    int64_t priceUnits;
    int band;
  } prices[] = {
      {0, 0},      {120000, 0}, {120001, 1},  {250000, 1},  {255000, 2},  {500000, 2},
      {750000, 3}, {750001, 4}, {1250000, 4}, {1255000, 5}, {1260000, 5}, {2000000, 5},
  };
  for (const PriceCase& c : prices) {
    EXPECT_EQ(PriceBand(Units(c.priceUnits)), c.band) << c.priceUnits;
  }
  struct TemperatureCase {
    float temperature;
    int band;
  } temperatures[] = {{71, 0}, {79, 0}, {80, 1}, {89, 1}, {90, 2}, {95, 2}, {96, 3}, {105, 3}};
  for (const TemperatureCase& c : temperatures) {
    EXPECT_EQ(TemperatureBand(c.temperature), c.band) << c.temperature;
  }
  EXPECT_EQ(BaseDemandFactors(Whole(125)), (std::array<float, 4>{0.4f, 0.5f, 0.6f, 0.7f}));
  EXPECT_EQ(BaseDemandFactors(Units(1255000)), (std::array<float, 4>{0.2f, 0.3f, 0.4f, 0.5f}));
}

TEST(DayArithmeticTest, GlassesSoldWithThirtyTwoBitFactors) {
  struct Case {
    const char* what;
    int64_t glasses;
    int64_t priceCents;
    float temperature;
    int bonusRoll;
    int64_t sold;
  } cases[] = {
      // 0.8 + 0.10 is stored as 0.899999976: 44.9999988 glasses round down to 44.
      {"base 0.8, bonus 0.10", 50, 10, 75, 10, 44},
      // 0.7 + 0.05 is exactly 0.75 in 32 bits.
      {"base 0.7, bonus 0.05", 50, 20, 75, 5, 37},
      // The hottest band at a low price starts at 1; the bonus cannot push it past 1.
      {"capped at 1", 50, 25, 96, 10, 50},
      {"top price, cool day", 100, 200, 71, 1, 21},  // 0.2 + 0.01 rounds up to 0.210000008
      {"nothing made", 0, 10, 90, 7, 0},
  };
  for (const Case& c : cases) {
    float factor =
        FactorWithBonus(BaseDemandFactors(Whole(c.priceCents))[TemperatureBand(c.temperature)],
                        DemandBonusFor(c.bonusRoll));
    EXPECT_EQ(GlassesSoldFor(Whole(c.glasses), factor), Whole(c.sold)) << c.what;
  }
  EXPECT_EQ(FactorWithBonus(0.8f, DemandBonusFor(10)), 0.899999976f);
  EXPECT_EQ(FactorWithBonus(0.7f, DemandBonusFor(5)), 0.75f);
  EXPECT_EQ(FactorWithBonus(1.0f, DemandBonusFor(1)), 1.0f);
}

TEST(DayArithmeticTest, ExpenseAndSales) {
  struct ExpenseCase {
    int64_t glassesUnits;
    int64_t costUnits;
    int64_t expenseUnits;
  } expenses[] = {
      {500000, 200, 10000},          // 50 glasses at 0.02
      {25000, 400, 1000},            // 2.5 at 0.04
      {25, 200, 0},                  // 0.0025 at 0.02 is half a ten-thousandth: to the even 0
      {75, 200, 2},                  // 1.5 ten-thousandths: to the even 2
      {125, 200, 2},                 // 2.5: to the even 2
      {130, 200, 3},                 // 2.6
      {600000000, 5000, 300000000},  // the cap at 0.50
  };
  for (const ExpenseCase& c : expenses) {
    EXPECT_EQ(ExpenseFor(Units(c.glassesUnits), Units(c.costUnits)), Units(c.expenseUnits))
        << c.glassesUnits << " x " << c.costUnits;
  }
  struct SalesCase {
    int64_t glasses;
    int64_t priceUnits;
    int64_t salesUnits;
  } sales[] = {
      {44, 100000, 44000},  // 44 glasses at 10 cents
      {100, 75000, 75000},  // 7.5 cents
      {0, 2000000, 0},
      {37, 0, 0},  // a price of 0 takes in nothing
      {60000, 2000000, 1200000000},
  };
  for (const SalesCase& c : sales) {
    EXPECT_EQ(TotalSalesFor(Whole(c.glasses), Units(c.priceUnits)), Units(c.salesUnits))
        << c.glasses << " x " << c.priceUnits;
  }
}

TEST(DayArithmeticTest, SupplyPriceRises) {
  struct Case {
    int roll;
    int64_t cents;  // 0: no rise
    const char* scene;
  } cases[] = {
      {1, 2, "fzz10.rip"},  {9, 2, "fzz10.rip"},  {10, 3, "fzz11.rip"}, {19, 3, "fzz11.rip"},
      {20, 4, "fzz12.rip"}, {25, 4, "fzz12.rip"}, {26, 0, ""},          {100, 0, ""},
  };
  for (const Case& c : cases) {
    std::optional<PriceRise> rise = PriceRiseFor(c.roll);
    if (c.cents == 0) {
      EXPECT_FALSE(rise) << c.roll;
      continue;
    }
    ASSERT_TRUE(rise) << c.roll;
    EXPECT_EQ(rise->Amount, Money::FromCents(c.cents)) << c.roll;
    EXPECT_EQ(rise->Scene, std::string(c.scene)) << c.roll;
    EXPECT_EQ(rise->Note, "Prices go up by " + std::to_string(c.cents) + " cents!") << c.roll;
  }
}

// One day against a scripted caller, in a scratch directory, on node 1.
class PlayDayTest : public ::testing::Test {
 protected:
  PlayDayTest() {
    door.Info.Node = 1;
    door.Info.UserName = "JOHN DOE";
    run.DaysLeft = 5;
  }

  std::string Overlay() const { return dir / "FNAME1.rip"; }
  std::string Scene(const std::string& name) const { return dir / name; }

  // Plays the day; returns how it ended, or the ExitDoor mode when it left the door.
  std::string Play(std::vector<double> numbers, std::vector<std::string> answers) {
    door.AddAnswers(answers);
    SequenceRandom random(std::move(numbers));
    std::string ending;
    try {
      ending = PlayDay(door, random, run, dir.Path()) == DayEnd::EndOfRun ? "end" : "main";
    } catch (const ProgramExit&) {
      ending = "ExitDoor " + door.ExitMode;
    }
    rollsUsed = random.Used();
    return ending;
  }

  ScratchDir dir;
  ScriptedDoor door;
  RunState run;
  size_t rollsUsed = 0;
};

TEST_F(PlayDayTest, DryDayWithoutChanceOfRain) {
  // Rolls: chance 70 (no rain at all), temperature 88, bonus 10, supply price 26 (no rise).
  std::string ending = Play({RollOf(70, 100), RollOf(18, 35), RollOf(10, 10), RollOf(26, 100)},
                            {"x", "50", "10", "x", "x"});
  EXPECT_EQ(ending, "main");
  EXPECT_EQ(rollsUsed, 4u);
  std::string overlayLine = "TypeTextFile " + Overlay();
  std::vector<std::string> expected = {
      "ClearScreen 0",
      "SendFile " + Scene("fzz8.rip"),
      overlayLine,
      "LocalClear",
      "Local Today's temperature: 88     Chance of Rain: 0%",
      "GetInput(1,240,0,0,1,\"\",0,0,1,1,0) -> x",
      "SendFile " + Scene("fzz4.rip"),
      overlayLine,
      "GetInput(5,240,15,0,1,\"\",0,0,1,1,1) -> 50",
      "LocalClear",
      "Local Player makes  50  glasses of fizzora!",
      "SendFile " + Scene("fzz3.rip"),
      "GetInput(3,240,15,0,1,\"\",0,0,1,1,1) -> 10",
      "LocalClear",
      "Local JOHN DOE decides to charge  10  cents for a glass!",
      "LocalClear",
      "Local No rain -- damn!",
      "SendFile " + Scene("fzz2.rip"),
      "GetInput(1,240,0,0,1,\"\",0,0,1,1,0) -> x",
      "LocalClear",
      "Local PROFIT STATEMENT",
      "Local Expense = $1.00",
      "Local Total Sales = $5.00",
      "Local Profit = $4.00",
      "SendFile " + Scene("fzz9.rip"),
      overlayLine,
      "GetInput(1,240,0,0,1,\"\",0,0,1,1,0) -> x",
  };
  EXPECT_EQ(door.Journal, expected);
  EXPECT_EQ(door.SentBytes(Overlay()),
            (std::vector<std::string>{
                "!|c01|Y00000100|@9Q4088\r\n!|@824G 0%|#|#|#\r\n",
                "!|c0B|Y00000100|@6E34 50|#|#|#\r\n",
                "!|@0K20Glasses Made: 50\r\n!|@0K3CGlasses Sold: 50\r\n"
                "!|@0K4OYour Cost: $1.00\r\n!|@0K60Total Sales: $5.00\r\n"
                "!|@0K7CProfit: $4.00\r\n!|#|#|#\r\n",
            }));
  EXPECT_EQ(run.Money_, Whole(5));
  EXPECT_EQ(run.CostPerGlass, Money::FromCents(2));
}

TEST_F(PlayDayTest, RainDependsOnTheRollAgainstTheChance) {
  struct Case {
    int chanceRoll;
    int rainRoll;
    bool rains;
  } cases[] = {{69, 69, true}, {69, 70, false}, {1, 1, true}, {1, 2, false}, {40, 41, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.chanceRoll) + "/" + std::to_string(c.rainRoll));
    door.Journal.clear();
    door.Sent.clear();
    run = RunState();
    run.DaysLeft = 5;
    // Temperature 105, 20 glasses at 25 cents: without rain every glass sells.
    std::string ending = Play({RollOf(c.chanceRoll, 100), RollOf(35, 35), RollOf(c.rainRoll, 100),
                               RollOf(10, 10), RollOf(99, 100)},
                              {"x", "20", "25", "x", "x"});
    EXPECT_EQ(ending, "main");
    EXPECT_EQ(rollsUsed, 5u);
    std::vector<std::string> names = door.SentNames();
    EXPECT_EQ(names[5], Scene(c.rains ? "fzz1.rip" : "fzz2.rip"));
    std::vector<std::string> notes = door.JournalOf("Local ");
    bool noted =
        std::find(notes.begin(), notes.end(), "Local It's raining...it's pouring!") != notes.end();
    EXPECT_EQ(noted, c.rains);
    // A dry day with a chance of rain shows no note of its own.
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "Local No rain -- damn!"), 0);
    // On a rainy day nothing sells and the expense is lost.
    EXPECT_EQ(run.Money_, c.rains ? Units(6000) : Units(6000 + 50000));
    std::string profit = door.SentBytes(Overlay()).back();
    EXPECT_NE(profit.find(c.rains ? "Glasses Sold: 0\r\n" : "Glasses Sold: 20\r\n"),
              std::string::npos);
  }
}

TEST_F(PlayDayTest, OutOfRangeAnswersAreAskedAgainSilently) {
  // 51 is one more than 1.00 buys at 0.02; -2 and 201 are outside the price range; letters are 0
  // glasses and 7.5 is seven and a half cents.
  std::string ending = Play({RollOf(80, 100), RollOf(1, 35), RollOf(3, 10), RollOf(50, 100)},
                            {"x", "51", "-0.1", "abc", "-2", "201", "7.5", "x", "x"});
  EXPECT_EQ(ending, "main");
  std::vector<std::string> scenes;
  for (const std::string& name : door.SentNames()) {
    if (name != Overlay()) scenes.push_back(name.substr(name.rfind('/') + 1));
  }
  EXPECT_EQ(scenes,
            (std::vector<std::string>{"fzz8.rip", "fzz4.rip", "fzz4.rip", "fzz4.rip", "fzz3.rip",
                                      "fzz3.rip", "fzz3.rip", "fzz2.rip", "fzz9.rip"}));
  // The glasses overlay is drawn again with every repeat of the question.
  EXPECT_EQ(door.SentBytes(Overlay()).size(), 5u);
  std::vector<std::string> notes = door.JournalOf("Local ");
  EXPECT_NE(std::find(notes.begin(), notes.end(), "Local Player makes  0  glasses of fizzora!"),
            notes.end());
  EXPECT_NE(std::find(notes.begin(), notes.end(),
                      "Local JOHN DOE decides to charge  7.5  cents for a glass!"),
            notes.end());
  EXPECT_EQ(run.Money_, Whole(1));
}

TEST_F(PlayDayTest, TimeOutOrTypedMinusOneLeavesQuietly) {
  // Answers in the order of the day's reads: forecast key, glasses, price, weather key,
  // statement key, price-rise key. Each case cuts the script at one read.
  const std::vector<std::string> full = {"x", "50", "10", "x", "x", "x"};
  for (size_t at = 0; at < full.size(); ++at) {
    SCOPED_TRACE(at);
    door = ScriptedDoor();
    door.Info.Node = 1;
    run = RunState();
    run.DaysLeft = 5;
    std::vector<std::string> answers(full.begin(), full.begin() + at);
    answers.push_back("-1");  // a time-out, or the player typing -1: the same text
    // Chance 0 and a rise of 2 cents, so the day reads all six times.
    std::string ending =
        Play({RollOf(90, 100), RollOf(1, 35), RollOf(1, 10), RollOf(5, 100)}, answers);
    EXPECT_EQ(ending, "ExitDoor N");
    EXPECT_EQ(door.AnswersLeft(), 0u);
  }
}

TEST_F(PlayDayTest, LastDayEndsTheRunWithoutAPriceRoll) {
  run.DaysLeft = 0;
  // No number is given for a supply-price roll: drawing one would fail the test.
  std::string ending =
      Play({RollOf(90, 100), RollOf(1, 35), RollOf(1, 10)}, {"x", "10", "10", "x", "x"});
  EXPECT_EQ(ending, "end");
  EXPECT_EQ(rollsUsed, 3u);
}

TEST_F(PlayDayTest, PriceRiseRaisesTheCostAndShowsItsScene) {
  std::string ending = Play({RollOf(90, 100), RollOf(1, 35), RollOf(1, 10), RollOf(20, 100)},
                            {"x", "0", "0", "x", "x", "x"});
  EXPECT_EQ(ending, "main");
  EXPECT_EQ(run.CostPerGlass, Money::FromCents(6));
  std::vector<std::string> tail(door.Journal.end() - 4, door.Journal.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"LocalClear", "Local Prices go up by 4 cents!",
                                            "SendFile " + Scene("fzz12.rip"),
                                            "GetInput(1,240,0,0,1,\"\",0,0,22,1,0) -> x"}));
}

TEST_F(PlayDayTest, RichPlayerIsCappedAtSixtyThousandGlasses) {
  run.Money_ = Whole(5000);
  Play({RollOf(90, 100), RollOf(1, 35), RollOf(1, 10), RollOf(50, 100)},
       {"x", "60001", "60000", "0", "x", "x"});
  std::vector<std::string> overlays = door.SentBytes(Overlay());
  ASSERT_GE(overlays.size(), 3u);
  EXPECT_EQ(overlays[1], "!|c0B|Y00000100|@6E34 60000|#|#|#\r\n");
  EXPECT_EQ(overlays[2], overlays[1]) << "60001 is refused";
  EXPECT_EQ(run.Money_, Whole(5000) - Whole(1200)) << "60000 glasses at 0.02, sold for nothing";
}

}  // namespace
}  // namespace fizzora
