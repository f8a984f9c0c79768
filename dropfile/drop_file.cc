#include "dropfile/drop_file.h"

#include <string_view>
#include <utility>
#include <vector>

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

// The most a drop file or a PCBoard file beside it may hold: the text formats are a few dozen
// short lines, PCBOARD.SYS one record, USERS.SYS a header and a few application records,
// PCBOARD.DAT a few hundred lines. Anything larger is not what the BBS wrote.
constexpr size_t kDropTextLimit = 64 * 1024;
constexpr size_t kPcbFileLimit = 1024 * 1024;

// Sets the format, checks the file is there and returns its bytes, all of them: the file read is
// the one written back at exit, so where it was found and which file it was are kept.
std::string ReadDropText(CallerInfo& c, DropFileUi& ui, int format, int location) {
  c.DropFormat = static_cast<int16_t>(format);
  std::string path = CheckDropFile(c.DropFilePath, location, ui);
  std::string bytes = ReadWholeFile(path, location, kDropTextLimit, &c.DropFileIdentity);
  c.DropFileOpened = path;
  return bytes;
}

// A text format: read, parsed, then checked for what the door cannot go on without (the parser
// runs first so that its own, older complaints about a port or a field keep their numbers).
template <typename Parse>
void ReadText(CallerInfo& c, DropFileUi& ui, int format, int location, const Parse& parse) {
  const std::string bytes = ReadDropText(c, ui, format, location);
  parse(bytes);
  CheckCallerLines(bytes, format, c.DropFileOpened, location);
}

// One fixed-length record of a file that may be large (the BBS's user file).
Bytes ReadRecord(const std::string& path, int64_t offset, size_t size, int location,
                 FileIdentity& identity) {
  const std::string record = ReadFileRange(path, offset, size, location, &identity);
  if (record.size() != size) {
    throw RunError(
        kInputPastEnd, location,
        path + ": record at byte " + std::to_string(offset) + " lies beyond the end of the file");
  }
  return ToBytes(record);
}

// The file at `path` is no longer the one read at start-up: nothing goes into it.
[[noreturn]] void RefuseWriteBack(const std::string& path, int location) {
  throw RunError(kPathFileAccessError, location,
                 path +
                     ": not the file the door read at start-up any more (a link or another "
                     "file stands there, or it is gone); the caller's state was not written back");
}

// The file that was read, to write back into. A file never read whole is never written.
const std::string& TargetOf(const std::string& opened, const std::string& configured,
                            int location) {
  if (opened.empty()) {
    throw RunError(kPathFileAccessError, location,
                   configured + ": was not read whole at start-up, so it is not written back");
  }
  return opened;
}

// Writes one record in place: the rest of the file (other callers' records, other nodes'
// updates) stays as it is.
void WriteRecord(const std::string& path, int64_t offset, const Bytes& record,
                 const FileIdentity& read, int location) {
  if (!WriteFileAtIfSame(path, offset, std::string(record.begin(), record.end()), read, location)) {
    RefuseWriteBack(path, location);
  }
}

// Every target of a PCBoard write-back, checked before the first record goes out, so that a
// changed file stops the write-back before it has touched any.
void CheckSameFiles(const std::vector<std::pair<const std::string*, const FileIdentity*>>& files,
                    int location) {
  for (const auto& [path, identity] : files) {
    if (!IsSameFile(*path, *identity)) RefuseWriteBack(*path, location);
  }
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
  ParsePcbDat(ReadWholeFile(ResolvePath(path, kPcbLocation), kPcbLocation, kPcbFileLimit), c);
}

void ReadPcbUser(CallerInfo& c, int format) {
  int64_t offset = UserRecordOffset(c, kPcbLocation);
  std::string path = ResolvePath(c.UsersFilePath, kPcbLocation);
  ParsePcbUser(ReadRecord(path, offset, kPcbUserRecordSize, kPcbLocation, c.UsersFileIdentity),
               format, c);
  c.UsersFileOpened = path;
}

void WriteText(const CallerInfo& c, const std::string& bytes) {
  const int location = WriteLocation(c.DropFormat);
  const std::string& path = TargetOf(c.DropFileOpened, c.DropFilePath, location);
  // A door killed in an earlier write-back on this node left its temporary beside the file.
  RemoveStaleTemporariesOf(path);
  if (!ReplaceFileIfSame(path, bytes, c.DropFileIdentity, location)) {
    RefuseWriteBack(path, location);
  }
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
  std::string resolved = ResolvePath(path, missingFileCode);
  if (!FileExists(resolved)) {
    ui.ShowReadError();
    throw RunError(kFileNotFound, missingFileCode, path + ": drop file not found");
  }
  return resolved;
}

void ReadDoorSys(CallerInfo& c, DropFileUi& ui) {
  ReadText(c, ui, kDoorSysFormat, kDoorSysLocation,
           [&](const std::string& b) { ParseDoorSys(b, ui.Now(), c); });
}

void ReadCallInfo(CallerInfo& c, DropFileUi& ui) {
  ReadText(c, ui, kCallInfoFormat, kCallInfoLocation,
           [&](const std::string& b) { ParseCallInfo(b, c); });
}

