/*
 * Checks that PacketText output reads back field for field, and that each kind of damaged, foreign
 * or forged packet is refused with its own reason. It also covers file names, player-name cleaning
 * and bundle splitting. Keys come from fixed seeds, with seed 1 being member A's key. Every read
 * is done as board B of a league whose hub is A.
 */
#include "league/packet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "league/league_test_support.h"

namespace fizzora {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Builds board `self`'s config in a league whose hub is A; only A has an outbox, "out/A".
LeagueConfig ConfigOf(const std::string& self) {
  std::string error;
  std::optional<LeagueConfig> config =
      ParseLeagueConfig(TestLeagueConfig(self, "out/A", "-", "-", "A"), error);
  EXPECT_TRUE(config) << error;
  return *config;
}

// Money is in ten-thousandths, so 123450000 is 12345 and -5000 is -0.5; ReadPacket accepts the
// negative amount. Both runs finish before Created, 20261213101500.
Packet SamplePacket() {
  return Packet{"TESTNET", "A", "B", 7, 20261213101500,
                {{"A", 20261213101010, 123450000, "JOHN SMITH"},
                 {"A", 20261212090000, -5000, "MARY!"}}};
}

// Besides the fields, this pins the exact text of the header and first run, since the signature
// covers these bytes.
TEST(PacketTest, WrittenPacketReadsBackWhole) {
  const std::string text = PacketText(SamplePacket(), KeysFromSeed(1).Secret);
  std::string error;
  std::optional<Packet> packet = ReadPacket(text, ConfigOf("B"), error);
  ASSERT_TRUE(packet) << error;
  EXPECT_EQ(packet->From, "A");
  EXPECT_EQ(packet->To, "B");
  EXPECT_EQ(packet->Seq, 7u);
  EXPECT_EQ(packet->Created, 20261213101500);
  EXPECT_EQ(packet->Runs, SamplePacket().Runs);
  EXPECT_THAT(text, StartsWith("FIZZORA-LEAGUE 1\nleague TESTNET\nfrom A\nto B\nseq 7\n"
                               "created 20261213101500\n"
                               "run A 20261213101010 123450000 JOHN SMITH\n"));
}

TEST(PacketTest, EveryFaultIsRefusedWithItsReason) {
  const std::string good = PacketText(SamplePacket(), KeysFromSeed(1).Secret);
  // Signs `body` as A (or with another key) so that the check past the signature is reached.
  auto signedAs = [](const std::string& body, uint8_t seed) {
    const SecretKey key = KeysFromSeed(seed).Secret;
    uint8_t sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const uint8_t*>(body.data()), body.size(),
                         key.data());
    return body + "sig " + HexText(sig, sizeof sig) + "\n";
  };
  const std::string head = "FIZZORA-LEAGUE 1\nleague TESTNET\nfrom A\nto B\nseq 7\ncreated 20261213101500\n";
  std::string tampered = good;
  // Changes one money digit after signing, so only the signature check can notice.
  tampered.replace(tampered.find("123450000"), 9, "923450000");
  // In "cut in the signature", the final LF and nine hex digits are dropped and the LF restored,
  // leaving 119 digits. "from this board itself" is signed with B's own key (seed 2). "a control
  // byte" needs no signature, because the byte scan comes first.
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"empty", "", "truncated"},
      {"cut in the middle", good.substr(0, good.size() / 2), "truncated"},
      {"cut in the signature", good.substr(0, good.size() - 10) + "\n", "malformed: the signature"},
      {"without its last line end", good.substr(0, good.size() - 1), "truncated"},
      {"unsigned", head, "unsigned or truncated"},
      {"oversized", std::string(kMaxPacketBytes + 1, 'x'), "oversized"},
      {"tampered", tampered, "the signature does not match A's key"},
      {"signed by a key not A's", signedAs(head, 9), "the signature does not match A's key"},
      {"from a board not in league.cfg",
       signedAs("FIZZORA-LEAGUE 1\nleague TESTNET\nfrom Z\nto B\nseq 1\ncreated 20261213101500\n", 1),
       "from Z, not a member"},
      {"from this board itself",
       signedAs("FIZZORA-LEAGUE 1\nleague TESTNET\nfrom B\nto B\nseq 1\ncreated 20261213101500\n", 2),
       "from B, not a member"},
      {"another league", signedAs("FIZZORA-LEAGUE 1\nleague OTHER\nfrom A\n", 1),
       "for another league, \"OTHER\""},
      {"another version", signedAs("FIZZORA-LEAGUE 2\nleague TESTNET\n", 1), "version \"2\""},
      {"not a packet", signedAs("HELLO\n", 1), "malformed: not a league packet"},
      {"a control byte", std::string("FIZZORA-LEAGUE 1\x01\n"), "malformed: a byte"},
      {"a run of another board", signedAs(head + "run C 20261213101010 5 X\n", 1),
       "a run of another board"},
      {"a run with a bad time", signedAs(head + "run A 20261313101010 5 X\n", 1), "run 1"},
      {"a run with a bad amount", signedAs(head + "run A 20261213101010 05 X\n", 1), "run 1"},
      {"a run with a | in its name", signedAs(head + "run A 20261213101010 5 X|Y\n", 1), "run 1"},
      {"a run without a name", signedAs(head + "run A 20261213101010 5 \n", 1), "run 1"},
      {"a stray line", signedAs(head + "hello\n", 1), "line 7 is not a run"},
      {"no sequence number",
       signedAs("FIZZORA-LEAGUE 1\nleague TESTNET\nfrom A\nto B\nseq 0\ncreated 20261213101500\n", 1),
       "no sequence number"},
  };
  const LeagueConfig config = ConfigOf("B");
  for (const Case& c : cases) {
    std::string error;
    // Every case must fail and its error must name its reason; `what` labels which case failed.
    EXPECT_FALSE(ReadPacket(c.bytes, config, error)) << c.what;
    EXPECT_THAT(error, HasSubstr(c.reason)) << c.what;
  }
}

