// The league's standings as one board keeps them, and how packets merge into them.
//
// A board keeps a record per member and month: the best runs that member itself sent (its own
// runs for this board), and nothing a member sends can enter another member's record. A month's
// table is built from the records: each member's best runs up to its fair share of the places,
// in one fixed order (money, then time, board and player), cut to the best kTableSize. A run's
// fields are its identity, so the result does not depend on the order packets arrive in and a
// run received twice is kept once; every board holding the same records names the same table.
//
// A run belongs to the month of its own finish time. Besides the board's current month the
// records keep the month after it (a peer whose clock is ahead is there already) and the month
// before it; runs of the month before are taken for kLateDays days after the month turns, and
// the champion (the best run of the month before) is worked out again from them. A member's runs
// count only when they are plausible: no money a run of the game cannot reach, none below zero,
// no finish time after its packet was made. Each sender's sequence numbers already seen are kept
// as ranges, so a replayed packet is known.
#ifndef FIZZORA_LEAGUE_STANDINGS_H_
#define FIZZORA_LEAGUE_STANDINGS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "league/packet.h"

namespace fizzora {

inline constexpr size_t kTableSize = 100;
inline constexpr const char* kLeagueStateFileName = "league.dat";

// The most places one member may hold in a month's table however many boards there are.
inline constexpr size_t kLeastShare = 10;

// Days after the month turns during which runs of the month before are still taken.
inline constexpr int kLateDays = 5;

// The most money a run can end with, in ten-thousandths. A day sells at most 60,000 glasses at
// most 2.00 each, and the glasses a day may make are limited by the money: from 1.00 at a cost of
// 0.02 a run holds at most about 100 after its first day and 10,000 after its second, and at most
// 120,000 more each day after that. The sysop utility allows at most 999 days a run, so no run
// ends above about 120 million; twice that leaves a margin for a board whose sysop edited
// sysopr.cfg by hand.
inline constexpr int64_t kMostRunMoney = 250'000'000LL * 10000;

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

// One member's runs of one month, best first.
using RunRecord = std::vector<LeagueRun>;

struct LeagueStandings {
  int Month = 0;                        // yyyymm: this board's month
  // Each member's record of each month kept: yyyymm -> member -> runs.
  std::map<int, std::map<std::string, RunRecord>> Records;
  std::optional<LeagueRun> Champion;    // the best run of the last month that had one
  uint64_t NextSeq = 1;                 // this board's next packet number
  int64_t LastWholeSend = 0;            // yyyymmdd of the last whole-month send
  std::map<std::string, SeenSequences> Seen;
  // The latest creation time of any packet taken from each sender. A packet whose number was
  // seen but that was made later than that is new: its sender started its numbers again.
  std::map<std::string, int64_t> NewestCreated;
};

// Whether `packet` was taken before: its number seen, and made no later than the newest packet
// taken from its sender.
bool WasSeen(const LeagueStandings& standings, const Packet& packet);

// Notes a packet as taken (merged or passed on).
void NoteSeen(LeagueStandings& standings, const Packet& packet);

// How this board judges runs: the places one member may hold, the most one member's record
// keeps, and the day (yyyymmdd, the board's clock) that decides which months are open.
struct LeagueLimits {
  size_t Share = kTableSize;
  size_t Keep = kTableSize;
  int64_t Today = 0;
};

// A member's fair share of a table of kTableSize places among `boards` boards: an equal part,
// rounded down so that all the shares fit in the table, and never fewer than kLeastShare.
size_t FairShare(size_t boards);

// Whether `a` ranks before `b`: more money first, then the earlier run, then board and player.
bool RanksBefore(const LeagueRun& a, const LeagueRun& b);

int MonthOf(int64_t stamp);
int NextMonth(int month);
int PreviousMonth(int month);

// Whether runs of `month` are taken on `today` (yyyymmdd) by a board whose month is `current`.
bool MonthIsOpen(int month, int current, int64_t today);

// Moves the standings to `month` (yyyymm). The records of months before the month before it are
// dropped; the champion is the best run of the latest month before `month` that had one.
void StartMonth(LeagueStandings& standings, int month, size_t share = kTableSize);

// Works the champion out again from the month before the board's month (when it has runs).
void UpdateChampion(LeagueStandings& standings, size_t share);

// The table of `month`: each member's best runs up to `share`, best first, at most kTableSize.
std::vector<LeagueRun> MonthTable(const LeagueStandings& standings, int month, size_t share);
inline std::vector<LeagueRun> CurrentTable(const LeagueStandings& standings, size_t share) {
  return MonthTable(standings, standings.Month, share);
}

// Adds a run to its board's record of the run's month, keeping that record's best `keep` runs.
// Returns true when the run stands in the record afterwards.
bool AddRun(LeagueStandings& standings, const LeagueRun& run, size_t keep = kTableSize);

// Whether `run` stands among the best `places` runs of its board's record of its month.
bool StandsAmong(const LeagueStandings& standings, const LeagueRun& run, size_t places);

// What happened to a packet's runs, for league.log.
struct MergeResult {
  bool Merged = false;  // false: the sender's sequence number was seen already
  int Kept = 0;         // runs that stand in the sender's record
  int TooRich = 0;      // money above kMostRunMoney
  int Negative = 0;     // money below zero
  int AfterPacket = 0;  // finished after the packet was made
  int OtherMonth = 0;   // of a month this board does not take now
  int BeyondShare = 0;  // more runs of one month than the sender's share of places
};

// Merges a received packet unless its sender's sequence number was seen already. Each run goes
// to the record of the packet's sender only (ReadPacket has made sure every run is the sender's).
MergeResult MergePacket(LeagueStandings& standings, const Packet& packet,
                        const LeagueLimits& limits);

// Drops the records of every board not in `members`; returns the boards dropped with how many
// runs each had.
std::vector<std::pair<std::string, size_t>> DropOtherBoards(LeagueStandings& standings,
                                                            const std::set<std::string>& members);

std::string StandingsText(const LeagueStandings& standings);
// On a fault returns nothing and sets `error`.
std::optional<LeagueStandings> ParseStandings(std::string_view text, std::string& error);

}  // namespace fizzora

#endif  // FIZZORA_LEAGUE_STANDINGS_H_
