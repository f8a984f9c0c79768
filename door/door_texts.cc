#include "door/door_texts.h"

#include <algorithm>
#include <cstdlib>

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

std::string SysopFailureLine(int number, int location, const std::string& detail) {
  return (detail.empty() ? ErrorText(number) : detail) + " (error " + std::to_string(number) +
         " at location " + std::to_string(location) + ", logged in KESTRX.ERR)";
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
