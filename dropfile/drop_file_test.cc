/*
 * Tests the drop-file layer against real files in a scratch directory. Each case writes sample
 * files, points CallerInfo::DropFilePath at one and runs RunDropFileReader with a ScriptedUi that
 * has a fixed clock. It checks the filled record through FieldsOf, acts out a session with
 * PlayTenMinutes, then compares the bytes WriteBackDropFile leaves on disk. Sample files are kept
 * as line vectors, varied with Changed and FirstLines, and joined with Crlf or Lf. Further tests
 * cover format choice by path, the RunError number and location for missing, short or malformed
 * files, which file may be written back, and formats with no writer.
 */
#include "dropfile/drop_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "os/run_error.h"
#include "dropfile/caller_fields_testing.h"
#include "dropfile/text_conversions.h"

namespace fizzora {
namespace {

using Lines = std::vector<std::string>;

// A directory of its own for each test, removed afterwards.
class TempDir {
 public:
  // mkdtemp replaces the XXXXXX in place, so the buffer must be a writable array, not a string
  // literal; path_ copies the result before the array goes out of scope.
  TempDir() {
    char name[] = "/tmp/dropfileXXXXXX";
    path_ = mkdtemp(name);
  }
  // remove_all also takes any file or link a test made inside, so nothing is left in /tmp between
  // cases.
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& Path() const { return path_; }
  // Joins with a plain slash, so expected paths such as DropFileOpened compare as the same string
  // the reader is expected to report.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Reads the whole file as raw bytes so that CR, LF and the 0x1A end mark are compared exactly; a
// missing file reads as an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the reader opens it.
void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every line, the last included, gets its CR LF; this is the form the writers are expected to
// produce, whatever ending the read file had.
std::string Crlf(const Lines& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

std::string Lf(const Lines& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// `lines` with some lines (numbered from 1) replaced; a number past the end adds lines.
Lines Changed(Lines lines, const std::map<size_t, std::string>& changes) {
  // Changes apply in ascending line order because the map is ordered; resize pads with empty
  // lines, so a number two past the end leaves a blank line between. Numbers start at 1; 0 would
  // index before the vector.
  for (const auto& [number, text] : changes) {
    if (lines.size() < number) lines.resize(number);
    lines[number - 1] = text;
  }
  return lines;
}

// count must not exceed lines.size(); the copy ends at begin() + count.
Lines FirstLines(const Lines& lines, size_t count) {
  return Lines(lines.begin(), lines.begin() + count);
}

// Stands in for the door: read-error screens are only counted, Now() always returns the time given
// at construction, and Environment answers from the public map, empty for an unset name.
class ScriptedUi : public DropFileUi {
 public:
  explicit ScriptedUi(LocalTime now) : now_(now) {}
  void ShowReadError() override { ++readErrors; }
  void ShowPcbSysReadError() override { ++pcbSysErrors; }
  LocalTime Now() override { return now_; }
  std::string Environment(const std::string& name) override {
    auto it = environment.find(name);
    return it == environment.end() ? std::string() : it->second;
  }
  int readErrors = 0;
  int pcbSysErrors = 0;
  std::map<std::string, std::string> environment;

 private:
  LocalTime now_;
};

// What happens between the read at start-up and the write-back at exit: the door completes the
// record, the game upper-cases the name, forces colour and ANSI on and turns the local echo off,
// and the caller plays for ten minutes.
void PlayTenMinutes(CallerInfo& c, const LocalTime& start) {
  // The first name is taken from the name as read, before it is upper-cased below, so a record
  // with a name but no first name gets, for example, "John" from "John Doe".
  size_t blank = c.UserName.find(' ');
  if (c.FirstName.empty() && blank != std::string::npos) c.FirstName = c.UserName.substr(0, blank);
  // Only a connect speed of exactly "LOCAL" counts as local, as the DORINFO case with COM0 yields.
  c.LocalMode = c.ConnectSpeed == "LOCAL" ? 1 : 0;
  c.AnsiOn = -1;
  c.ColorOn = -1;
  c.UserName = UpperAscii(Trim(c.UserName));
  c.LocalDisplay = 0;
  // The start minute comes from the case's clock, for example 14:40 gives 880.
  c.DoorStartMinute = static_cast<int16_t>(MinuteOfDay(start));
  // The session ends ten minutes after the start, wrapped to one day: 14:40 gives 890, and 23:55
  // would give (1435 + 10) % 1440 = 5. This is why each format's minutes-left line drops by 10 on
  // write-back, for example 45 to 35.
  UpdateTimeAccounting(c, (MinuteOfDay(start) + 10) % 1440);
}

const LocalTime kAfternoon{1995, 3, 14, 14, 40, 0};
const LocalTime kPastMidnight{1995, 3, 15, 0, 5, 0};

// DOOR.SYS as a BBS of the 52-line kind writes it.
const Lines kDoorSys = {
    "COM1:",
    "19200",
    "8",
    "1",
    "38400",
    "Y",
    "y",
    "Y",
    "Y",
    "John Doe",
    "Springfield, IL",
    "217 555-1234",
    "217 555-9876",
    "SECRET",
    "100",
    "007",
    "03/14/88",
    "2700",
    "45",
    "gr",
    "23",
    "Y",
    "1,2,3",
    " 1",
    "12/31/99",
    "42",
    "Z",
    "5",
    "17",
    "120",
    "9999",
    "01/15/60",
    "C:\\BBS\\MAIN",
    "C:\\BBS\\GEN",
    "Sysop Sam",
    "Johnny",
    "23:00",
    "Y",
    "Y",
    "Y",
    "7",
    "0",
    "03/01/88",
    "14:35",
    "10:22",
    "50",
    "2",
    "300",
    "1200",
    "Likes fizz",
    "3",
    "12",
};

const Lines kCallInfo = {
    "Jane Roe",
    "3",
    "Shelbyville",
    "50",
    "45",
    "COLOR",
    "PASS",
    "12",
    "5",
    "1",
    "14:30 03/14/95",
    "1,2",
    "3",
    "10",
    "250",
    "1000",
    "555-1111",
    "03/10/95 20:15",
    "Y",
    "Z",
    "03/09/95",
    "12",
    "24",
    "x24",
    "4",
    "9",
    "x27",
    "REMOTE",
    "COM2",
    "01/01/70",
};

const Lines kCallInfoFull = Changed(kCallInfo, {{2, "6"},
                                                {6, "Color"},
                                                {31, "38400"},
                                                {32, "x32"},
                                                {33, "V.42bis/MNP"},
                                                {34, "x34"},
                                                {35, "3"},
                                                {36, "x36"}});

const Lines kDorInfo = {
    "  Fizz BBS  ",
    "Sam",
    "Sysop",
    "COM2",
    "2400 BAUD,N,8,1",
    "0",
    "John",
    "Doe",
    "Springfield",
    "1",
    "100",
    "45",
    "-1",
};

// Only 12 lines, so there is no FOSSIL flag line; COM0 with a 0 baud rate is a local call, and the
// node 3 comes from the DORINFO3 file name.
const Lines kDorInfoLocal = Changed(FirstLines(kDorInfo, 12), {{4, "COM0"}, {5, "0 BAUD,N,8,1"}});

const Lines kSfDoors = {
    "42",   "John Doe", "SECRET", "John",     "14400",       "1",     "45",  "8",   "x9",
    "TRUE", "100",      "5",      "17",       "60",          "34500", "1.5", "x17", "x18",
    "x19",  "x20",      "TRUE",   "x22",      "x23",         "2",     "0",   "2",   "10",
    "120",  "300",      "1200",   "555-1234", "Springfield", "TRUE",
};

const Lines kUserInfo = {
    "John Doe", "19200", "x3", "Y",   "Y",      "14:35:10", "x7", "45", "x9",         "3",
    "11",       "x12",   "13", "x14", "Johnny", "N",        "17", "18", " 03/01/95 ",
};

const Lines kTriBbs = {
    "42",       "John Doe", "SECRET", "100",   " Y ",   "Y",   "45", "555-1234", "Springfield",
    "01/15/60", "2",        "1",      "14400", "38400", "x15", "Y",  "Fizz BBS", "Sam Sysop",
};

const Lines kDoor32Stdio = {"0",      "0",   "38400", "Synchronet", "42", "John Doe",
                            "Johnny", "100", "45",    "1",          "3"};
const Lines kDoor32Socket = {"2",  "5",  "115200", "Mystic", "7", "Jane Roe",
                             "JR", "20", "5400",   "1",      "1"};

// One format's round trip: what goes on disk, what the reader must fill, and what must be on disk
// after the write-back.
struct FormatCase {
  const char* name;
  // Several files when a reader needs another beside it, as USERINFO.DAT needs DOOR.SYS.
  std::map<std::string, std::string> files;  // on disk: name -> bytes
  std::string dropFile;                      // the configured name (the door upper-cases it)
  LocalTime start;
  std::function<void(CallerInfo&)> configure;  // what the door set before the reader
  std::vector<std::pair<std::string, std::string>> fields;
  std::string opened;   // the file read and written back
  // Formats without a writer, GTUSER.BBS and DOOR32.SYS, leave this empty, so the test expects
  // every file unchanged.
  std::string written;  // its bytes after the write-back; empty: written back unchanged
};

std::vector<FormatCase> FormatCases() {
  return {
      {"DoorSys52",
       {{"DOOR.SYS", Crlf(kDoorSys)}},
       "DOOR.SYS",
       kAfternoon,
       nullptr,
       {{"DropFormat", "3"},
        {"ComPortName", "COM1:"},
        {"ComPort", "1"},
        {"SpeedText", "19200"},
        {"ConnectSpeed", "19200"},
        {"DataBits", "8"},
        {"Node", "1"},
        {"PortSpeed", "38400"},
        {"LocalDisplay", "-1"},
        {"PrinterOn", "0"},
        {"PageBell", "-1"},
        {"CallerAlarm", "-1"},
        {"UserName", "John Doe"},
        {"City", "Springfield, IL"},
        {"Password", "SECRET"},
        {"SecurityLevel", "100"},
        {"TimesOn", "7"},
        {"LastCallDate", "03-14-88"},
        {"SecondsLeftText", "2700"},
        {"TimeLeftAtEntry", "45"},
        {"GraphicsMode", "GR"},
        {"ColorOn", "-1"},
        {"PageLength", "23"},
        {"Conference", "1"},
        {"UserRecord", "42"},
        {"Uploads", "5"},
        {"Downloads", "17"},
        {"DailyDownloadLimit", "9999"},
        {"MainDir", "C:\\BBS\\MAIN"},
        {"Alias", "Johnny"},
        {"ErrorCorrected", "1"},
        {"DefaultColor", "7"},
        {"LogonTime", "14:35"},
        {"LogonMinute", "875"},
        {"MessagesLeft", "12"},
        {"LocalMode", "0"}},
       "DOOR.SYS",
       Crlf(Changed(kDoorSys, {{6, "N"},
                               {7, "N"},
                               {10, "JOHN DOE"},
                               {16, "7"},
                               {17, "03-14-88"},
                               {19, "35"},
                               {20, "GR"},
                               {24, "1"}}))},
      // The short form, written on Linux: lower-case name, bare LF, a DOS end-of-file mark.
      {"DoorSys31",
       {{"door.sys", Lf(FirstLines(kDoorSys, 31)) + "\x1a"}},
       "DOOR.SYS",
       kAfternoon,
       nullptr,
       {{"DropFormat", "3"},
        {"UserName", "John Doe"},
        {"Birthday", ""},
        {"MainDir", ""},
        {"LogonTime", "14:40"},
        {"LogonMinute", "880"},
        {"MessagesLeft", "0"}},
       "door.sys",
       Crlf(Changed(FirstLines(kDoorSys, 31), {{6, "N"},
                                               {7, "N"},
                                               {10, "JOHN DOE"},
                                               {16, "7"},
                                               {17, "03-14-88"},
                                               {19, "35"},
                                               {20, "GR"},
                                               {24, "1"},
                                               {32, ""}}))},
      {"CallInfo30",
       {{"CALLINFO.BBS", Crlf(kCallInfo)}},
       "CALLINFO.BBS",
       kAfternoon,
       nullptr,
       {{"DropFormat", "4"},
        {"ConnectSpeed", "9600"},
        {"ColorOn", "-1"},
        {"LogonStamp", "14:30 03/14/95"},
        {"LogonTime", "14:30"},
        {"LogonMinute", "870"},
        {"LastCallDate", "03-10-95"},
        {"ComPort", "2"},
        {"Node", "1"},
        {"PortSpeed", ""},
        {"LocalDisplay", "-1"},
        {"TimesOn", "12"},
        {"ErrorCorrected", "0"},
        {"LocalMode", "0"}},
       "CALLINFO.BBS",
       Crlf(Changed(kCallInfo, {{1, "JANE ROE"}, {5, "35"}, {9, "20"}, {36, ""}}))},
      {"CallInfo36",
       {{"callinfo.bbs", Lf(kCallInfoFull)}},
       "CALLINFO.BBS",
       kAfternoon,
       nullptr,
       {{"ConnectSpeed", "6"},
        {"ColorOn", "0"},
        {"PortSpeed", "38400"},
        {"ErrorCorrected", "-1"},
        {"Node", "3"},
        {"CallInfoLine36", "x36"}},
       "callinfo.bbs",
       Crlf(Changed(kCallInfoFull, {{1, "JANE ROE"}, {5, "35"}, {9, "20"}}))},
      {"DorInfo",
       {{"DORINFO1.DEF", Crlf(kDorInfo)}},
       "DORINFO1.DEF",
       kAfternoon,
       nullptr,
       {{"DropFormat", "6"},
        {"DropBbsName", "Fizz BBS"},
        {"ConnectSpeed", "2400"},
        {"PortSpeed", "2400"},
        {"ComPort", "2"},
        {"LocalMode", "0"},
        {"UserName", "John Doe"},
        {"FirstName", "John"},
        {"LastName", "Doe"},
        {"ColorOn", "-1"},
        {"SecurityLevel", "100"},
        {"TimeLeftAtEntry", "45"},
        {"FossilFlag", "-1"},
        {"Node", "1"},
        {"TimesOn", "1"},
        {"LastCallDate", "01-01-80"},
        {"LogonTime", "14:40"},
        {"LocalDisplay", "-1"}},
       "DORINFO1.DEF",
       Crlf(Changed(kDorInfo, {{1, "Fizz BBS"}, {11, " 100"}, {12, " 35"}}))},
      {"DorInfoLocal",
       {{"dorinfo3.def", Crlf(kDorInfoLocal)}},
       "DORINFO3.DEF",
       kAfternoon,
       nullptr,
       {{"ConnectSpeed", "LOCAL"},
        {"ComPort", "0"},
        {"LocalMode", "1"},
        {"Node", "3"},
        {"FossilFlag", ""}},
       "dorinfo3.def",
       Crlf(Changed(kDorInfoLocal, {{1, "Fizz BBS"}, {11, " 100"}, {12, " 35"}}))},
      {"SfDoors",
       {{"SFDOORS.DAT", Crlf(kSfDoors)}},
       "SFDOORS.DAT",
       kAfternoon,
       nullptr,
       {{"DropFormat", "7"},
        {"UserRecord", "42"},
        {"ConnectSpeed", "14400"},
        {"ComPort", "1"},
        {"AnsiOn", "-1"},
        {"ColorOn", "-1"},
        {"LogonSecond", "34500"},
        {"LogonTime", "9:35"},
        {"LogonMinute", "880"},
        {"ExtraSeconds", "90"},
        {"ErrorCorrected", "1"},
        {"Node", "2"},
        {"LastCallDate", "03-14-95"},
        {"TimesOn", "1"},
        {"FossilFlag", "TRUE"}},
       "SFDOORS.DAT",
       Crlf(Changed(kSfDoors, {{2, "JOHN DOE"}, {7, "35"}}))},
      {"UserInfo",
       {{"DOOR.SYS", Crlf(kDoorSys)}, {"USERINFO.DAT", Crlf(kUserInfo)}},
       "USERINFO.DAT",
       kAfternoon,
       nullptr,
       {{"DropFormat", "8"},
        {"ComPort", "1"},
        {"SecurityLevel", "100"},
        {"ConnectSpeed", "19200"},
        {"ErrorCorrected", "1"},
        {"LogonTime", "14:35"},
        {"LogonMinute", "875"},
        {"LastConference", "3"},
        {"Alias", "Johnny"},
        {"LastNewFilesDate", "03/01/95"}},
       "USERINFO.DAT",
       Crlf(Changed(kUserInfo, {{1, "JOHN DOE"}, {8, "35"}, {19, "03/01/95"}}))},
      {"GtUser",
       {{"GTUSER.BBS", "5 John Doe 38400,14400 ANSI 03-14-95 45 60 23:55\r\n"}},
       "GTUSER.BBS",
       kPastMidnight,
       [](CallerInfo& c) {
         // GTUSER.BBS carries no port or node, so the door sets them before the reader runs and
         // the reader keeps them. The expected time left, 35, is the file's 45 less the ten
         // minutes from the 23:55 logon to the 00:05 clock.
         c.ComPort = 2;
         c.Node = 4;
       },
       {{"DropFormat", "9"},
        {"SecurityLevel", "57"},
        {"FirstName", "John"},
        {"LastName", "Doe"},
        {"UserName", "John Doe"},
        {"PortSpeed", "38400"},
        {"ConnectSpeed", "14400"},
        {"ColorOn", "-1"},
        {"LastCallDate", "03-14-95"},
        {"LogonTime", "23:55"},
        {"LogonMinute", "1435"},
        {"TimeLeftAtEntry", "35"},
        {"ComPort", "2"},
        {"Node", "4"},
        {"TimesOn", "0"}},
       "GTUSER.BBS",
       ""},
      {"TriBbs",
       {{"TRIBBS.SYS", Crlf(kTriBbs)}},
       "TRIBBS.SYS",
       kAfternoon,
       nullptr,
       {{"DropFormat", "10"},
        {"UserName", "John Doe"},
        {"FirstName", "John"},
        {"ExpertMode", "Y"},
        {"AnsiOn", "-1"},
        {"Node", "2"},
        {"ComPort", "1"},
        {"ConnectSpeed", "14400"},
        {"PortSpeed", "38400"},
        {"ErrorCorrected", "-1"},
        {"SysopName", "Sam Sysop"},
        {"SysopFirstName", "Sam"},
        {"SysopLastName", "Sysop"},
        {"LastCallDate", "01-01-80"},
        {"TimesOn", "1"}},
       "TRIBBS.SYS",
       Crlf(Changed(kTriBbs, {{2, "JOHN DOE"}, {5, "Y"}, {7, "35"}}))},
      {"Door32Stdio",
       {{"door32.sys", Lf(kDoor32Stdio)}},
       "DOOR32.SYS",
       kAfternoon,
       nullptr,
       {{"DropFormat", "11"},
        {"Door32CommType", "0"},
        {"Door32Handle", "-1"},
        {"ConnectSpeed", "38400"},
        {"LocalMode", "0"},
        {"UserRecord", "42"},
        {"UserName", "Johnny"},  // the handle is the name the door publishes
        {"Alias", "Johnny"},
        {"SecurityLevel", "100"},
        {"TimeLeftAtEntry", "45"},
        {"AnsiOn", "-1"},
        {"Node", "3"},
        {"LogonTime", "14:40"}},
       "door32.sys",
       ""},
      {"Door32Socket",
       {{"DOOR32.SYS", Crlf(kDoor32Socket)}},
       "DOOR32.SYS",
       kAfternoon,
       nullptr,
       {{"Door32CommType", "2"},
        {"Door32Handle", "5"},
        {"ConnectSpeed", "115200"},
        {"TimeLeftAtEntry", "1440"},
        {"Node", "1"}},
       "DOOR32.SYS",
       ""},
  };
}

// One directory per case, so each case finds exactly its own files and the file-count check at the
// end is exact.
TEST(DropFileHarnessTest, EveryFormatReadsAndWritesBack) {
  for (const FormatCase& fc : FormatCases()) {
    SCOPED_TRACE(fc.name);
    TempDir dir;
    // The bytes are kept separately in `before` so that every file, including one that was only
    // read, can be checked after the write-back.
    for (const auto& [name, bytes] : fc.files) Spit(dir / name, bytes);
    std::map<std::string, std::string> before;
    for (const auto& [name, bytes] : fc.files) before[name] = bytes;

    CallerInfo c;
    // The whole path is upper-cased, scratch directory included, yet DropFileOpened is expected in
    // the real case of the file on disk, so the reader must find each path part ignoring letter
    // case.
    c.DropFilePath = UpperAscii(dir / fc.dropFile);  // as the door configures it
    if (fc.configure) fc.configure(c);
    ScriptedUi ui(fc.start);
    // A known format whose file is present must read without ever showing the read-error screen.
    ASSERT_TRUE(RunDropFileReader(c, ui));
    EXPECT_EQ(ui.readErrors, 0);

    std::map<std::string, std::string> got = FieldsOf(c);
    for (const auto& [field, value] : fc.fields) {
      EXPECT_EQ(got.at(field), value) << field;
    }
    EXPECT_EQ(c.DropFileOpened, dir / fc.opened);

    // The write-back uses the same clock as the read, so any time stamped into the file is
    // predictable.
    PlayTenMinutes(c, fc.start);
    EXPECT_TRUE(WriteBackDropFile(c, fc.start));
    for (const auto& [name, bytes] : before) {
      // Only the file that was opened may change; a companion file, such as the DOOR.SYS beside
      // USERINFO.DAT, must stay byte for byte as it was.
      std::string expected = name == fc.opened && !fc.written.empty() ? fc.written : bytes;
      EXPECT_EQ(Slurp(dir / name), expected) << name;
    }
    // Nothing else appears beside them (no temporary left behind, no second case of a name).
    EXPECT_EQ(static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.Path()),
                                                std::filesystem::directory_iterator())),
              fc.files.size());
  }
}

// ChooseDropFormat looks only at the end of the path, so directories, extra prefixes and a path
// shorter than any name never match by accident.
TEST(DropFileChoiceTest, TheEndOfThePathPicksTheFormat) {
  struct Case {
    const char* path;
    int format;
  } cases[] = {
      {"C:\\PCB\\PCBOARD.SYS", kPcbSysFormat},
      {"/BBS/NODE1/USERS.SYS", kUsersSysFormat},
      {"/BBS/DOOR.SYS", kDoorSysFormat},
      {"/BBS/MYDOOR.SYS", kDoorSysFormat},  // only the last 8 characters count
      {"/BBS/DOOR32.SYS", kDoor32SysFormat},
      {"/bbs/node1/door32.sys", kDoor32SysFormat},  // any letter case
      {"/BBS/CALLINFO.BBS", kCallInfoFormat},
      {"/BBS/DORINFO1.DEF", kDorInfoFormat},
      {"/BBS/DORINFO.DEF", kDorInfoFormat},
      {"/BBS/DORINFOA.DEF", kDorInfoFormat},
      {"/BBS/SFDOORS.DAT", kSfDoorsFormat},
      {"/BBS/USERINFO.DAT", kUserInfoFormat},
      {"/BBS/GTUSER.BBS", kGtUserFormat},
      {"/BBS/TRIBBS.SYS", kTriBbsFormat},
      {"/BBS/DORINFO1.DEF.BAK", kNoDropFormat},
      {"/BBS/EXITINFO.BBS", kNoDropFormat},
      {"", kNoDropFormat},
      {"SYS", kNoDropFormat},
  };
  // The path is printed on failure because the table has no case names.
  for (const Case& c : cases) EXPECT_EQ(ChooseDropFormat(c.path), c.format) << c.path;
}

// An unknown name must return false before any reader runs, so DropFormat stays 0 and no error
// screen is shown.
TEST(DropFileChoiceTest, AnUnknownNameRunsNoReader) {
  CallerInfo c;
  c.DropFilePath = "/BBS/EXITINFO.BBS";
  ScriptedUi ui(kAfternoon);
  EXPECT_FALSE(RunDropFileReader(c, ui));
  EXPECT_EQ(c.DropFormat, 0);
  EXPECT_EQ(ui.readErrors, 0);
}

// For a missing file the error screen is shown exactly once and the RunError carries error 53 at
// the location of the reader that looked.
TEST(DropFileErrorTest, AMissingFileShowsTheReadErrorThenFailsWithTheReaderCode) {
  struct Case {
    const char* dropFile;
    const char* present;  // written beside it, or empty
    int location;
  } cases[] = {
      {"DOOR.SYS", "", 30},
      {"CALLINFO.BBS", "", 20},
      {"DORINFO1.DEF", "", 40},
      {"GTUSER.BBS", "", 45},
      {"PCBOARD.SYS", "", 50},
      {"DOOR32.SYS", "", 60},
      {"TRIBBS.SYS", "", 73},
      {"SFDOORS.DAT", "", 120},
      {"USERINFO.DAT", "", 30},          // its DOOR.SYS is read first
      {"USERINFO.DAT", "DOOR.SYS", 75},  // then the file itself
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(std::string(tc.dropFile) + " beside '" + tc.present + "'");
    TempDir dir;
    // Only DOOR.SYS is ever written beside the drop file, for the case in which USERINFO.DAT is
    // missing but its DOOR.SYS is present.
    if (*tc.present) Spit(dir / tc.present, Crlf(kDoorSys));
    CallerInfo c;
    c.DropFilePath = UpperAscii(dir / tc.dropFile);
    ScriptedUi ui(kAfternoon);
    EXPECT_EQ(RunErrorOf([&] { RunDropFileReader(c, ui); }),
              std::make_pair(int{kFileNotFound}, tc.location));
    EXPECT_EQ(ui.readErrors, 1);
    // A failed read must not create the file it looked for.
    EXPECT_FALSE(std::filesystem::exists(dir / tc.dropFile));
  }
}

// A first line too short for a port name, a file too short for its port line, or a GTUSER.BBS line
// with too few blank-separated fields gives error 5 at the reader's location, and no read-error
// screen, because the file exists.
TEST(DropFileErrorTest, ABadPortOrGtUserLineIsAnIllegalFunctionCall) {
  struct Case {
    const char* name;
    const char* dropFile;
    std::string bytes;
    int location;
  } cases[] = {
      {"DOOR.SYS line 1 too short", "DOOR.SYS", Crlf(Changed(kDoorSys, {{1, "CO"}})), 30},
      {"DOOR.SYS empty", "DOOR.SYS", "", 30},
      {"CALLINFO.BBS without line 29", "CALLINFO.BBS", Crlf(FirstLines(kCallInfo, 28)), 20},
      {"DORINFO without line 4", "DORINFO1.DEF", Crlf(FirstLines(kDorInfo, 3)), 40},
      {"GTUSER.BBS empty", "GTUSER.BBS", "   \r\n", 45},
      {"GTUSER.BBS short of a blank", "GTUSER.BBS", "5 John Doe 2400 ANSI 03-14-95 45 23:55", 45},
  };
  // Each file is written in upper case and named the same way, so only its content decides the
  // outcome.
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    TempDir dir;
    Spit(dir / tc.dropFile, tc.bytes);
    CallerInfo c;
    c.DropFilePath = UpperAscii(dir / tc.dropFile);
    ScriptedUi ui(kAfternoon);
    EXPECT_EQ(RunErrorOf([&] { RunDropFileReader(c, ui); }),
              std::make_pair(int{kIllegalFunctionCall}, tc.location));
    // The read-error screen is only for missing files; a malformed file gives the error alone.
    EXPECT_EQ(ui.readErrors, 0);
  }
}

// A drop file that lacks what the door needs is refused at start-up with a line that says which
// file, which line and what it should hold; a file refused so is never written back.
TEST(DropFileErrorTest, ADropFileWithoutTheCallersNameOrMinutesIsRefused) {
  // number is the expected RunError number, and says is a fragment the message must contain beside
  // the file's path.
  struct Case {
    const char* name;
    const char* dropFile;
    std::string bytes;
    int number;
    int location;
    const char* says;
  } cases[] = {
      {"DOOR.SYS of 5 lines", "DOOR.SYS", Crlf(FirstLines(kDoorSys, 5)), kInputPastEnd, 30,
       "line 10 should hold the caller's name, but the file ends after line 5"},
      {"DOOR.SYS cut before its minutes", "DOOR.SYS", Crlf(FirstLines(kDoorSys, 18)), kInputPastEnd,
       30, "line 19 should hold the caller's minutes left"},
      {"DOOR.SYS with a blank name", "DOOR.SYS", Crlf(Changed(kDoorSys, {{10, "   "}})),
       kIllegalFunctionCall, 30, "line 10 should hold the caller's name, but it is blank"},
      {"DOOR.SYS with binary bytes", "DOOR.SYS",
       Crlf(Changed(kDoorSys, {{11, std::string("\0\x01\xff", 3)}})), kIllegalFunctionCall, 30,
       "holds NUL bytes"},
      {"empty DOOR32.SYS", "DOOR32.SYS", "", kInputPastEnd, 60,
       "line 7 should hold the caller's name, but the file ends after line 0"},
      {"DOOR32.SYS without either name", "DOOR32.SYS",
       Lf(Changed(kDoor32Stdio, {{6, ""}, {7, ""}})), kIllegalFunctionCall, 60,
       "line 7 (or line 6) should hold the caller's name"},
      {"DOOR32.SYS cut before its time line", "DOOR32.SYS", Lf(FirstLines(kDoor32Stdio, 8)),
       kInputPastEnd, 60, "line 9 should hold the caller's minutes left"},
      {"DOOR32.SYS with words for minutes", "DOOR32.SYS",
       Lf(Changed(kDoor32Stdio, {{9, "plenty"}})), kIllegalFunctionCall, 60,
       "line 9 should hold the caller's minutes left, a number, but reads \"plenty\""},
      {"SFDOORS.DAT of 3 lines", "SFDOORS.DAT", Crlf(FirstLines(kSfDoors, 3)), kInputPastEnd, 120,
       "line 7 should hold the caller's minutes left"},
      {"TRIBBS.SYS without a name", "TRIBBS.SYS", Crlf(Changed(kTriBbs, {{2, ""}})),
       kIllegalFunctionCall, 73, "line 2 should hold the caller's name"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    TempDir dir;
    Spit(dir / tc.dropFile, tc.bytes);
    CallerInfo c;
    // The path is not upper-cased here, because the message is checked for the exact path the door
    // was given.
    c.DropFilePath = dir / tc.dropFile;
    ScriptedUi ui(kAfternoon);
    try {
      RunDropFileReader(c, ui);
      ADD_FAILURE() << "read";
    } catch (const RunError& e) {
      EXPECT_EQ(e.Number(), tc.number);
      EXPECT_EQ(e.Location(), tc.location);
      // The message must name the file by the path as given, so the sysop can tell which file to
      // repair.
      EXPECT_NE(std::string(e.what()).find(dir / tc.dropFile), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(tc.says), std::string::npos) << e.what();
    }
    // A refused file is left exactly as the BBS wrote it.
    EXPECT_EQ(Slurp(dir / tc.dropFile), tc.bytes);
  }
}

// The drop file is the one the BBS named: the path as written is read when it is there, an old
// file beside it in another letter case is neither read nor written, a name that is not there
// and matches several files is refused, and a link swapped in before the exit is not written
// through.
TEST(DropFileTrustTest, OnlyTheFileTheBbsNamedIsReadAndWrittenBack) {
  // Two files that differ only in letter case sit side by side, with a third file that must never
  // change.
  TempDir dir;
  const std::string fresh = Crlf(Changed(kDoorSys, {{10, "Fresh Caller"}}));
  const std::string old = Crlf(Changed(kDoorSys, {{10, "Last Week"}}));
  // On a case-sensitive file system these are two files; the path names the lower-case one
  // exactly, so it is the one read.
  Spit(dir / "door.sys", fresh);
  Spit(dir / "DOOR.SYS", old);
  Spit(dir / "victim", "precious\r\n");

  CallerInfo c;
  c.DropFilePath = dir / "door.sys";
  ScriptedUi ui(kAfternoon);
  ASSERT_TRUE(RunDropFileReader(c, ui));
  EXPECT_EQ(c.UserName, "Fresh Caller");
  EXPECT_EQ(c.DropFileOpened, dir / "door.sys");
  PlayTenMinutes(c, kAfternoon);
  // A copy of the record taken before the write-back still refers to the file as it was read.
  CallerInfo swapped = c;
  EXPECT_TRUE(WriteBackDropFile(c, kAfternoon));
  // The named file changes while the old upper-case file beside it does not.
  EXPECT_NE(Slurp(dir / "door.sys"), fresh);
  EXPECT_EQ(Slurp(dir / "DOOR.SYS"), old);

  // The write-back above replaced the file, so the one `swapped` read is gone: nothing is written.
  EXPECT_EQ(RunErrorOf([&] { WriteBackDropFile(swapped, kAfternoon); }),
            std::make_pair(int{kPathFileAccessError}, WriteLocation(kDoorSysFormat)));

  // A fresh read records the new file, which is then replaced by a link to the third file before
  // the write-back.
  CallerInfo again;
  again.DropFilePath = dir / "door.sys";
  ASSERT_TRUE(RunDropFileReader(again, ui));
  std::filesystem::remove(dir / "door.sys");
  // The write-back must refuse to follow the link: it fails with a file-access error at the
  // DOOR.SYS write location and leaves the linked file intact.
  std::filesystem::create_symlink(dir / "victim", dir / "door.sys");
  EXPECT_EQ(RunErrorOf([&] { WriteBackDropFile(again, kAfternoon); }),
            std::make_pair(int{kPathFileAccessError}, WriteLocation(kDoorSysFormat)));
  EXPECT_EQ(Slurp(dir / "victim"), "precious\r\n");
  EXPECT_EQ(Slurp(dir / "DOOR.SYS"), old);

  // Door.Sys matches neither file exactly but matches both when letter case is ignored, so the
  // reader refuses it with a bad-file-name error at the DOOR.SYS location.
  CallerInfo ambiguous;
  ambiguous.DropFilePath = dir / "Door.Sys";
  EXPECT_EQ(RunErrorOf([&] { RunDropFileReader(ambiguous, ui); }),
            std::make_pair(int{kBadFileName}, 30));
}

// Codes 5, 9 and 11 count as handled but write nothing; 0, 12 and -1 have no writer, so the call
// returns false. In every case the file on disk stays unchanged.
TEST(DropFileWriteBackTest, FormatsWithoutAWriterLeaveEverythingAlone) {
  struct Case {
    int format;
    bool handled;
  } cases[] = {{0, false}, {5, true}, {9, true}, {11, true}, {12, false}, {-1, false}};
  // The record is set up by hand, without a reader, so DropFileOpened points at a real file that a
  // writer would replace.
  for (const Case& tc : cases) {
    TempDir dir;
    Spit(dir / "DOOR.SYS", "as the BBS wrote it\r\n");
    CallerInfo c;
    c.DropFilePath = UpperAscii(dir / "DOOR.SYS");
    c.DropFileOpened = dir / "DOOR.SYS";
    c.DropFormat = static_cast<int16_t>(tc.format);
    EXPECT_EQ(WriteBackDropFile(c, kAfternoon), tc.handled) << tc.format;
    // Even for codes that return true, the file must keep the BBS's bytes.
    EXPECT_EQ(Slurp(dir / "DOOR.SYS"), "as the BBS wrote it\r\n") << tc.format;
  }
}

// The directory holding DropFileOpened was never created, so opening the file for writing fails
// and the RunError must carry 200 plus the DOOR.SYS code.
TEST(DropFileWriteBackTest, AWriteFailureIsARunErrorAtTheWriterLocation) {
  TempDir dir;
  CallerInfo c;
  c.DropFormat = kDoorSysFormat;
  c.DropFilePath = UpperAscii(dir / "GONE/DOOR.SYS");
  // The test checks only the location; the error number for a vanished directory is left open.
  c.DropFileOpened = dir / "gone/door.sys";  // its directory has vanished since the read
  EXPECT_EQ(RunErrorOf([&] { WriteBackDropFile(c, kAfternoon); }).second,
            WriteLocation(kDoorSysFormat));
}

}  // namespace
}  // namespace fizzora
