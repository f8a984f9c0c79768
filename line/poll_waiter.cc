/*
 * Waits until the given descriptors or the hang-up wake pipe report any event, poll() fails (for
 * example when a signal interrupts it), or the clock reaches the deadline. The pollfd list and
 * whether poll() ran are kept in the object, so SawQuiet answers from the last wait's results.
 */
#include "line/poll_waiter.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "line/line_signals.h"
#include "os/hot_path.h"

namespace fizzora {

FIZZORA_HOT void PollWaiter::WaitUntil(const std::vector<int>& fds, int64_t deadlineMs) {
  std::vector<pollfd>& watched = watched_;
  watched.clear();
  polled_ = false;
  for (int fd : fds) {
    if (fd >= 0) watched.push_back({fd, POLLIN, 0});
  }
  const int wakeFd = LineSignalWakeFd();
  if (wakeFd >= 0) watched.push_back({wakeFd, POLLIN, 0});

  for (;;) {
    const int64_t remaining = deadlineMs - clock_.MonotonicMs();
    if (remaining <= 0) return;
    const int timeout = static_cast<int>(std::min<int64_t>(remaining, INT_MAX));
    const int ready = poll(watched.data(), watched.size(), timeout);
    if (ready < 0) return;     // EINTR: a signal is news for the caller
    polled_ = true;
    if (ready == 0) continue;  // poll() may end a little before the clock's deadline

    bool news = false;
    for (pollfd& entry : watched) {
      if (entry.revents & POLLNVAL) {
        entry.fd = -1;  // poll() skips negative descriptors
      } else if (entry.revents != 0) {
        news = true;
        // Draining here uses up the wake byte, so the next wait does not end at once;
        // LineHangupSignal still holds the recorded signal.
        if (entry.fd == wakeFd) DrainLineSignalWake();
      }
    }
    if (news) return;
  }
}

FIZZORA_HOT bool PollWaiter::SawQuiet(int fd) const {
  if (!polled_ || fd < 0) return false;
  for (const pollfd& entry : watched_) {
    if (entry.fd == fd) return entry.revents == 0;
  }
  return false;
}

}  // namespace fizzora
