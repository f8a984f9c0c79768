/*
 * Implements the test's side of a door's line over non-blocking descriptors. Pump drains whatever
 * is readable into received_. WaitFor, WaitForFirst, WaitForClose and Send loop on Pump until
 * their condition holds or kPatienceMs runs out. cursor_ marks how far matched output has been
 * consumed: each search starts there, and each success moves it past the match. Pump also plays a
 * RIP terminal, sending the answer once the query appears. Send pumps while the door's side is
 * full, so a test that is writing cannot deadlock against a door that is also writing.
 */
#include "e2e/caller_end.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace fizzora::e2e {

namespace {

// What the door asks a terminal, and what one that draws RIP answers (version 1.54).
constexpr std::string_view kRipQuery = "\x1b[!";
constexpr std::string_view kRipAnswer = "RIPSCRIP015400";

}  // namespace

// The monotonic clock, so a change of wall-clock time during a test neither shortens nor lengthens
// a wait. Nanoseconds are truncated to whole milliseconds.
int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A backslash is doubled so that it cannot be confused with the start of an escape. CR LF, for
// example, becomes \x0d\x0a; the 8-byte buffer holds the 4 characters plus the terminator.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    }
  }
  return out;
}

CallerEnd::CallerEnd(int fd, bool socket) : fd_(fd), socket_(socket) {
  // A write to a caller's line that the door has already closed must fail, not end the test.
  signal(SIGPIPE, SIG_IGN);
  // Non-blocking, so Pump's read loop ends with EAGAIN once the data is drained instead of
  // blocking. If F_GETFL fails, the descriptor is left as it was.
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

// Delegates with socket_ false, so the line uses read and write. The write end is made
// non-blocking too, which lets Send notice a full pipe.
CallerEnd::CallerEnd(int readFd, int writeFd) : CallerEnd(readFd, false) {
  writeFd_ = writeFd;
  const int flags = fcntl(writeFd_, F_GETFL);
  if (flags >= 0) fcntl(writeFd_, F_SETFL, flags | O_NONBLOCK);
}

// HangUp sets both descriptors to -1, so a line already hung up is not closed a second time here.
CallerEnd::~CallerEnd() {
  if (fd_ >= 0) close(fd_);
  if (writeFd_ >= 0) close(writeFd_);
}

// Counts occurrences in everything received, regardless of the cursor.
size_t CallerEnd::RipQueries() const {
  size_t count = 0;
  for (size_t at = received_.find(kRipQuery); at != std::string::npos;
       at = received_.find(kRipQuery, at + 1)) {
    ++count;
  }
  return count;
}

// Waits up to waitMs for the first readable byte, then reads without waiting until the descriptor
// is drained. Returns true on a timeout or a drain, and false at end of file or on any other
// error; closed_ keeps later calls false.
bool CallerEnd::Pump(int waitMs) {
  if (closed_ || fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, waitMs) <= 0) return true;
  char buffer[65536];
  for (;;) {
    const ssize_t n =
        socket_ ? recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) : read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      received_.append(buffer, static_cast<size_t>(n));
      // The whole of received_ is searched, so a query split across two reads is still seen.
      // rip_query_answered_ limits the answer to one per line.
      if (answers_rip_query_ && !rip_query_answered_ &&
          received_.find(kRipQuery) != std::string::npos) {
        rip_query_answered_ = true;
        (void)Send(kRipAnswer);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // End of file, or EIO from a pty master whose door has gone.
    closed_ = true;
    return false;
  }
}

::testing::AssertionResult CallerEnd::Failure(const std::string& what) const {
  // Shows at most the last 400 bytes after the cursor. With received_ 1200 bytes long and cursor_
  // at 200, from is 800.
  const size_t shown = 400;
  const size_t from = received_.size() > cursor_ + shown ? received_.size() - shown : cursor_;
  return ::testing::AssertionFailure()
         << what << (closed_ ? " (the line has closed)" : "") << "; after the last match came "
         << received_.size() - cursor_ << " bytes, ending with: \""
         << Printable(std::string_view(received_).substr(from)) << "\"";
}

::testing::AssertionResult CallerEnd::WaitFor(std::string_view text) {
  size_t which = 0;
  return WaitForFirst({text}, which);
}

