// The monitor's keys as the door reads them: arbitrary bytes from a peer on a real monitor
// socket, read with a deadline that has always passed (so nothing waits) and a clock that moves
// on between reads. Every read returns; every key is a character or a known extended key; no
// more keys come out than bytes went in; everything sent is taken off the socket. A new peer
// for each input, so a status request at the start is met as the door meets it.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "os/clock.h"
#include "sysop/local_keyboard.h"
#include "sysop/monitor_socket.h"

namespace {

using fizzora::MonitorSocket;

MonitorSocket* door = nullptr;
std::string socketPath;

bool KnownKey(const std::string& key) {
  if (key.size() == 1) return true;
  if (key.size() != 2 || key[0] != '\0') return false;
  switch (static_cast<unsigned char>(key[1])) {
    case fizzora::kScanAltX:
    case fizzora::kScanAltN:
    case fizzora::kScanF3:
    case fizzora::kScanF4:
    case fizzora::kScanF5:
    case fizzora::kScanF7:
    case fizzora::kScanF8:
    case fizzora::kScanF9:
    case fizzora::kScanF10:
    case fizzora::kScanHome:
    case fizzora::kScanUp:
    case fizzora::kScanLeft:
    case fizzora::kScanRight:
    case fizzora::kScanDown:
    case fizzora::kScanCtrlRight:
      return true;
    default:
      return false;
  }
}

int ConnectPeer() {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socketPath.c_str());
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) abort();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char dir[] = "/tmp/fizzora-monitor-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr) abort();
  door = MonitorSocket::Listen(dir, 1, 1).release();
  socketPath = door->Path();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  const int peer = ConnectPeer();
  if (!door->Accept()) abort();
  // A socket buffer takes far more than one input: the whole of it is there before any read.
  if (size > 0 && send(peer, data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) abort();

  fizzora::FakeClock clock{{2000, 1, 1, 0, 0, 0}};
  fizzora::MonitorKeyboard keyboard(*door, &clock);
  size_t keys = 0;
  for (int idle = 0; idle < 2 && door->HasMonitor();) {
    const std::string key = keyboard.ReadKeyBy(clock.MonotonicMs());
    clock.AdvanceMs(fizzora::KeyDecoder::kLoneEscapeMs);
    if (door->StatusRequested()) break;
    if (key.empty()) {
      // Nothing decoded: either the bytes read made no key yet, or all has been read.
      pollfd p{door->ClientFd(), POLLIN, 0};
      idle = poll(&p, 1, 0) == 0 ? idle + 1 : 0;
      continue;
    }
    idle = 0;
    if (!KnownKey(key) || ++keys > size) abort();
  }
  // All of it was taken: nothing is left for the socket to hold.
  if (door->HasMonitor() && !door->StatusRequested()) {
    pollfd p{door->ClientFd(), POLLIN, 0};
    if (poll(&p, 1, 0) != 0) abort();
  }
  close(peer);
  door->Detach();
  return 0;
}
