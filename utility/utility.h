// The sysop utility: the same program started with UTILITY on its command line. A small menu on
// the local terminal that makes the game's files for a first installation, starts the game over
// (full reset, high-score reset) and builds the two configuration files, fzzrip.cfg and
// sysopr.cfg, from the sysop's answers. No caller, no drop file, no line: plain text with ANSI
// colours on `out`, answers read line by line from `in`, so it works from a terminal and from a
// pipe alike.
#ifndef FIZZORA_UTILITY_UTILITY_H_
#define FIZZORA_UTILITY_UTILITY_H_

#include <iosfwd>
#include <string>

#include "os/clock.h"

namespace fizzora {

// Runs the menu until the sysop chooses QUIT or the input ends, and returns the program's exit
// code: 0 then; 1 when a file cannot be written, after a message naming the error. `dir` is the
// door's directory; `clock` gives the date of the resets.
int RunUtility(std::istream& in, std::ostream& out, Clock& clock, const std::string& dir);

// The ANSI SGR sequence for PC text colour `fg` (0-15, +16 blinks) on background `bg` (0-7).
std::string ColourSgr(int fg, int bg);

}  // namespace fizzora

#endif  // FIZZORA_UTILITY_UTILITY_H_
