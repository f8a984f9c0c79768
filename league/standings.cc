/*
 * Keeps one board's league standings and merges verified packets into them. Each sender's seen
 * sequences are stored as sorted, non-touching ranges in SeenSequences. Runs are kept per month
 * and per board, each record ordered by RanksBefore and capped. MergePacket skips packets already
 * seen, sends each run either to a refusal counter or through AddRun into the records, and judges
 * months against standings.Month, which StartMonth moves while keeping the old month's leader as
 * champion. StandingsText and ParseStandings write and read the same line format.
 */
#include "league/standings.h"

#include <algorithm>
#include <charconv>

namespace fizzora {

// ranges_ is sorted by start and its ranges never overlap or touch, so the only candidate is the
// last range starting at or before seq. With {1-5, 9-9}, seq 7 lands before {9-9}, and since 7 > 5
// it is not seen.
bool SeenSequences::Contains(uint64_t seq) const {
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), seq,
                             [](uint64_t s, const auto& r) { return s < r.first; });
  return it != ranges_.begin() && seq <= std::prev(it)->second;
}

// Keeps the invariant Contains relies on. With {1-5, 7-9}, adding 6 joins both into {1-9}, while
// adding 11 inserts {11-11}.
void SeenSequences::Add(uint64_t seq) {
  if (Contains(seq)) return;
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), seq,
                             [](uint64_t s, const auto& r) { return s < r.first; });
  // Joins the range before and the one after when `seq` touches them.
  const bool joinsBefore = it != ranges_.begin() && std::prev(it)->second + 1 == seq;
  const bool joinsAfter = it != ranges_.end() && it->first == seq + 1;
  if (joinsBefore && joinsAfter) {
    std::prev(it)->second = it->second;
    ranges_.erase(it);
  } else if (joinsBefore) {
    std::prev(it)->second = seq;
  } else if (joinsAfter) {
    it->first = seq;
  } else {
    ranges_.insert(it, {seq, seq});
  }
  // Past kMaxSeqRanges, the two oldest ranges merge, so the gap between them counts as seen from
  // then on.
  if (ranges_.size() > kMaxSeqRanges) {
    ranges_[1].first = ranges_[0].first;
    ranges_.erase(ranges_.begin());
  }
}

// Used when loading. Ranges must come in ascending order with a gap between them, so after {1-5},
// Append(6, 8) is refused and Append(7, 8) is taken. This rebuilds the invariant Add keeps, within
// kMaxSeqRanges.
bool SeenSequences::Append(uint64_t lo, uint64_t hi) {
  if (lo > hi || (!ranges_.empty() && lo <= ranges_.back().second + 1)) return false;
  if (ranges_.size() == kMaxSeqRanges) return false;
  ranges_.emplace_back(lo, hi);
  return true;
}

// Gives yyyymm, so 20261213101010 gives 202612.
int MonthOf(int64_t stamp) { return static_cast<int>(stamp / 100000000); }

// 202612 rolls over to 202701, and PreviousMonth turns 202701 back into 202612.
int NextMonth(int month) { return month % 100 == 12 ? (month / 100 + 1) * 100 + 1 : month + 1; }

int PreviousMonth(int month) { return month % 100 == 1 ? (month / 100 - 1) * 100 + 12 : month - 1; }

// The current and next month are always open. The previous month is open only while the last two
// decimal digits of `today` are at most kLateDays.
bool MonthIsOpen(int month, int current, int64_t today) {
  if (month == current || month == NextMonth(current)) return true;
  return month == PreviousMonth(current) && today % 100 <= kLateDays;
}

// Splits the table evenly between boards, rounding down but never going below kLeastShare. With no
// boards, the share is the whole table.
size_t FairShare(size_t boards) {
  const size_t equal = boards == 0 ? kTableSize : kTableSize / boards;
  return std::max(equal, kLeastShare);
}

// Ranks more money first, then the earlier finish, then board, then player. These are all four
// LeagueRun fields, so two runs tie only when equal, which lets lower_bound followed by == find a
// run exactly.
bool RanksBefore(const LeagueRun& a, const LeagueRun& b) {
  if (a.Money != b.Money) return a.Money > b.Money;
  if (a.Finished != b.Finished) return a.Finished < b.Finished;
  if (a.Board != b.Board) return a.Board < b.Board;
  return a.Player < b.Player;
}

