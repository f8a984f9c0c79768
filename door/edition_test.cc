#include "door/edition.h"

#include <gtest/gtest.h>

#include "door/command_line.h"
#include "dropfile/drop_file.h"

namespace fizzora {
namespace {

// What each drop file's graphics field makes of the edition, with the switch left on AUTO, and
// what the switch does over it.
TEST(EditionTest, SwitchThenDropFileThenQuery) {
  struct Case {
    const char* what;
    EditionSwitch sysop;
    int16_t format;
    const char* graphics;  // GraphicsMode, AnsiText or the PCBOARD.SYS byte, as the format keeps it
    int16_t ansiOn;        // TRIBBS.SYS, GTUSER.BBS (as AnsiOn / ColorOn)
    std::optional<Edition> expected;  // nullopt: the query decides
  };
  const std::optional<Edition> kQuery;
  const Case cases[] = {
      {"DOOR32 ascii", EditionSwitch::kAuto, kDoor32SysFormat, "0", 0, Edition::kPlain},
      {"DOOR32 ansi", EditionSwitch::kAuto, kDoor32SysFormat, "1", 0, kQuery},
      {"DOOR32 avatar", EditionSwitch::kAuto, kDoor32SysFormat, "2", 0, kQuery},
      {"DOOR32 rip", EditionSwitch::kAuto, kDoor32SysFormat, " 3 ", 0, Edition::kRip},
      {"DOOR32 maxgfx", EditionSwitch::kAuto, kDoor32SysFormat, "4", 0, kQuery},
      {"DOOR32 nonsense", EditionSwitch::kAuto, kDoor32SysFormat, "x", 0, kQuery},
      {"DOOR32 blank", EditionSwitch::kAuto, kDoor32SysFormat, "", 0, kQuery},
      {"DOOR.SYS GR", EditionSwitch::kAuto, kDoorSysFormat, "GR", 0, kQuery},
      {"DOOR.SYS NG", EditionSwitch::kAuto, kDoorSysFormat, "NG", 0, Edition::kPlain},
      {"DOOR.SYS 7E", EditionSwitch::kAuto, kDoorSysFormat, "7E", 0, Edition::kPlain},
      {"DOOR.SYS RIP", EditionSwitch::kAuto, kDoorSysFormat, "RIP", 0, Edition::kRip},
      {"USERINFO with DOOR.SYS NG", EditionSwitch::kAuto, kUserInfoFormat, "NG", 0,
       Edition::kPlain},
      {"DORINFO 0", EditionSwitch::kAuto, kDorInfoFormat, "0", 0, Edition::kPlain},
      {"DORINFO 1", EditionSwitch::kAuto, kDorInfoFormat, "1", 0, kQuery},
      {"DORINFO empty", EditionSwitch::kAuto, kDorInfoFormat, "", 0, kQuery},
      {"CALLINFO COLOR", EditionSwitch::kAuto, kCallInfoFormat, "COLOR", 0, kQuery},
      {"CALLINFO MONO", EditionSwitch::kAuto, kCallInfoFormat, "MONO", 0, Edition::kPlain},
      {"SFDOORS TRUE", EditionSwitch::kAuto, kSfDoorsFormat, "TRUE", 0, kQuery},
      {"SFDOORS FALSE", EditionSwitch::kAuto, kSfDoorsFormat, "FALSE", 0, Edition::kPlain},
      {"TRIBBS Y", EditionSwitch::kAuto, kTriBbsFormat, "", -1, kQuery},
      {"TRIBBS N", EditionSwitch::kAuto, kTriBbsFormat, "", 0, Edition::kPlain},
      {"GTUSER ANSI", EditionSwitch::kAuto, kGtUserFormat, "", -1, kQuery},
      {"GTUSER other", EditionSwitch::kAuto, kGtUserFormat, "", 0, Edition::kPlain},
      {"PCBOARD Y", EditionSwitch::kAuto, kPcbSysFormat, "Y", 0, kQuery},
      {"PCBOARD N", EditionSwitch::kAuto, kPcbSysFormat, "N", 0, Edition::kPlain},
      {"USERS.SYS 7", EditionSwitch::kAuto, kUsersSysFormat, "7", 0, Edition::kPlain},
      {"no drop file (local)", EditionSwitch::kAuto, kNoDropFormat, "", 0, kQuery},
      // The sysop's switch wins over whatever the drop file says.
      {"-G RIP over NG", EditionSwitch::kRip, kDoorSysFormat, "NG", 0, Edition::kRip},
      {"-G ANSI over RIP", EditionSwitch::kAnsi, kDoor32SysFormat, "3", 0, Edition::kAnsi},
      {"-G ASCII over GR", EditionSwitch::kAscii, kDoorSysFormat, "GR", 0, Edition::kPlain},
  };
  for (const Case& c : cases) {
    CallerInfo caller;
    caller.DropFormat = c.format;
    caller.GraphicsMode = c.graphics;
    caller.AnsiText = c.graphics;
    caller.AnsiOn = c.ansiOn;
    caller.ColorOn = c.ansiOn;
    if (c.format == kPcbSysFormat || c.format == kUsersSysFormat) {
      caller.PcbSysImage.assign(128, ' ');
      caller.PcbSysImage[11] = static_cast<uint8_t>(c.graphics[0]);
    }
    const EditionChoice choice = ChooseEdition(c.sysop, TerminalFromDropFile(caller));
    EXPECT_EQ(choice.edition, c.expected) << c.what;
  }
}

TEST(EditionTest, ReasonNamesTheField) {
  CallerInfo caller;
  caller.DropFormat = kDoorSysFormat;
  caller.GraphicsMode = "NG";
  EXPECT_EQ(ChooseEdition(EditionSwitch::kAuto, TerminalFromDropFile(caller)).reason,
            "DOOR.SYS line 20 \"NG\"");
}

TEST(EditionTest, CommandLineSwitch) {
  const auto noEnv = [](const std::string&) { return std::string(); };
  struct Case {
    const char* tail;
    EditionSwitch expected;
    const char* error;
  };
  const Case cases[] = {
      {"fzzrip.cfg", EditionSwitch::kAuto, ""},
      {"fzzrip.cfg -G ANSI", EditionSwitch::kAnsi, ""},
      {"fzzrip.cfg -g rip /FD", EditionSwitch::kRip, ""},
      {"fzzrip.cfg -GASCII", EditionSwitch::kAscii, ""},
      {"fzzrip.cfg -G ansi -G auto", EditionSwitch::kAuto, ""},
      // The value is taken as a word of its own, not as LOCAL or a path.
      {"fzzrip.cfg -G ASCII -H5", EditionSwitch::kAscii, ""},
      {"fzzrip.cfg -G VT100", EditionSwitch::kAuto, "-G VT100: -G takes RIP, ANSI, ASCII or AUTO"},
      {"fzzrip.cfg -G", EditionSwitch::kAuto, "-G: -G takes RIP, ANSI, ASCII or AUTO"},
  };
  for (const Case& c : cases) {
    const CommandLine cl = ParseCommandLine(c.tail, noEnv);
    EXPECT_EQ(cl.Edition, c.expected) << c.tail;
    EXPECT_EQ(cl.UsageError, c.error) << c.tail;
  }
  EXPECT_EQ(ParseCommandLine("fzzrip.cfg -G ASCII -H5", noEnv).Handle, 5);
  EXPECT_FALSE(ParseCommandLine("fzzrip.cfg -G ANSI", noEnv).Local);
}

// The answer is taken out of what the caller's terminal sends; every other byte is a key typed
// meanwhile and comes back in order, a near miss of the answer included.
TEST(EditionTest, AnswerReaderKeepsTheKeys) {
  struct Case {
    const char* bytes;
    bool answered;
    bool sawAnswer;
    const char* keys;
  };
  const Case cases[] = {
      {"RIPSCRIP015400", true, true, ""},
      {"cRIPSCRIP015400", true, true, "c"},
      {"RIPSCRIP015400q", true, true, "q"},
      {"RRIPSCRIP015400", true, true, "R"},
      {"RIPSCRIQ", false, false, "RIPSCRIQ"},
      {"RIP", false, false, "RIP"},     // given back when the wait ends
      {"RIPSCRIP01", false, true, ""},  // a short version is still an answer
      {"RIPSCRIP01x", true, true, "x"},
      {"", false, false, ""},
      {"C\r", false, false, "C\r"},
  };
  for (const Case& c : cases) {
    RipAnswerReader reader;
    for (const char* p = c.bytes; *p; ++p) reader.Take(*p);
    EXPECT_EQ(reader.Answered(), c.answered) << c.bytes;
    reader.Finish();
    EXPECT_EQ(reader.SawAnswer(), c.sawAnswer) << c.bytes;
    EXPECT_EQ(reader.Keys(), c.keys) << c.bytes;
  }
}

}  // namespace
}  // namespace fizzora
