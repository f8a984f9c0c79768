/*
 * Turns a Packet into signed text and back, and builds and splits the file names and bundles that
 * carry packets. PacketText writes the six header lines and one line per run, signs every byte so
 * far with Ed25519 through libsodium, and appends a sig line. ReadPacket works the other way: it
 * checks the size, the bytes and the last line, then reads the head, league and sender. It
 * verifies the signature with that sender's key from the config, and only then parses the
 * remaining fields through Lines and the strict number, stamp and name parsers. Bundles are a head
 * line followed by length-prefixed packets and are split without any signature check.
 */
#include "league/packet.h"

#include <sodium.h>

#include <charconv>
#include <cstdio>

namespace fizzora {
namespace {

// Together with kVersion this forms the first line, "FIZZORA-LEAGUE 1". ReadPacket uses this word
// alone to tell a foreign file from a packet of another version.
constexpr std::string_view kMagic = "FIZZORA-LEAGUE";
constexpr int kVersion = 1;

// Printable ASCII without the two RIPscrip text characters. Space counts, so inner blanks survive;
// only IsPlayerName's end check keeps blanks off the edges.
bool IsNameChar(char c) { return c >= 0x20 && c <= 0x7e && c != '|' && c != '\\'; }

// Refuses rather than repairs. Any name LeaguePlayerName returns passes here, since that output is
// non-empty, at most kMaxPlayerName long, trimmed, and made only of name characters or '?'.
bool IsPlayerName(std::string_view name) {
  if (name.empty() || name.size() > kMaxPlayerName) return false;
  if (name.front() == ' ' || name.back() == ' ') return false;
  for (char c : name) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

// A decimal number without sign, leading zeros or blanks, up to `maxDigits` digits.
bool ParseUnsigned(std::string_view text, size_t maxDigits, uint64_t& value) {
  // Refusing leading zeros gives each number one spelling: "0" passes and "05" fails. The digit
  // loop shuts out signs and blanks before from_chars sees the text, and every caller's digit cap
  // (18 at most) keeps the value far inside uint64_t.
  if (text.empty() || text.size() > maxDigits) return false;
  if (text.size() > 1 && text[0] == '0') return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// An optional '-' followed by an unsigned number, so "-5000" gives -5000. "-0" is refused, leaving
// "0" as the only spelling of zero.
bool ParseMoney(std::string_view text, int64_t& value) {
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  uint64_t magnitude = 0;
  // 15 digits: far beyond any run, far below overflow.
  if (!ParseUnsigned(text, 15, magnitude)) return false;
  if (negative && magnitude == 0) return false;
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// Needs exactly 14 digits, then every part in range. For example, "20261313101010" parses as a
// number but fails IsStamp on month 13.
bool ParseStamp(std::string_view text, int64_t& value) {
  uint64_t v = 0;
  if (text.size() != 14 || !ParseUnsigned(text, 14, v)) return false;
  value = static_cast<int64_t>(v);
  return IsStamp(value);
}

// Reads the signed part line by line; every line must be there, in its order.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool Done() const { return pos_ >= text_.size(); }
  // The next line, without its LF. The signed part always ends with LF.
  std::string_view Next() {
    // The body always ends in LF, so find succeeds for every line read before Done. pos_ then
    // moves past that LF.
    const size_t end = text_.find('\n', pos_);
    std::string_view line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return line;
  }
  // The value after "<word> ", or nothing when the line is not that field.
  std::optional<std::string_view> Field(std::string_view word) {
    // Consumes the line even when it is not the field asked for. An out-of-order or missing field
    // therefore fails the whole read instead of being skipped. "run " alone yields an empty value;
    // "run" alone yields nothing.
    if (Done()) return std::nullopt;
    std::string_view line = Next();
    if (line.size() <= word.size() || line.substr(0, word.size()) != word ||
        line[word.size()] != ' ') {
      return std::nullopt;
    }
    return line.substr(word.size() + 1);
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Plain decimal. Any value IsStamp accepts has 14 digits, so the text reads back through
// ParseStamp.
std::string StampText(int64_t stamp) { return std::to_string(stamp); }

}  // namespace

// sodium_init returns 1 when libsodium is already started, so repeated calls count as success;
// only -1 fails.
bool StartSodium() { return sodium_init() >= 0; }

bool MakeKeyPair(PublicKey& publicKey, SecretKey& secretKey) {
  if (!StartSodium()) return false;
  crypto_sign_keypair(publicKey.data(), secretKey.data());
  return true;
}

PublicKey PublicKeyOf(const SecretKey& secretKey) {
  // Worked out from the seed half: the stored public half is only a copy, and a damaged file
  // would vouch for itself.
  uint8_t seed[crypto_sign_SEEDBYTES];
  // libsodium keeps the 32-byte seed as the first half of its 64-byte secret key. Rebuilding the
  // pair from that seed yields the public half without trusting the stored copy.
  crypto_sign_ed25519_sk_to_seed(seed, secretKey.data());
  PublicKey key{};
  SecretKey again{};
  crypto_sign_seed_keypair(key.data(), again.data(), seed);
  // The seed and the rebuilt secret half are wiped, so only the public key leaves the function.
  sodium_memzero(seed, sizeof seed);
  sodium_memzero(again.data(), again.size());
  return key;
}

// Checks each two-digit field only against its own range. For example, 20261213101500 splits into
// second 0, minute 15, hour 10, day 13 and month 12, and passes. Day 31 is accepted in every
// month.
bool IsStamp(int64_t stamp) {
  if (stamp < 19000101000000 || stamp > 99991231235959) return false;
  const int64_t second = stamp % 100;
  const int64_t minute = stamp / 100 % 100;
  const int64_t hour = stamp / 10000 % 100;
  const int64_t day = stamp / 1000000 % 100;
  const int64_t month = stamp / 100000000 % 100;
  return second < 60 && minute < 60 && hour < 24 && day >= 1 && day <= 31 && month >= 1 &&
         month <= 12;
}

// Cuts at kMaxPlayerName before trimming. So "  PAD  " is kept whole at first and then loses its
// blanks to become "PAD". A name of only blanks, or no name, becomes "?". Each byte outside
// printable ASCII, and each '|' or '\', becomes one '?'.
std::string LeaguePlayerName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (out.size() == kMaxPlayerName) break;
    out += IsNameChar(c) ? c : '?';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  size_t lead = out.find_first_not_of(' ');
  out.erase(0, lead == std::string::npos ? out.size() : lead);
  return out.empty() ? "?" : out;
}

// Pads the sequence to ten digits so a sender's names sort by sequence: 7 gives
// "A-0000000007.fzl". The 24-byte buffer holds the 20 digits of the largest uint64_t plus the
// terminator.
std::string PacketFileName(std::string_view sender, uint64_t seq) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%010llu", static_cast<unsigned long long>(seq));
  return std::string(sender) + "-" + digits + kPacketSuffix;
}

// Swaps the four-character ".fzl" for ".fzb". For example, sender "HUB" with sequence 7 gives
// "HUB-0000000007.fzb".
std::string BundleFileName(std::string_view sender, uint64_t seq) {
  std::string name = PacketFileName(sender, seq);
  return name.substr(0, name.size() - 4) + kBundleSuffix;
}

// Swaps the suffix back and reuses the packet name check, so the same sender and ten-digit rules
// hold and "HUB-7.fzb" fails.
bool IsBundleFileName(std::string_view name) {
  const std::string_view suffix = kBundleSuffix;
  if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix) {
    return false;
  }
  return IsPacketFileName(std::string(name.substr(0, name.size() - suffix.size())) + kPacketSuffix);
}

std::string BundleHead() { return "FIZZORA-BUNDLE 1\n"; }

// The byte count, not a line end, bounds the packet, so the packet may hold any bytes. An empty
// packet becomes "packet 0\n".
std::string BundleEntry(std::string_view packet) {
  return "packet " + std::to_string(packet.size()) + "\n" + std::string(packet);
}

// The returned views point into `bytes` and are valid only while it lives. One bad entry refuses
// the whole bundle, and a head with no entries gives an empty list.
std::optional<std::vector<std::string_view>> SplitBundle(std::string_view bytes, std::string& error) {
  const std::string head = BundleHead();
  if (bytes.substr(0, head.size()) != head) {
    error = "malformed: not a league bundle";
    return std::nullopt;
  }
  std::vector<std::string_view> packets;
  size_t pos = head.size();
  while (pos < bytes.size()) {
    const size_t end = bytes.find('\n', pos);
    uint64_t size = 0;
    // The order of the tests matters. If the LF falls inside the first seven bytes, the "packet "
    // test fails first, so end - pos - 7 never underflows. The size is capped at seven digits and
    // kMaxPacketBytes and must fit in what is left, so the substring never runs past the end.
    if (end == std::string_view::npos || bytes.substr(pos, 7) != "packet " ||
        !ParseUnsigned(bytes.substr(pos + 7, end - pos - 7), 7, size) ||
        size > kMaxPacketBytes || size > bytes.size() - end - 1) {
      error = "malformed: bundle entry " + std::to_string(packets.size() + 1) + " is cut short";
      return std::nullopt;
    }
    packets.push_back(bytes.substr(end + 1, size));
    pos = end + 1 + size;
  }
  return packets;
}

// The shortest accepted name is a one-character id, a dash and ten digits before the suffix, which
// is where the +11 comes from. rfind takes the last dash, and IsBoardId decides what the id may
// contain.
bool IsPacketFileName(std::string_view name) {
  const std::string_view suffix = kPacketSuffix;
  if (name.size() <= suffix.size() + 11 || name.substr(name.size() - suffix.size()) != suffix) {
    return false;
  }
  name.remove_suffix(suffix.size());
  const size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || !IsBoardId(name.substr(0, dash))) return false;
  const std::string_view digits = name.substr(dash + 1);
  if (digits.size() != 10) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Writes the fields as given and signs every byte before "sig ", which is exactly the part
// ReadPacket takes as the body. The reserve is only a size estimate.
std::string PacketText(const Packet& packet, const SecretKey& secretKey) {
  std::string text;
  text.reserve(160 + packet.Runs.size() * 80);
  text += std::string(kMagic) + " " + std::to_string(kVersion) + "\n";
  text += "league " + packet.League + "\n";
  text += "from " + packet.From + "\n";
  text += "to " + packet.To + "\n";
  text += "seq " + std::to_string(packet.Seq) + "\n";
  text += "created " + StampText(packet.Created) + "\n";
  for (const LeagueRun& run : packet.Runs) {
    text += "run " + run.Board + " " + StampText(run.Finished) + " " + std::to_string(run.Money) +
            " " + run.Player + "\n";
  }
  uint8_t signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const uint8_t*>(text.data()),
                       text.size(), secretKey.data());
  text += "sig " + HexText(signature, sizeof signature) + "\n";
  return text;
}

// Cheap checks run first. After the byte scan, every remaining byte is printable ASCII or LF, so
// no later step meets control bytes.
std::optional<Packet> ReadPacket(std::string_view bytes, const LeagueConfig& config,
                                 std::string& error) {
  auto fail = [&](std::string what) {
    error = std::move(what);
    return std::nullopt;
  };
  if (bytes.size() > kMaxPacketBytes) {
    return fail("oversized: " + std::to_string(bytes.size()) + " bytes, at most " +
                std::to_string(kMaxPacketBytes));
  }
  for (char c : bytes) {
    if (c != '\n' && (c < 0x20 || c > 0x7e)) return fail("malformed: a byte outside printable text");
  }
  // The last line is the signature; a file cut short has none, or a short one.
  if (bytes.empty() || bytes.back() != '\n') return fail("truncated: no complete last line");
  // Searching from size-2 skips the final LF. When there is no earlier LF, rfind gives npos and
  // npos+1 wraps to 0, so the whole text becomes the sig line.
  const size_t sigStart = bytes.rfind('\n', bytes.size() - 2) + 1;  // 0 when there is one line
  const std::string_view sigLine = bytes.substr(sigStart, bytes.size() - 1 - sigStart);
  if (sigLine.substr(0, 4) != "sig ") return fail("unsigned or truncated: no signature line");
  const std::string_view sigHex = sigLine.substr(4);
  uint8_t signature[crypto_sign_BYTES];
  // 64 signature bytes make 128 hex digits, and only lowercase hex digits are accepted.
  if (sigHex.size() != 2 * crypto_sign_BYTES) return fail("malformed: the signature is not 128 hex digits");
  for (size_t i = 0; i < crypto_sign_BYTES; ++i) {
    auto digit = [](char c) {
      return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    const int hi = digit(sigHex[2 * i]);
    const int lo = digit(sigHex[2 * i + 1]);
    if (hi < 0 || lo < 0) return fail("malformed: the signature is not 128 hex digits");
    signature[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  // The body ends with the LF of its last field line, just as PacketText signed it.
  const std::string_view body = bytes.substr(0, sigStart);

  Packet packet;
  Lines lines(body);
  // A one-line packet leaves an empty body and so an empty head, which fails the next test.
  const std::string_view head = lines.Done() ? std::string_view() : lines.Next();
  // A known first word with another version gets its own error, which echoes at most eight
  // characters of the version.
  if (head.substr(0, kMagic.size() + 1) != std::string(kMagic) + " ") {
    return fail("malformed: not a league packet");
  }
  if (head != std::string(kMagic) + " " + std::to_string(kVersion)) {
    return fail("version \"" + std::string(head.substr(kMagic.size() + 1, 8)) +
                "\" is not understood");
  }
  // League and sender are read before the signature is checked, because the sender picks the key.
  // The echoed league name is cut to 24 characters so the error stays one short line.
  const auto league = lines.Field("league");
  if (!league) return fail("malformed: no league line");
  if (*league != config.League) {
    return fail("for another league, \"" + std::string(league->substr(0, 24)) + "\"");
  }
  const auto from = lines.Field("from");
  if (!from || !IsBoardId(*from)) return fail("malformed: no sender");
  const LeagueMember* sender = config.Member(*from);
  // A board's own id is refused even though it is listed as a member, so a board never reads back
  // its own packets.
  if (sender == nullptr || *from == config.BoardId) {
    return fail("from " + std::string(*from) + ", not a member with a key in league.cfg");
  }
  // A forged sender fails here, because the signature must match the key of the board the packet
  // names.
  if (crypto_sign_verify_detached(signature, reinterpret_cast<const uint8_t*>(body.data()),
                                  body.size(), sender->Key.data()) != 0) {
    return fail("the signature does not match " + std::string(*from) + "'s key");
  }
  // Signed by a member: the rest is still checked field by field.
  packet.League = *league;
  packet.From = *from;
  const auto to = lines.Field("to");
  if (!to || (!IsBoardId(*to) && *to != kEveryMember)) return fail("malformed: no receiver");
  packet.To = *to;
  const auto seq = lines.Field("seq");
  // 18 digits always fit in uint64_t. 0 is refused because sequences start at 1.
  if (!seq || !ParseUnsigned(*seq, 18, packet.Seq) || packet.Seq == 0) {
    return fail("malformed: no sequence number");
  }
  const auto created = lines.Field("created");
  if (!created || !ParseStamp(*created, packet.Created)) return fail("malformed: no creation time");
  while (!lines.Done()) {
    // Tested before each run line is read, so the 1001st run fails even when it is well formed.
    if (packet.Runs.size() == kMaxPacketRuns) return fail("malformed: more than 1000 runs");
    const auto fields = lines.Field("run");
    if (!fields) return fail("malformed: line " + std::to_string(7 + packet.Runs.size()) + " is not a run");
    std::string_view rest = *fields;
    // Splits off one blank-separated word. After three words, the rest, inner blanks included, is
    // the player's name.
    auto word = [&rest]() {
      const size_t blank = rest.find(' ');
      std::string_view w = rest.substr(0, blank);
      rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
      return w;
    };
    LeagueRun run;
    const std::string_view board = word();
    const std::string_view finished = word();
    const std::string_view money = word();
    // Every run must be of the sender's own board.
    if (board != packet.From) return fail("malformed: a run of another board than its sender");
    if (!ParseStamp(finished, run.Finished) || !ParseMoney(money, run.Money) ||
        !IsPlayerName(rest)) {
      return fail("malformed: run " + std::to_string(packet.Runs.size() + 1));
    }
    run.Board = board;
    run.Player = rest;
    packet.Runs.push_back(std::move(run));
  }
  return packet;
}

}  // namespace fizzora