// Takes at most `share` best runs from each board so no board fills more than its share, then
// ranks them together and cuts to kTableSize. A month without records gives an empty table.
std::vector<LeagueRun> MonthTable(const LeagueStandings& standings, int month, size_t share) {
  std::vector<LeagueRun> table;
  auto records = standings.Records.find(month);
  if (records == standings.Records.end()) return table;
  for (const auto& [board, record] : records->second) {
    const size_t places = std::min(share, record.size());
    table.insert(table.end(), record.begin(), record.begin() + static_cast<long>(places));
  }
  std::sort(table.begin(), table.end(), RanksBefore);
  if (table.size() > kTableSize) table.resize(kTableSize);
  return table;
}

// Records is ordered by month, so walking it backwards finds the latest earlier month first. When
// no earlier month has a run, the champion is left as it was.
void UpdateChampion(LeagueStandings& standings, size_t share) {
  // The latest month before the board's month that had a run: an empty month keeps the champion
  // of the month before it.
  for (auto it = standings.Records.rbegin(); it != standings.Records.rend(); ++it) {
    if (it->first >= standings.Month) continue;
    const std::vector<LeagueRun> table = MonthTable(standings, it->first, share);
    if (!table.empty()) {
      standings.Champion = table.front();
      return;
    }
  }
}

// Moving to the same month does nothing, and moving back sets no champion before the trim.
// Afterwards only `month` and the months on either side of it are kept. UpdateChampion may then
// replace the champion with the leader of the kept previous month.
void StartMonth(LeagueStandings& standings, int month, size_t share) {
  if (standings.Month == month) return;
  if (standings.Month != 0 && standings.Month < month) {
    // The old month's best run, before its records go (the board may have been off for months).
    const std::vector<LeagueRun> table = MonthTable(standings, standings.Month, share);
    if (!table.empty()) standings.Champion = table.front();
  }
  standings.Month = month;
  const int first = PreviousMonth(month);
  const int last = NextMonth(month);
  std::erase_if(standings.Records,
                [&](const auto& entry) { return entry.first < first || entry.first > last; });
  UpdateChampion(standings, share);
}

// Returns whether the run now stands in its board's record. An identical run already there counts
// as kept, and a run whose place would be at or past `keep` is not inserted, though Records[...]
// has already created the empty entries. Example: with keep 3 and three better runs, the new run's
// place is 3 and it is refused.
bool AddRun(LeagueStandings& standings, const LeagueRun& run, size_t keep) {
  if (keep == 0) return false;
  RunRecord& record = standings.Records[MonthOf(run.Finished)][run.Board];
  auto at = std::lower_bound(record.begin(), record.end(), run, RanksBefore);
  if (at != record.end() && *at == run) return true;
  if (static_cast<size_t>(at - record.begin()) >= keep) return false;
  record.insert(at, run);
  if (record.size() > keep) record.resize(keep);
  return true;
}

// True only when this exact run is in its record within the first `places`.
bool StandsAmong(const LeagueStandings& standings, const LeagueRun& run, size_t places) {
  auto month = standings.Records.find(MonthOf(run.Finished));
  if (month == standings.Records.end()) return false;
  auto board = month->second.find(run.Board);
  if (board == month->second.end()) return false;
  const RunRecord& record = board->second;
  auto at = std::lower_bound(record.begin(), record.end(), run, RanksBefore);
  return at != record.end() && *at == run && static_cast<size_t>(at - record.begin()) < places;
}

// A packet counts as seen only when its sequence is in the sender's ranges and it is not newer
// than that sender's newest Created. So a seen sequence with a later creation time is merged
// again.
bool WasSeen(const LeagueStandings& standings, const Packet& packet) {
  auto seen = standings.Seen.find(packet.From);
  if (seen == standings.Seen.end() || !seen->second.Contains(packet.Seq)) return false;
  auto newest = standings.NewestCreated.find(packet.From);
  return newest == standings.NewestCreated.end() || packet.Created <= newest->second;
}

