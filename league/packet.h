// League packets: what one board tells another. A packet is a short text file, signed by its
// sender with Ed25519, named after its sender and the sender's own sequence number so that no
// two boards ever write the same name:
//
//   FIZZORA-LEAGUE 1
//   league <league name>
//   from <sender id>
//   to <receiver id, or * for every member>
//   seq <sender's sequence number, from 1>
//   created <yyyymmddhhmmss>
//   run <board id> <yyyymmddhhmmss> <money in ten-thousandths> <player>     (0 to 1000 lines)
//   sig <128 hex digits: the signature of every byte before this line>
//
// Lines end with LF. ReadPacket trusts nothing: a packet over kMaxPacketBytes, without a
// complete signature line, of another league or version, from a board not in league.cfg, with
// a signature that does not match or any field out of its form is refused with one line that
// says why, and nothing of it is used.
#ifndef FIZZORA_LEAGUE_PACKET_H_
#define FIZZORA_LEAGUE_PACKET_H_

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/league_config.h"

namespace fizzora {

inline constexpr size_t kMaxPacketBytes = 128 * 1024;
inline constexpr size_t kMaxPacketRuns = 1000;
inline constexpr size_t kMaxPlayerName = 40;
inline constexpr const char* kPacketSuffix = ".fzl";
inline constexpr const char* kBundleSuffix = ".fzb";
// The receiver of a packet for every member: a board with a hub sends one such packet a pass to
// the hub, which passes it on to every other member.
inline constexpr const char* kEveryMember = "*";
// A bundle is what a hub passes one member in one pass: "FIZZORA-BUNDLE 1" and then, for each
// packet, "packet <bytes>" and the packet as its sender signed it. It is not signed itself.
inline constexpr size_t kMaxBundleBytes = 64u << 20;

using SecretKey = std::array<uint8_t, 64>;

// One finished run as the league knows it. Its fields together are its identity: the same run
// sent twice is the same value.
struct LeagueRun {
  std::string Board;     // the board it was played on
  int64_t Finished = 0;  // yyyymmddhhmmss, the board's local time
  int64_t Money = 0;     // ten-thousandths
  std::string Player;

  auto operator<=>(const LeagueRun&) const = default;
};

struct Packet {
  std::string League;
  std::string From;
  std::string To;
  uint64_t Seq = 0;
  int64_t Created = 0;  // yyyymmddhhmmss
  std::vector<LeagueRun> Runs;
};

// Makes libsodium ready; false when it cannot be (no usable random source).
bool StartSodium();

// A new key pair; false when libsodium cannot be started.
bool MakeKeyPair(PublicKey& publicKey, SecretKey& secretKey);
// The public key that belongs to `secretKey`'s seed.
PublicKey PublicKeyOf(const SecretKey& secretKey);

// The signed text of `packet`.
std::string PacketText(const Packet& packet, const SecretKey& secretKey);

// Reads and checks a packet received by the board `config` describes. On a fault returns nothing
// and sets `error` to one line.
std::optional<Packet> ReadPacket(std::string_view bytes, const LeagueConfig& config,
                                 std::string& error);

// "<sender>-<sequence, ten digits>.fzl"
std::string PacketFileName(std::string_view sender, uint64_t seq);
bool IsPacketFileName(std::string_view name);
// "<hub>-<sequence, ten digits>.fzb"
std::string BundleFileName(std::string_view sender, uint64_t seq);
bool IsBundleFileName(std::string_view name);
std::string BundleHead();
std::string BundleEntry(std::string_view packet);
// The packets of a bundle; nothing when it is not one (and `error` says why).
std::optional<std::vector<std::string_view>> SplitBundle(std::string_view bytes, std::string& error);

// A player's name as the league may carry it: printable ASCII, at most 40 characters, without
// the characters that end or escape a RIPscrip text ("|", "\") and trimmed; anything else
// becomes "?". An empty name becomes "?".
std::string LeaguePlayerName(std::string_view name);

// yyyymmddhhmmss with every part in its range.
bool IsStamp(int64_t stamp);

}  // namespace fizzora

#endif  // FIZZORA_LEAGUE_PACKET_H_
