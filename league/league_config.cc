/*
 * Parses league.cfg into a LeagueConfig and provides the checks and key decoding the parse relies
 * on. ParseLeagueConfig trims each line, dispatches on its first word and stops at the first bad
 * line with a message naming that line; checks on the file as a whole run after the loop. RouteTo
 * builds on Member's linear search.
 */
#include "league/league_config.h"

#include <cstring>

namespace fizzora {
namespace {

bool IsLeagueName(std::string_view name) {
  // The whole rest of the line is checked, so "league a b" fails on the blank.
  if (name.empty() || name.size() > 24) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A board's name is shown in bulletins and pictures: printable ASCII without the characters that
// end or escape a RIPscrip text.
bool IsBoardName(std::string_view name) {
  if (name.empty() || name.size() > 40) return false;
  for (char c : name) {
    if (c < 0x20 || c > 0x7e || c == '|' || c == '\\') return false;
  }
  return true;
}

// A trailing \r is dropped as well, so a file with CRLF line ends reads like one with LF.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Splits off the first blank-separated word of `rest`.
std::string_view NextWord(std::string_view& rest) {
  // Example: from "  B key  out/B Board B" it returns "B" and leaves "key  out/B Board B"; with no
  // blank left, rest becomes empty.
  rest = Trim(rest);
  size_t end = rest.find_first_of(" \t");
  std::string_view word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : Trim(rest.substr(end));
  return word;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

bool IsBoardId(std::string_view id) {
  if (id.empty() || id.size() > 12) return false;
  for (char c : id) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

std::string HexText(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // High nibble first, lowercase: byte 0xA5 gives "a5", so 32 bytes give 64 digits.
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::optional<PublicKey> ParsePublicKey(std::string_view text) {
  PublicKey key{};
  if (text.size() == 64) {
    for (size_t i = 0; i < 32; ++i) {
      const int hi = HexDigit(text[2 * i]);
      const int lo = HexDigit(text[2 * i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      key[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return key;
  }
  // 32 bytes in base64: 43 digits and one "=", the last digit carrying 2 bits only.
  if (text.size() == 44 && text[43] == '=') {
    // Each digit adds six bits; once eight or more have gathered, the top eight go out as a byte
    // and only the remainder is kept, so bits holds at most 12. 43 digits carry 258 bits: 32 bytes
    // and 2 left over.
    uint32_t bits = 0;
    int count = 0;
    size_t out = 0;
    for (size_t i = 0; i < 43; ++i) {
      const int d = Base64Digit(text[i]);
      if (d < 0) return std::nullopt;
      bits = (bits << 6) | static_cast<uint32_t>(d);
      count += 6;
      if (count >= 8) {
        count -= 8;
        key[out++] = static_cast<uint8_t>(bits >> count);
        bits &= (1u << count) - 1;
      }
    }
    // The two leftover bits must be zero, so a last digit with either low bit set is refused and
    // each key has one accepted spelling.
    if (out != 32 || bits != 0) return std::nullopt;
    return key;
  }
  return std::nullopt;
}

const LeagueMember* LeagueConfig::Member(std::string_view id) const {
  for (const LeagueMember& m : Members) {
    if (m.Id == id) return &m;
  }
  return nullptr;
}

std::string LeagueConfig::RouteTo(std::string_view id) const {
  // An id that is not listed has no route, whatever the hub.
  const LeagueMember* member = Member(id);
  if (member == nullptr) return "";
  if (!member->Outbox.empty()) return member->Outbox;
  // No hub, or the hub is this board or the target itself: there is nothing to go through. On hub
  // A, C without outbox gets "".
  if (Hub.empty() || Hub == BoardId || Hub == id) return "";
  const LeagueMember* hub = Member(Hub);
  return hub == nullptr ? "" : hub->Outbox;
}

std::optional<LeagueConfig> ParseLeagueConfig(std::string_view text, std::string& error) {
  LeagueConfig config;
  int lineNumber = 0;
  // lineNumber is read when fail runs, so the message names the line being parsed; error is set
  // only on failure.
  auto fail = [&](const std::string& what) {
    error = std::string(kLeagueConfigFileName) + " line " + std::to_string(lineNumber) + ": " +
            what;
    return std::nullopt;
  };
  size_t pos = 0;
  // <= reads a last line that lacks a newline; text ending in a newline yields one empty line
  // more, which is skipped.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view rest = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNumber;
    if (rest.empty() || rest.front() == '#') continue;
    const std::string_view word = NextWord(rest);
    if (word == "league") {
      // A repeated league, board, inbound or hub line is refused rather than overriding the first.
      if (!config.League.empty()) return fail("a second league line");
      if (!IsLeagueName(rest)) return fail("the league name must be 1 to 24 letters, digits, - or _");
      config.League = rest;
    } else if (word == "board") {
      if (!config.BoardId.empty()) return fail("a second board line");
      const std::string_view id = NextWord(rest);
      if (!IsBoardId(id)) return fail("a board id is 1 to 12 letters or digits");
      // After the id, the rest of the line, blanks included, is the name.
      if (!IsBoardName(rest)) return fail("the board's name is missing or holds | \\ or control characters");
      config.BoardId = id;
      config.BoardName = rest;
    } else if (word == "inbound") {
      if (!config.Inbound.empty()) return fail("a second inbound line");
      if (rest.empty()) return fail("the inbound folder is missing");
      config.Inbound = rest;
    } else if (word == "hub") {
      if (!config.Hub.empty()) return fail("a second hub line");
      if (!IsBoardId(rest)) return fail("a board id is 1 to 12 letters or digits");
      config.Hub = rest;
    } else if (word == "member") {
      LeagueMember member;
      const std::string_view id = NextWord(rest);
      // The three words are split off first; checks then run in the order id, repeat, key, outbox,
      // name, and the first to fail names the line.
      const std::string_view key = NextWord(rest);
      const std::string_view outbox = NextWord(rest);
      if (!IsBoardId(id)) return fail("a board id is 1 to 12 letters or digits");
      // Only members parsed so far are searched, so the second listing's line is the one named.
      if (config.Member(id) != nullptr) return fail("member " + std::string(id) + " is listed twice");
      const std::optional<PublicKey> parsed = ParsePublicKey(key);
      if (!parsed) return fail("the public key must be 64 hex digits or 44 base64 characters");
      if (outbox.empty()) return fail("the outbox (or -) is missing");
      if (!IsBoardName(rest)) return fail("the member's name is missing or holds | \\ or control characters");
      member.Id = id;
      member.Key = *parsed;
      // "-" is kept as an empty outbox, which RouteTo reads as reaching the member through the
      // hub.
      member.Outbox = outbox == "-" ? "" : std::string(outbox);
      member.Name = rest;
      config.Members.push_back(std::move(member));
    } else {
      // The line itself is not shown: league.cfg may be a file that is not the sysop's to read.
      return fail("not a line of league.cfg (league, board, inbound, hub or member)");
    }
  }
  // Faults of the file as a whole carry no line number.
  auto missing = [&](const std::string& what) {
    error = std::string(kLeagueConfigFileName) + ": " + what;
    return std::nullopt;
  };
  if (config.League.empty()) return missing("no league line");
  if (config.BoardId.empty()) return missing("no board line");
  if (config.Inbound.empty()) return missing("no inbound line");
  // A hub naming this board itself need not be among the members.
  if (!config.Hub.empty() && config.Member(config.Hub) == nullptr && config.Hub != config.BoardId) {
    return missing("the hub " + config.Hub + " is not a member");
  }
  return config;
}

}  // namespace fizzora