// For a sender's first packet, the newest creation time starts at 0, so max takes the packet's own
// time.
void NoteSeen(LeagueStandings& standings, const Packet& packet) {
  standings.Seen[packet.From].Add(packet.Seq);
  int64_t& newest = standings.NewestCreated[packet.From];
  newest = std::max(newest, packet.Created);
}

MergeResult MergePacket(LeagueStandings& standings, const Packet& packet,
                        const LeagueLimits& limits) {
  MergeResult result;
  // A seen packet is skipped whole. Otherwise the packet is noted before its runs are judged, so
  // it is not merged twice even when every run is refused.
  if (WasSeen(standings, packet)) return result;
  NoteSeen(standings, packet);
  result.Merged = true;
  std::map<int, std::vector<const LeagueRun*>> plausible;
  // Each run goes to the first counter whose test it fails, in this order, so it is counted once.
  // Only runs that pass every test are grouped by month.
  for (const LeagueRun& run : packet.Runs) {
    if (run.Board != packet.From) continue;  // ReadPacket refuses such a packet already
    if (run.Money < 0) {
      ++result.Negative;
    } else if (run.Money > kMostRunMoney) {
      ++result.TooRich;
    } else if (run.Finished > packet.Created) {
      ++result.AfterPacket;
    } else if (!MonthIsOpen(MonthOf(run.Finished), standings.Month, limits.Today)) {
      ++result.OtherMonth;
    } else {
      plausible[MonthOf(run.Finished)].push_back(&run);
    }
  }
  // The sender's best runs of each month up to its share, whatever order the packet has.
  for (auto& [month, runs] : plausible) {
    std::sort(runs.begin(), runs.end(),
              [](const LeagueRun* a, const LeagueRun* b) { return RanksBefore(*a, *b); });
    // Equal runs sort next to each other, so unique drops copies sent twice before the share is
    // counted.
    runs.erase(std::unique(runs.begin(), runs.end(),
                           [](const LeagueRun* a, const LeagueRun* b) { return *a == *b; }),
               runs.end());
    // Runs past Share count as BeyondShare, and a run AddRun refuses is counted nowhere.
    for (size_t i = 0; i < runs.size(); ++i) {
      if (i >= limits.Share) {
        ++result.BeyondShare;
      } else if (AddRun(standings, *runs[i], limits.Keep)) {
        ++result.Kept;
      }
    }
  }
  return result;
}

// Removes the runs of boards outside `members` from every month, and returns each removed board
// with its run count, in board order. A champion from such a board is dropped too. Month entries
// may be left with no boards.
std::vector<std::pair<std::string, size_t>> DropOtherBoards(LeagueStandings& standings,
                                                            const std::set<std::string>& members) {
  std::map<std::string, size_t> dropped;
  for (auto& [month, boards] : standings.Records) {
    for (auto it = boards.begin(); it != boards.end();) {
      if (members.count(it->first) != 0) {
        ++it;
        continue;
      }
      dropped[it->first] += it->second.size();
      it = boards.erase(it);
    }
  }
  if (standings.Champion && members.count(standings.Champion->Board) == 0) {
    standings.Champion.reset();
  }
  return {dropped.begin(), dropped.end()};
}

namespace {

constexpr std::string_view kStateHead = "FIZZORA-LEAGUE-STATE 1";

// Writes the run's fields in the same order as a packet's run line, without the leading word.
std::string RunFields(const LeagueRun& run) {
  return run.Board + " " + std::to_string(run.Finished) + " " + std::to_string(run.Money) + " " +
         run.Player;
}

// Unlike ParseUnsigned, this allows leading zeros, and a leading '-' when T is signed.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

std::string_view NextWord(std::string_view& rest) {
  const size_t blank = rest.find(' ');
  std::string_view word = rest.substr(0, blank);
  rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  return word;
}

// The player name must already be in carried form, unchanged by LeaguePlayerName. A saved name
// therefore loads back unchanged, and any other name refuses the line.
bool ParseRun(std::string_view rest, LeagueRun& run) {
  const std::string_view board = NextWord(rest);
  if (!IsBoardId(board) || !ParseNumber(NextWord(rest), run.Finished) || !IsStamp(run.Finished) ||
      !ParseNumber(NextWord(rest), run.Money) || rest.empty() ||
      LeaguePlayerName(rest) != rest) {
    return false;
  }
  run.Board = board;
  run.Player = rest;
  return true;
}

}  // namespace

