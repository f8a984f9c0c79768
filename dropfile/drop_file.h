// Drop files: how the door learns who the caller is and hands the caller's new state back. At
// start-up RunDropFileReader picks the reader by the end of CallerInfo::DropFilePath and fills the
// record from the file; at exit WriteBackDropFile writes the same file back from the record.
//
// The format codecs are pure (text_readers.h, text_writers.h, pcboard.h): bytes in, fields out,
// and fields in, bytes out. This layer only finds, reads and writes the files. Every failure is a
// RunError for the error trap (or ProgramExit where the door simply ends); a reader never leaves a
// half-filled record behind for the door to go on with.
#ifndef FIZZORA_DROPFILE_DROP_FILE_H_
#define FIZZORA_DROPFILE_DROP_FILE_H_

#include <string>

#include "os/clock.h"
#include "dropfile/caller_info.h"

namespace fizzora {

// CallerInfo::DropFormat values: which reader ran and so which writer runs at exit.
enum DropFormatCode : int16_t {
  kNoDropFormat = 0,
  kPcbSysFormat = 1,
  kUsersSysFormat = 2,
  kDoorSysFormat = 3,
  kCallInfoFormat = 4,
  kDorInfoFormat = 6,
  kSfDoorsFormat = 7,
  kUserInfoFormat = 8,
  kGtUserFormat = 9,
  kTriBbsFormat = 10,
  kDoor32SysFormat = 11,
};

// Location numbers of a reader's failures (a missing file is error 53 at these; a malformed one
// is error 5, a short one 62). The error trap treats 10, 20, ... 70 as failures before the line
// is open.
enum DropFileLocation : int {
  kCallInfoLocation = 20,
  kDoorSysLocation = 30,
  kDorInfoLocation = 40,
  kGtUserLocation = 45,
  kPcbLocation = 50,  // PCBOARD.SYS, USERS.SYS, PCBOARD.DAT and the user file
  kDoor32SysLocation = 60,
  kTriBbsLocation = 73,
  kUserInfoLocation = 75,
  kSfDoorsLocation = 120,
};

// Location of a failure while writing format `format` back: 200 + the format code.
int WriteLocation(int format);

inline constexpr const char* kReadErrorText = "Error reading System File!!";
inline constexpr const char* kPcbSysReadErrorText = "Error reading PCBOARD.SYS";

// What the readers need from the door: its local screen for the two read-failure screens, its
// clock and its environment. The door implements it; tests script it.
class DropFileUi {
 public:
  virtual ~DropFileUi() = default;
  // A drop file is missing: clear the local screen, sound the local bell, set bright red (12) on
  // black, write kReadErrorText at row 19, column 20, wait 3 seconds. The reader then throws
  // RunError 53 with its location.
  virtual void ShowReadError() = 0;
  // USERS.SYS without a whole PCBOARD.SYS beside it: sound the local bell, write
  // kPcbSysReadErrorText at the local cursor, wait 4 seconds. The reader then ends the program
  // (ProgramExit 0) without writing anything back.
  virtual void ShowPcbSysReadError() = 0;
  // The local time; logon times and dates missing from a format are taken from it.
  virtual LocalTime Now() = 0;
  // An environment variable, empty when unset (PCBDAT names PCBOARD.DAT).
  virtual std::string Environment(const std::string& name) = 0;
};

// The format code for a drop-file path by its end, tested in this order: DOOR32.SYS (any letter
// case), PCBOARD.SYS, USERS.SYS, DOOR.SYS, CALLINFO.BBS, "DORINFO" within the last 12 characters,
// SFDOORS.DAT, USERINFO.DAT, GTUSER.BBS, TRIBBS.SYS. 0 when none matches. The door asks this
// before reading so that it can take the port and node from its configuration for GTUSER.BBS.
int ChooseDropFormat(const std::string& dropFilePath);

// Runs the reader for caller.DropFilePath (for USERINFO.DAT: the DOOR.SYS of the same directory
// first). Returns false, touching nothing, when the path names no known format: the door shows
// its "Configuration error!" then. Throws RunError (error trap) or ProgramExit (silent end).
bool RunDropFileReader(CallerInfo& caller, DropFileUi& ui);

// Writes the drop file back by caller.DropFormat, to the very files that were read. Returns
// false when the format has no writer (0 or an unknown code: the door shows "Error writing
// System File!!"); GTUSER.BBS, DOOR32.SYS and code 5 write nothing and return true. `now` is
// the time stamped into USERS.SYS. Throws RunError on any write failure.
bool WriteBackDropFile(const CallerInfo& caller, const LocalTime& now);
bool WriteBackDropFile(const CallerInfo& caller);  // with the system clock's time

// The existence check every text reader makes first: when no file of `path` exists (letter case
// ignored), ui.ShowReadError() and RunError 53 at `missingFileCode`. Returns the path to open.
std::string CheckDropFile(const std::string& path, int missingFileCode, DropFileUi& ui);

// The readers one by one; each sets DropFormat and DropFileOpened and fills the record from the
// file named by caller.DropFilePath.
void ReadDoorSys(CallerInfo& caller, DropFileUi& ui);
void ReadCallInfo(CallerInfo& caller, DropFileUi& ui);
void ReadDorInfo(CallerInfo& caller, DropFileUi& ui);
void ReadSfDoors(CallerInfo& caller, DropFileUi& ui);
void ReadUserInfo(CallerInfo& caller, DropFileUi& ui);
void ReadGtUser(CallerInfo& caller, DropFileUi& ui);
void ReadTriBbs(CallerInfo& caller, DropFileUi& ui);
void ReadDoor32Sys(CallerInfo& caller, DropFileUi& ui);
void ReadPcbSys(CallerInfo& caller, DropFileUi& ui);
void ReadUsersSys(CallerInfo& caller, DropFileUi& ui);

// The writers one by one, to caller.DropFileOpened.
void WriteDoorSys(const CallerInfo& caller);
void WriteCallInfo(const CallerInfo& caller);
void WriteDorInfo(const CallerInfo& caller);
void WriteSfDoors(const CallerInfo& caller);
void WriteUserInfo(const CallerInfo& caller);
void WriteTriBbs(const CallerInfo& caller);
void WritePcbSys(const CallerInfo& caller);
void WriteUsersSys(const CallerInfo& caller, const LocalTime& now);

}  // namespace fizzora

#endif  // FIZZORA_DROPFILE_DROP_FILE_H_