::testing::AssertionResult CallerEnd::WaitForFirst(const std::vector<std::string_view>& texts,
                                                   size_t& which) {
  // One deadline for the whole wait, however many times Pump returns early.
  const int64_t deadline = NowMs() + kPatienceMs;
  for (;;) {
    size_t best = std::string::npos;
    for (size_t i = 0; i < texts.size(); ++i) {
      const size_t at = received_.find(texts[i], cursor_);
      // Only a strictly smaller position replaces best, so when two texts start at the same place,
      // the one listed first wins.
      if (at != std::string::npos && at < best) {
        best = at;
        which = i;
      }
    }
    if (best != std::string::npos) {
      // The cursor moves past the whole match, so the next wait cannot match these bytes again.
      cursor_ = best + texts[which].size();
      return ::testing::AssertionSuccess();
    }
    const int64_t left = deadline - NowMs();
    // Pump waits at most the time left, so a silent door ends the loop at the deadline, and a
    // closed line ends it at once.
    if (left <= 0 || !Pump(static_cast<int>(left))) {
      // A line that closed may still have left the text behind.
      for (size_t i = 0; i < texts.size(); ++i) {
        // Recursing reruns the search so that best and which are chosen as above. It ends at once,
        // because a match now exists.
        if (received_.find(texts[i], cursor_) != std::string::npos)
          return WaitForFirst(texts, which);
      }
      std::string wanted;
      for (std::string_view t : texts) {
        wanted += (wanted.empty() ? "\"" : " or \"") +
                  Printable(t.substr(0, std::min<size_t>(t.size(), 60))) + "\"";
      }
      return Failure("waited in vain for " + wanted);
    }
  }
}

::testing::AssertionResult CallerEnd::PeekFor(std::string_view text) {
  // MSG_PEEK needs a socket; pipes and ptys fail at once.
  if (!socket_) return ::testing::AssertionFailure() << "PeekFor needs a socket";
  const int64_t deadline = NowMs() + kPatienceMs;
  std::string queued;
  for (;;) {
    // Up to 1 MiB is peeked each round. The bytes stay queued in the kernel, and received_ is
    // unchanged.
    queued.resize(1 << 20);
    const ssize_t n = recv(fd_, queued.data(), queued.size(), MSG_PEEK | MSG_DONTWAIT);
    queued.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // The text may start in bytes already taken but not yet matched and end in the queue, so both
    // are searched together.
    const std::string pending = received_.substr(cursor_) + queued;
    if (pending.find(text) != std::string::npos) return ::testing::AssertionSuccess();
    const int64_t left = deadline - NowMs();
    // An n of 0 means the door's end closed with nothing more queued, so waiting longer cannot
    // help.
    if (left <= 0 || n == 0) {
      return ::testing::AssertionFailure()
             << "the door never queued \"" << Printable(text.substr(0, 60)) << "\"; "
             << queued.size() << " bytes were waiting";
    }
    // Woken by more bytes arriving; a poll that says "readable" for bytes already seen would
    // spin, so the pause is short but real.
    timespec pause{0, 2 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

::testing::AssertionResult CallerEnd::Send(std::string_view bytes) {
  // Writes in pieces until everything is taken or kPatienceMs has passed. A socket uses send with
  // MSG_NOSIGNAL; pipes go to writeFd_ and a pty to fd_.
  const int64_t deadline = NowMs() + kPatienceMs;
  while (!bytes.empty()) {
    const ssize_t n = socket_ ? send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                              : write(writeFd_ >= 0 ? writeFd_ : fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && NowMs() < deadline) {
      // The door is not reading: take what it sends so that neither side waits for the other.
      Pump(10);
      continue;
    }
    // The message shows only the part not yet sent.
    return Failure("could not send \"" + Printable(bytes) + "\"");
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult CallerEnd::WaitForClose() {
  const int64_t deadline = NowMs() + kPatienceMs;
  for (;;) {
    const int64_t left = deadline - NowMs();
    // left is clamped to 0, so an expired deadline still gets one Pump without waiting, which can
    // see a close that is already pending.
    if (!Pump(static_cast<int>(std::max<int64_t>(left, 0)))) return ::testing::AssertionSuccess();
    if (left <= 0) return Failure("the line is still open");
  }
}

// Pumps without waiting while poll still reports bytes. It stops at the first empty poll, on a
// close, or once fd_ is gone.
void CallerEnd::TakeTheRest() {
  while (Pump(0) && fd_ >= 0) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
  }
}

// The -1 values keep the destructor from closing the descriptors again and make every later Pump
// return false.
void CallerEnd::HangUp() {
  if (fd_ >= 0) close(fd_);
  if (writeFd_ >= 0) close(writeFd_);
  fd_ = writeFd_ = -1;
  closed_ = true;
}

void CallerEnd::ShutDown() {
  // Unlike HangUp, the descriptor stays open and closed_ is untouched, so Pump can still read what
  // had arrived until it sees end of file.
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

}  // namespace fizzora::e2e
