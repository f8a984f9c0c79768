/*
 * Builds one fzzrip.log line from a copy of the name with CR and LF blanked, then the date and
 * time.
 */
#include "game/activity_log.h"

namespace fizzora {

std::string ActivityLogLine(const std::string& userName, const LocalTime& now) {
  std::string name = userName;
  for (char& c : name) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return name + " enter the (RIP) door on " + DateMmDdYyyy(now) + " at " + TimeHhMmSs(now) + "\r\n";
}

}  // namespace fizzora
