// Which edition of the game a caller gets: the RIP pictures, the ANSI screens, or plain text for
// a terminal without graphics (and the screen readers of blind callers). It is settled once per
// visit, before the first screen, from what is known in this order: the sysop's switch on the
// command line, what the drop file says of the caller's terminal, and the answer to the RIP
// query; a caller about whom nothing is known gets ANSI.
//
// This module holds the decision and the reading of the query's answer, with no I/O; the door
// sends the query and waits for the answer (door_edition.cc).
#ifndef FIZZORA_DOOR_EDITION_H_
#define FIZZORA_DOOR_EDITION_H_

#include <optional>
#include <string>
#include <string_view>

#include "dropfile/caller_info.h"

namespace fizzora {

enum class Edition { kRip, kAnsi, kPlain };

// "RIP", "ANSI", "ASCII": the words of the switch and of the sysop's log.
const char* EditionWord(Edition edition);

// The sysop's choice: "-G RIP|ANSI|ASCII|AUTO". AUTO (or no switch) leaves it to the drop file
// and the query.
enum class EditionSwitch { kAuto, kRip, kAnsi, kAscii };

// The switch's value, any letter case; nullopt for anything else.
std::optional<EditionSwitch> ParseEditionSwitch(std::string_view value);

// What the drop file says of the caller's terminal.
struct DropFileTerminal {
  enum Kind {
    kUnknown,   // the format carries no such field, or it holds a value we cannot read
    kRip,       // the BBS knows the terminal draws RIP
    kGraphics,  // ANSI (or better): the terminal may draw RIP as well, so the query decides
    kNone,      // no graphics at all: plain text, and never a query
  };
  Kind kind = kUnknown;
  // The field and its value as read, for the sysop's log ("DOOR.SYS line 20 \"GR\"").
  std::string field;
};

// Reads the graphics field of the drop-file format that was read (CallerInfo::DropFormat).
DropFileTerminal TerminalFromDropFile(const CallerInfo& caller);

// The decision before any query: an edition, or none when only the query can tell.
struct EditionChoice {
  std::optional<Edition> edition;  // empty: send the RIP query
  std::string reason;              // for the sysop's log
};
EditionChoice ChooseEdition(EditionSwitch sysopSwitch, const DropFileTerminal& terminal);

// The bytes a terminal that speaks RIP answers the query "ESC [ !" with: "RIPSCRIP" and the
// version digits (six of them: version, revision, vendor). Bytes are fed in as they arrive;
// those that are not part of the answer are the caller's keys, typed ahead, and are handed back
// in order for the game.
class RipAnswerReader {
 public:
  static constexpr std::string_view kQuery = "\x1b[!";
  static constexpr std::string_view kAnswer = "RIPSCRIP";
  static constexpr size_t kVersionDigits = 6;

  // Takes one byte from the line.
  void Take(char byte);
  // The answer is complete: "RIPSCRIP" and its six digits have come in.
  bool Answered() const { return answered_ && digits_ >= kVersionDigits; }
  // "RIPSCRIP" has come in (its digits may still be on their way).
  bool SawAnswer() const { return answered_; }
  // The wait is over: a half-come answer prefix ("RI") is the caller's keys after all.
  void Finish();
  // The keys typed meanwhile, in order.
  const std::string& Keys() const { return keys_; }

 private:
  std::string pending_;  // a prefix of kAnswer, not yet known to be keys or the answer
  std::string keys_;
  bool answered_ = false;
  size_t digits_ = 0;
};

}  // namespace fizzora

#endif  // FIZZORA_DOOR_EDITION_H_
