// Run-time failures. Every module reports a failure by throwing RunError with the run-time error
// number the error trap knows (53 file not found, 62 input past end, ...) and a location number
// that tells the sysop where it happened. One handler at the top of main turns it into the error
// trap. errno is translated into those numbers here and nowhere else.
#ifndef FIZZORA_OS_RUN_ERROR_H_
#define FIZZORA_OS_RUN_ERROR_H_

#include <stdexcept>
#include <string>

namespace fizzora {

// Run-time error numbers used across the door.
enum RunErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kBadFileNumber = 52,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kFileAlreadyExists = 58,
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadFileName = 64,
  kPermissionDenied = 70,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

class RunError : public std::runtime_error {
 public:
  RunError(int number, int location, const std::string& detail)
      : std::runtime_error(detail), number_(number), location_(location) {}
  int Number() const { return number_; }
  int Location() const { return location_; }

 private:
  int number_;
  int location_;
};

// The run-time error number for an errno value (ENOENT 53, ENOTDIR 76, EACCES/EPERM 70,
// ENOSPC 61, EIO 57, EEXIST 58; anything else 57).
int RunErrorFromErrno(int err);

// Throws RunError for errno `err`, naming `what` (usually the path) in the detail text.
[[noreturn]] void ThrowErrno(int err, int location, const std::string& what);

// The orderly end of the program: ExitDoor and the places that end the program directly throw
// this, and main returns its code once everything on the way up has been unwound.
class ProgramExit {
 public:
  explicit ProgramExit(int code) : code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

}  // namespace fizzora

#endif  // FIZZORA_OS_RUN_ERROR_H_
