// The line-oriented drop files, parsed: each function takes the file's bytes (CR LF or bare LF
// lines, a final CTRL-Z ignored) and fills the fields of `caller` its format carries, in the
// format's own order, so that a later line may overwrite what an earlier one set. Lines missing
// from a short file read as empty. `now` stands in for what the format does not say (logon time,
// today's date). They touch no file and throw RunError (error 5 at the reader's location) only
// for a port wording or GTUSER.BBS line too short to read.
//
// They do not set DropFormat or DropFileOpened; the file layer (drop_file.h) does.
#ifndef FIZZORA_DROPFILE_TEXT_READERS_H_
#define FIZZORA_DROPFILE_TEXT_READERS_H_

#include <string>

#include "os/clock.h"
#include "dropfile/caller_info.h"

namespace fizzora {

void ParseDoorSys(const std::string& bytes, const LocalTime& now, CallerInfo& caller);
void ParseCallInfo(const std::string& bytes, CallerInfo& caller);
// Takes the node from the digit in caller.DropFilePath (DORINFO1.DEF).
void ParseDorInfo(const std::string& bytes, const LocalTime& now, CallerInfo& caller);
void ParseSfDoors(const std::string& bytes, const LocalTime& now, CallerInfo& caller);
// Replaces only what USERINFO.DAT carries; the DOOR.SYS read before it supplies the rest.
void ParseUserInfo(const std::string& bytes, CallerInfo& caller);
void ParseTriBbs(const std::string& bytes, const LocalTime& now, CallerInfo& caller);
// Leaves ComPort and Node as the door's configuration set them.
void ParseGtUser(const std::string& bytes, const LocalTime& now, CallerInfo& caller);
void ParseDoor32Sys(const std::string& bytes, const LocalTime& now, CallerInfo& caller);

// What the door cannot go on without, checked after a text format's parser has run: the file is
// text (no NUL byte), has the lines that carry the caller's name and minutes left, the name is
// not blank and the minutes are a number. Otherwise RunError at `location` (62 for a file cut
// short, 5 otherwise) whose text names `path`, the line and what it should hold; the door then
// ends through the error trap and writes nothing back. GTUSER.BBS (one line, checked by its
// parser) and the PCBoard formats (fixed records) are not text of this kind: nothing is checked.
void CheckCallerLines(const std::string& bytes, int format, const std::string& path, int location);

// "MM-DD-YY" of a date.
std::string DateMmDdYy(const LocalTime& t);

}  // namespace fizzora

#endif  // FIZZORA_DROPFILE_TEXT_READERS_H_
