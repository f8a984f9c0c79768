// The packet reader on arbitrary bytes, shared by the fuzz target (league/packet_fuzz.cc) and the
// replay of its corpus in the tests. The first byte picks how the rest is read: odd, the rest is
// taken as a packet's signed part and signed with member A's key first, so that the fields past
// the signature are reached too; even, the rest is read as it is. What the reader accepts must
// write back into a packet that reads back the same.
#ifndef FIZZORA_LEAGUE_PACKET_FUZZ_ENTRY_H_
#define FIZZORA_LEAGUE_PACKET_FUZZ_ENTRY_H_

#include <sodium.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "league/league_test_support.h"
#include "league/packet.h"

namespace fizzora {

inline void ReadPacketEntry(std::string_view data) {
  static const LeagueConfig config = [] {
    std::string error;
    std::optional<LeagueConfig> parsed =
        ParseLeagueConfig(TestLeagueConfig("B", "-", "-", "-"), error);
    if (!parsed) std::abort();
    return *parsed;
  }();
  static const SecretKey keyA = KeysFromSeed(1).Secret;
  if (data.empty()) return;
  std::string bytes(data.substr(1));
  if (data[0] & 1) {
    uint8_t signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const uint8_t*>(bytes.data()),
                         bytes.size(), keyA.data());
    bytes += "sig " + HexText(signature, sizeof signature) + "\n";
  }
  std::string error;
  std::optional<Packet> packet = ReadPacket(bytes, config, error);
  if (!packet) {
    if (error.empty()) std::abort();
    return;
  }
  std::string again;
  std::optional<Packet> back = ReadPacket(PacketText(*packet, keyA), config, again);
  if (!back || back->Runs != packet->Runs || back->Seq != packet->Seq || back->To != packet->To ||
      back->Created != packet->Created) {
    std::abort();
  }
}

}  // namespace fizzora

#endif  // FIZZORA_LEAGUE_PACKET_FUZZ_ENTRY_H_
