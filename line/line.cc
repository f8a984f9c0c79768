/*
 * Turns a start-up request into the caller's line and resolves port numbers to device paths.
 * SerialOpen checks its sources in a fixed order: port 0, connect port, handle, FOSSIL, then a
 * serial device. The first that applies wins.
 */
#include "line/line.h"

#include <sys/stat.h>

#include <cstdlib>

#include "line/closed_line.h"
#include "line/connect_line.h"
#include "line/descriptor_line.h"
#include "os/run_error.h"

namespace fizzora {

std::unique_ptr<Line> SerialOpen(const LineRequest& request, int& status) {
  // Cleared first, so a closed line or an opener that throws leaves status at 0.
  status = 0;
  if (request.port == 0) return std::make_unique<ClosedLine>();
  if (request.connectPort >= 0) {
    auto line = OpenConnectLine(request.connectPort);
    status = kFossilSignature;
    return line;
  }
  if (request.handle >= 0) {
    auto line = OpenHandleLine(request.handle, request.plainHandle ? HandleFraming::kPlain
                                                                   : HandleFraming::kTelnetIfSocket);
    status = kFossilSignature;
    return line;
  }
  // OpenStdioLine fills in status itself, since unusable standard descriptors give 0 and a closed
  // line.
  if (request.fossil) return OpenStdioLine(0, 1, status);
  if (request.port < 0) {
    throw RunError(kBadFileNumber, kLineErrorLocation,
                   "COM" + std::to_string(request.port) + ": no such port");
  }
  auto line = OpenSerialDevice(SerialDevicePath(request.port));
  status = kFossilSignature;
  return line;
}

std::string SerialDevicePath(int port) {
  const std::string name = "FZZCOM" + std::to_string(port);
  const char* chosen = std::getenv(name.c_str());
  // An empty variable counts as unset: port 2 with no FZZCOM2 gives /dev/ttyS1.
  if (chosen != nullptr && *chosen != '\0') return chosen;
  return "/dev/ttyS" + std::to_string(port - 1);
}

DescriptorKind ClassifyDescriptor(int fd) {
  struct stat info {};
  // A failed fstat counts as closed, like a negative number.
  if (fd < 0 || fstat(fd, &info) != 0) return DescriptorKind::kClosed;
  return S_ISSOCK(info.st_mode) ? DescriptorKind::kSocket : DescriptorKind::kOther;
}

}  // namespace fizzora
