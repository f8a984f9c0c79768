// The line-oriented drop files, rebuilt from the caller record for the write-back at exit: each
// function returns the whole file, every line ended by CR LF. Lines the reader interpreted come
// from the interpreted fields (so the door's changes reach the BBS: time left, security level,
// the sysop toggles, the upper-cased name), the others from the fields that carried them as read.
// Numbers come back in their plain form (007 as 7, an empty number line as 0).
#ifndef FIZZORA_DROPFILE_TEXT_WRITERS_H_
#define FIZZORA_DROPFILE_TEXT_WRITERS_H_

#include <string>

#include "dropfile/caller_info.h"

namespace fizzora {

// 52 lines; 32 when MainDir is empty, 33 when GenDir is.
std::string FormatDoorSys(const CallerInfo& caller);
// 36 lines. A connect speed outside the six codes goes back as its text, so the lines after it
// stay in place.
std::string FormatCallInfo(const CallerInfo& caller);
// 12 lines, 13 with a FOSSIL flag.
std::string FormatDorInfo(const CallerInfo& caller);
// 32 lines, 33 with a FOSSIL flag.
std::string FormatSfDoors(const CallerInfo& caller);
std::string FormatUserInfo(const CallerInfo& caller);
std::string FormatTriBbs(const CallerInfo& caller);

}  // namespace fizzora

#endif  // FIZZORA_DROPFILE_TEXT_WRITERS_H_
