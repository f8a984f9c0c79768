#include "league/standings.h"

#include <algorithm>
#include <charconv>

namespace fizzora {

bool SeenSequences::Contains(uint64_t seq) const {
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), seq,
                             [](uint64_t s, const auto& r) { return s < r.first; });
  return it != ranges_.begin() && seq <= std::prev(it)->second;
}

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
  if (ranges_.size() > kMaxSeqRanges) {
    ranges_[1].first = ranges_[0].first;
    ranges_.erase(ranges_.begin());
  }
}

bool SeenSequences::Append(uint64_t lo, uint64_t hi) {
  if (lo > hi || (!ranges_.empty() && lo <= ranges_.back().second + 1)) return false;
  if (ranges_.size() == kMaxSeqRanges) return false;
  ranges_.emplace_back(lo, hi);
  return true;
}

int MonthOf(int64_t stamp) { return static_cast<int>(stamp / 100000000); }

bool RanksBefore(const LeagueRun& a, const LeagueRun& b) {
  if (a.Money != b.Money) return a.Money > b.Money;
  if (a.Finished != b.Finished) return a.Finished < b.Finished;
  if (a.Board != b.Board) return a.Board < b.Board;
  return a.Player < b.Player;
}

void StartMonth(LeagueStandings& standings, int month) {
  if (standings.Month == month) return;
  if (!standings.Table.empty()) standings.Champion = standings.Table.front();
  standings.Table.clear();
  standings.Month = month;
}

bool AddRun(LeagueStandings& standings, const LeagueRun& run) {
  if (MonthOf(run.Finished) != standings.Month) return false;
  std::vector<LeagueRun>& table = standings.Table;
  if (table.size() == kTableSize && !RanksBefore(run, table.back())) return false;
  auto at = std::lower_bound(table.begin(), table.end(), run, RanksBefore);
  if (at != table.end() && *at == run) return false;
  table.insert(at, run);
  if (table.size() > kTableSize) table.pop_back();
  return true;
}

bool MergePacket(LeagueStandings& standings, const Packet& packet) {
  SeenSequences& seen = standings.Seen[packet.From];
  if (seen.Contains(packet.Seq)) return false;
  seen.Add(packet.Seq);
  for (const LeagueRun& run : packet.Runs) AddRun(standings, run);
  return true;
}

namespace {

constexpr std::string_view kStateHead = "FIZZORA-LEAGUE-STATE 1";

std::string RunFields(const LeagueRun& run) {
  return run.Board + " " + std::to_string(run.Finished) + " " + std::to_string(run.Money) + " " +
         run.Player;
}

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
  for (const LeagueRun& run : standings.Table) text += "run " + RunFields(run) + "\n";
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
    } else if (word == "run") {
      LeagueRun run;
      if (!ParseRun(rest, run)) return fail("bad run");
      if (standings.Table.size() == kTableSize) return fail("too many runs");
      standings.Table.push_back(std::move(run));
    } else {
      return fail("unknown line");
    }
  }
  if (lineNumber == 0) return fail("empty");
  std::sort(standings.Table.begin(), standings.Table.end(), RanksBefore);
  return standings;
}

}  // namespace fizzora
