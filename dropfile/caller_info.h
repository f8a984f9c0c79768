// CallerInfo: the one record of the caller, the line and the BBS call for the life of the
// process. A drop-file reader fills the fields its format carries, start-up completes it, the
// game and the framework read and change it, and at exit the writer of the same format puts it
// back. Fields no part of the door interprets are kept so that a write-back reproduces them.
//
// Conventions: text fields start empty, numbers at 0. Flags hold -1 for on and 0 for off, except
// LocalMode, which is 1 for a local call and 0 for a remote one.
#ifndef FIZZORA_DROPFILE_CALLER_INFO_H_
#define FIZZORA_DROPFILE_CALLER_INFO_H_

#include <cstdint>
#include <string>
#include <vector>

#include "os/files.h"

namespace fizzora {

struct CallerInfo {
  // --- Core fields -------------------------------------------------------------------------
  std::string UserName;
  std::string FirstName;
  std::string LastName;
  std::string City;
  int32_t SecurityLevel = 0;
  int16_t TimesOn = 0;
  std::string LastCallDate;
  int16_t UserRecord = 0;
  std::string ConnectSpeed;
  std::string PortSpeed;
  int16_t ComPort = 0;
  int16_t LocalMode = 0;
  int16_t Node = 0;
  int16_t ErrorCorrected = 0;
  std::string GraphicsMode;
  int16_t ColorOn = 0;
  int16_t AnsiOn = 0;
  int16_t LocalDisplay = 0;
  int16_t PrinterOn = 0;
  int16_t PageBell = 0;
  int16_t CallerAlarm = 0;
  std::string SysopNext;
  int16_t TimeLeftAtEntry = 0;
  int16_t TimeLeft = 0;
  int16_t MinutesUsed = 0;
  std::string LogonTime;
  int16_t LogonMinute = 0;
  int32_t Uploads = 0;
  int32_t Downloads = 0;
  std::string Password;

  // --- Carried fields ----------------------------------------------------------------------
  std::string Alias;
  std::string HomePhone;
  std::string BusinessPhone;
  std::string Birthday;
  std::string ExpertMode;
  std::string Protocol;
  int16_t PageLength = 0;
  std::string UserComment;
  std::string ExpirationDate;
  std::string LastNewFilesDate;
  std::string Conferences;
  std::string Conference;
  int16_t MessagesLeft = 0;
  int16_t MessagesRead = 0;
  int32_t DownloadsToday = 0;
  int32_t DailyDownloadLimit = 0;
  int32_t DownloadKToday = 0;
  int32_t DailyDownloadKLimit = 0;
  int32_t UploadK = 0;
  int32_t DownloadK = 0;
  int32_t DownloadBytesAllowed = 0;
  int32_t DownloadBytesToday = 0;
  int32_t TotalDownloadBytes = 0;
  int32_t TotalUploadBytes = 0;
  int16_t TimeAllowed = 0;
  int16_t ElapsedToday = 0;
  int16_t TimeCredit = 0;
  int16_t MaxDailyFiles = 0;
  std::string EventTime;
  std::string LastCallTime;
  std::string SecondsLeftText;
  int32_t LogonSecond = 0;
  int32_t ExtraSeconds = 0;
  int16_t DataBits = 0;
  std::string ComPortName;
  std::string SpeedText;
  std::string BaudLine;
  std::string AnsiInNonGraphics;
  std::string RecordLocking;
  int16_t DefaultColor = 0;
  int16_t DoorsOpened = 0;
  std::string MainDir;
  std::string GenDir;
  std::string DropSysopName;
  std::string DropSysopFirst;
  std::string DropSysopLast;
  std::string DropBbsName;
  std::string FossilFlag;
  std::string NodeChat;
  std::string Language;
  int16_t DeleteFlag = 0;
  int16_t LastConference = 0;
  std::string LogonStamp;
  std::string LastCallText;
  std::string LineKind;
  std::string ConnectType;
  std::string AnsiText;
  std::string LogoffFlag;
  std::string CallInfoLine10, CallInfoLine24, CallInfoLine27, CallInfoLine32, CallInfoLine34,
      CallInfoLine36;
  std::string UserInfoLine3, UserInfoLine7, UserInfoLine9, UserInfoLine12, UserInfoLine14;
  int16_t UserInfoLine11 = 0, UserInfoLine13 = 0;
  int32_t UserInfoLine17 = 0, UserInfoLine18 = 0;
  std::string SfDoorsLine9, SfDoorsLine17, SfDoorsLine18, SfDoorsLine19, SfDoorsLine20,
      SfDoorsLine22, SfDoorsLine23;
  int32_t SfDoorsLine8 = 0, SfDoorsLine25 = 0;
  std::string TriBbsLine15;
  std::string SfDoorsLine16;   // line 16 as a normalised number, written back as read
  std::string CallInfoLine35;  // line 35 as read: an empty line comes back empty
  int16_t Door32CommType = 0;  // DOOR32.SYS line 1: 0 local/stdio, 1 serial, 2 telnet

