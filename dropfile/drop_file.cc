#include "dropfile/drop_file.h"

#include <cerrno>
#include <fstream>
#include <string_view>

#include "os/files.h"
#include "os/run_error.h"
#include "dropfile/pcboard.h"
#include "dropfile/text_conversions.h"
#include "dropfile/text_readers.h"
#include "dropfile/text_writers.h"

namespace fizzora {

namespace {

constexpr int kBadRecordNumber = 63;

bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// `path` without its last `n` characters.
std::string DropEnd(const std::string& path, size_t n) {
  return path.substr(0, path.size() >= n ? path.size() - n : 0);
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Sets the format, checks the file is there and returns its bytes.
std::string ReadDropText(CallerInfo& c, DropFileUi& ui, int format, int location) {
  c.DropFormat = static_cast<int16_t>(format);
  std::string path = CheckDropFile(c.DropFilePath, location, ui);
  std::string bytes = ReadWholeFile(path, location);
  c.DropFileOpened = path;
  return bytes;
}

// One fixed-length record of a file that may be large (the BBS's user file).
Bytes ReadRecord(const std::string& path, int64_t offset, size_t size, int location) {
  if (!FileExists(path)) throw RunError(kFileNotFound, location, path + ": not found");
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) ThrowErrno(errno != 0 ? errno : EIO, location, path);
  Bytes record(size);
  in.seekg(offset);
  in.read(reinterpret_cast<char*>(record.data()), static_cast<std::streamsize>(size));
  if (static_cast<size_t>(in.gcount()) != size) {
    throw RunError(
        kInputPastEnd, location,
        path + ": record at byte " + std::to_string(offset) + " lies beyond the end of the file");
  }
  return record;
}

// Writes one record in place: the rest of the file (other callers' records, other nodes'
// updates) stays as it is.
void WriteRecord(const std::string& path, int64_t offset, const Bytes& record, int location) {
  if (!FileExists(path)) throw RunError(kFileNotFound, location, path + ": not found");
  errno = 0;
  std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!out) ThrowErrno(errno != 0 ? errno : EIO, location, path);
  out.seekp(offset);
  out.write(reinterpret_cast<const char*>(record.data()),
            static_cast<std::streamsize>(record.size()));
  out.flush();
  if (!out) ThrowErrno(errno != 0 ? errno : EIO, location, path);
}

int64_t UserRecordOffset(const CallerInfo& c, int location) {
  if (c.UserRecord < 1) {
    throw RunError(kBadRecordNumber, location,
                   "user record number " + std::to_string(c.UserRecord) + " is not a record");
  }
  return static_cast<int64_t>(c.UserRecord - 1) * static_cast<int64_t>(kPcbUserRecordSize);
}

void ReadPcbDat(CallerInfo& c, DropFileUi& ui, int format) {
  std::string path = ui.Environment("PCBDAT");
  if (path.empty()) {
    path = format == kPcbSysFormat ? DropEnd(c.DropFilePath, 3) + "DAT"
                                   : DropEnd(c.DropFilePath, 9) + "PCBOARD.DAT";
  }
  ParsePcbDat(ReadWholeFile(ResolvePath(path), kPcbLocation), c);
}

void ReadPcbUser(CallerInfo& c, int format) {
  int64_t offset = UserRecordOffset(c, kPcbLocation);
  std::string path = ResolvePath(c.UsersFilePath);
  ParsePcbUser(ReadRecord(path, offset, kPcbUserRecordSize, kPcbLocation), format, c);
  c.UsersFileOpened = path;
}

// The file to write back: the one that was read.
std::string TargetOf(const std::string& opened, const std::string& configured) {
  return opened.empty() ? ResolvePath(configured) : opened;
}

void WriteText(const CallerInfo& c, const std::string& bytes) {
  WriteFileAtomically(TargetOf(c.DropFileOpened, c.DropFilePath), bytes,
                      WriteLocation(c.DropFormat));
}

}  // namespace

int WriteLocation(int format) { return 200 + format; }

