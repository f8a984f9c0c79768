/*
 * Builds a per-player summary of today's door activity from the door directory's log and players
 * file, and prints it as a table. ReadTodayPlayers takes log lines that carry today's entry
 * marker, then players-file records dated today. Both go through PlayerNamed, so each key gets one
 * row, in order of first sight. RunTodayReport turns a RunError from that read into a one-line
 * message and exit code 1. Otherwise it prints a header line, a note when the log ends in a
 * partial line, and a table whose name column fits the widest printable name.
 */
#include "utility/today_report.h"

#include <algorithm>
#include <filesystem>
#include <iomanip>

#include "door/door_texts.h"
#include "game/data_files.h"
#include "game/players_file.h"
#include "os/files.h"
#include "os/run_error.h"

namespace fizzora {

namespace {

std::string InDir(const std::string& dir, const char* name) {
  // An empty or "." directory yields the bare name, so the file is looked up relative to the
  // working directory.
  return dir.empty() || dir == "." ? name : dir + "/" + name;
}

// The file's bytes, or nothing when it does not exist.
std::string ReadIfPresent(const std::string& path, int location) {
  try {
    return ReadWholeFile(path, location);
  } catch (const RunError& e) {
    // Only a missing file reads as empty; any other failure, such as a permission error, reaches
    // RunTodayReport, which names it.
    if (e.Number() == kFileNotFound) return "";
    throw;
  }
}

// Linear search by key; an unseen key gets a zeroed row appended, which keeps rows in order of
// first appearance. Each caller uses the returned reference before the next call, since a later
// push_back may move the elements.
TodayPlayer& PlayerNamed(std::vector<TodayPlayer>& players, const std::string& key) {
  for (TodayPlayer& player : players) {
    if (player.name == key) return player;
  }
  players.push_back(TodayPlayer{});
  players.back().name = key;
  return players.back();
}

}  // namespace

std::vector<TodayPlayer> ReadTodayPlayers(const std::string& dir, const LocalTime& today,
                                          bool* logCutShort) {
  const std::string date = DateMmDdYyyy(today);
  std::vector<TodayPlayer> players;
  // The log first: its order is the order of the entries.
  const std::string marker = " enter the (RIP) door on " + date + " at ";
  // A last line without its end is an entry being written, or one a crash cut short.
  for (const std::string& line :
       SplitWholeLines(ReadIfPresent(InDir(dir, kLogFileName), 0), logCutShort)) {
    const size_t at = line.rfind(marker);
    // rfind takes the last marker, and the line must end exactly 8 characters after it (hh:mm:ss).
    // For "SAM enter the (RIP) door on 06-07-1995 at 10:00:01", at is 3 and the size is 3 +
    // marker.size() + 8.
    if (at == std::string::npos || line.size() != at + marker.size() + 8) continue;
    TodayPlayer& player = PlayerNamed(players, PlayerKey(line.substr(0, at)));
    ++player.entries;
    player.entered.push_back(line.substr(at + marker.size(), 8));
  }
  const std::string records = ReadIfPresent(InDir(dir, kPlayersFileName), 0);
  // Only whole records are decoded; trailing bytes shorter than kPlayerRecordSize are skipped.
  for (size_t offset = 0; offset + kPlayerRecordSize <= records.size();
       offset += kPlayerRecordSize) {
    const PlayerRecord record = DecodePlayerRecord(records.substr(offset, kPlayerRecordSize));
    if (record.Date != date) continue;
    TodayPlayer& player = PlayerNamed(players, PlayerKey(record.Name));
    player.hasRecord = true;
    // A second record dated today under the same key overwrites runs and result.
    player.runs = record.Plays;
    player.result = record.Money_;
  }
  return players;
}

int RunTodayReport(const std::string& dir, const LocalTime& today, std::ostream& out) {
  std::vector<TodayPlayer> players;
  bool logCutShort = false;
  try {
    players = ReadTodayPlayers(dir, today, &logCutShort);
  } catch (const RunError& e) {
    out << "fizzora TODAY: " << PrintableLogText(e.what()) << "\n";
    return 1;
  }
  std::error_code ec;
  // On failure to make the path absolute, the directory is shown as given.
  const std::filesystem::path shown = std::filesystem::absolute(dir.empty() ? "." : dir, ec);
  out << "Players on " << DateMmDdYyyy(today) << " in "
      << PrintableLogText(ec ? dir : shown.lexically_normal().string()) << ": "
      << players.size() << "\n";
  if (logCutShort) {
    out << "(" << kLogFileName << " ends in an entry that is not whole, cut short; left out)\n";
  }
  if (players.empty()) return 0;
  // Starts at 4, the width of the "Name" header, so short names still line up under it.
  size_t width = 4;
  for (const TodayPlayer& player : players) {
    width = std::max(width, PrintableLogText(player.name).size());
  }
  out << std::left << std::setw(static_cast<int>(width)) << "Name" << std::right
      << "  Entries  Runs  Last result  Entered at\n";
  for (const TodayPlayer& player : players) {
    std::string result = "-";
    // A zero result prints "-", the same as no record at all.
    if (player.hasRecord && player.result.Units() != 0) result = FormatMoney(player.result);
    std::string times;
    for (const std::string& time : player.entered) times += (times.empty() ? "" : " ") + time;
    out << std::left << std::setw(static_cast<int>(width)) << PrintableLogText(player.name)
        << std::right << "  " << std::setw(7) << player.entries << "  " << std::setw(4)
        << player.runs << "  " << std::setw(11) << result;
    if (!times.empty()) out << "  " << PrintableLogText(times);
    out << "\n";
  }
  return 0;
}

}  // namespace fizzora