// Ranges() lists each sender's ranges in ascending order, which is what Append needs when the file
// is read back. Runs are written month by month and board by board.
std::string StandingsText(const LeagueStandings& standings) {
  std::string text = std::string(kStateHead) + "\n";
  text += "month " + std::to_string(standings.Month) + "\n";
  text += "nextseq " + std::to_string(standings.NextSeq) + "\n";
  text += "wholesend " + std::to_string(standings.LastWholeSend) + "\n";
  if (standings.Champion) text += "champion " + RunFields(*standings.Champion) + "\n";
  for (const auto& [sender, seen] : standings.Seen) {
    text += "seen " + sender;
    for (const auto& [lo, hi] : seen.Ranges()) {
      text += " " + std::to_string(lo) + "-" + std::to_string(hi);
    }
    text += "\n";
  }
  for (const auto& [sender, created] : standings.NewestCreated) {
    text += "newest " + sender + " " + std::to_string(created) + "\n";
  }
  for (const auto& [month, boards] : standings.Records) {
    for (const auto& [board, record] : boards) {
      for (const LeagueRun& run : record) text += "run " + RunFields(run) + "\n";
    }
  }
  return text;
}

std::optional<LeagueStandings> ParseStandings(std::string_view text, std::string& error) {
  LeagueStandings standings;
  int lineNumber = 0;
  auto fail = [&](const char* what) {
    error = std::string(kLeagueStateFileName) + " line " + std::to_string(lineNumber) + ": " + what;
    return std::nullopt;
  };
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view rest = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (lineNumber == 1) {
      if (rest != kStateHead) return fail("not a league standings file");
      continue;
    }
    const std::string_view word = NextWord(rest);
    if (word == "month") {
      if (!ParseNumber(rest, standings.Month)) return fail("bad month");
    } else if (word == "nextseq") {
      // nextseq 0 is refused because sequences start at 1.
      if (!ParseNumber(rest, standings.NextSeq) || standings.NextSeq == 0) return fail("bad nextseq");
    } else if (word == "wholesend") {
      if (!ParseNumber(rest, standings.LastWholeSend)) return fail("bad wholesend");
    } else if (word == "champion") {
      LeagueRun run;
      if (!ParseRun(rest, run)) return fail("bad champion");
      standings.Champion = run;
    } else if (word == "seen") {
      const std::string_view sender = NextWord(rest);
      if (!IsBoardId(sender)) return fail("bad seen");
      // A repeated seen line for one sender adds further ranges, and these must keep ascending
      // after the earlier ones.
      SeenSequences& seen = standings.Seen[std::string(sender)];
      while (!rest.empty()) {
        std::string_view range = NextWord(rest);
        const size_t dash = range.find('-');
        uint64_t lo = 0, hi = 0;
        if (dash == std::string_view::npos || !ParseNumber(range.substr(0, dash), lo) ||
            !ParseNumber(range.substr(dash + 1), hi) || !seen.Append(lo, hi)) {
          return fail("bad seen");
        }
      }
    } else if (word == "newest") {
      const std::string_view sender = NextWord(rest);
      int64_t created = 0;
      if (!IsBoardId(sender) || !ParseNumber(rest, created) || !IsStamp(created)) {
        return fail("bad newest");
      }
      standings.NewestCreated[std::string(sender)] = created;
    } else if (word == "run") {
      LeagueRun run;
      if (!ParseRun(rest, run)) return fail("bad run");
      RunRecord& record = standings.Records[MonthOf(run.Finished)][run.Board];
      // At most kTableSize runs are loaded per board and month.
      if (record.size() == kTableSize) return fail("too many runs");
      record.push_back(std::move(run));
    } else {
      return fail("unknown line");
    }
  }
  if (lineNumber == 0) return fail("empty");
  // The file order is not relied on. Each record is sorted here so AddRun and StandsAmong can
  // search it.
  for (auto& [month, boards] : standings.Records) {
    for (auto& [board, record] : boards) std::sort(record.begin(), record.end(), RanksBefore);
  }
  return standings;
}

}  // namespace fizzora
