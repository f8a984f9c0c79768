/*
 * Turns the program's argument words into a ProgramCommand, and holds the usage and help texts.
 * ParseProgramCommand first takes --help, -h, -? or --version standing alone. Next it looks for a
 * sysop command name in any letter case, which SysopCommand hands to TakeDirOption to pull out
 * --dir and collect the remaining words before checking that command's own words. Any other first
 * word is read as the door's command line. Every refusal is a kUsage command built by Usage, and
 * HelpText begins with the whole of UsageText.
 */
#include "utility/program_command.h"

#include <cctype>

namespace fizzora {

namespace {

// Works on its own copy; the cast through unsigned char keeps std::toupper defined for bytes above
// 127.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Builds a fresh command, so a refusal never keeps a dir or words gathered before it: dir is back
// to "." and words is empty.
ProgramCommand Usage(std::string problem) {
  ProgramCommand command;
  command.kind = ProgramCommandKind::kUsage;
  command.problem = std::move(problem);
  return command;
}

// The door's own switches: -D<path>, -H<n> (or -H<n>:RAW), -P<port>, in any letter case, and the
// edition, -G<edition> or -G with its value as the next word. Whether the rest of the word is
// right is the door's command-line reader's business.
bool IsDoorSwitch(const std::string& word) {
  // A lone "-" or a word without a leading dash is not a door switch, so the caller reports it as
  // an unknown option or lets it pass as a plain word.
  if (word.size() < 2 || word[0] != '-') return false;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(word[1])));
  // A bare -D, -H or -P (a BBS token that came out empty) is the door's too: it refuses the
  // line and tells the caller the BBS handed over.
  return letter == 'G' || letter == 'D' || letter == 'H' || letter == 'P';
}

// Compares word[1] with upper-case letters only, so it expects a word already passed through
// Upper, as ParseProgramCommand does. -G is left out because naming an edition does not mean a
// caller is waiting. For example, "-h5:raw" becomes "-H5:RAW" and counts.
bool IsHandOverSwitch(const std::string& word) {
  return IsDoorSwitch(word) && (word[1] == 'D' || word[1] == 'H' || word[1] == 'P');
}

// The words of a sysop command after its name: "--dir <path>" / "--dir=<path>" taken out,
// anything else starting with "--" refused.
bool TakeDirOption(const std::vector<std::string>& words, ProgramCommand& command) {
  // Starts at 1 because words[0] is the command's name. A later --dir overrides an earlier one.
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--dir") {
      // Only a missing or empty next word is refused. "--dir --x" takes "--x" as the path.
      if (i + 1 >= words.size() || words[i + 1].empty()) {
        command = Usage("--dir needs the door directory");
        return false;
      }
      // The pre-increment consumes the path, so the loop does not look at it again as an option or
      // a command word.
      command.dir = words[++i];
    } else if (word.starts_with("--dir=")) {
      // 6 is the length of "--dir=".
      command.dir = word.substr(6);
      if (command.dir.empty()) {
        command = Usage("--dir needs the door directory");
        return false;
      }
    } else if (word.starts_with("--")) {
      command = Usage("unknown option " + word);
      return false;
    } else {
      // Keeps the order the words were typed, which CHECK's configuration files depend on.
      command.words.push_back(word);
    }
  }
  return true;
}

// The five-digit cap keeps std::stoi within int, with 99999 the largest value. A longer number is
// refused instead of overflowing.
bool AllDigits(const std::string& word) {
  if (word.empty() || word.size() > 5) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

ProgramCommand SysopCommand(ProgramCommandKind kind, const std::string& name,
                            const std::vector<std::string>& words) {
  ProgramCommand command;
  command.kind = kind;
  // On failure, TakeDirOption has already put the Usage result into command.
  if (!TakeDirOption(words, command)) return command;
  switch (kind) {
    case ProgramCommandKind::kUtility:
    case ProgramCommandKind::kToday:
      // name is upper-cased, and only the first extra word is named. "utility now" gives "UTILITY
      // takes no now".
      if (!command.words.empty()) return Usage(name + " takes no " + command.words.front());
      break;
    case ProgramCommandKind::kMonitor:
      // Accepts no word or one word of digits worth at least 1. "0" fails the < 1 test, while
      // "007" passes as 7.
      if (command.words.size() > 1 ||
          (command.words.size() == 1 &&
           (!AllDigits(command.words[0]) || std::stoi(command.words[0]) < 1))) {
        return Usage("MONITOR takes one node number (1 or more)");
      }
      break;
    case ProgramCommandKind::kLeague:
      // KEYGEN matches in any letter case but stays in words as it was typed.
      if (command.words.size() > 1 || (command.words.size() == 1 && Upper(command.words[0]) != "KEYGEN")) {
        return Usage("LEAGUE takes nothing, or KEYGEN");
      }
      break;
    case ProgramCommandKind::kCheck:
      for (const std::string& word : command.words) {
        // Needs more than two characters, so a bare "-D" is refused here, unlike on the door's
        // line. For a word without a dash the flag does not matter, since the test below also
        // needs a leading "-".
        const bool dropSwitch = word.size() > 2 && (word[1] == 'D' || word[1] == 'd');
        if (word.starts_with("-") && !dropSwitch) return Usage("unknown option " + word);
      }
      break;
    default:
      break;
  }
  return command;
}

}  // namespace

