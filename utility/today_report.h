// `fizzora TODAY`: who played today and how, for a sysop at a shell or a BBS event, read from the
// game's own files without changing them (no lock is taken and nothing is created):
//   entries  the lines fzzrip.log has for the player today (every entry into the door, also one
//            refused because the day's plays were used up)
//   runs     the plays players.dat counts for the player today (the entries that were let play)
//   result   the money players.dat holds from the player's last recorded run today
#ifndef FIZZORA_UTILITY_TODAY_REPORT_H_
#define FIZZORA_UTILITY_TODAY_REPORT_H_

#include <ostream>
#include <string>
#include <vector>

#include "game/money.h"
#include "os/clock.h"

namespace fizzora {

struct TodayPlayer {
  std::string name;                  // as the game files it, made printable
  int entries = 0;                   // fzzrip.log lines today
  int runs = 0;                      // players.dat's plays today
  bool hasRecord = false;            // players.dat has a record for today
  Money result;                      // the money after the last recorded run (0: none yet)
  std::vector<std::string> entered;  // hh:mm:ss of each entry, in the log's order
};

// Today's players in the order of their first entry (players with a record but no log line
// last, in the file's order). Missing files count as empty; a file that cannot be read throws
// RunError naming it. `logCutShort`, when given, tells whether fzzrip.log ends in an entry
// that is not whole (left out).
std::vector<TodayPlayer> ReadTodayPlayers(const std::string& dir, const LocalTime& today,
                                          bool* logCutShort = nullptr);

// Prints the table for `dir` and returns the exit code: 0, or 1 when a file cannot be read.
int RunTodayReport(const std::string& dir, const LocalTime& today, std::ostream& out);

}  // namespace fizzora

#endif  // FIZZORA_UTILITY_TODAY_REPORT_H_