  // --- Format control fields ---------------------------------------------------------------
  std::string DropFilePath;       // as configured: environment values inserted, case as written
  std::string DropFileOpened;     // the file actually read (case-insensitive match); written back
  FileIdentity DropFileIdentity;  // which file that was: only that file is written back
  int16_t DropFormat = 0;         // 0 none, 1 PCBOARD.SYS, 2 USERS.SYS, 3 DOOR.SYS, 4 CALLINFO.BBS,
                                  // 6 DORINFOx.DEF, 7 SFDOORS.DAT, 8 USERINFO.DAT, 9 GTUSER.BBS,
                                  // 10 TRIBBS.SYS, 11 DOOR32.SYS
  std::string UsersFilePath;
  int16_t UsersSysVersion = 0;
  std::vector<uint8_t> PcbSysImage;    // 128 bytes as read
  std::vector<uint8_t> PcbUserImage;   // 400 bytes as read
  std::vector<uint8_t> UsersSysImage;  // 258 or 285 bytes as read
  int Door32Handle = -1;               // DOOR32.SYS line 2 if above 0; the door checks it
  std::string PcbSysOpened;            // the PCBOARD.SYS read with USERS.SYS; written back
  std::string UsersFileOpened;         // the PCBoard user file actually read; written back
  FileIdentity PcbSysIdentity;         // which files those were, as DropFileIdentity
  FileIdentity UsersFileIdentity;

  // --- Values owned by the framework that the drop files use --------------------------------
  std::string BbsName;
  std::string SysopFirstName;
  std::string SysopLastName;
  std::string SysopName;
  int16_t TimeAdjust = 0;       // minutes; sysop keys and chat
  int16_t DoorStartMinute = 0;  // minute of the day the door started
  int16_t MinutesInDoor = 0;
};

// The process-wide record.
CallerInfo& Caller();

// Recomputes MinutesInDoor, MinutesUsed and TimeLeft for the minute of the day `nowMinute`,
// counting across midnight.
void UpdateTimeAccounting(CallerInfo& c, int nowMinute);

// The one answer to "what may a caller's name contain" wherever the door keeps a name in a
// shared file (the top ten, the bulletins, the high score, players.dat, the log) or shows it to
// anyone but the caller: `name` with every control byte (0 to 31, and 127) turned into a blank and
// the blanks at both ends dropped. BBSes write drop files from what callers typed, so a name may
// carry terminal commands (ESC, BEL) meant for other screens, or the CTRL-Z that ends a DOS text
// file for every later reader. Bytes from 128 up are CP437 letters and stay. An empty result is
// no name at all. The drop file written back keeps the name as the BBS gave it.
std::string ShownName(const std::string& name);

}  // namespace fizzora

#endif  // FIZZORA_DROPFILE_CALLER_INFO_H_
