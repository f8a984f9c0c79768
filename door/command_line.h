// The door's command line and configuration file, read once at start-up. Both come from the BBS
// or the sysop, so they are taken apart here as plain text, with no I/O: the environment is
// asked through a getter, so every rule can be tried with any environment.
#ifndef FIZZORA_DOOR_COMMAND_LINE_H_
#define FIZZORA_DOOR_COMMAND_LINE_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/edition.h"
#include "line/line.h"

namespace fizzora {

// Reads an environment variable; an unset variable reads as empty text.
using EnvGetter = std::function<std::string(const std::string& name)>;

struct CommandLine {
  std::string Text;        // the tail, leading blanks removed and a-z upper-cased
  std::string ConfigPath;  // the first word, trimmed, as written
  int IrqNumber = 0;       // kept for the line request; it means nothing on Linux
  int FossilMode = 0;      // 1 with "/FD": the BBS hands the line over as standard input/output
  bool Local = false;      // "LOCAL" anywhere, the configuration path included
  int Handle = -1;         // "-H<n>": an inherited descriptor that carries the caller
  // "-H<n>:RAW": that descriptor carries plain bytes, no telnet (a BBS that has taken the telnet
  // layer off and escapes the door's output itself).
  bool RawHandle = false;
  // "-D<path>": the drop file, in place of line 1 of the configuration file, so that one command
  // line serves every node (the BBS fills in the node's path). Upper-cased and with environment
  // values inserted as line 1 is, in the letter case the BBS wrote; empty when not given.
  std::string DropFilePath;
  // "-P<port>": a door server's loopback port; the door connects to 127.0.0.1:<port> and the
  // caller's bytes run plain over that connection. -1 when not given.
  int ConnectPort = -1;
  // "-G <edition>" (or "-G<edition>"): RIP, ANSI, ASCII or AUTO, for a board that knows its
  // callers' terminals better than its drop file says. AUTO when not given.
  EditionSwitch Edition = EditionSwitch::kAuto;
  // Not empty when a switch cannot be read ("-P12ab"): what is wrong with it. The door does not
  // start then; main reports it as a usage error.
  std::string UsageError;
};

// The switches after the first word may come in any order; the last of each kind wins. The
// rules that look at the whole line ("/", "*", "%IRQ%", "/FD", "LOCAL") skip the configuration
// path, the -D path and any other path on the line (a word with a "/" or "\\" that is not a
// switch like "/5" or "/FD"): they are the BBS's text, and /usr/local or /fdoors in them must not
// change how the door runs. Paths keep their letter case; everything else is read upper-cased.
CommandLine ParseCommandLine(std::string_view tail, const EnvGetter& getEnv);

// Whether the command line itself hands a caller over ("/FD", "-H<n>" or "-P<port>"): the visit
// is then remote whatever port a drop file names.
bool HandsCallerOver(const CommandLine& commandLine);

// Where the caller's line is, chosen from what the BBS said.
struct CallerLineChoice {
  LineRequest request;
  bool standardIo = false;  // the caller is on standard input/output
};

// The one decision of which descriptor is the caller's. The command line wins: "-P<port>" names
// a door server's port to dial, "-H<n>" the descriptor, "/FD" hands over standard input/output.
// Otherwise a DOOR32.SYS handle is taken only when `isOpenSocket` says it is an open socket (any
// other number may be one of the door's own descriptors, or a file the BBS leaked); without one the
// caller is on standard input/output. Otherwise `comPort` as the drop file gave it. A caller handed
// over on a descriptor needs a port, so port 0 becomes 1 there.
CallerLineChoice ChooseCallerLine(const CommandLine& commandLine, int comPort, bool door32,
                                  int door32Handle, const std::function<bool(int)>& isOpenSocket);

// Whether the command line by itself puts the caller on standard input/output, before any file
// is read (a DOOR32.SYS naming no socket can still do so later): what ChooseCallerLine decides
// from the command line alone, unless it asks for a local run.
bool HandsOverStandardIo(const CommandLine& commandLine);

// A decimal prefix: leading blanks skipped, reading stops at the first non-digit, no digits
// give 0. Values too large for an int stop growing at INT_MAX rather than wrapping.
int DecimalPrefix(std::string_view text);

std::string UpperCaseAscii(std::string_view text);
std::string TrimBlanks(std::string_view text);

// What fzzrip.cfg says. Lines 5 and 6 matter only for GTUSER.BBS and may be absent.
struct DoorConfig {
  std::string DropFilePath;  // trimmed, environment values inserted, letter case as written
  std::string BbsName;
  std::string SysopFirstName;
  std::string SysopLastName;
  std::optional<std::string> ComPortLine;
  std::optional<std::string> NodeLine;
};

// Throws RunError 62 (input past end) at `location` when fewer than four lines are given.
DoorConfig ParseDoorConfig(const std::vector<std::string>& lines, const EnvGetter& getEnv,
                           int location);

// The tokens a drop-file path may carry, and the environment variables that fill them in.
struct PathToken {
  const char* token;
  const char* variable;
};
inline constexpr PathToken kPathTokens[] = {{"%PCBDRIVE%", "PCBDRIVE"},
                                            {"%PCBDIR%", "PCBDIR"},
                                            {"%PCBNODE%", "PCBNODE"},
                                            {"%WCNODEID%", "WCNODEID"}};

// Replaces the first "%PCBDRIVE%", "%PCBDIR%", "%PCBNODE%" and "%WCNODEID%" (in any letter
// case), in that order, by the variables' values (which keep their letter case).
std::string InsertEnvironmentTokens(std::string path, const EnvGetter& getEnv);

}  // namespace fizzora

#endif  // FIZZORA_DOOR_COMMAND_LINE_H_
