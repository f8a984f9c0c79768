// What the program was started to do, from its argument words: the door for one caller (the BBS's
// command line), one of the sysop's commands (UTILITY, CHECK, MONITOR, TODAY, LEAGUE), the help or the
// version, or nothing it knows. A word the program does not know is a usage error, told at once
// and with exit code 2, never a door that waits seconds and leaves a KESTRX.ERR line: a sysop who
// types `fizzora --hlep` or `fizzora CHEKC` at a shell must see what went wrong.
#ifndef FIZZORA_UTILITY_PROGRAM_COMMAND_H_
#define FIZZORA_UTILITY_PROGRAM_COMMAND_H_

#include <functional>
#include <string>
#include <vector>

namespace fizzora {

// The program's exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitProblem = 1;  // CHECK found a fault, MONITOR found no door, a file failed
inline constexpr int kExitUsage = 2;

enum class ProgramCommandKind {
  kDoor, kUtility, kCheck, kMonitor, kToday, kLeague, kHelp, kVersion, kUsage
};

struct ProgramCommand {
  ProgramCommandKind kind = ProgramCommandKind::kUsage;
  std::string dir = ".";           // the door directory a sysop command works on (--dir)
  std::vector<std::string> words;  // CHECK's configuration files and -D; MONITOR's node; KEYGEN
  std::string problem;             // kUsage: what was wrong ("" when no words were given)
};

// Takes the argument words apart (argv without the program's name). A first word UTILITY, CHECK,
// MONITOR, TODAY or LEAGUE in any letter case is that command; each takes "--dir <path>" or
// "--dir=<path>". Otherwise the words are the door's command line, whose words starting with "-"
// must be -D, -H or -P switches, and whose first word must be a configuration file
// (`configExists` is asked) or LOCAL; a first word that is neither is a usage error only when no
// other word hands a caller over (/FD, -D, -H, -P, LOCAL): a BBS's command line naming a missing
// file is the door's own failure, for its error trap and KESTRX.ERR.
ProgramCommand ParseProgramCommand(const std::vector<std::string>& words,
                                   const std::function<bool(const std::string&)>& configExists);

// The short usage (to standard error on a usage error) and the whole help (--help).
std::string UsageText(const std::string& version);
std::string HelpText(const std::string& version);

}  // namespace fizzora

#endif  // FIZZORA_UTILITY_PROGRAM_COMMAND_H_
