// The daily maintenance. The game has no clock of its own: what must happen once a day or once
// a month happens on the first entry after the date has changed. A new day deletes players.dat,
// so every player's count of entries starts again; a new month also records the leader of the
// top ten as last month's winner in fzzhigh.dat and empties the list. The all-time high score
// is never touched here.
#ifndef FIZZORA_GAME_MAINTENANCE_H_
#define FIZZORA_GAME_MAINTENANCE_H_

#include <string>

#include "os/clock.h"

namespace fizzora {

// Runs the daily maintenance of the door directory `dir` for `today`; returns true when the
// monthly reset ran too. The caller holds the shared lock. Everything that must be read is read
// before anything is changed, so a missing or damaged file (RunError 53 / 62 / 13) leaves all
// files as they were and the reset runs once the file is repaired. What it changes is one
// PendingStep, maint.dat last: cut short, it is finished by the next holder of the lock.
bool RunDailyMaintenance(const std::string& dir, const LocalTime& today);

}  // namespace fizzora

#endif  // FIZZORA_GAME_MAINTENANCE_H_