int ChooseDropFormat(const std::string& dropFilePath) {
  const std::string path = UpperAscii(dropFilePath);
  if (EndsWith(path, "DOOR32.SYS")) return kDoor32SysFormat;
  if (EndsWith(path, "PCBOARD.SYS")) return kPcbSysFormat;
  if (EndsWith(path, "USERS.SYS")) return kUsersSysFormat;
  if (EndsWith(path, "DOOR.SYS")) return kDoorSysFormat;
  if (EndsWith(path, "CALLINFO.BBS")) return kCallInfoFormat;
  if (Right(path, 12).find("DORINFO") != std::string::npos) return kDorInfoFormat;
  if (EndsWith(path, "SFDOORS.DAT")) return kSfDoorsFormat;
  if (EndsWith(path, "USERINFO.DAT")) return kUserInfoFormat;
  if (EndsWith(path, "GTUSER.BBS")) return kGtUserFormat;
  if (EndsWith(path, "TRIBBS.SYS")) return kTriBbsFormat;
  return kNoDropFormat;
}

bool RunDropFileReader(CallerInfo& c, DropFileUi& ui) {
  switch (ChooseDropFormat(c.DropFilePath)) {
    case kDoor32SysFormat:
      ReadDoor32Sys(c, ui);
      return true;
    case kPcbSysFormat:
      ReadPcbSys(c, ui);
      return true;
    case kUsersSysFormat:
      ReadUsersSys(c, ui);
      return true;
    case kDoorSysFormat:
      ReadDoorSys(c, ui);
      return true;
    case kCallInfoFormat:
      ReadCallInfo(c, ui);
      return true;
    case kDorInfoFormat:
      ReadDorInfo(c, ui);
      return true;
    case kSfDoorsFormat:
      ReadSfDoors(c, ui);
      return true;
    case kUserInfoFormat: {
      // USERINFO.DAT only adds to the DOOR.SYS written beside it.
      const std::string userInfoPath = c.DropFilePath;
      c.DropFilePath = DropEnd(userInfoPath, 12) + "DOOR.SYS";
      ReadDoorSys(c, ui);
      c.DropFilePath = userInfoPath;
      ReadUserInfo(c, ui);
      return true;
    }
    case kGtUserFormat:
      ReadGtUser(c, ui);
      return true;
    case kTriBbsFormat:
      ReadTriBbs(c, ui);
      return true;
    default:
      return false;
  }
}

std::string CheckDropFile(const std::string& path, int missingFileCode, DropFileUi& ui) {
  std::string resolved = ResolvePath(path);
  if (!FileExists(resolved)) {
    ui.ShowReadError();
    throw RunError(kFileNotFound, missingFileCode, path + ": drop file not found");
  }
  return resolved;
}

void ReadDoorSys(CallerInfo& c, DropFileUi& ui) {
  ParseDoorSys(ReadDropText(c, ui, kDoorSysFormat, kDoorSysLocation), ui.Now(), c);
}

void ReadCallInfo(CallerInfo& c, DropFileUi& ui) {
  ParseCallInfo(ReadDropText(c, ui, kCallInfoFormat, kCallInfoLocation), c);
}

void ReadDorInfo(CallerInfo& c, DropFileUi& ui) {
  ParseDorInfo(ReadDropText(c, ui, kDorInfoFormat, kDorInfoLocation), ui.Now(), c);
}

void ReadSfDoors(CallerInfo& c, DropFileUi& ui) {
  ParseSfDoors(ReadDropText(c, ui, kSfDoorsFormat, kSfDoorsLocation), ui.Now(), c);
}

void ReadUserInfo(CallerInfo& c, DropFileUi& ui) {
  ParseUserInfo(ReadDropText(c, ui, kUserInfoFormat, kUserInfoLocation), c);
}

void ReadGtUser(CallerInfo& c, DropFileUi& ui) {
  ParseGtUser(ReadDropText(c, ui, kGtUserFormat, kGtUserLocation), ui.Now(), c);
}

void ReadTriBbs(CallerInfo& c, DropFileUi& ui) {
  ParseTriBbs(ReadDropText(c, ui, kTriBbsFormat, kTriBbsLocation), ui.Now(), c);
}

void ReadDoor32Sys(CallerInfo& c, DropFileUi& ui) {
  ParseDoor32Sys(ReadDropText(c, ui, kDoor32SysFormat, kDoor32SysLocation), ui.Now(), c);
}

void ReadPcbSys(CallerInfo& c, DropFileUi& ui) {
  c.DropFormat = kPcbSysFormat;
  std::string path = CheckDropFile(c.DropFilePath, kPcbLocation, ui);
  ParsePcbSys(ToBytes(ReadWholeFile(path, kPcbLocation)), kPcbSysFormat, c);
  c.DropFileOpened = path;
  c.PcbSysOpened = path;
  ReadPcbDat(c, ui, kPcbSysFormat);
  ReadPcbUser(c, kPcbSysFormat);
}

