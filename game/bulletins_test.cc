#include "game/bulletins.h"

#include <gtest/gtest.h>

#include "game/data_files.h"
#include "game/data_items.h"
#include "game/top_ten.h"

namespace fizzora {
namespace {

TopTen KnownList() {
  TopTen slots;
  slots[0] = {FitTopTenName("JOHN SMITH"), Money::FromWhole(1234)};
  slots[1] = {FitTopTenName("ANN"), Money::FromUnits(125000)};
  slots[2] = {FitTopTenName("BOB"), Money::FromUnits(5000)};
  for (int k = 3; k < 10; ++k) slots[k] = {FitTopTenName("Nobody"), Money()};
  slots[10] = {FitTopTenName("DROPPED"), Money()};
  return slots;
}

TEST(BulletinsTest, KnownListByteForByte) {
  HighScores high{"PAT JONES", Money::FromUnits(50002500), "05-01-1995", "ANN", Money()};
  const std::string pad19(19, ' ');
  const std::string expected =
      "\r\n"
      "!|1K|*|c0E|W00|=00000001|Y0A000200|@2D0DFizzora's Top Ten Players|S010E\r\n"
      "!|F2E1G0E|F2Y160E|F3O0Z0E|F481D0E|F4R110E|F5I140E|F60120E|F6B170E|F700Z0E\r\n"
      "!|F810S0E|F8N1F0E|F911D0E|FA50T0E|FAK160E|FB3100E|FBY140E|FCI150E|FD2160E\r\n"
      "!|FDE1C0E|FDS160E|FED120E|FEO130E|c0B|L2C1NF11N|c0F|Y00000100|@2I281.|@2I2O2.\r\n"
      "!|@2I343.|@2I3K4.|@2I405.|@2I4G6.|@2I4W7.|@2I5C8.|@2I5S9.|@286810.\r\n"
      "!|@286WAll Time High Score Set by:|@6Y7CScore:|@6Y7S Date:\r\n"
      "!|1B00000202ZI030F000F080700020A07000000|Y00000200|1U267C6Q851V00<>Click\\!<>C^M\r\n"
      "!|w000N270O02|w0000000000\r\n"
      "!|c0F|Y00000100|@3228JOHN SMITH               $1,234.00\r\n"
      "!|@322OANN                      $12.50\r\n"
      "!|@3234BOB                      $.50\r\n"
      "!|@323KNobody" +
      pad19 +
      "$.00\r\n"
      "!|@3240Nobody" +
      pad19 +
      "$.00\r\n"
      "!|@324GNobody" +
      pad19 +
      "$.00\r\n"
      "!|@324WNobody" +
      pad19 +
      "$.00\r\n"
      "!|@325CNobody" +
      pad19 +
      "$.00\r\n"
      "!|@325SNobody" +
      pad19 +
      "$.00\r\n"
      "!|@3268Nobody" +
      pad19 +
      "$.00|@8M6WPAT JONES|@8M7C$5,000.25\r\n"
      "!|@8M7S05-01-1995 |#|#|#\r\n";
  EXPECT_EQ(RipBulletinText(KnownList(), high), expected);
}

// Names and dates come from callers and files; inside a RIP text command they are escaped so
// that they cannot end the command. fizzo.bul, a plain text file, keeps them as they are.
TEST(BulletinsTest, ValuesCannotEndTheirTextCommand) {
  TopTen slots = KnownList();
  slots[0].Name = FitTopTenName("A|1K|B!C\\D");
  HighScores high{"X|#|#|#", Money::FromWhole(1), "06|07!1995", "", Money()};
  std::string text = RipBulletinText(slots, high);
  EXPECT_NE(text.find("!|c0F|Y00000100|@3228A\\|1K\\|B\\!C\\\\D" + std::string(15, ' ') +
                      "$1,234.00\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("|@8M6WX\\|#\\|#\\|#|@8M7C$1.00\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("!|@8M7S06\\|07\\!1995 |#|#|#\r\n"), std::string::npos) << text;
  EXPECT_EQ(TopTenFileText(slots).substr(0, 34),
            "\"A|1K|B!C\\D" + std::string(15, ' ') + "\",1234\r\n");
}

}  // namespace
}  // namespace fizzora