// 1001 copies of a 42-byte run line, plus the header and sig, make about 42,000 bytes. That is
// well under kMaxPacketBytes, so the run limit, not the size limit, refuses the packet.
TEST(PacketTest, TooManyRunsAreRefused) {
  Packet packet = SamplePacket();
  packet.Runs.assign(kMaxPacketRuns + 1, packet.Runs[0]);
  std::string error;
  EXPECT_FALSE(ReadPacket(PacketText(packet, KeysFromSeed(1).Secret), ConfigOf("B"), error));
  EXPECT_THAT(error, HasSubstr("more than 1000 runs"));
}

// 4294967296 is one past the 32-bit range yet still ten digits. The refused names have, in order:
// too few digits, an uppercase suffix, an empty id, a path, a non-digit, an id IsBoardId refuses,
// and an extra suffix.
TEST(PacketTest, NamesAreTheSenderAndItsSequence) {
  EXPECT_EQ(PacketFileName("A", 7), "A-0000000007.fzl");
  EXPECT_EQ(PacketFileName("Board12", 4294967296), "Board12-4294967296.fzl");
  for (const char* name : {"A-0000000007.fzl", "xyz9-1234567890.fzl"}) {
    EXPECT_TRUE(IsPacketFileName(name)) << name;
  }
  for (const char* name : {"A-7.fzl", "A-0000000007.FZL", "-0000000007.fzl", "../A-0000000007.fzl",
                           "A-00000000x7.fzl", "A_B-0000000007.fzl", "A-0000000007.fzl.tmp"}) {
    EXPECT_FALSE(IsPacketFileName(name)) << name;
  }
}

// Control and non-ASCII bytes each become one '?', and the 50-character name is cut to 40.
TEST(PacketTest, PlayerNamesAreMadeSafeToCarry) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"JOHN SMITH", "JOHN SMITH"},
      {"  PAD  ", "PAD"},
      {"A|B\\C", "A?B?C"},
      {std::string("T\x1b[2J\xff", 6), "T?[2J?"},
      {"", "?"},
      {std::string(50, 'N'), std::string(40, 'N')},
  };
  for (const Case& c : cases) EXPECT_EQ(LeaguePlayerName(c.in), c.out) << c.in;
}

// An empty packet entry is allowed. The refused bundles are, in order: a packet head instead of a
// bundle head, the last byte cut off, an eight-digit size, a negative size and a misspelt entry
// word.
TEST(PacketTest, BundlesSplitIntoTheirPacketsOrAreRefusedWhole) {
  const std::string good = BundleHead() + BundleEntry("one\n") + BundleEntry("") + BundleEntry("three\n");
  std::string error;
  const auto packets = SplitBundle(good, error);
  ASSERT_TRUE(packets) << error;
  EXPECT_EQ(*packets, (std::vector<std::string_view>{"one\n", "", "three\n"}));
  for (const std::string& bad : {std::string("FIZZORA-LEAGUE 1\n"), good.substr(0, good.size() - 1),
                                 BundleHead() + "packet 99999999\nx", BundleHead() + "packet -1\n",
                                 BundleHead() + "packed 1\nx"}) {
    EXPECT_FALSE(SplitBundle(bad, error)) << bad;
  }
  EXPECT_EQ(BundleFileName("HUB", 7), "HUB-0000000007.fzb");
  EXPECT_TRUE(IsBundleFileName("HUB-0000000007.fzb"));
  EXPECT_FALSE(IsBundleFileName("HUB-0000000007.fzl"));
  EXPECT_FALSE(IsBundleFileName("HUB-7.fzb"));
}

}  // namespace
}  // namespace fizzora
