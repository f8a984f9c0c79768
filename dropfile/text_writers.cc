/*
 * Builds the text of six line-oriented drop files from one CallerInfo. Each function lists the
 * record's fields in that file's line order and hands the list to Join, which ends every line with
 * CR LF. Numbers pass through N, strings pass through as stored, and a few lines are reshaped on
 * the way out: flags through YesNo, speeds mapped to codes or to zero for a local call, some names
 * and dates trimmed. FormatDoorSys, FormatDorInfo and FormatSfDoors take their length from whether
 * certain fields are empty, so an empty field ends the file early or leaves out its optional last
 * line.
 */
#include "dropfile/text_writers.h"

#include <initializer_list>

#include "dropfile/text_conversions.h"

namespace fizzora {

namespace {

// Each element becomes one line with CR LF appended, the last one included, so Join({"A", "B"})
// gives "A\r\nB\r\n" and an empty list gives an empty string.
std::string Join(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// Shorthand for NumberText, which keeps each field list to one entry per line.
std::string N(int64_t value) { return NumberText(value); }

// The speed code CALLINFO.BBS line 2 holds for the speeds it knows.
std::string CallInfoSpeedCode(const std::string& speed) {
  // A linear search on the exact text: "1200" gives "2" and "LOCAL" gives "5". The match is
  // case-sensitive, so "local" is not mapped.
  static const char* const kSpeeds[][2] = {{"2400", "0"}, {"300", "1"},   {"1200", "2"},
                                           {"9600", "3"}, {"19200", "4"}, {"LOCAL", "5"}};
  for (const auto& pair : kSpeeds) {
    if (speed == pair[0]) return pair[1];
  }
  // Any other text, such as "14400", comes back unchanged.
  return speed;
}

// Only the exact text "LOCAL" is replaced, so "38400" stays "38400".
std::string ZeroWhenLocal(const std::string& speed) { return speed == "LOCAL" ? "0" : speed; }

}  // namespace

// The first 32 lines are always written. The two directory fields then decide whether nothing, one
// line or twenty lines follow.
std::string FormatDoorSys(const CallerInfo& c) {
  std::string out = Join({
      c.ComPortName,
      c.SpeedText,
      N(c.DataBits),
      N(c.Node),
      c.PortSpeed,
      YesNo(c.LocalDisplay, -1),
      YesNo(c.PrinterOn, -1),
      YesNo(c.PageBell, -1),
      YesNo(c.CallerAlarm, -1),
      c.UserName,
      c.City,
      c.HomePhone,
      c.BusinessPhone,
      c.Password,
      N(c.SecurityLevel),
      N(c.TimesOn),
      c.LastCallDate,
      c.SecondsLeftText,
      N(c.TimeLeft),
      c.GraphicsMode,
      N(c.PageLength),
      c.ExpertMode,
      c.Conferences,
      TrimLeft(c.Conference),
      c.ExpirationDate,
      N(c.UserRecord),
      c.Protocol,
      N(c.Uploads),
      N(c.Downloads),
      N(c.DownloadKToday),
      N(c.DailyDownloadLimit),
      c.Birthday,
  });
  // The older, shorter form of the file ends where the BBS gave no directories.
  if (c.MainDir.empty()) return out;
  out += Join({c.MainDir});
  // An empty GenDir stops the file after MainDir. A GenDir is never written when MainDir is empty,
  // because the check above returns first.
  if (c.GenDir.empty()) return out;
  // GenDir and the 18 lines after it are written only together, taking the file to 52 lines.
  out += Join({
      c.GenDir,
      c.DropSysopName,
      c.Alias,
      c.EventTime,
      YesNo(c.ErrorCorrected, 1),
      c.AnsiInNonGraphics,
      c.RecordLocking,
      N(c.DefaultColor),
      N(c.TimeCredit),
      c.LastNewFilesDate,
      c.LogonTime,
      c.LastCallTime,
      N(c.MaxDailyFiles),
      N(c.DownloadsToday),
      N(c.UploadK),
      N(c.DownloadK),
      c.UserComment,
      N(c.DoorsOpened),
      N(c.MessagesLeft),
  });
  return out;
}

std::string FormatCallInfo(const CallerInfo& c) {
  return Join({
      c.UserName,
      CallInfoSpeedCode(c.ConnectSpeed),
      c.City,
      N(c.SecurityLevel),
      N(c.TimeLeft),
      c.GraphicsMode,
      c.Password,
      N(c.UserRecord),
      N(c.MinutesUsed),
      c.CallInfoLine10,
      c.LogonStamp,
      c.Conferences,
      N(c.DownloadsToday),
      N(c.DailyDownloadLimit),
      N(c.DownloadKToday),
      N(c.DailyDownloadKLimit),
      c.HomePhone,
      c.LastCallText,
      c.ExpertMode,
      c.Protocol,
      c.LastNewFilesDate,
      N(c.TimesOn),
      N(c.PageLength),
      c.CallInfoLine24,
      N(c.Uploads),
      N(c.Downloads),
      c.CallInfoLine27,
      c.LineKind,
      c.ComPortName,
      c.Birthday,
      c.PortSpeed,
      c.CallInfoLine32,
      c.ConnectType,
      c.CallInfoLine34,
      // A file that gave no node line gets none back; the node it implied is 1 either way.
      c.CallInfoLine35.empty() ? std::string() : N(c.Node),
      c.CallInfoLine36,
  });
}

std::string FormatDorInfo(const CallerInfo& c) {
  std::string out = Join({
      Trim(c.DropBbsName),
      c.DropSysopFirst,
      c.DropSysopLast,
      c.LocalMode == 1 ? "COM0" : c.ComPortName,
      c.BaudLine,
      c.RecordLocking,
      c.FirstName,
      c.LastName,
      c.City,
      c.GraphicsMode,
      SignedNumberText(c.SecurityLevel),
      SignedNumberText(c.TimeLeft),
  });
  // FossilFlag is written as stored. An empty flag adds no line at all, rather than an empty line.
  if (!c.FossilFlag.empty()) out += Join({c.FossilFlag});
  return out;
}

std::string FormatSfDoors(const CallerInfo& c) {
  std::string out = Join({
      N(c.UserRecord),
      c.UserName,
      c.Password,
      c.FirstName,
      ZeroWhenLocal(c.ConnectSpeed),
      N(c.ComPort),
      N(c.TimeLeft),
      N(c.SfDoorsLine8),
      c.SfDoorsLine9,
      c.AnsiText,
      N(c.SecurityLevel),
      N(c.Uploads),
      N(c.Downloads),
      N(c.TimeAllowed),
      N(c.LogonSecond),
      // The minutes as read; ExtraSeconds holds them rounded to whole seconds.
      c.SfDoorsLine16.empty() ? N(c.ExtraSeconds / 60) : c.SfDoorsLine16,
      c.SfDoorsLine17,
      c.SfDoorsLine18,
      c.SfDoorsLine19,
      c.SfDoorsLine20,
      c.ErrorCorrected == 1 ? "TRUE" : "FALSE",
      c.SfDoorsLine22,
      c.SfDoorsLine23,
      N(c.Node),
      N(c.SfDoorsLine25),
      N(c.DownloadsToday),
      N(c.DailyDownloadLimit),
      N(c.DownloadKToday),
      N(c.UploadK),
      N(c.DownloadK),
      c.HomePhone,
      c.City,
  });
  if (!c.FossilFlag.empty()) out += Join({c.FossilFlag});
  return out;
}

// 19 lines. LastNewFilesDate is trimmed on the last line, and the fields named by line number are
// copied back as stored.
std::string FormatUserInfo(const CallerInfo& c) {
  return Join({
      c.UserName,
      c.ConnectSpeed,
      c.UserInfoLine3,
      c.AnsiInNonGraphics,
      YesNo(c.ErrorCorrected, 1),
      c.LogonStamp,
      c.UserInfoLine7,
      N(c.TimeLeft),
      c.UserInfoLine9,
      N(c.LastConference),
      N(c.UserInfoLine11),
      c.UserInfoLine12,
      N(c.UserInfoLine13),
      c.UserInfoLine14,
      c.Alias,
      c.LogoffFlag,
      N(c.UserInfoLine17),
      N(c.UserInfoLine18),
      Trim(c.LastNewFilesDate),
  });
}

// 18 lines. Both speeds go through ZeroWhenLocal, and ErrorCorrected is passed to YesNo with -1
// here, where FormatUserInfo passes 1.
std::string FormatTriBbs(const CallerInfo& c) {
  return Join({
      N(c.UserRecord),
      c.UserName,
      c.Password,
      N(c.SecurityLevel),
      c.ExpertMode,
      YesNo(c.AnsiOn, -1),
      N(c.TimeLeft),
      c.HomePhone,
      c.City,
      c.Birthday,
      N(c.Node),
      N(c.ComPort),
      ZeroWhenLocal(c.ConnectSpeed),
      ZeroWhenLocal(c.PortSpeed),
      c.TriBbsLine15,
      YesNo(c.ErrorCorrected, -1),
      c.DropBbsName,
      c.SysopName,
  });
}

}  // namespace fizzora
