/*
 * Decodes and re-encodes PCBoard's fixed-layout records. Each parse function copies its record
 * into CallerInfo as an image and pulls fields out at fixed byte offsets. Each build function
 * starts from that stored image and overwrites only the door's fields, so every other byte goes
 * back as it was read. Integers are little-endian, text is blank-padded, and two-character flags
 * are "-1" or not. A record must be parsed before it is built, since a build throws RunError when
 * its image is missing or the wrong size, and ParsePcbDat reads SysopNext, so it has to follow
 * ParsePcbSys.
 */
#include "dropfile/pcboard.h"

#include <algorithm>

#include "os/files.h"
#include "os/run_error.h"
#include "dropfile/drop_file.h"
#include "dropfile/text_conversions.h"

namespace fizzora {

namespace {

[[noreturn]] void Fail(int number, const std::string& detail, int location = kPcbLocation) {
  throw RunError(number, location, detail);
}

// Little-endian two's complement, as PCBoard stores its integers.
int16_t GetInt16(const Bytes& b, size_t offset) {
  // Low byte first, with the 16-bit pattern read as signed: bytes 6B 03 give 875 and FF FF gives
  // -1; offset + 1 must lie inside b.
  return static_cast<int16_t>(b[offset] | (b[offset + 1] << 8));
}

int32_t GetInt32(const Bytes& b, size_t offset) {
  // Each byte is widened to 32 bits before shifting so the top byte never lands in an int's sign
  // bit; the final cast turns FF FF FF FF into -1.
  uint32_t v = static_cast<uint32_t>(b[offset]) | static_cast<uint32_t>(b[offset + 1]) << 8 |
               static_cast<uint32_t>(b[offset + 2]) << 16 |
               static_cast<uint32_t>(b[offset + 3]) << 24;
  return static_cast<int32_t>(v);
}

std::string GetRaw(const Bytes& b, size_t offset, size_t width) {
  return std::string(b.begin() + offset, b.begin() + offset + width);
}

std::string GetText(const Bytes& b, size_t offset, size_t width) {
  return Trim(GetRaw(b, offset, width));
}

// USERS.SYS pads its names with zero bytes where PCBOARD.SYS uses blanks.
std::string GetTextZeroAsBlank(const Bytes& b, size_t offset, size_t width) {
  std::string raw = GetRaw(b, offset, width);
  // Zero bytes become blanks before trimming, so a name followed by zero padding trims like a
  // blank-padded one.
  std::replace(raw.begin(), raw.end(), '\0', ' ');
  return Trim(raw);
}

// Only the exact characters "-1" count as on; "1-", " 0" or anything else reads 0.
int16_t GetFlag2(const Bytes& b, size_t offset) { return GetRaw(b, offset, 2) == "-1" ? -1 : 0; }

// Only the low 16 bits reach the file, as in the BBS's own 16-bit fields.
void PutInt16(Bytes& b, size_t offset, int64_t value) {
  // Higher bits are dropped: 65536 + 20 is written as 14 00.
  b[offset] = static_cast<uint8_t>(value & 0xFF);
  b[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void PutInt32(Bytes& b, size_t offset, int64_t value) {
  for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
}

// Padded on the right with blanks, or cut, to `width`.
void PutText(Bytes& b, size_t offset, size_t width, const std::string& text) {
  // Longer text is cut and shorter text padded: ".SP" in width 4 becomes ".SP ".
  for (size_t i = 0; i < width; ++i) {
    b[offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
  }
}

void PutFlag2(Bytes& b, size_t offset, int16_t flag) {
  // Anything but -1 goes out as " 0", so a flag of 1 is written as off.
  PutText(b, offset, 2, flag == -1 ? "-1" : " 0");
}

void PutByte(Bytes& b, size_t offset, int64_t value, const char* what, int location) {
  // Checked before the store, so 256 or -1 throws and leaves b untouched rather than wrapping.
  if (value < 0 || value > 255) {
    Fail(kIllegalFunctionCall,
         std::string(what) + " " + std::to_string(value) +
             " does not fit the byte the BBS keeps it in",
         location);
  }
  b[offset] = static_cast<uint8_t>(value);
}

// Keeps the low 16 bits read as signed: 65556 gives 20, 0xFFFF gives -1.
int16_t Low16(int64_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }

void RequireImage(const Bytes& image, size_t size, const char* what, int location) {
  // An image never read is empty, so a write-back of a record that was not parsed stops here.
  if (image.size() != size) {
    Fail(kIllegalFunctionCall, std::string("no ") + what + " record was read to write back",
         location);
  }
}

}  // namespace

void ParsePcbSys(const Bytes& file, int format, CallerInfo& c) {
  if (file.size() < kPcbSysRecordSize) Fail(kInputPastEnd, "PCBOARD.SYS is shorter than a record");
  Bytes r(file.begin(), file.begin() + kPcbSysRecordSize);
  // The image and both speeds are stored before the exit check below, so they are set even when
  // the read ends with ProgramExit.
  c.PcbSysImage = r;
  c.ConnectSpeed = UpperAscii(GetText(r, 18, 5));
  c.PortSpeed = GetText(r, 13, 5);
  // The BBS leaves the speed empty when there is no caller to hand over.
  if (c.ConnectSpeed.empty()) throw ProgramExit(0);
  c.LocalDisplay = GetFlag2(r, 0);
  c.PrinterOn = GetFlag2(r, 2);
  c.PageBell = GetFlag2(r, 4);
  c.CallerAlarm = GetFlag2(r, 6);
  c.SysopNext = GetRaw(r, 8, 1);
  // Unlike the flag2 fields, this one is stored as 1 for "-1" and 0 otherwise.
  c.ErrorCorrected = GetRaw(r, 9, 2) == "-1" ? 1 : 0;
  // The trimmed byte must be exactly "Y"; a lower-case "y" selects N and colour off.
  if (GetText(r, 11, 1) == "Y") {
    c.GraphicsMode = "Y";
    c.ColorOn = -1;
  } else {
    c.GraphicsMode = "N";
    c.ColorOn = 0;
  }
  c.NodeChat = GetRaw(r, 12, 1);
  c.UserRecord = GetInt16(r, 23);
  c.FirstName = GetText(r, 25, 15);
  // Format 2 takes these fields from USERS.SYS, so here they are left as they were.
  if (format == 1) c.Password = GetText(r, 40, 12);
  c.LogonMinute = GetInt16(r, 52);
  if (format == 1) c.MinutesUsed = GetInt16(r, 54);
  c.LogonTime = GetRaw(r, 56, 5);
  c.TimeAllowed = GetInt16(r, 61);
  // The file holds kilobytes.
  c.DownloadBytesAllowed = GetInt16(r, 63) * 1024;
  c.Conference = GetRaw(r, 65, 1);
  if (format == 1) {
    c.Language = GetRaw(r, 80, 4);
    c.UserName = GetText(r, 84, 25);
  }
  c.TimeLeftAtEntry = GetInt16(r, 109);
  c.Node = r[111];
  c.ComPort = ToInt16(GetRaw(r, 125, 1));
}

void ParsePcbDat(const std::string& bytes, CallerInfo& c) {
  std::vector<std::string> lines = SplitTextLines(bytes);
  if (lines.size() < static_cast<size_t>(kPcbDatLineCount)) {
    Fail(kInputPastEnd, "PCBOARD.DAT has " + std::to_string(lines.size()) + " lines, not " +
                            std::to_string(kPcbDatLineCount));
  }
  c.UsersFilePath = lines[28];
  if (c.SysopNext == " " && ToNumber(lines[77]) == -1) c.SysopNext = "X";
}

void ParsePcbUser(const Bytes& r, int format, CallerInfo& c) {
  // The record must be exactly 400 bytes, while ParsePcbSys and ParseUsersSys accept a longer
  // buffer.
  if (r.size() != kPcbUserRecordSize) Fail(kInputPastEnd, "the user record is cut short");
  c.PcbUserImage = r;
  if (format == 1) {
    c.City = GetText(r, 25, 24);
    c.BusinessPhone = GetText(r, 61, 13);
    c.HomePhone = GetText(r, 74, 13);
  }
  const std::string yymmdd = GetText(r, 87, 6);
  // "950314" becomes "03-14-95": Mid takes 1-based positions, month 3-4, day 5-6, year 1-2.
  c.LastCallDate = Mid(yymmdd, 3, 2) + "-" + Mid(yymmdd, 5, 2) + "-" + Mid(yymmdd, 1, 2);
  if (format == 1) {
    c.ExpertMode = GetRaw(r, 98, 1);
    c.Protocol = GetRaw(r, 99, 1);
  }
  c.LastNewFilesDate = GetRaw(r, 101, 6);
  if (format == 1) {
    c.SecurityLevel = r[107];
    c.TimesOn = GetInt16(r, 108);
    c.PageLength = r[110];
    c.Uploads = GetInt16(r, 111);
    c.Downloads = GetInt16(r, 113);
    c.UserComment = GetRaw(r, 123, 30);
    c.ElapsedToday = GetInt16(r, 183);
  }
  c.ExpirationDate = GetRaw(r, 185, 6);
}

void ParseUsersSys(const Bytes& file, CallerInfo& c) {
  if (file.size() < kUsersSysShortRecordSize) Fail(kInputPastEnd, "USERS.SYS is cut short");
  // The 258-byte check above runs first; the version then picks the length, so a version-1500 file
  // of only 258 bytes still fails below.
  int16_t version = GetInt16(file, 0);
  bool withAlias = version >= 1500;
  size_t size = withAlias ? kUsersSysLongRecordSize : kUsersSysShortRecordSize;
  if (file.size() < size) Fail(kInputPastEnd, "USERS.SYS is cut short");
  Bytes r(file.begin(), file.begin() + size);
  c.UsersSysVersion = version;
  c.UsersSysImage = r;
  c.UserName = GetTextZeroAsBlank(r, 40, 26);
  c.City = GetTextZeroAsBlank(r, 66, 25);
  c.Password = GetTextZeroAsBlank(r, 91, 13);
  // Only trimmed: the phone fields keep any zero bytes.
  c.BusinessPhone = GetText(r, 104, 14);
  c.HomePhone = GetText(r, 118, 14);
  // The expert flag here is a byte: only 1 gives "Y".
  c.ExpertMode = r[140] == 1 ? "Y" : "N";
  c.Protocol = GetRaw(r, 141, 1);
  c.SecurityLevel = GetInt16(r, 145);
  c.TimesOn = GetInt16(r, 147);
  c.PageLength = r[149];
  c.Uploads = GetInt16(r, 150);
  c.Downloads = GetInt16(r, 152);
  c.DownloadBytesToday = GetInt32(r, 154);
  c.UserComment = GetTextZeroAsBlank(r, 158, 31);
  c.ElapsedToday = GetInt16(r, 220);
  c.LastConference = GetInt16(r, 226);
  c.TotalDownloadBytes = GetInt32(r, 228);
  c.TotalUploadBytes = GetInt32(r, 232);
  c.DeleteFlag = r[236];
  // Stored as 32 bits but kept as 16: FF FF FF FF reads -1 and 65541 reads 5.
  c.MessagesRead = Low16(GetInt32(r, 250));
  c.MessagesLeft = Low16(GetInt32(r, 254));
  // A '0' flag byte means no alias; any other flag reads the zero-padded name.
  if (withAlias) c.Alias = r[258] == '0' ? std::string() : GetTextZeroAsBlank(r, 259, 26);
}

Bytes BuildPcbUser(const CallerInfo& c, int location) {
  RequireImage(c.PcbUserImage, kPcbUserRecordSize, "user", location);
  Bytes r = c.PcbUserImage;
  // Every door field is written whatever the format, so for a USERS.SYS caller the user record
  // takes the USERS.SYS city, phones and comment.
  PutText(r, 25, 24, c.City);
  PutText(r, 61, 13, c.BusinessPhone);
  PutText(r, 74, 13, c.HomePhone);
  // MM-DD-YY back to YYMMDD.
  const std::string& d = c.LastCallDate;
  // "03-14-95" back to "950314": the last two characters, then the first two, then positions 4-5.
  PutText(r, 87, 6, Right(d, 2) + Left(d, 2) + Mid(d, 4, 2));
  PutText(r, 98, 1, c.ExpertMode);
  PutText(r, 99, 1, c.Protocol);
  PutText(r, 101, 6, c.LastNewFilesDate);
  // The level is cut to 16 bits before the byte check: 65556 is written as 20, while 256 or -1
  // still fail; page length below gets no cut, so 300 fails.
  PutByte(r, 107, Low16(c.SecurityLevel), "security level", location);
  PutInt16(r, 108, c.TimesOn);
  PutByte(r, 110, c.PageLength, "page length", location);
  PutInt16(r, 111, c.Uploads);
  PutInt16(r, 113, c.Downloads);
  PutText(r, 123, 30, c.UserComment);
  PutText(r, 185, 6, c.ExpirationDate);
  return r;
}

Bytes BuildPcbSys(const CallerInfo& c, int format, int location) {
  RequireImage(c.PcbSysImage, kPcbSysRecordSize, "PCBOARD.SYS", location);
  Bytes r = c.PcbSysImage;
  PutFlag2(r, 0, c.LocalDisplay);
  PutFlag2(r, 2, c.PrinterOn);
  PutFlag2(r, 4, c.PageBell);
  PutFlag2(r, 6, c.CallerAlarm);
  PutText(r, 8, 1, c.SysopNext);
  PutText(r, 11, 1, c.GraphicsMode);
  PutText(r, 12, 1, c.NodeChat);
  PutInt16(r, 54, c.MinutesUsed);
  // Integer division drops the remainder: 103423 bytes goes out as 100.
  PutInt16(r, 63, c.DownloadBytesAllowed / 1024);
  if (format == 1) PutText(r, 80, 4, Trim(c.Language));
  // TimeLeft goes back into the offset TimeLeftAtEntry was read from.
  PutInt16(r, 109, c.TimeLeft);
  return r;
}

Bytes BuildUsersSys(const CallerInfo& c, const LocalTime& now, int location) {
  // A 258-byte image passes; any other size must be the 285-byte one.
  if (c.UsersSysImage.size() != kUsersSysShortRecordSize) {
    RequireImage(c.UsersSysImage, kUsersSysLongRecordSize, "USERS.SYS", location);
  }
  Bytes r = c.UsersSysImage;
  r[39] = 1;  // tells the BBS the door updated the record
  PutText(r, 134, 6, TimeHhMm(now));
  PutText(r, 141, 1, c.Protocol);
  PutInt16(r, 145, c.SecurityLevel);
  PutByte(r, 149, c.PageLength, "page length", location);
  PutInt16(r, 150, c.Uploads);
  PutInt16(r, 152, c.Downloads);
  PutInt32(r, 154, c.DownloadBytesToday);
  // The sysop's adjustment is added to today's minutes: 12 + 3 gives 15.
  PutInt16(r, 220, c.ElapsedToday + c.TimeAdjust);
  const std::string& e = c.ExpirationDate;  // YYMMDD
  // "991231" gives DayNumber(1999, 12, 31); the year is always taken as 19YY.
  PutInt16(r, 222,
           DayNumber(1900 + static_cast<int>(ToNumber(Left(e, 2))),
                     static_cast<int>(ToNumber(Mid(e, 3, 2))),
                     static_cast<int>(ToNumber(Mid(e, 5, 2)))));
  PutInt16(r, 226, c.LastConference);
  PutInt32(r, 228, c.TotalDownloadBytes);
  PutInt32(r, 232, c.TotalUploadBytes);
  PutByte(r, 236, c.DeleteFlag, "delete flag", location);
  PutInt32(r, 250, c.MessagesRead);
  PutInt32(r, 254, c.MessagesLeft);
  // Only the long record carries an alias; it is padded with blanks, and the flag byte at 258
  // stays as read.
  if (r.size() == kUsersSysLongRecordSize) PutText(r, 259, 26, c.Alias);
  return r;
}

int DayNumber(int year, int month, int day) {
  static const int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  // A month outside 1..12 adds no days rather than indexing past the table.
  int daysBefore = month >= 1 && month <= 12 ? kDaysBefore[month - 1] : 0;
  // 1996-03-01: 96 * 36525 / 100 = 35064, + 1 + 59 = 35124; 1996-02-29 gives 35064 + 29 + 31, the
  // same.
  return (year - 1900) * 36525 / 100 + day + daysBefore;
}

}  // namespace fizzora
