// Tests only: fixed key pairs and a league.cfg for a small league of boards "A", "B" and "C".
#ifndef FIZZORA_LEAGUE_LEAGUE_TEST_SUPPORT_H_
#define FIZZORA_LEAGUE_LEAGUE_TEST_SUPPORT_H_

#include <sodium.h>

#include <string>

#include "league/league_config.h"
#include "league/packet.h"

namespace fizzora {

struct TestKeys {
  PublicKey Public{};
  SecretKey Secret{};
};

// The same pair for the same seed in every run.
inline TestKeys KeysFromSeed(uint8_t seed) {
  StartSodium();
  uint8_t bytes[crypto_sign_SEEDBYTES];
  for (uint8_t& b : bytes) b = seed;
  TestKeys keys;
  crypto_sign_seed_keypair(keys.Public.data(), keys.Secret.data(), bytes);
  return keys;
}

inline std::string SecretKeyText(const TestKeys& keys) {
  return HexText(keys.Secret.data(), keys.Secret.size()) + "\n";
}

// league.cfg of board `self`; `outboxes` gives each member's outbox or "-".
inline std::string TestLeagueConfig(const std::string& self, const std::string& outboxA,
                                    const std::string& outboxB, const std::string& outboxC,
                                    const std::string& hub = "") {
  std::string text = "# a test league\nleague TESTNET\nboard " + self + " Board " + self +
                     "\ninbound in\n";
  if (!hub.empty()) text += "hub " + hub + "\n";
  const std::string ids[] = {"A", "B", "C"};
  const std::string outboxes[] = {outboxA, outboxB, outboxC};
  for (int i = 0; i < 3; ++i) {
    const TestKeys keys = KeysFromSeed(static_cast<uint8_t>(i + 1));
    text += "member " + ids[i] + " " + HexText(keys.Public.data(), 32) + " " + outboxes[i] +
            " Board " + ids[i] + "\n";
  }
  return text;
}

}  // namespace fizzora

#endif  // FIZZORA_LEAGUE_LEAGUE_TEST_SUPPORT_H_
