// `fizzora CHECK`: looks at a door directory as installed, the way the door will meet it when
// the BBS starts it, and says what is wrong and how to put it right, before a caller finds out.
// It reads only; it never creates, repairs or rewrites a file.
//
// What it looks at: each configuration file (four lines, a drop-file path of a known format
// whose `%` tokens the door replaces and whose directory exists), the scene files the game
// sends (present and well-formed RIP), the game's data files (present and readable by the
// door's own readers), the directory and the files the door rewrites (writable by the user
// running CHECK), the monitor socket's path (short enough for a Unix socket), and a run's end
// or a new day left half-done (fizzora.pnd) that the next caller will finish.
#ifndef FIZZORA_UTILITY_DOOR_CHECK_H_
#define FIZZORA_UTILITY_DOOR_CHECK_H_

#include <ostream>
#include <string>
#include <vector>

#include "door/command_line.h"

namespace fizzora {

struct CheckProblem {
  std::string what;  // names the file and what is wrong with it
  std::string fix;   // what the sysop does about it
};

// Every problem of the door directory `dir`. `configs` are the configuration files to check
// (relative ones are taken in `dir`); none: every *.cfg in `dir` but the game's sysopr.cfg. A
// word "-D<drop file>" among them is the drop file the BBS names on the door's command line,
// checked in place of line 1 of each configuration file.
// `getEnv` gives the variables the door would replace in a drop-file path. `notes`, when given,
// receives what could not be checked and why (a path whose variables are not set here), which
// is no problem in itself.
std::vector<CheckProblem> CheckDoorDirectory(const std::string& dir,
                                             const std::vector<std::string>& configs,
                                             const EnvGetter& getEnv,
                                             std::vector<std::string>* notes = nullptr);

// Prints the notes ("note: ..."), then the problems (or that all is well) to `out`. Returns the
// exit code: 0 when all is well, 1 otherwise.
int RunDoorCheck(const std::string& dir, const std::vector<std::string>& configs, std::ostream& out,
                 const EnvGetter& getEnv);

}  // namespace fizzora

#endif  // FIZZORA_UTILITY_DOOR_CHECK_H_
