#include "os/dos_version.h"

#include <sys/utsname.h>

#include <cctype>

namespace fizzora {

namespace {

// The number in the leading digits of `text` (capped, as no version needs more than a few
// digits), consuming them.
int TakeNumber(std::string_view& text) {
  int value = 0;
  while (!text.empty() && std::isdigit(static_cast<unsigned char>(text.front()))) {
    if (value < 100000) value = value * 10 + (text.front() - '0');
    text.remove_prefix(1);
  }
  return value;
}

}  // namespace

void ParseKernelRelease(std::string_view release, int& major, int& minor) {
  major = TakeNumber(release);
  minor = 0;
  if (!release.empty() && release.front() == '.') {
    release.remove_prefix(1);
    minor = TakeNumber(release);
  }
  if (major == 0) major = 1;
}

void DosVersion(int& major, int& minor) {
  utsname names{};
  if (uname(&names) != 0) {
    ParseKernelRelease("", major, minor);
    return;
  }
  ParseKernelRelease(names.release, major, minor);
}

}  // namespace fizzora
