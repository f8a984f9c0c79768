/*
 * Reads the door's data files back from a DoorDir and returns a gtest AssertionResult that carries
 * the reason for any failure. The text files go through Lines, which requires every line to end in
 * CR LF and, when asked, a fixed line count. players.dat is decoded as fixed binary records. Money
 * texts are turned into ten-thousandths by ParseMoneyItem. DataFilesAreWhole runs the readers in
 * turn and stops at the first failure. DoorSysWrittenBack compares a drop file the door wrote back
 * with the text it was given, line by line.
 */
#include "e2e/data_files_check.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <regex>

#include "e2e/caller_end.h"
#include "e2e/drop_files.h"

namespace fizzora::e2e {

namespace {

// Each record holds a 40-byte blank-padded name, a 10-byte date, an 8-byte little-endian money
// value at offset 50 and a 4-byte play count at 58: 40 + 10 + 8 + 4 = 62.
constexpr size_t kPlayerRecordSize = 62;

// The value is built in the unsigned type so the shifts never touch a sign bit; the cast back
// gives two's complement. For example, FF FF FF FF read as int32_t is -1. The caller must make
// sure sizeof(T) bytes exist from `at`.
template <typename T>
T LittleEndian(const std::string& bytes, size_t at) {
  using Unsigned = std::make_unsigned_t<T>;
  Unsigned value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    value |= static_cast<Unsigned>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return static_cast<T>(value);
}

std::string TrimRight(std::string text) {
  // For an all-blank text, find_last_not_of gives npos, and npos + 1 wraps to 0, so everything is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

::testing::AssertionResult Lines(const DoorDir& dir, const std::string& name, size_t count,
                                 std::vector<std::string>& lines) {
  // count 0 accepts any number of lines. `lines` is overwritten even when the check fails.
  if (!dir.Has(name)) return ::testing::AssertionFailure() << name << " is missing";
  bool crLf = false;
  lines = CrLfLines(dir.Get(name), crLf);
  if (!crLf || (count != 0 && lines.size() != count)) {
    return ::testing::AssertionFailure()
           << name << " should be " << count << " CR LF lines, is " << lines.size()
           << (crLf ? "" : " (not all CR LF)") << ": \"" << Printable(dir.Get(name)) << "\"";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

bool ParseMoneyItem(const std::string& text, int64_t& units) {
  // An optional minus sign, whole digits, and up to four decimals after a point. A lone "-"
  // matches with both digit groups empty and is rejected by the test below.
  static const std::regex kForm(R"((-?)(\d*)(?:\.(\d{1,4}))?)");
  std::smatch m;
  if (text.empty() || !std::regex_match(text, m, kForm) || text == "-" || text == "." ||
      (m[2].length() == 0 && m[3].length() == 0)) {
    return false;
  }
  // "12.5" gives whole 12 and decimals "5" padded to "5000", so 125000. ".5" gives 5000, and
  // "-3.25" gives -32500.
  int64_t whole = m[2].length() > 0 ? std::stoll(m[2].str()) : 0;
  std::string decimals = m[3].str();
  decimals.resize(4, '0');
  units = whole * 10000 + std::stoll(decimals);
  if (m[1].length() > 0) units = -units;
  return true;
}

::testing::AssertionResult ReadPlayers(const DoorDir& dir, std::vector<PlayerRow>& rows) {
  rows.clear();
  if (!dir.Has("players.dat")) return ::testing::AssertionFailure() << "players.dat is missing";
  const std::string bytes = dir.Get("players.dat");
  // Checked before any field is read, so that LittleEndian never reads past the end of a torn last
  // record.
  if (bytes.size() % kPlayerRecordSize != 0) {
    return ::testing::AssertionFailure()
           << "players.dat has " << bytes.size() << " bytes, a torn record";
  }
  static const std::regex kDate(R"(\d\d-\d\d-\d{4})");
  for (size_t at = 0; at < bytes.size(); at += kPlayerRecordSize) {
    PlayerRow row;
    row.name = TrimRight(bytes.substr(at, 40));
    row.date = bytes.substr(at + 40, 10);
    row.money = LittleEndian<int64_t>(bytes, at + 50);
    row.plays = LittleEndian<int32_t>(bytes, at + 58);
    // An all-blank name is trimmed to empty and rejected. The date must take the form NN-NN-NNNN.
    if (row.name.empty() || !std::regex_match(row.date, kDate)) {
      return ::testing::AssertionFailure()
             << "players.dat record " << at / kPlayerRecordSize + 1 << " is damaged: \""
             << Printable(bytes.substr(at, kPlayerRecordSize)) << "\"";
    }
    rows.push_back(row);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ReadTopTen(const DoorDir& dir, std::vector<TopTenRow>& rows) {
  rows.clear();
  std::vector<std::string> lines;
  if (auto whole = Lines(dir, "fizzo.bul", 10, lines); !whole) return whole;
  // The name is everything between the quotes, padding included. The number's characters are only
  // roughly matched here; ParseMoneyItem decides whether it is valid.
  static const std::regex kLine(R"lit("([^"]*)",([-.0-9]+))lit");
  for (const std::string& line : lines) {
    std::smatch m;
    TopTenRow row;
    if (!std::regex_match(line, m, kLine) || !ParseMoneyItem(m[2].str(), row.score)) {
      return ::testing::AssertionFailure()
             << "fizzo.bul line is damaged: \"" << Printable(line) << "\"";
    }
    row.name = m[1].str();
    rows.push_back(row);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult BulletinIsWhole(const DoorDir& dir, const std::string& name) {
  std::vector<std::string> lines;
  if (auto whole = Lines(dir, name, 20, lines); !whole) return whole;
  const std::string& last = lines.back();
  // The prefix test guarantees at least 7 characters, so substr cannot throw.
  if (!lines.front().empty() || last.rfind("!|@8M7S", 0) != 0 || last.size() < 7 ||
      last.substr(last.size() - 7) != " |#|#|#") {
    return ::testing::AssertionFailure() << name << " does not open and close as a bulletin: \""
                                         << Printable(dir.Get(name)) << "\"";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ReadLog(const DoorDir& dir, std::vector<std::string>& names) {
  names.clear();
  std::vector<std::string> lines;
  if (auto whole = Lines(dir, "fzzrip.log", 0, lines); !whole) return whole;
  // Hours must be 00 to 23. The greedy name group takes everything before " enter the (RIP) door".
  static const std::regex kEntry(
      R"((.+) enter the \(RIP\) door on \d\d-\d\d-\d{4} at ([01]\d|2[0-3]):[0-5]\d:[0-5]\d)");
  for (const std::string& line : lines) {
    std::smatch m;
    if (!std::regex_match(line, m, kEntry)) {
      return ::testing::AssertionFailure()
             << "fzzrip.log line is damaged: \"" << Printable(line) << "\"";
    }
    names.push_back(m[1].str());
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SmallFilesAreWhole(const DoorDir& dir) {
  std::vector<std::string> lines;
  if (auto whole = Lines(dir, "fzzhigh.dat", 5, lines); !whole) return whole;
  int64_t units = 0;
  if (lines[0].size() < 2 || lines[0].front() != '"' || lines[0].back() != '"' ||
      !ParseMoneyItem(lines[1], units) || !ParseMoneyItem(lines[4], units)) {
    return ::testing::AssertionFailure()
           << "fzzhigh.dat is damaged: \"" << Printable(dir.Get("fzzhigh.dat")) << "\"";
  }
  // maint.dat is checked for its two CR LF lines only. `lines` is reused here.
  if (auto whole = Lines(dir, "maint.dat", 2, lines); !whole) return whole;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult DataFilesAreWhole(const DoorDir& dir) {
  std::vector<PlayerRow> players;
  if (auto r = ReadPlayers(dir, players); !r) return r;
  std::vector<TopTenRow> topTen;
  if (auto r = ReadTopTen(dir, topTen); !r) return r;
  std::vector<std::string> names;
  if (auto r = ReadLog(dir, names); !r) return r;
  if (auto r = SmallFilesAreWhole(dir); !r) return r;
  // A bulletin is checked only when it exists; a missing one passes.
  for (const char* bulletin : {"fzzbull.rip", "fzzbullt.rip"}) {
    if (dir.Has(bulletin)) {
      if (auto r = BulletinIsWhole(dir, bulletin); !r) return r;
    }
  }
  // Any file named fizzora-node*.sock left in the directory fails the check.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("fizzora-node", 0) == 0 && entry.path().extension() == ".sock") {
      return ::testing::AssertionFailure() << "the monitor socket " << name << " was left behind";
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult DoorSysWrittenBack(const DoorDir& dir, const std::string& name,
                                              const std::string& given) {
  std::vector<std::string> lines;
  if (auto whole = Lines(dir, name, 52, lines); !whole) return whole;
  bool crLf = false;
  const std::vector<std::string> before = CrLfLines(given, crLf);
  std::string upperName = before.at(9);
  for (char& c : upperName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const int minutesGiven = std::stoi(before.at(18));
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t number = i + 1;
    bool ok = true;
    if (number == 6) continue;
    if (number == 10) {
      ok = lines[i] == upperName;
    } else if (number == 17) {
      // The expected date is this fixed text, whatever the given line held.
      ok = lines[i] == "03-14-88";
    } else if (number == 19) {
      // With 30 minutes given, either "30" or "29" passes.
      ok = lines[i] == std::to_string(minutesGiven) || lines[i] == std::to_string(minutesGiven - 1);
    } else {
      ok = lines[i] == before.at(i);
    }
    if (!ok) {
      return ::testing::AssertionFailure()
             << name << " line " << number << " came back as \"" << Printable(lines[i])
             << "\", given \"" << Printable(before.at(i)) << "\"";
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult NothingRecorded(const DoorDir& dir) {
  std::vector<TopTenRow> topTen;
  if (auto r = ReadTopTen(dir, topTen); !r) return r;
  for (const TopTenRow& row : topTen) {
    // A single row that is not "Nobody" with a score of 0 fails the check.
    if (row.name != "Nobody" || row.score != 0) {
      return ::testing::AssertionFailure()
             << "fizzo.bul holds a result: \"" << Printable(dir.Get("fizzo.bul")) << "\"";
    }
  }
  if (dir.Has("fzzbull.rip")) return ::testing::AssertionFailure() << "fzzbull.rip was written";
  std::vector<PlayerRow> players;
  // players.dat must exist and read whole here, and every record must hold money 0.
  if (auto r = ReadPlayers(dir, players); !r) return r;
  for (const PlayerRow& row : players) {
    if (row.money != 0) {
      return ::testing::AssertionFailure() << row.name << "'s record holds money " << row.money;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace fizzora::e2e
