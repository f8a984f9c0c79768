/*
 * Reads and writes the fixed records of players.dat. EncodePlayerRecord and DecodePlayerRecord map
 * a PlayerRecord to and from its 62 bytes; CountPlayerEntry scans for the first record under the
 * caller's key and rewrites that whole record with one more entry, or appends a new one.
 * PlayerMoneyWrite checks that a record still has the same Name and Date and works out the
 * eight-byte patch of its Money field, which WritePlayerMoney then applies.
 */
#include "game/players_file.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "os/files.h"
#include "os/run_error.h"

namespace fizzora {

namespace {

constexpr int kDateOffset = 40;
constexpr int kDateSize = 10;
constexpr int kMoneyOffset = 50;
constexpr int kPlaysOffset = 58;

void PutLittleEndian(std::string& bytes, int offset, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

uint64_t GetLittleEndian(const std::string& bytes, int offset, int size) {
  uint64_t value = 0;
  for (int i = 0; i < size; ++i) {
    // The byte goes through unsigned char so a value of 0x80 or more does not sign-extend into the
    // higher bits.
    value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

std::string Fixed(const std::string& text, size_t size) {
  std::string out = text.substr(0, size);
  out.resize(size, ' ');
  return out;
}

std::string WithoutTrailingBlanks(std::string text) {
  size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

// The whole of players.dat; a missing file reads as no records (the first write makes it).
std::string ReadPlayers(const std::string& path, int location) {
  return FileExists(path) ? ReadWholeFile(path, location) : std::string();
}

}  // namespace

std::string EncodePlayerRecord(const PlayerRecord& record) {
  std::string bytes = Fixed(record.Name, kPlayerNameSize) + Fixed(record.Date, kDateSize);
  // Name and Date take bytes 0 to 49; resizing zero-fills the rest, so the numbers always land in
  // a 62-byte record.
  bytes.resize(kPlayerRecordSize, '\0');
  PutLittleEndian(bytes, kMoneyOffset, static_cast<uint64_t>(record.Money_.Units()), 8);
  PutLittleEndian(bytes, kPlaysOffset, static_cast<uint32_t>(record.Plays), 4);
  return bytes;
}

PlayerRecord DecodePlayerRecord(const std::string& bytes) {
  PlayerRecord record;
  record.Name = WithoutTrailingBlanks(bytes.substr(0, kPlayerNameSize));
  record.Date = bytes.substr(kDateOffset, kDateSize);
  record.Money_ = Money::FromUnits(static_cast<int64_t>(GetLittleEndian(bytes, kMoneyOffset, 8)));
  record.Plays =
      static_cast<int32_t>(static_cast<uint32_t>(GetLittleEndian(bytes, kPlaysOffset, 4)));
  return record;
}

std::string PlayerKey(const std::string& userName) {
  // Trailing blanks go on both sides of the comparison: a long name cut at a blank would
  // otherwise never match its own record and get a fresh allowance on every entry.
  return WithoutTrailingBlanks(userName.substr(0, kPlayerNameSize));
}

AllowanceResult CountPlayerEntry(const std::string& path, const std::string& userName,
                                 float playsPerDay, const LocalTime& today, int location) {
  const std::string bytes = ReadPlayers(path, location);
  // The division drops a partial record at the end: 130 bytes hold 2 records, and a new record
  // goes at byte 124, over the 6 extra bytes.
  const int count = static_cast<int>(bytes.size() / kPlayerRecordSize);
  const std::string key = PlayerKey(userName);

  AllowanceResult result;
  for (int n = 1; n <= count; ++n) {
    PlayerRecord record =
        DecodePlayerRecord(bytes.substr((n - 1) * kPlayerRecordSize, kPlayerRecordSize));
    if (record.Name != key) continue;
    // Checked before the increment so ++ cannot overflow.
    if (record.Plays == std::numeric_limits<int32_t>::max()) {
      throw RunError(kOverflow, location,
                     path + ": entry count of record " + std::to_string(n) + " is out of range");
    }
    ++record.Plays;
    result.RecordNumber = n;
    result.Record = record;
    // A refused entry returns before any write, yet Record carries the raised count. With
    // playsPerDay 3, a stored 3 becomes 4 and is refused; a stored 2 becomes 3, is written and
    // leaves floor(3 - 3) = 0.
    if (static_cast<double>(record.Plays) > static_cast<double>(playsPerDay)) {
      result.OutOfPlays = true;
      return result;
    }
    // The whole record is rewritten at (n - 1) * 62, computed in long long.
    WriteFileAt(path, static_cast<long long>(n - 1) * kPlayerRecordSize, EncodePlayerRecord(record),
                location);
    result.PlaysLeft = std::floor(playsPerDay - static_cast<float>(record.Plays));
    return result;
  }

  PlayerRecord record;
  record.Name = key;
  record.Date = DateMmDdYyyy(today);
  record.Plays = 1;
  WriteFileAt(path, static_cast<long long>(count) * kPlayerRecordSize, EncodePlayerRecord(record),
              location);
  result.RecordNumber = count + 1;
  result.Record = record;
  // The new record is always accepted, even when playsPerDay is below 1: 0.5 gives floor(-0.5) =
  // -1 plays left.
  result.PlaysLeft = std::floor(playsPerDay - 1.0f);
  return result;
}

bool PlayerMoneyWrite(const std::string& path, int recordNumber, const PlayerRecord& record,
                      Money money, int location, long long& offset, std::string& bytes) {
  if (recordNumber < 1) return false;
  if (!FileExists(path)) return false;
  const std::string records = ReadWholeFile(path, location);
  const size_t at = static_cast<size_t>(recordNumber - 1) * kPlayerRecordSize;
  // A file cut short before the end of the record writes nothing.
  if (records.size() < at + kPlayerRecordSize) return false;
  PlayerRecord stored = DecodePlayerRecord(records.substr(at, kPlayerRecordSize));
  // The stored Date keeps its padding, so the expected Date is padded or cut the same way before
  // comparing.
  if (stored.Name != PlayerKey(record.Name) || stored.Date != Fixed(record.Date, kDateSize)) {
    return false;
  }
  // The outputs are set only when the money would be written.
  bytes.assign(8, '\0');
  PutLittleEndian(bytes, 0, static_cast<uint64_t>(money.Units()), 8);
  offset = static_cast<long long>(at + kMoneyOffset);
  return true;
}

bool WritePlayerMoney(const std::string& path, int recordNumber, const PlayerRecord& record,
                      Money money, int location) {
  long long offset = 0;
  std::string units;
  if (!PlayerMoneyWrite(path, recordNumber, record, money, location, offset, units)) return false;
  WriteFileAt(path, offset, units, location);
  return true;
}

}  // namespace fizzora
