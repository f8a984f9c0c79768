// The month's league standings as one board keeps them, and how packets merge into them.
//
// The table holds the month's best kTableSize runs in one fixed order (money, then time, board
// and player), and a run's fields are its identity. Merging is therefore a set union cut to the
// best kTableSize: the result does not depend on the order packets arrive in, a run received
// twice is kept once, and a run that is not among a board's best kTableSize can never be among
// the league's, so nothing else needs keeping however many packets arrive. Each sender's
// sequence numbers already seen are kept as ranges, so a replayed packet is known.
#ifndef FIZZORA_LEAGUE_STANDINGS_H_
#define FIZZORA_LEAGUE_STANDINGS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "league/packet.h"

namespace fizzora {

inline constexpr size_t kTableSize = 100;
inline constexpr const char* kLeagueStateFileName = "league.dat";

// The sequence numbers seen from one sender, as closed ranges in ascending order. A sender whose
// packets were lost leaves gaps; past kMaxSeqRanges the oldest gap is closed (its runs come
// again in the sender's next whole-month packet).
class SeenSequences {
 public:
  static constexpr size_t kMaxSeqRanges = 64;
  bool Contains(uint64_t seq) const;
  void Add(uint64_t seq);
  // Appends a range above every range held (how the standings file is read back); false when it
  // is not above them.
  bool Append(uint64_t lo, uint64_t hi);
  const std::vector<std::pair<uint64_t, uint64_t>>& Ranges() const { return ranges_; }

 private:
  std::vector<std::pair<uint64_t, uint64_t>> ranges_;
};

struct LeagueStandings {
  int Month = 0;                        // yyyymm the table is for
  std::vector<LeagueRun> Table;         // best first
  std::optional<LeagueRun> Champion;    // the best run of the last month that had one
  uint64_t NextSeq = 1;                 // this board's next packet number
  int64_t LastWholeSend = 0;            // yyyymmdd of the last whole-month send
  std::map<std::string, SeenSequences> Seen;
};

// Whether `a` ranks before `b`: more money first, then the earlier run, then board and player.
bool RanksBefore(const LeagueRun& a, const LeagueRun& b);

// Moves the standings to `month` (yyyymm): when it differs, the best run of the old table (if
// any) becomes the champion and the table starts empty.
void StartMonth(LeagueStandings& standings, int month);

// Adds a run of the table's month; runs of other months and runs already there are ignored.
// Returns true when the table changed.
bool AddRun(LeagueStandings& standings, const LeagueRun& run);

// Merges a received packet unless its sender's sequence number was seen already (false).
bool MergePacket(LeagueStandings& standings, const Packet& packet);

std::string StandingsText(const LeagueStandings& standings);
// On a fault returns nothing and sets `error`.
std::optional<LeagueStandings> ParseStandings(std::string_view text, std::string& error);

int MonthOf(int64_t stamp);

}  // namespace fizzora

#endif  // FIZZORA_LEAGUE_STANDINGS_H_
