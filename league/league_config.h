// league.cfg: which league this board plays in, who it is, who the other members are and how
// packets reach them. The coordinator hands the member lines out; each sysop adds this board's
// line, the inbound folder the mailer fills and an outbox (filebox) for each peer the mailer
// reaches directly. A member without an outbox is reached through the hub.
//
//   league  <league name>
//   board   <id> <this board's name>
//   inbound <folder>
//   hub     <id>                                  (optional)
//   member  <id> <public key> <outbox | -> <name>
//
// Blank lines and lines starting with "#" are ignored. Ids are 1 to 12 letters or digits, the
// league name 1 to 24 letters, digits, "-" or "_"; a public key is the 32-byte Ed25519 key in
// hex (64 digits) or base64 (44 characters). Relative folders are taken from the door's
// directory.
#ifndef FIZZORA_LEAGUE_LEAGUE_CONFIG_H_
#define FIZZORA_LEAGUE_LEAGUE_CONFIG_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fizzora {

inline constexpr const char* kLeagueConfigFileName = "league.cfg";

using PublicKey = std::array<uint8_t, 32>;

struct LeagueMember {
  std::string Id;
  std::string Name;
  PublicKey Key{};
  std::string Outbox;  // empty: reached through the hub
};

struct LeagueConfig {
  std::string League;
  std::string BoardId;
  std::string BoardName;
  std::string Inbound;
  std::string Hub;  // empty: no hub
  std::vector<LeagueMember> Members;

  const LeagueMember* Member(std::string_view id) const;
  // The folder a packet for `id` is written to: its own outbox, else the hub's. Empty when
  // there is no way (no outbox and no hub with one, or the hub is this board).
  std::string RouteTo(std::string_view id) const;
};

// Parses the text of league.cfg. On a fault returns nothing and sets `error` to one line that
// names the line number and what is wrong with it.
std::optional<LeagueConfig> ParseLeagueConfig(std::string_view text, std::string& error);

// An Ed25519 public key written as 64 hex digits or 44 base64 characters.
std::optional<PublicKey> ParsePublicKey(std::string_view text);
std::string HexText(const uint8_t* bytes, size_t size);

// 1 to 12 ASCII letters or digits: safe in a file name and on one line.
bool IsBoardId(std::string_view id);

}  // namespace fizzora

#endif  // FIZZORA_LEAGUE_LEAGUE_CONFIG_H_
