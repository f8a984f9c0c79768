// The operating system's version, for the start-up check that refuses a system too old to run
// the door. On Linux it is the running kernel's release: "6.1.0-18-amd64" is version 6.1.
#ifndef FIZZORA_OS_DOS_VERSION_H_
#define FIZZORA_OS_DOS_VERSION_H_

#include <string_view>

namespace fizzora {

// Sets `major` and `minor` from the running kernel (uname). A major number of 0, including a
// release that cannot be read, is reported as 1.
void DosVersion(int& major, int& minor);

// The same rule applied to a release text: the leading digits are the major number, the digits
// after the first "." the minor number (0 when absent).
void ParseKernelRelease(std::string_view release, int& major, int& minor);

}  // namespace fizzora

#endif  // FIZZORA_OS_DOS_VERSION_H_
