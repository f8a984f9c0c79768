// The framework's fixed texts that are built from values: the error trap's texts and log lines,
// the farewell padding for callers without ANSI, the inactivity message. Pure functions, so the
// exact bytes can be checked without running a door.
#ifndef FIZZORA_DOOR_DOOR_TEXTS_H_
#define FIZZORA_DOOR_DOOR_TEXTS_H_

#include <string>

#include "os/clock.h"

namespace fizzora {

// The text the error trap shows for a run-time error number; "Undefined error" for numbers it
// does not know.
std::string ErrorText(int number);

// A number as the error log writes it: a blank (or "-" when negative), the digits, a blank.
std::string SignedNumberField(int number);

// The error trap's KESTRX.ERR line, CR LF included:
// "Kestrix: ERROR #  53  in Line 30  ON 06-15-1995 AT 12:00:00".
std::string TrapLogLine(int number, int location, const LocalTime& when);

// The line ExitDoor appends when a run-time error is still pending at the exit.
std::string ExitLogLine(int number, int location, const LocalTime& when);

// The readable line beside the trap's KESTRX.ERR line, for the sysop's logs: the failure's
// `detail` (the file and the reason; the error's own text when there is none), the number and
// location that the KESTRX.ERR line carries, the working directory `cwd` when the file that is
// missing was named by a relative path, and the fix when there is an obvious one (FailureFix).
// It does not say that KESTRX.ERR holds the line: the trap tells the sysop before it writes it.
std::string SysopFailureLine(int number, int location, const std::string& detail,
                             const std::string& cwd);

// What the sysop does about a failure, from the file its `detail` names and its number: the
// UTILITY choice that makes a game file again, a permission to give, CHECK for a path the BBS
// gives. Empty when nothing obvious fits.
std::string FailureFix(int number, int location, const std::string& detail);

// The one plain line a caller is sent when the door leaves through the error trap.
inline constexpr const char* kCallerTrapLine =
    "Sorry, the door hit a problem. The sysop has been told. Returning you to the BBS...";

// The one plain line a caller is sent when the door fails before its game starts (no
// configuration, a drop file it cannot read): the BBS handed the caller over, so they would
// otherwise land back at the BBS's menu without a word.
inline constexpr const char* kCallerNotSetUpLine =
    "This door is not set up yet; the sysop has been told.";

// `text` fit for one line of a log: control characters, DEL and every byte above ASCII become '?',
// so that no byte from a file or a caller can start a new line or an escape sequence on the
// sysop's terminal (0x9b is CSI to an 8-bit terminal, and a path's bytes need not be UTF-8).
std::string PrintableLogText(std::string text);

// Blanks in front of a farewell line for a caller without ANSI: half of what the text leaves of
// 80 columns (the text counted as at most 78), halves rounded to the even neighbour.
int FarewellPadding(size_t textLength);

// "Keyboard timeout after 4.0 minutes . . ." for an idle limit in seconds (at least 60).
std::string InactivityMessage(int idleLimitSeconds);

}  // namespace fizzora

#endif  // FIZZORA_DOOR_DOOR_TEXTS_H_
