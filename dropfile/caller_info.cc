#include "dropfile/caller_info.h"

namespace fizzora {

CallerInfo& Caller() {
  static CallerInfo info;
  return info;
}

void UpdateTimeAccounting(CallerInfo& c, int nowMinute) {
  int now = nowMinute;
  if (c.DoorStartMinute > now) now += 1440;
  c.MinutesInDoor = static_cast<int16_t>(now - c.DoorStartMinute);
  int used = now - c.LogonMinute;
  if (used < 0) used += 1440;
  c.MinutesUsed = static_cast<int16_t>(used);
  int left = c.TimeLeftAtEntry - c.TimeAdjust - c.MinutesInDoor;
  c.TimeLeft = static_cast<int16_t>(left < 1 ? 0 : left);
}

std::string ShownName(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = ' ';
  }
  const size_t start = out.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  return out.substr(start, out.find_last_not_of(' ') - start + 1);
}

}  // namespace fizzora