void ReadUsersSys(CallerInfo& c, DropFileUi& ui) {
  c.DropFormat = kUsersSysFormat;
  // The PCBOARD.SYS beside it describes the line and the call.
  std::string pcbSysPath = ResolvePath(DropEnd(c.DropFilePath, 9) + "PCBOARD.SYS");
  Bytes pcbSys;
  if (FileExists(pcbSysPath)) pcbSys = ToBytes(ReadWholeFile(pcbSysPath, kPcbLocation));
  if (pcbSys.size() < kPcbSysRecordSize) {
    ui.ShowPcbSysReadError();
    throw ProgramExit(0);
  }
  ParsePcbSys(pcbSys, kUsersSysFormat, c);
  c.PcbSysOpened = pcbSysPath;
  ReadPcbDat(c, ui, kUsersSysFormat);
  ReadPcbUser(c, kUsersSysFormat);
  std::string path = ResolvePath(c.DropFilePath);
  ParseUsersSys(ToBytes(ReadWholeFile(path, kPcbLocation)), c);
  c.DropFileOpened = path;
}

bool WriteBackDropFile(const CallerInfo& c, const LocalTime& now) {
  switch (c.DropFormat) {
    case kPcbSysFormat:
      WritePcbSys(c);
      return true;
    case kUsersSysFormat:
      WriteUsersSys(c, now);
      return true;
    case kDoorSysFormat:
      WriteDoorSys(c);
      return true;
    case kCallInfoFormat:
      WriteCallInfo(c);
      return true;
    case kDorInfoFormat:
      WriteDorInfo(c);
      return true;
    case kSfDoorsFormat:
      WriteSfDoors(c);
      return true;
    case kUserInfoFormat:
      WriteUserInfo(c);
      return true;
    case kTriBbsFormat:
      WriteTriBbs(c);
      return true;
    case 5:
    case kGtUserFormat:
    case kDoor32SysFormat:
      return true;  // read only
    default:
      return false;
  }
}

bool WriteBackDropFile(const CallerInfo& c) {
  SystemClock clock;
  return WriteBackDropFile(c, clock.Now());
}

void WriteDoorSys(const CallerInfo& c) { WriteText(c, FormatDoorSys(c)); }
void WriteCallInfo(const CallerInfo& c) { WriteText(c, FormatCallInfo(c)); }
void WriteDorInfo(const CallerInfo& c) { WriteText(c, FormatDorInfo(c)); }
void WriteSfDoors(const CallerInfo& c) { WriteText(c, FormatSfDoors(c)); }
void WriteUserInfo(const CallerInfo& c) { WriteText(c, FormatUserInfo(c)); }
void WriteTriBbs(const CallerInfo& c) { WriteText(c, FormatTriBbs(c)); }

// Every record is built before any is written, so a value that cannot be stored stops the
// write-back before it has touched a file.
void WritePcbSys(const CallerInfo& c) {
  const int location = WriteLocation(kPcbSysFormat);
  Bytes user = BuildPcbUser(c, location);
  Bytes sys = BuildPcbSys(c, kPcbSysFormat, location);
  WriteRecord(TargetOf(c.UsersFileOpened, c.UsersFilePath), UserRecordOffset(c, location), user,
              location);
  WriteRecord(TargetOf(c.DropFileOpened, c.DropFilePath), 0, sys, location);
}

void WriteUsersSys(const CallerInfo& c, const LocalTime& now) {
  const int location = WriteLocation(kUsersSysFormat);
  Bytes user = BuildPcbUser(c, location);
  Bytes sys = BuildPcbSys(c, kUsersSysFormat, location);
  Bytes users = BuildUsersSys(c, now, location);
  WriteRecord(TargetOf(c.UsersFileOpened, c.UsersFilePath), UserRecordOffset(c, location), user,
              location);
  WriteRecord(TargetOf(c.PcbSysOpened, DropEnd(c.DropFilePath, 9) + "PCBOARD.SYS"), 0, sys,
              location);
  WriteRecord(TargetOf(c.DropFileOpened, c.DropFilePath), 0, users, location);
}

}  // namespace fizzora