ProgramCommand ParseProgramCommand(const std::vector<std::string>& words,
                                   const std::function<bool(const std::string&)>& configExists) {
  // No words at all gives a usage error with an empty problem.
  if (words.empty()) return Usage("");
  const std::string& first = words[0];
  // Matched exactly and before upper-casing, and only as the first word. "-H" or "--HELP" there
  // falls through to "unknown option".
  if (first == "--help" || first == "-h" || first == "-?") {
    if (words.size() > 1) return Usage(first + " takes nothing after it");
    ProgramCommand command;
    command.kind = ProgramCommandKind::kHelp;
    return command;
  }
  if (first == "--version") {
    if (words.size() > 1) return Usage("--version takes nothing after it");
    ProgramCommand command;
    command.kind = ProgramCommandKind::kVersion;
    return command;
  }
  // The upper-cased name is only for matching commands; the door path still asks configExists
  // about first as typed.
  const std::string name = Upper(first);
  if (name == "UTILITY") return SysopCommand(ProgramCommandKind::kUtility, name, words);
  if (name == "CHECK") return SysopCommand(ProgramCommandKind::kCheck, name, words);
  if (name == "MONITOR") return SysopCommand(ProgramCommandKind::kMonitor, name, words);
  if (name == "TODAY") return SysopCommand(ProgramCommandKind::kToday, name, words);
  if (name == "LEAGUE") return SysopCommand(ProgramCommandKind::kLeague, name, words);

  // The door's command line. Its first word is the configuration file (LOCAL runs without one).
  if (first.starts_with("-")) return Usage("unknown option " + first);
  bool handsOver = false;  // a BBS's command line: a caller may be waiting on it
  // The check starts at index 1 because the first word is the configuration file, not a switch.
  for (size_t i = 1; i < words.size(); ++i) {
    // Only dashed words are checked. Other words such as "/FD", "LOCAL" or anything unknown pass
    // through to the door.
    if (words[i].starts_with("-") && !IsDoorSwitch(words[i])) {
      return Usage("unknown option " + words[i]);
    }
    const std::string word = Upper(words[i]);
    // Once set it stays set, but the loop still scans every word for unknown options. For
    // {"node9.cfg", "-P2000"}, "-P2000" sets it, so configExists is never asked.
    handsOver = handsOver || IsHandOverSwitch(word) || word == "/FD" || word == "LOCAL";
  }
  // A missing configuration file on a BBS's command line is the door's failure (the error trap
  // tells the sysop and logs it in KESTRX.ERR); typed at a shell it is a word the program does
  // not know.
  if (name != "LOCAL" && !handsOver && !configExists(first)) {
    // A LOCAL first word in any letter case, or a hand-over word anywhere, skips the file check.
    // {"version"} meets neither, and version does not exist, so it is refused here.
    return Usage(first + " is neither a command nor a configuration file in this directory");
  }
  // The door's command keeps dir "." and empty words; the door reads its switches itself.
  ProgramCommand command;
  command.kind = ProgramCommandKind::kDoor;
  return command;
}

