/*
 * Maps errno values to the door's run-time error numbers and throws RunError carrying that number,
 * a location and the detail text.
 */
#include "os/run_error.h"

#include <cerrno>
#include <cstring>

namespace fizzora {

int RunErrorFromErrno(int err) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EEXIST: return kFileAlreadyExists;
    case ENAMETOOLONG: return kBadFileName;
    // Every errno not listed here, EIO among them, becomes 57, the device I/O error.
    default: return kDeviceIoError;
  }
}

void ThrowErrno(int err, int location, const std::string& what) {
  throw RunError(RunErrorFromErrno(err), location, what + ": " + std::strerror(err));
}

}  // namespace fizzora
