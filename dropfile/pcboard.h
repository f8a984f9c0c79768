// The PCBoard drop files: PCBOARD.SYS (one 128-byte record), USERS.SYS (one 258- or 285-byte
// record after its header), PCBOARD.DAT (the BBS's text configuration, which names the user
// file) and the caller's 400-byte record in the user file.
//
// Each record is kept in CallerInfo exactly as read; the write-back changes only the fields the
// door owns and leaves every other byte as the BBS wrote it. These functions are pure: bytes in,
// fields out, and the record images with the fields put back. Failures are RunError at
// kPcbLocation: 62 for a record cut short, 5 for a value a byte field cannot hold.
#ifndef FIZZORA_DROPFILE_PCBOARD_H_
#define FIZZORA_DROPFILE_PCBOARD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "os/clock.h"
#include "dropfile/caller_info.h"

namespace fizzora {

using Bytes = std::vector<uint8_t>;

inline constexpr size_t kPcbSysRecordSize = 128;
inline constexpr size_t kPcbUserRecordSize = 400;
inline constexpr size_t kUsersSysShortRecordSize = 258;  // version word below 1500
inline constexpr size_t kUsersSysLongRecordSize = 285;   // 1500 and later: with the alias
inline constexpr int kPcbDatLineCount = 119;

// PCBOARD.SYS record 1 (the first 128 bytes of `file`) into PcbSysImage and the fields the
// format (1 PCBOARD.SYS, 2 USERS.SYS) takes from it. An empty connect speed means the BBS has no
// caller for the door: ProgramExit 0, nothing read further and nothing written back.
void ParsePcbSys(const Bytes& file, int format, CallerInfo& caller);

// PCBOARD.DAT: UsersFilePath from line 29, and line 78's rule that a blank SysopNext becomes
// "X" when the line reads -1. Fewer than 119 lines is RunError 62.
void ParsePcbDat(const std::string& bytes, CallerInfo& caller);

// The caller's user-file record (exactly 400 bytes) into PcbUserImage and the fields `format`
// takes from it.
void ParsePcbUser(const Bytes& record, int format, CallerInfo& caller);

// USERS.SYS from the start of the file: the version word picks the record length (258 bytes
// below 1500, 285 with the alias from 1500 on); the record goes to UsersSysImage.
void ParseUsersSys(const Bytes& file, CallerInfo& caller);

// The record images with the door's fields put back, ready to write over the records read.
// Failures are RunError at `location`: 5 when no image of that record was read.
// PcbUserImage: RunError 5 for a security level or page length outside 0..255.
Bytes BuildPcbUser(const CallerInfo& caller, int location);
// PcbSysImage; `format` 2 leaves the language field alone.
Bytes BuildPcbSys(const CallerInfo& caller, int format, int location);
// UsersSysImage, stamped with `now` as the last time on. RunError 5 for a page length or delete
// flag outside 0..255.
Bytes BuildUsersSys(const CallerInfo& caller, const LocalTime& now, int location);

// PCBoard's day number of a date: (year - 1900) * 36525 / 100 (remainder dropped) + day + the
// days before the month, with no leap day (29 February and 1 March 1996 are the same day).
int DayNumber(int year, int month, int day);

}  // namespace fizzora

#endif  // FIZZORA_DROPFILE_PCBOARD_H_
