#include "door/door_texts.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace fizzora {

std::string ErrorText(int number) {
  switch (number) {
    case 1:
      return "NEXT without FOR";
    case 2:
      return "Syntax Error";
    case 3:
      return "RETURN without GOSUB";
    case 4:
      return "Out of DATA";
    case 5:
      return "Illegal Function Call";
    case 6:
      return "Overflow";
    case 7:
      return "Out of Memory";
    case 9:
      return "Subscript out of range";
    case 10:
      return "Duplicate Definition";
    case 11:
      return "Division by Zero";
    case 13:
      return "Type Mismatch";
    case 14:
      return "Out of String Space";
    case 24:
      return "Device Timeout";
    case 26:
      return "FOR without NEXT";
    case 29:
      return "WHILE without WEND";
    case 30:
      return "WEND without WHILE";
    case 50:
      return "FIELD overflow";
    case 52:
      return "Bad File Number";
    case 53:
      return "File not found";
    case 54:
      return "Bad File Mode";
    case 55:
      return "File already OPEN";
    case 57:
      return "Device I/O Error";
    case 58:
      return "File Already Exists";
    case 61:
      return "Disk Full";
    case 62:
      return "Input Past End";
    case 63:
      return "Bad record number";
    case 64:
      return "Bad file name";
    case 68:
      return "Device unavailable";
    case 70:
      return "Permission denied";
    case 75:
      return "Path/File access error";
    case 76:
      return "Path not found";
    default:
      return "Undefined error";
  }
}

std::string SignedNumberField(int number) {
  // Through long long so that INT_MIN has a magnitude too.
  long long value = number;
  return (value < 0 ? "-" : " ") + std::to_string(std::llabs(value)) + " ";
}

std::string TrapLogLine(int number, int location, const LocalTime& when) {
  return "Kestrix: ERROR # " + SignedNumberField(number) + " in Line" +
         SignedNumberField(location) + " ON " + DateMmDdYyyy(when) + " AT " + TimeHhMmSs(when) +
         "\r\n";
}

std::string ExitLogLine(int number, int location, const LocalTime& when) {
  return "Kestrix: ERROR # " + SignedNumberField(number) + " AT LINE " +
         SignedNumberField(location) + " ON " + DateMmDdYyyy(when) + " AT " + TimeHhMmSs(when) +
         "\r\n";
}

namespace {

// The file a failure's detail names: the text before its first ": ".
std::string FileNamed(const std::string& detail) {
  const size_t colon = detail.find(": ");
  return colon == std::string::npos ? std::string() : detail.substr(0, colon);
}

std::string LowerBaseName(const std::string& path) {
  std::string name = path.substr(path.rfind('/') + 1);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

}  // namespace

std::string FailureFix(int number, int location, const std::string& detail) {
  const std::string file = FileNamed(detail);
  if (number == 70 && detail.find("held by another node") != std::string::npos) {
    return "another door held the lock over the shared files for seconds: look for a door that "
           "hangs (`fizzora MONITOR` lists the running nodes)";
  }
  if (number == 70 && !file.empty()) {
    return "let the user the door runs as read and write " + file +
           " (`fizzora CHECK`, run as that user, shows what else it cannot reach)";
  }
  // The game's own files, each made afresh by one choice of the utility.
  struct Remake {
    const char* name;
    const char* choice;
  };
  static const Remake kRemakes[] = {
      {"fzzhigh.dat", "4 (reset the high score)"}, {"maint.dat", "1 (reset from scratch)"},
      {"fizzo.bul", "1 (reset from scratch)"},     {"players.dat", "1 (reset from scratch)"},
      {"sysopr.cfg", "3 (make SYSOPR.CFG)"},       {"fzzrip.cfg", "2 (make FZZRIP.CFG)"},
  };
  if (number == 61) return "free space on the disk that holds the door directory";
  const std::string name = LowerBaseName(file);
  // Missing (53) or damaged (62 cut short, 13 or 6 a bad number): the utility makes it afresh.
  const bool missingOrDamaged = number == 53 || number == 62 || number == 13 || number == 6;
  for (const Remake& remake : kRemakes) {
    if (missingOrDamaged && !file.empty() && name == remake.name) {
      return std::string("run `fizzora UTILITY` in the door directory and choose ") +
             remake.choice;
    }
  }
  if (location == 1) {
    return "name a configuration file of the door directory on the BBS's command line for the "
           "door (`fizzora CHECK` checks them)";
  }
  // The drop-file readers' locations (60 is DOOR32.SYS's, and the caller's line's as well).
  static const int kDropLocations[] = {20, 30, 40, 45, 50, 60, 73, 75, 120};
  const bool dropReader =
      std::find(std::begin(kDropLocations), std::end(kDropLocations), location) !=
          std::end(kDropLocations) &&
      (location != 60 || name.find("door32") != std::string::npos);
  if (dropReader) {
    return "check the drop-file path the door was given (line 1 of the configuration file, or "
           "-D on its command line) with `fizzora CHECK`";
  }
  return "";
}

std::string SysopFailureLine(int number, int location, const std::string& detail,
                             const std::string& cwd) {
  std::string line = (detail.empty() ? ErrorText(number) : detail) + " (error " +
                     std::to_string(number) + " at location " + std::to_string(location);
  const std::string file = FileNamed(detail);
  if ((number == 53 || number == 76) && !file.empty() && file.front() != '/' && !cwd.empty()) {
    line += ", working directory " + cwd;
  }
  line += ")";
  const std::string fix = FailureFix(number, location, detail);
  if (!fix.empty()) line += "; fix: " + fix;
  return line;
}

std::string PrintableLogText(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) c = '?';
  }
  return text;
}

int FarewellPadding(size_t textLength) {
  int spare = 80 - static_cast<int>(std::min<size_t>(textLength, 78));
  int half = spare / 2;
  if (spare % 2 != 0 && half % 2 != 0) ++half;  // x.5 goes to the even neighbour
  return half;
}

std::string InactivityMessage(int idleLimitSeconds) {
  int minutes = idleLimitSeconds / 60;
  int hundredths = idleLimitSeconds % 60 * 100 / 60;
  return "Keyboard timeout after " + std::to_string(minutes) + "." + std::to_string(hundredths) +
         " minutes . . .";
}

}  // namespace fizzora
