/*
 * Tests the text drop-file readers and writers against hand-built files. Each reader case builds
 * CR LF lines with File, runs one parser into a fresh CallerInfo, and compares selected fields in
 * the string form FieldsOf gives them. A separate test requires that every malformed GTUSER.BBS
 * line raise the same RunError. Another test runs USERINFO.DAT over DOOR.SYS to show which fields
 * survive. The writer cases split each Format output on CR LF and check either one line or the
 * line count.
 */
#include "dropfile/text_readers.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "os/run_error.h"
#include "dropfile/caller_fields_testing.h"
#include "dropfile/text_writers.h"

namespace fizzora {
namespace {

using Lines = std::vector<std::string>;
using Fields = std::vector<std::pair<std::string, std::string>>;

// A fixed clock keeps time-derived fields repeatable. For example, a DOOR.SYS too short to carry a
// logon time reads LogonTime "14:40" and LogonMinute 880, which is 14 * 60 + 40.
const LocalTime kNow{1995, 3, 14, 14, 40, 0};

// A file of `count` lines, all "1" except the ones given (numbered from 1), CR LF ended.
std::string File(size_t count, const std::map<size_t, std::string>& lines) {
  std::string out;
  for (size_t n = 1; n <= count; ++n) {
    auto it = lines.find(n);
    out += (it == lines.end() ? std::string("1") : it->second) + "\r\n";
  }
  return out;
}

// `parse` wraps each reader to one signature so a single table can hold every format. An empty
// `dropFilePath` means the loop uses the DORINFO1.DEF path.
struct ParseCase {
  const char* name;
  std::function<void(const std::string&, CallerInfo&)> parse;
  std::string bytes;
  Fields expected;
  std::string dropFilePath = "";
};

// Only the listed fields are compared, so unrelated fields may hold anything. map::at throws for a
// name FieldsOf does not produce, so a misspelt field fails the case instead of comparing against
// an empty value.
void ExpectFields(const CallerInfo& c, const Fields& expected) {
  std::map<std::string, std::string> got = FieldsOf(c);
  for (const auto& [field, value] : expected) EXPECT_EQ(got.at(field), value) << field;
}

// These lambdas bind kNow so that readers with and without a clock argument share the ParseCase
// signature.
auto DoorSys = [](const std::string& b, CallerInfo& c) { ParseDoorSys(b, kNow, c); };
auto CallInfo = [](const std::string& b, CallerInfo& c) { ParseCallInfo(b, c); };
auto DorInfo = [](const std::string& b, CallerInfo& c) { ParseDorInfo(b, kNow, c); };
auto SfDoors = [](const std::string& b, CallerInfo& c) { ParseSfDoors(b, kNow, c); };
auto TriBbs = [](const std::string& b, CallerInfo& c) { ParseTriBbs(b, kNow, c); };
auto Door32 = [](const std::string& b, CallerInfo& c) { ParseDoor32Sys(b, kNow, c); };
// Binds a chosen clock for GTUSER.BBS cases whose elapsed time depends on when the file is read,
// such as a logon before midnight.
auto GtUserAt = [](LocalTime now) {
  return [now](const std::string& b, CallerInfo& c) { ParseGtUser(b, now, c); };
};
auto GtUser = GtUserAt(kNow);

TEST(TextReadersTest, LineRulesOfEachFormat) {
  // In the GTUSER.BBS cases, 14:30 to kNow's 14:40 is ten minutes, and 60, the smaller of 90 and
  // 60, less ten gives 50. At 00:05, a 23:55 logon is also ten minutes back, so 45 becomes 35 and
  // LogonMinute is 23 * 60 + 55 = 1435. SFDOORS.DAT's 0.75 extra minutes become 45 seconds and
  // "007x" becomes 7, or 420 seconds. DOOR32.SYS's 86400 is held at 1440.
  const ParseCase cases[] = {
      // DOOR.SYS
      {"a port outside 1..15 makes the call local",
       DoorSys,
       File(52, {{1, "COM0:"}, {2, "2400"}}),
       {{"ComPort", "0"}, {"LocalMode", "1"}, {"ConnectSpeed", "LOCAL"}, {"SpeedText", "2400"}}},
      {"COM16 is outside too", DoorSys, File(52, {{1, "COM16"}}), {{"ComPort", "0"}}},
      {"RIP turns colour on",
       DoorSys,
       File(52, {{1, "COM1"}, {20, "rip"}}),
       {{"ColorOn", "-1"}, {"GraphicsMode", "RIP"}}},
      {"NG leaves colour off", DoorSys, File(52, {{1, "COM1"}, {20, "NG"}}), {{"ColorOn", "0"}}},
      {"flag lines are Y only in upper case",
       DoorSys,
       File(52, {{1, "COM1"}, {6, "y"}, {7, "Y"}, {8, "YES"}, {9, " Y "}, {38, "y"}}),
       {{"LocalDisplay", "0"},
        {"PrinterOn", "-1"},
        {"PageBell", "0"},
        {"CallerAlarm", "-1"},
        {"ErrorCorrected", "0"}}},
      {"a short date keeps what it has",
       DoorSys,
       File(52, {{1, "COM1"}, {17, "3/4/88"}}),
       {{"LastCallDate", "3/-/8-88"}}},
      {"a file of 20 lines leaves the rest empty",
       DoorSys,
       File(20, {{1, "COM1"}}),
       {{"PageLength", "0"}, {"Alias", ""}, {"LogonTime", "14:40"}, {"LogonMinute", "880"}}},
      // CALLINFO.BBS
      {"speed code 0", CallInfo, File(36, {{2, "0"}, {29, "COM1"}}), {{"ConnectSpeed", "2400"}}},
      {"speed code 1", CallInfo, File(36, {{2, "1"}, {29, "COM1"}}), {{"ConnectSpeed", "300"}}},
      {"speed code 4", CallInfo, File(36, {{2, "4"}, {29, "COM1"}}), {{"ConnectSpeed", "19200"}}},
      {"speed code 5 is a local call",
       CallInfo,
       File(36, {{2, "5"}, {29, "COM1"}}),
       {{"ConnectSpeed", "LOCAL"}, {"LocalMode", "1"}, {"ComPort", "1"}}},
      {"speed code 6 stays as it is",
       CallInfo,
       File(36, {{2, "6"}, {29, "COM1"}}),
       {{"ConnectSpeed", "6"}, {"LocalMode", "0"}}},
      {"Color in mixed case is not colour",
       CallInfo,
       File(36, {{6, "Color"}, {29, "COM1"}}),
       {{"ColorOn", "0"}}},
      {"line 28 local in any case",
       CallInfo,
       File(36, {{28, "Local"}, {29, "COM1"}}),
       {{"ConnectSpeed", "LOCAL"}, {"LocalMode", "1"}}},
      {"a node line below 1 gives node 1",
       CallInfo,
       File(36, {{29, "COM1"}, {35, "-4"}}),
       {{"Node", "1"}}},
      {"empty lines 31 to 36 change nothing",
       CallInfo,
       File(36, {{29, "COM1"}, {31, ""}, {32, ""}, {33, ""}, {34, ""}, {35, ""}, {36, ""}}),
       {{"PortSpeed", ""}, {"ConnectType", ""}, {"Node", "1"}, {"ErrorCorrected", "0"}}},
      // DORINFOx.DEF
      {"a speed line without a blank leaves the speed empty",
       DorInfo,
       File(13, {{4, "COM1"}, {5, "2400"}}),
       {{"ConnectSpeed", ""}, {"PortSpeed", ""}, {"LocalMode", "0"}, {"BaudLine", "2400"}}},
      {"graphics 0 is no colour", DorInfo, File(13, {{4, "COM1"}, {10, "0"}}), {{"ColorOn", "0"}}},
      {"an empty graphics line is colour",
       DorInfo,
       File(13, {{4, "COM1"}, {10, ""}}),
       {{"ColorOn", "-1"}}},
      {"DORINFO.DEF has no node digit",
       DorInfo,
       File(13, {{4, "COM1"}}),
       {{"Node", "1"}},
       "/BBS/DORINFO.DEF"},
      {"DORINFO7.DEF is node 7",
       DorInfo,
       File(13, {{4, "COM1"}}),
       {{"Node", "7"}},
       "/BBS/DORINFO7.DEF"},
      // SFDOORS.DAT
      {"speed 0 is local", SfDoors, File(33, {{5, "0"}}), {{"ConnectSpeed", "LOCAL"}}},
      {"FALSE leaves ANSI and colour alone",
       SfDoors,
       File(33, {{10, "FALSE"}}),
       {{"AnsiOn", "0"}, {"ColorOn", "0"}, {"AnsiText", "FALSE"}}},
      {"true in any case",
       SfDoors,
       File(33, {{10, "true"}, {21, "True"}}),
       {{"AnsiOn", "-1"}, {"ErrorCorrected", "1"}}},
      {"logon seconds without leading zeros",
       SfDoors,
       File(33, {{15, "32700"}}),
       {{"LogonTime", "9:5"}, {"LogonMinute", "880"}}},
      {"extra minutes before rounding",
       SfDoors,
       File(33, {{16, "0.75"}}),
       {{"ExtraSeconds", "45"}, {"SfDoorsLine16", "0.75"}}},
      {"extra minutes normalised",
       SfDoors,
       File(33, {{16, "007x"}}),
       {{"ExtraSeconds", "420"}, {"SfDoorsLine16", "7"}}},
      {"node has no minimum", SfDoors, File(33, {{24, "0"}}), {{"Node", "0"}}},
      {"an empty line 33 is no FOSSIL flag", SfDoors, File(33, {{33, ""}}), {{"FossilFlag", ""}}},
      // TRIBBS.SYS
      {"\"0 \" is not \"0\"",
       TriBbs,
       File(18, {{13, "0 "}, {14, "0"}}),
       {{"ConnectSpeed", "0 "}, {"PortSpeed", "0 "}}},
      {"\"0\" is local",
       TriBbs,
       File(18, {{13, "0"}, {14, "0"}}),
       {{"ConnectSpeed", "LOCAL"}, {"PortSpeed", "LOCAL"}}},
      {"lines keep their blanks",
       TriBbs,
       File(18, {{2, " Ann Lee "}, {9, " Paris "}, {6, " Y "}, {16, "N"}}),
       {{"UserName", " Ann Lee "},
        {"FirstName", ""},
        {"City", " Paris "},
        {"AnsiOn", "-1"},
        {"ErrorCorrected", "0"}}},
      {"a sysop name without a blank keeps the configured halves",
       TriBbs,
       File(18, {{18, " Sam "}}),
       {{"SysopName", "Sam"}, {"SysopFirstName", "Cfg"}, {"SysopLastName", "Name"}}},
      // GTUSER.BBS
      {"security from a digit",
       GtUser,
       "0 A B 2400 ANSI 01-01-95 30 60 14:00",
       {{"SecurityLevel", "62"}}},
      {"security from a capital",
       GtUser,
       "Z A B 2400 ANSI 01-01-95 30 60 14:00",
       {{"SecurityLevel", "27"}}},
      {"security from a small letter",
       GtUser,
       "a A B 2400 ANSI 01-01-95 30 60 14:00",
       {{"SecurityLevel", "26"}}},
      {"security from anything else",
       GtUser,
       "? A B 2400 ANSI 01-01-95 30 60 14:00",
       {{"SecurityLevel", "63"}}},
      {"a last name of ; is a blank",
       GtUser,
       "5 Cher ; 2400 ANSI 01-01-95 30 60 14:00",
       {{"LastName", " "}, {"UserName", "Cher  "}}},
      {"a local speed",
       GtUser,
       "5 A B LOCAL,LOCAL NONE 01-01-95 30 60 14:00",
       {{"ConnectSpeed", "LOCAL"}, {"PortSpeed", "LOCAL"}, {"LocalMode", "1"}, {"ColorOn", "0"}}},
      {"the time left is the smaller of the two",
       GtUser,
       "5 A B 2400 ANSI 01-01-95 90 60 14:30",
       {{"TimeLeftAtEntry", "50"}}},
      {"logon 23:55 read at 00:05 is ten minutes ago",
       GtUserAt({1995, 3, 15, 0, 5, 0}),
       "5 A B 2400 ANSI 01-01-95 45 60 23:55",
       {{"TimeLeftAtEntry", "35"}, {"LogonMinute", "1435"}}},
      {"the sixth blank is looked for two characters after the fifth",
       GtUser,
       "5 A B 2400 ANSI  45 60 90 14:40",
       {{"LastCallDate", "45"}, {"TimeLeftAtEntry", "60"}}},
      // DOOR32.SYS
      {"minutes written as seconds are held at a day",
       Door32,
       File(11, {{9, "86400"}}),
       {{"TimeLeftAtEntry", "1440"}}},
      {"negative minutes are none", Door32, File(11, {{9, "-5"}}), {{"TimeLeftAtEntry", "0"}}},
      {"emulation 0 is plain text",
       Door32,
       File(11, {{10, "0"}}),
       {{"AnsiOn", "0"}, {"ColorOn", "0"}}},
      {"handle -1 is standard input and output",
       Door32,
       File(11, {{1, "2"}, {2, "-1"}}),
       {{"Door32Handle", "-1"}, {"Door32CommType", "2"}}},
      {"comm type 0 with a handle still records it",
       Door32,
       File(11, {{1, "0"}, {2, "7"}}),
       {{"Door32Handle", "7"}, {"LocalMode", "0"}}},
      {"node 0 is node 1", Door32, File(11, {{11, "0"}}), {{"Node", "1"}}},
      // The published name is the handle on line 7; the real name on line 6 only stands in when
      // the BBS gave no handle.
      {"the handle is the name",
       Door32,
       File(11, {{6, "Robert Smith"}, {7, "Bobcat"}}),
       {{"UserName", "Bobcat"}, {"Alias", "Bobcat"}}},
      {"a blank handle leaves the real name",
       Door32,
       File(11, {{6, "Robert Smith"}, {7, "   "}}),
       {{"UserName", "Robert Smith"}}},
      {"a handle of control bytes only is no handle",
       Door32,
       File(11, {{6, "Robert Smith"}, {7, "\x1b\x07"}}),
       {{"UserName", "Robert Smith"}}},
  };
  // Each case gets a new CallerInfo so fields set by one parse cannot leak into the next.
  // SCOPED_TRACE puts the case name into any failure message.
  for (const ParseCase& pc : cases) {
    SCOPED_TRACE(pc.name);
    CallerInfo c;
    // The default path gives ParseDorInfo the node digit 1. Cases for other formats set no path
    // and ignore it.
    c.DropFilePath = pc.dropFilePath.empty() ? "/BBS/DORINFO1.DEF" : pc.dropFilePath;
    // Configured sysop halves are preset so the TRIBBS.SYS case whose sysop line has no blank can
    // show that "Cfg" and "Name" are kept.
    c.SysopFirstName = "Cfg";
    c.SysopLastName = "Name";
    pc.parse(pc.bytes, c);
    ExpectFields(c, pc.expected);
  }
}

TEST(TextReadersTest, MalformedGtUserLinesAreIllegalFunctionCalls) {
  // Each of these must fail. Three are empty or too short, one is a field short, one has a missing
  // date that makes the sixth-blank search skip ahead, and one has no time after its last blank.
  const char* lines[] = {
      "",
      "    ",
      "5",
      "5 A B 2400 ANSI 01-01-95 45 14:00",  // one field short
      "5 A B 2400 ANSI 45 60 14:00",        // the sixth blank is skipped over
      "5 A B 2400 ANSI 01-01-95 45 60",     // no blank before the time
  };
  // A line that parses without throwing is reported by ADD_FAILURE. An exception other than
  // RunError escapes the catch and also fails the test.
  for (const char* line : lines) {
    CallerInfo c;
    try {
      ParseGtUser(line, kNow, c);
      ADD_FAILURE() << "no error for \"" << line << '"';
    } catch (const RunError& e) {
      // Every malformed form gives the same error number and reader location, so the error trap
      // cannot tell which field was bad.
      EXPECT_EQ(e.Number(), kIllegalFunctionCall) << line;
      EXPECT_EQ(e.Location(), 45) << line;
    }
  }
}

// Runs USERINFO.DAT after DOOR.SYS, as the header requires, to show which fields it overwrites.
TEST(TextReadersTest, UserInfoReplacesOnlyWhatItCarries) {
  CallerInfo c;
  ParseDoorSys(File(52, {{1, "COM2"}, {10, "Door Name"}, {15, "80"}, {36, "DoorAlias"}, {38, "Y"}}),
               kNow, c);
  ParseUserInfo(File(19, {{1, "Info Name"}, {5, "N"}, {15, ""}}), c);
  ExpectFields(c, {{"UserName", "Info Name"},
                   {"SecurityLevel", "80"},  // USERINFO.DAT has none: DOOR.SYS's stays
                   {"ComPort", "2"},
                   {"Alias", ""},
                   {"ErrorCorrected", "0"}});
}

// Writer cases start from a default CallerInfo, change only what `set` touches, and inspect the
// formatted text.
TEST(TextWritersTest, LineFormsOfEachFormat) {
  struct Case {
    const char* name;
    std::function<std::string(const CallerInfo&)> format;
    std::function<void(CallerInfo&)> set;
    // A `line` of 0 compares the line count, written as a decimal string, with `expected`.
    size_t line;  // numbered from 1; 0 checks the number of lines instead
    std::string expected;
  } cases[] = {
      {"DOOR.SYS ends after line 32 without a main directory", FormatDoorSys, [](CallerInfo&) {}, 0,
       "32"},
      {"DOOR.SYS ends after line 33 without a general directory", FormatDoorSys,
       [](CallerInfo& c) { c.MainDir = "/bbs"; }, 0, "33"},
      {"DOOR.SYS has 52 lines with both", FormatDoorSys,
       [](CallerInfo& c) {
         // With both directories set, DOOR.SYS reaches its full 52 lines. With neither it stops at
         // 32, and with only MainDir at 33.
         c.MainDir = "/bbs";
         c.GenDir = "/gen";
       },
       0, "52"},
      {"DOOR.SYS sysop toggles in their final state", FormatDoorSys,
       [](CallerInfo& c) { c.PageBell = -1; }, 8, "Y"},
      {"DOOR.SYS conference without leading blanks", FormatDoorSys,
       [](CallerInfo& c) { c.Conference = "  7 "; }, 24, "7 "},
      {"DOOR.SYS error correction is the 1 of its reader", FormatDoorSys,
       [](CallerInfo& c) {
         c.MainDir = c.GenDir = "x";
         c.ErrorCorrected = -1;
       },
       38, "N"},
      {"CALLINFO.BBS LOCAL as code 5", FormatCallInfo,
       [](CallerInfo& c) { c.ConnectSpeed = "LOCAL"; }, 2, "5"},
      {"CALLINFO.BBS 19200 as code 4", FormatCallInfo,
       [](CallerInfo& c) { c.ConnectSpeed = "19200"; }, 2, "4"},
      {"CALLINFO.BBS an unknown speed keeps its line", FormatCallInfo,
       [](CallerInfo& c) { c.ConnectSpeed = "14400"; }, 2, "14400"},
      {"CALLINFO.BBS an empty speed keeps its line", FormatCallInfo, [](CallerInfo&) {}, 0, "36"},
      {"CALLINFO.BBS node when the file had one", FormatCallInfo,
       [](CallerInfo& c) {
         // A non-empty CallInfoLine35 marks a file that had a node line, so Node 3 is written as
         // "3" and not copied back as "03".
         c.CallInfoLine35 = "03";
         c.Node = 3;
       },
       35, "3"},
      {"DORINFO COM0 for a local call", FormatDorInfo,
       [](CallerInfo& c) {
         // LocalMode 1 writes COM0 even though the port name is COM1. The next case, without
         // LocalMode, writes COM1.
         c.ComPortName = "COM1";
         c.LocalMode = 1;
       },
       4, "COM0"},
      {"DORINFO the port of a remote call", FormatDorInfo,
       [](CallerInfo& c) { c.ComPortName = "COM1"; }, 4, "COM1"},
      {"DORINFO a negative time left", FormatDorInfo, [](CallerInfo& c) { c.TimeLeft = -3; }, 12,
       "-3"},
      {"DORINFO 12 lines without a FOSSIL flag", FormatDorInfo, [](CallerInfo&) {}, 0, "12"},
      {"SFDOORS.DAT 0 for a local call", FormatSfDoors,
       [](CallerInfo& c) { c.ConnectSpeed = "LOCAL"; }, 5, "0"},
      {"SFDOORS.DAT FALSE unless error correction is 1", FormatSfDoors,
       [](CallerInfo& c) { c.ErrorCorrected = -1; }, 21, "FALSE"},
      {"SFDOORS.DAT extra minutes from seconds when none were read", FormatSfDoors,
       [](CallerInfo& c) { c.ExtraSeconds = 120; }, 16, "2"},
      {"SFDOORS.DAT 32 lines without a FOSSIL flag", FormatSfDoors, [](CallerInfo&) {}, 0, "32"},
      {"USERINFO.DAT error correction as Y", FormatUserInfo,
       [](CallerInfo& c) { c.ErrorCorrected = 1; }, 5, "Y"},
      {"TRIBBS.SYS ANSI always on after the game", FormatTriBbs,
       [](CallerInfo& c) { c.AnsiOn = -1; }, 6, "Y"},
      {"TRIBBS.SYS local port speed as 0", FormatTriBbs,
       [](CallerInfo& c) { c.PortSpeed = "LOCAL"; }, 14, "0"},
      {"TRIBBS.SYS error correction is its reader's -1", FormatTriBbs,
       [](CallerInfo& c) { c.ErrorCorrected = 1; }, 16, "N"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    CallerInfo c;
    tc.set(c);
    std::string file = tc.format(c);
    // Every format must end in CR LF. Otherwise the split below would drop a final unterminated
    // line and the count would be short.
    ASSERT_TRUE(file.size() >= 2 && file.substr(file.size() - 2) == "\r\n");
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits on the two-byte CR LF, moving `start` past each terminator. Because the text ends in
    // CR LF, nothing is left over after the last find.
    for (size_t end; (end = file.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(file.substr(start, end - start));
    }
    if (tc.line == 0) {
      EXPECT_EQ(std::to_string(lines.size()), tc.expected);
    } else {
      // Asserts the line exists before indexing so a short file fails cleanly instead of reading
      // past the vector.
      ASSERT_GE(lines.size(), tc.line);
      EXPECT_EQ(lines[tc.line - 1], tc.expected);
    }
  }
}

}  // namespace
}  // namespace fizzora
