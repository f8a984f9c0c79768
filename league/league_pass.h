// The league's file work in the door's directory. The door never touches the network: a
// finished run is queued (QueueLeagueRun, by the game under its lock), and `fizzora LEAGUE`
// (RunLeaguePass, from the BBS's event scheduler or cron and at daily maintenance) turns the
// queue into signed packets in each peer's outbox, reads the packets the mailer put in the
// inbound folder, merges them into the standings and writes the league bulletins. Passes run one
// at a time (league.lck); a pass reads, checks and passes on inbound packets without the lock on
// the game's shared files and takes that lock only to take the queue, merge and save, so a flood
// of inbound files never keeps callers out.
//
// Files in the door's directory:
//   league.cfg    the league (league_config.h)
//   league.key    this board's Ed25519 secret key, hex, readable by the door's user only
//   league.pub    its public key, hex: what the sysop sends the coordinator
//   league.que    runs finished since the last pass
//   league.snd    runs taken from the queue whose packets are not all written yet
//   league.dat    the standings (standings.h)
//   league.lck    held by the pass that runs
//   league.log    one line per pass and per refused packet or run
//   fzzleag.rip, fizzleag.bul   the league bulletins (RIP picture and plain text)
//   fzzleagc.rip  the values of the caller's league picture (scene fzz17.rip)
// Refused packets go to bad/ in the inbound folder.
#ifndef FIZZORA_LEAGUE_LEAGUE_PASS_H_
#define FIZZORA_LEAGUE_LEAGUE_PASS_H_

#include <ostream>
#include <string>

#include "os/clock.h"
#include "game/money.h"
#include "league/standings.h"

namespace fizzora {

inline constexpr const char* kLeagueKeyFileName = "league.key";
inline constexpr const char* kLeaguePublicKeyFileName = "league.pub";
inline constexpr const char* kLeagueQueueFileName = "league.que";
inline constexpr const char* kLeagueLogFileName = "league.log";
inline constexpr const char* kLeagueRipBulletinFileName = "fzzleag.rip";
inline constexpr const char* kLeagueTextBulletinFileName = "fizzleag.bul";
inline constexpr const char* kLeagueOverlayFileName = "fzzleagc.rip";
inline constexpr const char* kBadPacketFolder = "bad";
inline constexpr const char* kLeaguePassLockFileName = "league.lck";
inline constexpr const char* kLeagueSendingFileName = "league.snd";

// Queues a finished run when the board is in a league (league.cfg exists); otherwise does
// nothing at all. REQUIRES: the caller holds the lock on the shared files.
void QueueLeagueRun(const std::string& dir, const std::string& userName, Money money,
                    const LocalTime& finished);
// The line QueueLeagueRun appends to league.que, or "" when the board is in no league.
std::string LeagueQueueLine(const std::string& dir, const std::string& userName, Money money,
                            const LocalTime& finished);

struct LeaguePassCounts {
  int queued = 0;     // runs of this board taken from the queue
  int written = 0;    // packets written to outboxes
  int read = 0;       // packets merged
  int forwarded = 0;  // packets for other boards passed on
  int refused = 0;    // packets moved to bad/
};

enum class LeagueLock { Take, AlreadyHeld };

// One pass. Messages for the sysop go to `out` and to league.log. Returns 0 when the pass did
// all its work (refused packets included), 1 when it could not run (no or a broken league.cfg,
// no key, a damaged league.dat, another pass running) or left something undone that the sysop
// must see to: an inbound folder or a packet that could not be read, an outbox missing or not
// writable, this board's key not the one the league lists.
int RunLeaguePass(const std::string& dir, const LocalTime& now, std::ostream& out,
                  LeaguePassCounts* counts = nullptr, LeagueLock lock = LeagueLock::Take);

// The pass of the daily maintenance: runs it when the board is in a league and no pass has run
// yet today; never throws (the messages go to league.log). REQUIRES: the lock is held.
void RunDailyLeaguePass(const std::string& dir, const LocalTime& today);

// Makes league.key (mode 0600) and league.pub unless a key is there already. Returns 0 when
// made, 1 otherwise, with a message on `out`.
int MakeLeagueKeys(const std::string& dir, std::ostream& out);

// The bulletins and the caller's overlay from the standings.
std::string LeagueTextBulletin(const LeagueStandings& standings, const LeagueConfig& config);
std::string LeagueRipBulletin(const LeagueStandings& standings, const LeagueConfig& config);
std::string LeagueOverlay(const LeagueStandings& standings, const LeagueConfig& config);

int64_t StampOf(const LocalTime& t);

// The least packet number a pass at `now` uses: taken from the clock, so that numbers go on
// rising when league.dat is lost or an old copy is put back.
uint64_t LeagueSeqFloor(const LocalTime& now);

// A member's share of places in a month's table of this league.
size_t LeagueShare(const LeagueConfig& config);

}  // namespace fizzora

#endif  // FIZZORA_LEAGUE_LEAGUE_PASS_H_
