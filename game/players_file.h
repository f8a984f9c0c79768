// players.dat: today's players and their entries, fixed 62-byte records without a header,
// little-endian numbers:
//   0  40  Name   blank-padded
//   40 10  Date   mm-dd-yyyy, the day the record was made
//   50  8  Money  signed count of ten-thousandths, the money of the last recorded run today
//   58  4  Plays  signed, the player's entries today
// Record n (from 1) starts at byte (n - 1) * 62; a partial record at the end does not count and
// is overwritten by the next new record. The file is created when missing. The functions here
// expect the caller to hold the shared lock, as other nodes update the same records.
#ifndef FIZZORA_GAME_PLAYERS_FILE_H_
#define FIZZORA_GAME_PLAYERS_FILE_H_

#include <string>

#include "os/clock.h"
#include "game/game_store.h"
#include "game/money.h"

namespace fizzora {

inline constexpr int kPlayerRecordSize = 62;
inline constexpr int kPlayerNameSize = 40;

// The 62 bytes of a record: Name padded or cut to 40, Date padded or cut to 10.
std::string EncodePlayerRecord(const PlayerRecord& record);
// A record from its 62 bytes; Name loses its padding blanks.
PlayerRecord DecodePlayerRecord(const std::string& bytes);

// The name a record is filed under: `userName` cut to 40 characters, without trailing blanks.
std::string PlayerKey(const std::string& userName);

// The play allowance. The first record filed under the caller's name counts one more entry; when
// that goes past `playsPerDay` the entry is refused and nothing is written, so a refused entry
// never raises the count. A caller without a record gets a new one at the end, always accepted.
// PlaysLeft is playsPerDay minus the entries, rounded down. `location` goes into RunErrors.
AllowanceResult CountPlayerEntry(const std::string& path, const std::string& userName,
                                 float playsPerDay, const LocalTime& today, int location);

// Writes `money` into the Money field of record `recordNumber`, provided that record is still
// `record` (same Name and Date). Only the eight Money bytes change, so an entry counted by another
// node in the meantime is kept. When the record is gone (a new day's maintenance has deleted the
// file since the run began) nothing is written; returns whether the money was written.
bool WritePlayerMoney(const std::string& path, int recordNumber, const PlayerRecord& record,
                      Money money, int location);

// What WritePlayerMoney would write, without writing it: the offset and the eight bytes, or
// false when nothing would be written. For a step that writes it later (PendingStep).
bool PlayerMoneyWrite(const std::string& path, int recordNumber, const PlayerRecord& record,
                      Money money, int location, long long& offset, std::string& bytes);

}  // namespace fizzora

#endif  // FIZZORA_GAME_PLAYERS_FILE_H_
