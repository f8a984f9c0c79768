#include "e2e/drop_files.h"

#include <ctime>

namespace fizzora::e2e {

namespace {

std::string HhMmMinutesAgo(int minutes) {
  const std::time_t then = std::time(nullptr) - minutes * 60;
  std::tm local{};
  localtime_r(&then, &local);
  char text[8];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

}  // namespace

std::string DoorSysText(const std::string& userName, int node, const std::string& comPort) {
  return JoinCrLf({
      comPort,                       // 1 port
      "38400",                       // 2 speed
      "8",                           // 3 data bits
      std::to_string(node),          // 4 node
      "38400",                       // 5 locked speed
      "Y",                           // 6 local display
      "N",                           // 7 printer
      "N",                           // 8 page bell
      "N",                           // 9 caller alarm
      userName,                      // 10
      "Springfield, USA",            // 11 city
      "555-0100",                    // 12 home phone
      "555-0199",                    // 13 business phone
      "SECRET",                      // 14 password
      "30",                          // 15 security level
      "12",                          // 16 times on
      "03/14/88",                    // 17 last call date
      "3600",                        // 18 seconds left
      std::to_string(kMinutesLeft),  // 19 minutes left
      "GR",                          // 20 graphics
      "24",                          // 21 page length
      "Y",                           // 22 expert mode
      "1,2,3",                       // 23 conferences
      "1",                           // 24 conference
      "12/31/99",                    // 25 expiration
      "7",                           // 26 user record
      "Z",                           // 27 protocol
      "3",                           // 28 uploads
      "4",                           // 29 downloads
      "5",                           // 30 K today
      "900",                         // 31 daily K limit
      "01/02/70",                    // 32 birthday
      "/bbs/main/",                  // 33 main directory
      "/bbs/gen/",                   // 34 general directory
      "Tessa Sysop",                 // 35 sysop
      "Dee",                         // 36 alias
      "04:30",                       // 37 event time
      "Y",                           // 38 error corrected
      "N",                           // 39 ANSI in non-graphics
      "Y",                           // 40 record locking
      "7",                           // 41 default colour
      "0",                           // 42 time credit
      "01/01/99",                    // 43 last new files
      HhMmMinutesAgo(1),             // 44 logon time
      "21:15",                       // 45 last call time
      "99",                          // 46 max daily files
      "1",                           // 47 downloads today
      "10",                          // 48 upload K
      "20",                          // 49 download K
      "likes fizzy drinks",          // 50 comment
      "2",                           // 51 doors opened
      "6",                           // 52 messages left
  });
}

std::string Door32SysText(const std::string& userName, int node, int handle) {
  return JoinCrLf({
      "2",                           // comm type: telnet
      std::to_string(handle),        // comm handle
      "38400",                       // baud
      "E2E Test BBS",                // BBS software
      "7",                           // user record
      "Rita Realname",               // real name: the door publishes the handle instead
      userName,                      // handle
      "30",                          // security level
      std::to_string(kMinutesLeft),  // minutes left
      "3",                           // emulation: RIP
      std::to_string(node),          // node
  });
}

std::vector<std::string> CrLfLines(const std::string& bytes, bool& crLf) {
  std::vector<std::string> lines;
  crLf = true;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    if (lf == std::string::npos) {
      crLf = false;
      lines.push_back(bytes.substr(start));
      break;
    }
    size_t end = lf;
    if (end > start && bytes[end - 1] == '\r') {
      --end;
    } else {
      crLf = false;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

}  // namespace fizzora::e2e
