#include "door/edition.h"

#include "door/command_line.h"
#include "dropfile/drop_file.h"

namespace fizzora {

namespace {

DropFileTerminal Terminal(DropFileTerminal::Kind kind, std::string field, std::string_view value) {
  return {kind, std::move(field) + " \"" + std::string(value) + "\""};
}

// DOOR.SYS line 20, the screen display: "GR" graphics (ANSI), "NG" no graphics, "7E" seven-bit
// plain text; some packages write "RIP" for a caller they know draws RIP.
DropFileTerminal FromDoorSys(const CallerInfo& c) {
  const std::string value = UpperCaseAscii(TrimBlanks(c.GraphicsMode));
  const std::string field = "DOOR.SYS line 20";
  if (value == "RIP") return Terminal(DropFileTerminal::kRip, field, value);
  if (value == "GR") return Terminal(DropFileTerminal::kGraphics, field, value);
  if (value == "NG" || value == "7E") return Terminal(DropFileTerminal::kNone, field, value);
  return Terminal(DropFileTerminal::kUnknown, field, value);
}

// DOOR32.SYS line 10, the emulation: 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 MaxGfx.
DropFileTerminal FromDoor32Sys(const CallerInfo& c) {
  const std::string value = TrimBlanks(c.GraphicsMode);
  const std::string field = "DOOR32.SYS line 10";
  if (value == "0") return Terminal(DropFileTerminal::kNone, field, value);
  if (value == "3") return Terminal(DropFileTerminal::kRip, field, value);
  if (value == "1" || value == "2" || value == "4") {
    return Terminal(DropFileTerminal::kGraphics, field, value);
  }
  return Terminal(DropFileTerminal::kUnknown, field, value);
}

// DORINFOx.DEF line 10, the graphics mode: 0 none; 1 ANSI, and higher numbers for the terminals
// some packages add after it. Only 0 says no graphics.
DropFileTerminal FromDorInfo(const CallerInfo& c) {
  const std::string value = TrimBlanks(c.GraphicsMode);
  const std::string field = "DORINFOx.DEF line 10";
  if (value == "0") return Terminal(DropFileTerminal::kNone, field, value);
  if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos) {
    return Terminal(DropFileTerminal::kGraphics, field, value);
  }
  return Terminal(DropFileTerminal::kUnknown, field, value);
}

// CALLINFO.BBS line 6: "COLOR" or "MONO".
DropFileTerminal FromCallInfo(const CallerInfo& c) {
  const std::string value = UpperCaseAscii(TrimBlanks(c.GraphicsMode));
  const std::string field = "CALLINFO.BBS line 6";
  if (value == "COLOR") return Terminal(DropFileTerminal::kGraphics, field, value);
  if (value == "MONO") return Terminal(DropFileTerminal::kNone, field, value);
  return Terminal(DropFileTerminal::kUnknown, field, value);
}

// SFDOORS.DAT line 10: ANSI "TRUE" or "FALSE".
DropFileTerminal FromSfDoors(const CallerInfo& c) {
  const std::string value = UpperCaseAscii(TrimBlanks(c.AnsiText));
  const std::string field = "SFDOORS.DAT line 10";
  if (value == "TRUE") return Terminal(DropFileTerminal::kGraphics, field, value);
  if (value == "FALSE") return Terminal(DropFileTerminal::kNone, field, value);
  return Terminal(DropFileTerminal::kUnknown, field, value);
}

// TRIBBS.SYS line 6: ANSI "Y" or "N" (the reader keeps it as AnsiOn).
DropFileTerminal FromTriBbs(const CallerInfo& c) {
  const std::string field = "TRIBBS.SYS line 6";
  return c.AnsiOn == -1 ? Terminal(DropFileTerminal::kGraphics, field, "Y")
                        : Terminal(DropFileTerminal::kNone, field, "N");
}

// GTUSER.BBS field 4, the terminal: "ANSI" or a plain terminal's name (the reader keeps it as
// ColorOn).
DropFileTerminal FromGtUser(const CallerInfo& c) {
  const std::string field = "GTUSER.BBS field 4";
  return c.ColorOn == -1 ? Terminal(DropFileTerminal::kGraphics, field, "ANSI")
                         : Terminal(DropFileTerminal::kNone, field, "not ANSI");
}

// PCBOARD.SYS offset 11 (read for USERS.SYS too): graphics "Y", "N" none, "7" seven-bit plain.
DropFileTerminal FromPcBoard(const CallerInfo& c) {
  const std::string field = "PCBOARD.SYS graphics";
  const char raw = c.PcbSysImage.size() > 11 ? static_cast<char>(c.PcbSysImage[11]) : '\0';
  const std::string value(1, raw == '\0' ? '?' : raw);
  if (raw == 'Y') return Terminal(DropFileTerminal::kGraphics, field, value);
  if (raw == 'N' || raw == '7') return Terminal(DropFileTerminal::kNone, field, value);
  return Terminal(DropFileTerminal::kUnknown, field, value);
}

}  // namespace

