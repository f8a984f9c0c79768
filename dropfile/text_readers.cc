/*
 * Turns the bytes of each drop-file format into CallerInfo fields. CheckCallerLines separately
 * checks raw bytes for the lines holding a format's caller name and minutes left. Each line-based
 * parser reads through DropLines, which pads short files with empty lines; GTUSER.BBS is instead
 * split at blanks within its one line. A port outside 1 to 15 makes the call local through
 * MakeLocal. Formats with no logon time take it from `now` through SetLogonToNow, and each parser
 * leaves fields its format lacks as they were in c.
 */
#include "dropfile/text_readers.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include "os/files.h"
#include "os/run_error.h"
#include "dropfile/drop_file.h"
#include "dropfile/text_conversions.h"

namespace fizzora {

namespace {

enum class Trimming { kEveryLine, kNone };

// Lines 1..count of a drop file, numbered from 1; a line the file does not have reads as empty.
class DropLines {
 public:
  // Lines past count are dropped before trimming, and the rest are padded with empty strings, so
  // l[n] works for each n from 1 to count. A 0, or a number past count, makes at() throw
  // std::out_of_range.
  DropLines(const std::string& bytes, size_t count, Trimming trimming) {
    std::vector<std::string> all = SplitTextLines(bytes);
    if (all.size() > count) all.resize(count);
    for (std::string& line : all) {
      lines_.push_back(trimming == Trimming::kEveryLine ? Trim(line) : std::move(line));
    }
    lines_.resize(count);
  }
  const std::string& operator[](size_t number) const { return lines_.at(number - 1); }

