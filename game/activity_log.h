// fzzrip.log: one line per entry into the door, for the sysop to read; the game never reads it.
#ifndef FIZZORA_GAME_ACTIVITY_LOG_H_
#define FIZZORA_GAME_ACTIVITY_LOG_H_

#include <string>

#include "os/clock.h"

namespace fizzora {

// "JOHN DOE enter the (RIP) door on 06-07-1995 at 14:05:09" and CR LF. A line end inside the
// name (only a damaged drop file could hold one) is written as a blank, so one entry is always
// one line.
std::string ActivityLogLine(const std::string& userName, const LocalTime& now);

}  // namespace fizzora

#endif  // FIZZORA_GAME_ACTIVITY_LOG_H_