const char* EditionWord(Edition edition) {
  switch (edition) {
    case Edition::kRip:
      return "RIP";
    case Edition::kAnsi:
      return "ANSI";
    case Edition::kPlain:
      return "ASCII";
  }
  return "RIP";
}

std::optional<EditionSwitch> ParseEditionSwitch(std::string_view value) {
  const std::string word = UpperCaseAscii(value);
  if (word == "AUTO") return EditionSwitch::kAuto;
  if (word == "RIP") return EditionSwitch::kRip;
  if (word == "ANSI") return EditionSwitch::kAnsi;
  if (word == "ASCII") return EditionSwitch::kAscii;
  return std::nullopt;
}

DropFileTerminal TerminalFromDropFile(const CallerInfo& caller) {
  switch (caller.DropFormat) {
    case kDoorSysFormat:
    case kUserInfoFormat:  // read with the DOOR.SYS beside it
      return FromDoorSys(caller);
    case kDoor32SysFormat:
      return FromDoor32Sys(caller);
    case kDorInfoFormat:
      return FromDorInfo(caller);
    case kCallInfoFormat:
      return FromCallInfo(caller);
    case kSfDoorsFormat:
      return FromSfDoors(caller);
    case kTriBbsFormat:
      return FromTriBbs(caller);
    case kGtUserFormat:
      return FromGtUser(caller);
    case kPcbSysFormat:
    case kUsersSysFormat:
      return FromPcBoard(caller);
    default:
      return {};
  }
}

EditionChoice ChooseEdition(EditionSwitch sysopSwitch, const DropFileTerminal& terminal) {
  switch (sysopSwitch) {
    case EditionSwitch::kRip:
      return {Edition::kRip, "the sysop's switch -G RIP"};
    case EditionSwitch::kAnsi:
      return {Edition::kAnsi, "the sysop's switch -G ANSI"};
    case EditionSwitch::kAscii:
      return {Edition::kPlain, "the sysop's switch -G ASCII"};
    case EditionSwitch::kAuto:
      break;
  }
  switch (terminal.kind) {
    case DropFileTerminal::kRip:
      return {Edition::kRip, terminal.field};
    case DropFileTerminal::kNone:
      // A screen reader would read the query out as noise.
      return {Edition::kPlain, terminal.field};
    case DropFileTerminal::kGraphics:
    case DropFileTerminal::kUnknown:
      break;
  }
  return {std::nullopt, terminal.field};
}

void RipAnswerReader::Take(char byte) {
  if (answered_) {
    if (digits_ < kVersionDigits && byte >= '0' && byte <= '9') {
      ++digits_;
      return;
    }
    // An answer with a short version is still an answer; what follows it is typed.
    digits_ = kVersionDigits;
    keys_ += byte;
    return;
  }
  pending_ += byte;
  // Drop from the front until what is pending could still begin the answer ("RRIPSCRIP").
  while (!pending_.empty() && !kAnswer.starts_with(pending_)) {
    keys_ += pending_.front();
    pending_.erase(0, 1);
  }
  if (pending_ == kAnswer) {
    answered_ = true;
    pending_.clear();
  }
}

void RipAnswerReader::Finish() {
  keys_ += pending_;
  pending_.clear();
  if (answered_) digits_ = kVersionDigits;
}

}  // namespace fizzora
