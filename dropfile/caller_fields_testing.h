// Test support: every field of CallerInfo (but the record images) by name as text, so that
// tests can list the fields they expect in a table.
#ifndef FIZZORA_DROPFILE_CALLER_FIELDS_TESTING_H_
#define FIZZORA_DROPFILE_CALLER_FIELDS_TESTING_H_

#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include "os/run_error.h"
#include "dropfile/caller_info.h"

namespace fizzora {

// The run-time error (number, location) that `body` ends in; (0, 0) when it ends without one.
inline std::pair<int, int> RunErrorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const RunError& e) {
    return {e.Number(), e.Location()};
  }
  return {0, 0};
}

inline std::map<std::string, std::string> FieldsOf(const CallerInfo& c) {
  std::map<std::string, std::string> m;
  auto text = [](const auto& v) {
    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
      return v;
    } else {
      return std::to_string(v);
    }
  };
#define FIZZORA_FIELD(name) m[#name] = text(c.name)
  FIZZORA_FIELD(UserName);
  FIZZORA_FIELD(FirstName);
  FIZZORA_FIELD(LastName);
  FIZZORA_FIELD(City);
  FIZZORA_FIELD(SecurityLevel);
  FIZZORA_FIELD(TimesOn);
  FIZZORA_FIELD(LastCallDate);
  FIZZORA_FIELD(UserRecord);
  FIZZORA_FIELD(ConnectSpeed);
  FIZZORA_FIELD(PortSpeed);
  FIZZORA_FIELD(ComPort);
  FIZZORA_FIELD(LocalMode);
  FIZZORA_FIELD(Node);
  FIZZORA_FIELD(ErrorCorrected);
  FIZZORA_FIELD(GraphicsMode);
  FIZZORA_FIELD(ColorOn);
  FIZZORA_FIELD(AnsiOn);
  FIZZORA_FIELD(LocalDisplay);
  FIZZORA_FIELD(PrinterOn);
  FIZZORA_FIELD(PageBell);
  FIZZORA_FIELD(CallerAlarm);
  FIZZORA_FIELD(SysopNext);
  FIZZORA_FIELD(TimeLeftAtEntry);
  FIZZORA_FIELD(TimeLeft);
  FIZZORA_FIELD(MinutesUsed);
  FIZZORA_FIELD(LogonTime);
  FIZZORA_FIELD(LogonMinute);
  FIZZORA_FIELD(Uploads);
  FIZZORA_FIELD(Downloads);
  FIZZORA_FIELD(Password);
  FIZZORA_FIELD(Alias);
  FIZZORA_FIELD(HomePhone);
  FIZZORA_FIELD(BusinessPhone);
  FIZZORA_FIELD(Birthday);
  FIZZORA_FIELD(ExpertMode);
  FIZZORA_FIELD(Protocol);
  FIZZORA_FIELD(PageLength);
  FIZZORA_FIELD(UserComment);
  FIZZORA_FIELD(ExpirationDate);
  FIZZORA_FIELD(LastNewFilesDate);
  FIZZORA_FIELD(Conferences);
  FIZZORA_FIELD(Conference);
  FIZZORA_FIELD(MessagesLeft);
  FIZZORA_FIELD(MessagesRead);
  FIZZORA_FIELD(DownloadsToday);
  FIZZORA_FIELD(DailyDownloadLimit);
  FIZZORA_FIELD(DownloadKToday);
  FIZZORA_FIELD(DailyDownloadKLimit);
  FIZZORA_FIELD(UploadK);
  FIZZORA_FIELD(DownloadK);
  FIZZORA_FIELD(DownloadBytesAllowed);
  FIZZORA_FIELD(DownloadBytesToday);
  FIZZORA_FIELD(TotalDownloadBytes);
  FIZZORA_FIELD(TotalUploadBytes);
  FIZZORA_FIELD(TimeAllowed);
  FIZZORA_FIELD(ElapsedToday);
  FIZZORA_FIELD(TimeCredit);
  FIZZORA_FIELD(MaxDailyFiles);
  FIZZORA_FIELD(EventTime);
  FIZZORA_FIELD(LastCallTime);
  FIZZORA_FIELD(SecondsLeftText);
  FIZZORA_FIELD(LogonSecond);
  FIZZORA_FIELD(ExtraSeconds);
  FIZZORA_FIELD(DataBits);
  FIZZORA_FIELD(ComPortName);
  FIZZORA_FIELD(SpeedText);
  FIZZORA_FIELD(BaudLine);
  FIZZORA_FIELD(AnsiInNonGraphics);
  FIZZORA_FIELD(RecordLocking);
  FIZZORA_FIELD(DefaultColor);
  FIZZORA_FIELD(DoorsOpened);
  FIZZORA_FIELD(MainDir);
  FIZZORA_FIELD(GenDir);
  FIZZORA_FIELD(DropSysopName);
  FIZZORA_FIELD(DropSysopFirst);
  FIZZORA_FIELD(DropSysopLast);
  FIZZORA_FIELD(DropBbsName);
  FIZZORA_FIELD(FossilFlag);
  FIZZORA_FIELD(NodeChat);
  FIZZORA_FIELD(Language);
  FIZZORA_FIELD(DeleteFlag);
  FIZZORA_FIELD(LastConference);
  FIZZORA_FIELD(LogonStamp);
  FIZZORA_FIELD(LastCallText);
  FIZZORA_FIELD(LineKind);
  FIZZORA_FIELD(ConnectType);
  FIZZORA_FIELD(AnsiText);
  FIZZORA_FIELD(LogoffFlag);
  FIZZORA_FIELD(UserInfoLine3);
  FIZZORA_FIELD(UserInfoLine7);
  FIZZORA_FIELD(UserInfoLine9);
  FIZZORA_FIELD(UserInfoLine12);
  FIZZORA_FIELD(UserInfoLine14);
  FIZZORA_FIELD(UserInfoLine11);
  FIZZORA_FIELD(UserInfoLine13);
  FIZZORA_FIELD(UserInfoLine17);
  FIZZORA_FIELD(UserInfoLine18);
  FIZZORA_FIELD(SfDoorsLine8);
  FIZZORA_FIELD(SfDoorsLine25);
  FIZZORA_FIELD(TriBbsLine15);
  FIZZORA_FIELD(SfDoorsLine16);
  FIZZORA_FIELD(CallInfoLine35);
  FIZZORA_FIELD(Door32CommType);
  FIZZORA_FIELD(DropFilePath);
  FIZZORA_FIELD(DropFileOpened);
  FIZZORA_FIELD(DropFormat);
  FIZZORA_FIELD(UsersFilePath);
  FIZZORA_FIELD(UsersSysVersion);
  FIZZORA_FIELD(Door32Handle);
  FIZZORA_FIELD(PcbSysOpened);
  FIZZORA_FIELD(UsersFileOpened);
  FIZZORA_FIELD(BbsName);
  FIZZORA_FIELD(SysopFirstName);
  FIZZORA_FIELD(SysopLastName);
  FIZZORA_FIELD(SysopName);
  FIZZORA_FIELD(TimeAdjust);
  FIZZORA_FIELD(DoorStartMinute);
  FIZZORA_FIELD(MinutesInDoor);
  FIZZORA_FIELD(CallInfoLine10);
  FIZZORA_FIELD(CallInfoLine24);
  FIZZORA_FIELD(CallInfoLine27);
  FIZZORA_FIELD(CallInfoLine32);
  FIZZORA_FIELD(CallInfoLine34);
  FIZZORA_FIELD(CallInfoLine36);
  FIZZORA_FIELD(SfDoorsLine9);
  FIZZORA_FIELD(SfDoorsLine17);
  FIZZORA_FIELD(SfDoorsLine18);
  FIZZORA_FIELD(SfDoorsLine19);
  FIZZORA_FIELD(SfDoorsLine20);
  FIZZORA_FIELD(SfDoorsLine22);
  FIZZORA_FIELD(SfDoorsLine23);
#undef FIZZORA_FIELD
  return m;
}

}  // namespace fizzora

#endif  // FIZZORA_DROPFILE_CALLER_FIELDS_TESTING_H_
