/*
 * Tests ParseLeagueConfig, RouteTo and ParsePublicKey on configs built by TestLeagueConfig and
 * keys from KeysFromSeed, and holds every error message to its exact words.
 */
#include "league/league_config.h"

#include <gtest/gtest.h>

#include "league/league_test_support.h"

namespace fizzora {
namespace {

TEST(LeagueConfigTest, ReadsTheBoardItsMembersAndTheirRoutes) {
  std::string error;
  // Board B, with an outbox only for A and A as hub, as the route checks below rely on.
  std::optional<LeagueConfig> config =
      ParseLeagueConfig(TestLeagueConfig("B", "out/A", "-", "-", "A"), error);
  ASSERT_TRUE(config) << error;
  EXPECT_EQ(config->League, "TESTNET");
  EXPECT_EQ(config->BoardId, "B");
  EXPECT_EQ(config->BoardName, "Board B");
  EXPECT_EQ(config->Inbound, "in");
  ASSERT_EQ(config->Members.size(), 3u);
  EXPECT_EQ(config->Members[2].Name, "Board C");
  EXPECT_EQ(config->Members[0].Key, KeysFromSeed(1).Public);
  EXPECT_EQ(config->RouteTo("A"), "out/A");
  EXPECT_EQ(config->RouteTo("C"), "out/A") << "through the hub";
  EXPECT_EQ(config->RouteTo("Z"), "");
}

TEST(LeagueConfigTest, TheHubItselfHasNoRouteToABoardWithoutOutbox) {
  std::string error;
  // Seen from the hub A, with an outbox only for B, C has no way: the hub cannot route through
  // itself.
  std::optional<LeagueConfig> config =
      ParseLeagueConfig(TestLeagueConfig("A", "-", "out/B", "-", "A"), error);
  ASSERT_TRUE(config) << error;
  EXPECT_EQ(config->RouteTo("B"), "out/B");
  EXPECT_EQ(config->RouteTo("C"), "");
}

TEST(LeagueConfigTest, KeysReadInHexAndBase64Alike) {
  const PublicKey key = KeysFromSeed(3).Public;
  char base64[64];
  // The original base64 variant writes 32 bytes as 43 digits and one "=", the form ParsePublicKey
  // takes; 64 bytes leave room for that and the terminator.
  sodium_bin2base64(base64, sizeof base64, key.data(), key.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  EXPECT_EQ(ParsePublicKey(HexText(key.data(), key.size())), key);
  EXPECT_EQ(ParsePublicKey(base64), key);
  // One hex digit short, a letter outside hex, all padding, and the good base64 with its "="
  // replaced.
  for (const std::string& bad : {std::string(63, 'a'), std::string(64, 'g'), std::string(44, '='),
                                std::string(base64).substr(0, 43) + "A"}) {
    EXPECT_FALSE(ParsePublicKey(bad)) << bad;
  }
}

TEST(LeagueConfigTest, FaultsNameTheirLine) {
  const std::string key = std::string(64, 'a');
  const std::string start = "league L\nboard A Here\ninbound in\n";
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "league.cfg: no league line"},
      {"league L\ninbound in\n", "league.cfg: no board line"},
      {"league L\nboard A Here\n", "league.cfg: no inbound line"},
      {"league a b\n",
       "league.cfg line 1: the league name must be 1 to 24 letters, digits, - or _"},
      {"board A/B x\n", "league.cfg line 1: a board id is 1 to 12 letters or digits"},
      {"board A Pipe|Name\n",
       "league.cfg line 1: the board's name is missing or holds | \\ or control characters"},
      {start + "member B " + key.substr(1) + " - B\n",
       "league.cfg line 4: the public key must be 64 hex digits or 44 base64 characters"},
      {start + "member B " + key + "\n", "league.cfg line 4: the outbox (or -) is missing"},
      {start + "member B " + key + " - B\nmember B " + key + " - B\n",
       "league.cfg line 5: member B is listed twice"},
      {start + "hub Q\n", "league.cfg: the hub Q is not a member"},
      {start + "colour red\n",
       "league.cfg line 4: not a line of league.cfg (league, board, inbound, hub or member)"},
  };
  // Each case must both fail and leave exactly that message; the hub case names no line because
  // the hub is checked after the whole file.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseLeagueConfig(c.text, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace
}  // namespace fizzora