// version is put in verbatim. The lines list each command's form and what it does.
std::string UsageText(const std::string& version) {
  return "fizzora " + version +
         ", a RIPscrip drink-stand door\n"
         "usage: fizzora <configuration file> [-D<drop file>] [/FD | -H<n>[:RAW] | -P<port>] "
         "[-G <edition>] [LOCAL]\n"
         "           run the door for one caller (the BBS starts it so)\n"
         "       fizzora UTILITY [--dir <door directory>]\n"
         "           set the door up: reset, FZZRIP.CFG, SYSOPR.CFG, high scores\n"
         "       fizzora CHECK [--dir <door directory>] [configuration files...] [-D<drop file>]\n"
         "           check the door directory as installed; exit 0 when all is well\n"
         "       fizzora MONITOR [--dir <door directory>] [<node>]\n"
         "           watch and help the caller on a node; without one, list the nodes running\n"
         "       fizzora TODAY [--dir <door directory>]\n"
         "           who played today: entries, runs and the last result of each player\n"
         "       fizzora LEAGUE [--dir <door directory>] [KEYGEN]\n"
         "           send and read league packets (run it from the BBS's event or cron);\n"
         "           KEYGEN makes this board's league key\n"
         "       fizzora --help | --version\n"
         "The door directory is the current directory unless --dir names another.\n";
}

// Starts with the whole usage text and then adds the door's switches, environment variables, files
// and exit codes.
std::string HelpText(const std::string& version) {
  return UsageText(version) +
         "\n"
         "Door switches:\n"
         "  -D<drop file>  the drop file of this visit, in place of line 1 of the configuration\n"
         "  /FD            the caller is on standard input/output\n"
         "  -H<n>          the caller is on inherited socket n, speaking telnet\n"
         "  -H<n>:RAW      the caller is on inherited descriptor n, plain bytes (the BBS has\n"
         "                 taken the telnet layer off already)\n"
         "  -P<port>       connect to the BBS's door server on 127.0.0.1:<port>, plain bytes\n"
         "  -G <edition>   RIP, ANSI or ASCII: the edition every caller of this command line\n"
         "                 gets; AUTO (the default) asks the drop file, then the caller's\n"
         "                 terminal, and gives ANSI when neither says RIP or plain text\n"
         "  LOCAL          a local run, no caller line\n"
         "\n"
         "Environment:\n"
         "  FZZ_CONSOLE       the sysop's terminal device for the local screen (/dev/tty8, say)\n"
         "  FZZCOM<n>         the device for COM<n> (default /dev/ttyS<n-1>)\n"
         "  PCBNODE, PCBDIR, PCBDRIVE, WCNODEID\n"
         "                    fill %PCBNODE%, %PCBDIR%, %PCBDRIVE%, %WCNODEID% in a drop-file path\n"
         "  FZZ_IDLE_SECONDS  seconds without a key before the caller is sent back (60 to 3600,\n"
         "                    default 240)\n"
         "\n"
         "Files in the door directory:\n"
         "  fzzrip.cfg (or one .cfg per node)  drop-file path, BBS name, sysop's names\n"
         "  sysopr.cfg     game days per run, plays per day\n"
         "  players.dat    today's players; fzzhigh.dat  the all-time high score\n"
         "  maint.dat      the last maintenance date; fizzo.bul  the top ten\n"
         "  fzzrip.log     one line per entry; fzzbull.rip, fzzbullt.rip  bulletins\n"
         "  fzzbull.ans, fzzleag.ans  the bulletins' twins for callers without RIP\n"
         "  fzz*.rip       the scenes; fzz*.ans, fzz*.txt  their ANSI and plain-text editions\n"
         "  FNAME<node>.rip  each node's overlay file; FNAME<node>.rip.next  its twin\n"
         "  fizzora.lck    the lock over the shared files\n"
         "  fizzora.pnd    a run's end or a new day written down before it is made; the\n"
         "                 next node to take the lock finishes it\n"
         "  league.cfg, league.key, league.pub  the league's set-up and this board's keys\n"
         "  league.dat     the league's standings; league.que  runs waiting for a pass\n"
         "  league.snd     runs taken for packets not yet all written; league.lck  one pass\n"
         "                 at a time; league.log  what each pass did\n"
         "  KESTRX.ERR     the error log; fizzora-errors.log  the same failures in words\n"
         "  fizzora-node<n>.sock  a running door's monitor socket\n"
         "\n"
         "Exit codes:\n"
         "  0  the door's visit ended (even through its error trap: see KESTRX.ERR and\n"
         "     fizzora-errors.log); CHECK found nothing; a command did its work\n"
         "  1  CHECK found a problem; MONITOR found no door; UTILITY or TODAY could not read or\n"
         "     write a file; the door could not even write KESTRX.ERR; LEAGUE left work undone\n"
         "     (see league.log)\n"
         "  2  a usage error: a word the program does not know\n";
}

}  // namespace fizzora