 private:
  std::vector<std::string> lines_;
};

// The call has no line: the port wording names no port from 1 to 15.
void MakeLocal(CallerInfo& c) {
  c.ComPort = 0;
  c.LocalMode = 1;
  c.ConnectSpeed = "LOCAL";
}

bool InPortRange(int port) { return port >= 1 && port <= 15; }

void SetLogonToNow(const LocalTime& now, CallerInfo& c) {
  c.LogonTime = TimeHhMm(now);
  c.LogonMinute = static_cast<int16_t>(MinuteOfDay(now));
}

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The shortest text that reads back as `value` ("7", "1.5").
std::string NormalisedNumber(double value) {
  // Zero is caught first so that -0.0 gives "0", not "-0". to_chars with no format gives the
  // shortest text that reads back exactly.
  if (value == 0) return "0";
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

// Where a format keeps what the door needs; line numbers from 1, 0 for none.
struct NeededLines {
  int format;
  int name;
  int otherName;  // a second line that may carry the name instead (DOOR32.SYS real name)
  int minutes;
};
// CheckCallerLines looks formats up here; a format missing from the table is not checked.
constexpr NeededLines kNeededLines[] = {
    {kDoorSysFormat, 10, 0, 19}, {kCallInfoFormat, 1, 0, 5}, {kDorInfoFormat, 7, 0, 12},
    {kSfDoorsFormat, 2, 0, 7},   {kUserInfoFormat, 1, 0, 8}, {kTriBbsFormat, 2, 0, 7},
    {kDoor32SysFormat, 7, 6, 9},
};

// A line as it may be shown to the sysop: at most 40 bytes (the log blanks control bytes).
std::string Shown(const std::string& line) {
  return line.size() > 40 ? line.substr(0, 40) + "..." : line;
}

bool IsNumber(const std::string& text) {
  // Only the first character after an optional sign is tested, so "12abc" passes. The text must be
  // non-empty, and the one caller checks that first.
  size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

}  // namespace

void CheckCallerLines(const std::string& bytes, int format, const std::string& path, int location) {
  const NeededLines* needed = nullptr;
  for (const NeededLines& n : kNeededLines) {
    if (n.format == format) needed = &n;
  }
  if (needed == nullptr) return;
  // Only the bytes before the first 0x1A byte are searched for NUL; bytes after it may hold them.
  const size_t text = std::min(bytes.find('\x1a'), bytes.size());
  if (bytes.find('\0') < text) {
    throw RunError(kIllegalFunctionCall, location,
                   path + ": holds NUL bytes, so it is not the text drop file the BBS writes");
  }
  const std::vector<std::string> lines = SplitTextLines(bytes);
  auto missing = [&](int line, const char* what) {
    throw RunError(kInputPastEnd, location,
                   path + ": line " + std::to_string(line) + " should hold " + what +
                       ", but the file ends after line " + std::to_string(lines.size()));
  };
  // Indexes lines with no bounds check, so each use below comes after the line count has been
  // checked.
  auto line = [&](int number) { return Trim(lines[static_cast<size_t>(number - 1)]); };
  const int nameLine = std::max(needed->name, needed->otherName);
  if (lines.size() < static_cast<size_t>(nameLine)) missing(nameLine, "the caller's name");
  // The name fails only when every line that may carry it is blank after trimming.
  if (line(needed->name).empty() && (needed->otherName == 0 || line(needed->otherName).empty())) {
    throw RunError(
        kIllegalFunctionCall, location,
        path + ": line " + std::to_string(needed->name) +
            (needed->otherName != 0 ? " (or line " + std::to_string(needed->otherName) + ")"
                                    : std::string()) +
            " should hold the caller's name, but it is blank");
  }
  if (lines.size() < static_cast<size_t>(needed->minutes)) {
    missing(needed->minutes, "the caller's minutes left");
  }
  const std::string minutes = line(needed->minutes);
  // The empty case is tested first because IsNumber reads text[0].
  if (minutes.empty() || !IsNumber(minutes)) {
    throw RunError(kIllegalFunctionCall, location,
                   path + ": line " + std::to_string(needed->minutes) +
                       " should hold the caller's minutes left, a number, but reads \"" +
                       Shown(minutes) + "\"");
  }
}

std::string DateMmDdYy(const LocalTime& t) {
  char buf[32];
  // Each field is reduced modulo 100, so it prints as exactly two digits and the result is eight
  // characters.
  std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", t.month % 100, t.day % 100, t.year % 100);
  return buf;
}

void ParseDoorSys(const std::string& bytes, const LocalTime& now, CallerInfo& c) {
  // Trimmed and padded to 52 lines, so the short 31-line form reads its missing lines as empty.
  DropLines l(bytes, 52, Trimming::kEveryLine);
  c.ComPortName = l[1];
  c.SpeedText = l[2];
  c.ConnectSpeed = l[2];
  // A port outside 1 to 15, such as that of "COM0", makes the call local; a wording under three
  // characters throws instead.
  c.ComPort = PortNumber(c.ComPortName, kDoorSysLocation);
  if (!InPortRange(c.ComPort)) MakeLocal(c);
  c.DataBits = ToInt16(l[3]);
  c.Node = ToInt16(l[4]);
  c.PortSpeed = l[5];
  c.LocalDisplay = YTest(l[6], -1);
  c.PrinterOn = YTest(l[7], -1);
  c.PageBell = YTest(l[8], -1);
  c.CallerAlarm = YTest(l[9], -1);
  c.UserName = l[10];
  c.City = l[11];
  c.HomePhone = l[12];
  c.BusinessPhone = l[13];
  c.Password = l[14];
  c.SecurityLevel = ToInt32(l[15]);
  c.TimesOn = ToInt16(l[16]);
  // 03/14/88 and 03-14-88 both come out as 03-14-88.
  c.LastCallDate = Left(l[17], 2) + "-" + Mid(l[17], 4, 2) + "-" + Right(l[17], 2);
  c.SecondsLeftText = l[18];
  c.TimeLeftAtEntry = ToInt16(l[19]);
  c.GraphicsMode = UpperAscii(l[20]);
  // The graphics mode is upper-cased first, so "gr" also turns colour on.
  c.ColorOn = (c.GraphicsMode == "GR" || c.GraphicsMode == "RIP") ? -1 : 0;
  c.PageLength = ToInt16(l[21]);
  c.ExpertMode = l[22];
  c.Conferences = l[23];
  c.Conference = l[24];
  c.ExpirationDate = l[25];
  c.UserRecord = ToInt16(l[26]);
  c.Protocol = l[27];
  c.Uploads = ToInt32(l[28]);
  c.Downloads = ToInt32(l[29]);
  c.DownloadKToday = ToInt32(l[30]);
  c.DailyDownloadLimit = ToInt32(l[31]);
  c.Birthday = l[32];
  c.MainDir = l[33];
  c.GenDir = l[34];
  c.DropSysopName = l[35];
  c.Alias = l[36];
  c.EventTime = l[37];
  c.ErrorCorrected = YTest(l[38], 1);
  c.AnsiInNonGraphics = l[39];
  c.RecordLocking = l[40];
  c.DefaultColor = ToInt16(l[41]);
  c.TimeCredit = ToInt16(l[42]);
  c.LastNewFilesDate = l[43];
  c.LogonTime = l[44];
  c.LogonMinute = TimeToMinutes(c.LogonTime);
  c.LastCallTime = l[45];
  c.MaxDailyFiles = ToInt16(l[46]);
  c.DownloadsToday = ToInt32(l[47]);
  c.UploadK = ToInt32(l[48]);
  c.DownloadK = ToInt32(l[49]);
  c.UserComment = l[50];
  c.DoorsOpened = ToInt16(l[51]);
  c.MessagesLeft = ToInt16(l[52]);
  // The short (31-line) form has no logon time.
  if (c.LogonTime.empty()) SetLogonToNow(now, c);
}

void ParseCallInfo(const std::string& bytes, CallerInfo& c) {
  DropLines l(bytes, 36, Trimming::kEveryLine);
  c.UserName = l[1];
  static const char* const kSpeeds[] = {"2400", "300", "1200", "9600", "19200"};
  const std::string& code = l[2];
  // Codes 0 to 4 index kSpeeds: "1" gives "300", "0" gives "2400".
  if (code.size() == 1 && code[0] >= '0' && code[0] <= '4') {
    c.ConnectSpeed = kSpeeds[code[0] - '0'];
  } else if (code == "5") {
    c.ConnectSpeed = "LOCAL";
    c.LocalMode = 1;
  } else {
    // Any other text is kept as the speed itself.
    c.ConnectSpeed = code;
  }
  c.City = l[3];
  c.SecurityLevel = ToInt32(l[4]);
  c.TimeLeftAtEntry = ToInt16(l[5]);
  c.GraphicsMode = l[6];
  c.ColorOn = c.GraphicsMode == "COLOR" ? -1 : 0;
  c.Password = l[7];
  c.UserRecord = ToInt16(l[8]);
  c.MinutesUsed = ToInt16(l[9]);
  c.CallInfoLine10 = l[10];
  c.LogonStamp = l[11];
  // The first five characters of the stamp, such as "14:35", give the logon time.
  c.LogonTime = Trim(Left(c.LogonStamp, 5));
  c.LogonMinute = TimeToMinutes(c.LogonTime);
  c.Conferences = l[12];
  c.DownloadsToday = ToInt32(l[13]);
  c.DailyDownloadLimit = ToInt32(l[14]);
  c.DownloadKToday = ToInt32(l[15]);
  c.DailyDownloadKLimit = ToInt32(l[16]);
  c.HomePhone = l[17];
  c.LastCallText = l[18];
  c.LastCallDate = Left(c.LastCallText, 8);
  std::replace(c.LastCallDate.begin(), c.LastCallDate.end(), '/', '-');
  c.ExpertMode = l[19];
  c.Protocol = l[20];
  c.LastNewFilesDate = l[21];
  c.TimesOn = ToInt16(l[22]);
  c.PageLength = ToInt16(l[23]);
  c.CallInfoLine24 = l[24];
  c.Uploads = ToInt32(l[25]);
  c.Downloads = ToInt32(l[26]);
  c.CallInfoLine27 = l[27];
  c.LineKind = l[28];
  if (UpperAscii(c.LineKind) == "LOCAL") {
    c.ConnectSpeed = "LOCAL";
    c.LocalMode = 1;
  }
  c.ComPortName = l[29];
  c.ComPort = PortNumber(c.ComPortName, kCallInfoLocation);
  if (!InPortRange(c.ComPort)) MakeLocal(c);
  c.Birthday = l[30];
  c.Node = 1;
  if (!l[31].empty()) c.PortSpeed = l[31];
  if (!l[32].empty()) c.CallInfoLine32 = l[32];
  if (!l[33].empty()) {
    c.ConnectType = l[33];
    if (Contains(c.ConnectType, "MNP")) c.ErrorCorrected = -1;
  }
  if (!l[34].empty()) c.CallInfoLine34 = l[34];
  c.CallInfoLine35 = l[35];
  if (!l[35].empty()) c.Node = std::max<int16_t>(ToInt16(l[35]), 1);
  if (!l[36].empty()) c.CallInfoLine36 = l[36];
  c.LocalDisplay = -1;
}

void ParseDorInfo(const std::string& bytes, const LocalTime& now, CallerInfo& c) {
  DropLines l(bytes, 13, Trimming::kEveryLine);
  c.DropBbsName = l[1];
  c.DropSysopFirst = l[2];
  c.DropSysopLast = l[3];
  c.ComPortName = l[4];
  c.BaudLine = l[5];
  size_t blank = c.BaudLine.find(' ');
  // With no blank on the line, ConnectSpeed keeps whatever it held before.
  if (blank != std::string::npos) c.ConnectSpeed = c.BaudLine.substr(0, blank);
  int16_t port = PortNumber(c.ComPortName, kDorInfoLocation);
  // A port in range also sets LocalMode to 0, undoing any earlier local setting.
  if (InPortRange(port)) {
    c.ComPort = port;
    c.LocalMode = 0;
  } else {
    MakeLocal(c);
  }
  c.RecordLocking = l[6];
  c.FirstName = l[7];
  c.LastName = l[8];
  c.UserName = c.FirstName + " " + c.LastName;
  c.City = l[9];
  c.GraphicsMode = l[10];
  // Only "0" turns colour off; any other text, including an empty line, turns it on.
  c.ColorOn = TrimLeft(c.GraphicsMode) == "0" ? 0 : -1;
  c.SecurityLevel = ToInt32(l[11]);
  c.TimeLeftAtEntry = ToInt16(l[12]);
  c.FossilFlag = l[13];
  // The node digit of DORINFO1.DEF; DORINFO.DEF has none and means node 1.
  c.Node = std::max<int16_t>(ToInt16(Mid(Right(c.DropFilePath, 12), 8, 1)), 1);
  c.LocalDisplay = -1;
  c.PortSpeed = c.ConnectSpeed;
  SetLogonToNow(now, c);
  c.TimesOn = 1;
  c.LastCallDate = "01-01-80";
}

void ParseSfDoors(const std::string& bytes, const LocalTime& now, CallerInfo& c) {
  // These defaults come before the lines are read, so any line read below replaces them.
  c.LocalDisplay = -1;
  c.LastCallDate = DateMmDdYy(now);
  SetLogonToNow(now, c);
  c.TimesOn = 1;
  DropLines l(bytes, 33, Trimming::kEveryLine);
  c.UserRecord = ToInt16(l[1]);
  c.UserName = l[2];
  c.Password = l[3];
  c.FirstName = l[4];
  // "0", an empty line, or text with no leading number reads as 0 and marks the speed LOCAL.
  c.ConnectSpeed = ToNumber(l[5]) == 0 ? "LOCAL" : l[5];
  // Taken as written, with no 1 to 15 range test, so this line never sets LocalMode.
  c.ComPort = ToInt16(l[6]);
  c.TimeLeftAtEntry = ToInt16(l[7]);
  c.SfDoorsLine8 = ToInt32(l[8]);
  c.SfDoorsLine9 = l[9];
  c.AnsiText = l[10];
  if (UpperAscii(c.AnsiText) == "TRUE") {
    c.AnsiOn = -1;
    c.ColorOn = -1;
  }
  c.SecurityLevel = ToInt32(l[11]);
  c.Uploads = ToInt32(l[12]);
  c.Downloads = ToInt32(l[13]);
  c.TimeAllowed = ToInt16(l[14]);
  c.LogonSecond = ToInt32(l[15]);
  // Written the way the BBS reads it back: 9:5 for five past nine. LogonMinute stays the
  // current time.
  c.LogonTime =
      std::to_string(c.LogonSecond / 3600) + ":" + std::to_string(c.LogonSecond % 3600 / 60);
  // Kept unrounded: 1.5 minutes gives ExtraSeconds 90 and the text "1.5".
  double extraMinutes = NumberValue(l[16]);
  c.ExtraSeconds = ClampToInt32(RoundHalfEven(extraMinutes * 60));
  c.SfDoorsLine16 = NormalisedNumber(extraMinutes);
  c.SfDoorsLine17 = l[17];
  c.SfDoorsLine18 = l[18];
  c.SfDoorsLine19 = l[19];
  c.SfDoorsLine20 = l[20];
  if (UpperAscii(l[21]) == "TRUE") c.ErrorCorrected = 1;
  c.SfDoorsLine22 = l[22];
  c.SfDoorsLine23 = l[23];
  c.Node = ToInt16(l[24]);
  c.SfDoorsLine25 = ToInt32(l[25]);
  c.DownloadsToday = ToInt32(l[26]);
  c.DailyDownloadLimit = ToInt32(l[27]);
  c.DownloadKToday = ToInt32(l[28]);
  c.UploadK = ToInt32(l[29]);
  c.DownloadK = ToInt32(l[30]);
  c.HomePhone = l[31];
  c.City = l[32];
  if (!l[33].empty()) c.FossilFlag = l[33];
}

void ParseUserInfo(const std::string& bytes, CallerInfo& c) {
  DropLines l(bytes, 19, Trimming::kEveryLine);
  c.UserName = l[1];
  c.ConnectSpeed = l[2];
  c.UserInfoLine3 = l[3];
  c.AnsiInNonGraphics = l[4];
  c.ErrorCorrected = YTest(l[5], 1);
  c.LogonStamp = l[6];
  c.LogonTime = Trim(Left(c.LogonStamp, 5));
  c.LogonMinute = TimeToMinutes(c.LogonTime);
  c.UserInfoLine7 = l[7];
  c.TimeLeftAtEntry = ToInt16(l[8]);
  c.UserInfoLine9 = l[9];
  c.LastConference = ToInt16(l[10]);
  c.UserInfoLine11 = ToInt16(l[11]);
  c.UserInfoLine12 = l[12];
  c.UserInfoLine13 = ToInt16(l[13]);
  c.UserInfoLine14 = l[14];
  c.Alias = l[15];
  c.LogoffFlag = l[16];
  c.UserInfoLine17 = ToInt32(l[17]);
  c.UserInfoLine18 = ToInt32(l[18]);
  c.LastNewFilesDate = l[19];
}

void ParseTriBbs(const std::string& bytes, const LocalTime& now, CallerInfo& c) {
  // Lines keep their blanks: the writer puts them back byte for byte.
  DropLines l(bytes, 18, Trimming::kNone);
  c.UserRecord = ToInt16(l[1]);
  c.UserName = l[2];
  size_t blank = c.UserName.find(' ');
  if (blank != std::string::npos) c.FirstName = c.UserName.substr(0, blank);
  c.Password = l[3];
  c.SecurityLevel = ToInt32(l[4]);
  c.ExpertMode = Trim(l[5]);
  c.AnsiOn = Trim(l[6]) == "Y" ? -1 : 0;
  c.TimeLeftAtEntry = ToInt16(l[7]);
  c.HomePhone = l[8];
  c.City = l[9];
  c.Birthday = l[10];
  c.Node = ToInt16(l[11]);
  c.ComPort = ToInt16(l[12]);
  // The line is untrimmed, so only a line of exactly "0" means local; " 0" is kept as the speed.
  c.ConnectSpeed = l[13] == "0" ? "LOCAL" : l[13];
  // A port speed of "0" falls back to the connect speed just chosen.
  c.PortSpeed = l[14] == "0" ? c.ConnectSpeed : l[14];
  c.TriBbsLine15 = l[15];
  c.ErrorCorrected = Trim(l[16]) == "Y" ? -1 : 0;
  c.DropBbsName = l[17];
  c.SysopName = Trim(l[18]);
  // With no blank in the sysop name, both halves keep their earlier values.
  blank = c.SysopName.find(' ');
  if (blank != std::string::npos) {
    c.SysopFirstName = c.SysopName.substr(0, blank);
    c.SysopLastName = c.SysopName.substr(blank + 1);
  }
  c.LocalDisplay = -1;
  SetLogonToNow(now, c);
  c.TimesOn = 1;
  c.LastCallDate = "01-01-80";
}

void ParseGtUser(const std::string& bytes, const LocalTime& now, CallerInfo& c) {
  std::vector<std::string> lines = SplitTextLines(bytes);
  // Only the first line is read; any later lines are ignored.
  const std::string line = Trim(lines.empty() ? std::string() : lines[0]);
  if (line.empty()) throw RunError(kIllegalFunctionCall, kGtUserLocation, "GTUSER.BBS is empty");
  // The security level is coded in the first character.
  int code = static_cast<unsigned char>(line[0]);
  if (code >= '0' && code <= '9') {
    c.SecurityLevel = 110 - code;
  } else if (code >= 'A' && code <= 'Z') {
    c.SecurityLevel = 117 - code;
  } else if (code >= 'a' && code <= 'z') {
    c.SecurityLevel = 123 - code;
  } else {
    c.SecurityLevel = 63;
  }
  // Blanks b1..b8 fence fields 1..7. The sixth is looked for from two characters after the
  // fifth, so a date field that starts with a blank stays whole.
  size_t b[9] = {};
  // Field k lies between b[k] and b[k+1], so the text before the first blank, which holds the
  // code, belongs to no field. Fewer than eight blanks throws.
  for (int k = 1; k <= 8; ++k) {
    size_t from = k == 1 ? 0 : b[k - 1] + (k == 6 ? 2 : 1);
    b[k] = from < line.size() ? line.find(' ', from) : std::string::npos;
    if (b[k] == std::string::npos) {
      throw RunError(kIllegalFunctionCall, kGtUserLocation, "GTUSER.BBS has too few fields");
    }
  }
  auto field = [&](int k) { return Trim(line.substr(b[k], b[k + 1] - b[k])); };
  c.FirstName = field(1);
  c.LastName = field(2);
  // A last name of ";" is replaced by a single blank.
  if (c.LastName == ";") c.LastName = " ";
  c.UserName = c.FirstName + " " + c.LastName;
  const std::string speed = field(3);
  size_t comma = speed.find(',');
  // A field such as "2400,14400" splits at the comma into port speed 2400 and connect speed 14400.
  if (comma != std::string::npos) {
    c.PortSpeed = TrimLeft(speed.substr(0, comma));
    c.ConnectSpeed = TrimRight(speed.substr(comma + 1));
  } else {
    c.ConnectSpeed = speed;
  }
  // LOCAL anywhere in the field overrides the speeds set above.
  if (Contains(speed, "LOCAL")) {
    c.ConnectSpeed = "LOCAL";
    c.LocalMode = 1;
  }
  if (field(4) == "ANSI") c.ColorOn = -1;
  c.LastCallDate = field(5);
  double minutesLeft = ToNumber(field(6));
  double minutesAllowed = ToNumber(field(7));
  // The last five characters of the line are taken as the logon time.
  c.LogonTime = Right(line, 5);
  c.LogonMinute = TimeToMinutes(c.LogonTime);
  int sinceLogon = MinuteOfDay(now) - c.LogonMinute;
  // Wraps past midnight: a logon at minute 1430 with now at minute 10 gives -1420 + 1440 = 20.
  if (sinceLogon < 0) sinceLogon += 1440;
  // The smaller limit less the minutes already used: 60 left, 45 allowed and 20 since logon give
  // 25.
  c.TimeLeftAtEntry = ClampToInt16(std::min(minutesLeft, minutesAllowed) - sinceLogon);
  c.LocalDisplay = -1;
}

void ParseDoor32Sys(const std::string& bytes, const LocalTime& now, CallerInfo& c) {
  DropLines l(bytes, 11, Trimming::kEveryLine);
  c.Door32CommType = ToInt16(l[1]);
  // Packages disagree on line 1; the descriptor decides. 0, -1 and nonsense mean the caller is
  // on standard input and output.
  int32_t handle = ToInt32(l[2]);
  c.Door32Handle = handle > 0 ? handle : -1;
  // Comm type 0 does not make the call local: only the door's own command line does.
  c.ConnectSpeed = l[3];
  c.PortSpeed = l[3];
  c.ComPort = 1;
  c.UserRecord = ToInt16(l[5]);
  // Line 6 is the caller's real name, line 7 the handle they chose for this BBS. The name the
  // door publishes (top ten, bulletins, log) is the handle; a BBS without handles leaves line 7
  // blank, and then the real name is all there is.
  c.UserName = ShownName(l[7]).empty() ? l[6] : l[7];
  c.Alias = l[7];
  c.SecurityLevel = ToInt32(l[8]);
  // One package writes seconds here.
  c.TimeLeftAtEntry = static_cast<int16_t>(std::clamp(ToNumber(l[9]), 0.0, 1440.0));
  c.GraphicsMode = l[10];
  int16_t emulation = ToInt16(l[10]);
  // An emulation of 0, or an unreadable line, leaves ANSI and colour off; 1 or more turns both on.
  c.AnsiOn = emulation >= 1 ? -1 : 0;
  c.ColorOn = c.AnsiOn;
  // A missing node, or 0, still gives node 1.
  c.Node = std::max<int16_t>(ToInt16(l[11]), 1);
  c.LocalDisplay = -1;
  SetLogonToNow(now, c);
  c.TimesOn = 1;
  c.LastCallDate = "01-01-80";
}

}  // namespace fizzora