void ReadDorInfo(CallerInfo& c, DropFileUi& ui) {
  ReadText(c, ui, kDorInfoFormat, kDorInfoLocation,
           [&](const std::string& b) { ParseDorInfo(b, ui.Now(), c); });
}

void ReadSfDoors(CallerInfo& c, DropFileUi& ui) {
  ReadText(c, ui, kSfDoorsFormat, kSfDoorsLocation,
           [&](const std::string& b) { ParseSfDoors(b, ui.Now(), c); });
}

void ReadUserInfo(CallerInfo& c, DropFileUi& ui) {
  ReadText(c, ui, kUserInfoFormat, kUserInfoLocation,
           [&](const std::string& b) { ParseUserInfo(b, c); });
}

void ReadGtUser(CallerInfo& c, DropFileUi& ui) {
  ReadText(c, ui, kGtUserFormat, kGtUserLocation,
           [&](const std::string& b) { ParseGtUser(b, ui.Now(), c); });
}

void ReadTriBbs(CallerInfo& c, DropFileUi& ui) {
  ReadText(c, ui, kTriBbsFormat, kTriBbsLocation,
           [&](const std::string& b) { ParseTriBbs(b, ui.Now(), c); });
}

void ReadDoor32Sys(CallerInfo& c, DropFileUi& ui) {
  ReadText(c, ui, kDoor32SysFormat, kDoor32SysLocation,
           [&](const std::string& b) { ParseDoor32Sys(b, ui.Now(), c); });
}

void ReadPcbSys(CallerInfo& c, DropFileUi& ui) {
  c.DropFormat = kPcbSysFormat;
  std::string path = CheckDropFile(c.DropFilePath, kPcbLocation, ui);
  ParsePcbSys(ToBytes(ReadWholeFile(path, kPcbLocation, kPcbFileLimit, &c.DropFileIdentity)),
              kPcbSysFormat, c);
  c.DropFileOpened = path;
  c.PcbSysOpened = path;
  c.PcbSysIdentity = c.DropFileIdentity;
  ReadPcbDat(c, ui, kPcbSysFormat);
  ReadPcbUser(c, kPcbSysFormat);
}

void ReadUsersSys(CallerInfo& c, DropFileUi& ui) {
  c.DropFormat = kUsersSysFormat;
  // The PCBOARD.SYS beside it describes the line and the call.
  std::string pcbSysPath = ResolvePath(DropEnd(c.DropFilePath, 9) + "PCBOARD.SYS", kPcbLocation);
  Bytes pcbSys;
  if (FileExists(pcbSysPath)) {
    pcbSys = ToBytes(ReadWholeFile(pcbSysPath, kPcbLocation, kPcbFileLimit, &c.PcbSysIdentity));
  }
  if (pcbSys.size() < kPcbSysRecordSize) {
    ui.ShowPcbSysReadError();
    throw ProgramExit(0);
  }
  ParsePcbSys(pcbSys, kUsersSysFormat, c);
  c.PcbSysOpened = pcbSysPath;
  ReadPcbDat(c, ui, kUsersSysFormat);
  ReadPcbUser(c, kUsersSysFormat);
  std::string path = ResolvePath(c.DropFilePath, kPcbLocation);
  ParseUsersSys(ToBytes(ReadWholeFile(path, kPcbLocation, kPcbFileLimit, &c.DropFileIdentity)), c);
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
  const std::string& userFile = TargetOf(c.UsersFileOpened, c.UsersFilePath, location);
  const std::string& pcbSys = TargetOf(c.DropFileOpened, c.DropFilePath, location);
  CheckSameFiles({{&userFile, &c.UsersFileIdentity}, {&pcbSys, &c.DropFileIdentity}}, location);
  WriteRecord(userFile, UserRecordOffset(c, location), user, c.UsersFileIdentity, location);
  WriteRecord(pcbSys, 0, sys, c.DropFileIdentity, location);
}

void WriteUsersSys(const CallerInfo& c, const LocalTime& now) {
  const int location = WriteLocation(kUsersSysFormat);
  Bytes user = BuildPcbUser(c, location);
  Bytes sys = BuildPcbSys(c, kUsersSysFormat, location);
  Bytes users = BuildUsersSys(c, now, location);
  const std::string& userFile = TargetOf(c.UsersFileOpened, c.UsersFilePath, location);
  const std::string& pcbSys =
      TargetOf(c.PcbSysOpened, DropEnd(c.DropFilePath, 9) + "PCBOARD.SYS", location);
  const std::string& usersSys = TargetOf(c.DropFileOpened, c.DropFilePath, location);
  CheckSameFiles({{&userFile, &c.UsersFileIdentity},
                  {&pcbSys, &c.PcbSysIdentity},
                  {&usersSys, &c.DropFileIdentity}},
                 location);
  WriteRecord(userFile, UserRecordOffset(c, location), user, c.UsersFileIdentity, location);
  WriteRecord(pcbSys, 0, sys, c.PcbSysIdentity, location);
  WriteRecord(usersSys, 0, users, c.DropFileIdentity, location);
}

}  // namespace fizzora
