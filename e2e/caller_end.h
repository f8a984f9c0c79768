// The caller's end of the door's line, as a test plays the caller: a pty master, or the far end
// of a socket. Everything the door sends is kept, and every wait looks only at bytes after the
// point where the previous wait stopped, so a script follows the door's output in order and
// never mistakes an old screen for a new one.
//
// Waits are bounded: a door that stops talking fails the test with what it said last, instead
// of hanging it.
#ifndef FIZZORA_E2E_CALLER_END_H_
#define FIZZORA_E2E_CALLER_END_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fizzora::e2e {

// How long a test waits for bytes or an event that should already be on their way. Generous,
// because the sanitizer build of the door is slow to start; a door that works never uses it up.
inline constexpr int kPatienceMs = 10000;

class CallerEnd {
 public:
  // Takes `fd` over. `socket`: read and write with socket calls (a hang-up can then be a
  // shutdown that still lets the test read what had arrived).
  CallerEnd(int fd, bool socket);
  // A line of two pipes: the caller reads the door's output from `readFd` and types into
  // `writeFd`.
  CallerEnd(int readFd, int writeFd);
  ~CallerEnd();
  CallerEnd(const CallerEnd&) = delete;
  CallerEnd& operator=(const CallerEnd&) = delete;

  // Waits until `text` has arrived after the cursor; the cursor moves past it.
  ::testing::AssertionResult WaitFor(std::string_view text);
  // Waits until one of `texts` has arrived after the cursor; the one that starts first wins,
  // `which` tells which, and the cursor moves past it.
  ::testing::AssertionResult WaitForFirst(const std::vector<std::string_view>& texts,
                                          size_t& which);
  // Sockets only: waits until `text` is queued after everything taken so far, without taking
  // any of it, so the door's sending is not relieved.
  ::testing::AssertionResult PeekFor(std::string_view text);
  ::testing::AssertionResult Send(std::string_view bytes);
  // Waits until the other end has closed the line, taking what still arrives.
  ::testing::AssertionResult WaitForClose();

  // Takes whatever is still waiting (after the door has ended), without waiting for more.
  void TakeTheRest();
  // The caller drops the line: a pty master or a socket is closed.
  void HangUp();
  // Sockets: the caller's side shuts down both ways, but what had arrived can still be read.
  void ShutDown();

  // The caller's terminal draws RIP unless told otherwise: it answers the door's RIP query
  // ("ESC [ !") as such a terminal does, at once. Off, it stays silent, as an ANSI terminal does.
  void SetAnswersRipQuery(bool on) { answers_rip_query_ = on; }
  bool RipQueryAnswered() const { return rip_query_answered_; }
  // How many times the door's RIP query has arrived so far.
  size_t RipQueries() const;

  const std::string& Received() const { return received_; }
  // What arrived after `from` (a cursor value taken earlier).
  std::string ReceivedSince(size_t from) const { return received_.substr(from); }
  size_t Cursor() const { return cursor_; }
  int Fd() const { return fd_; }

 private:
  // Takes what arrives within `waitMs`; false once the line has closed.
  bool Pump(int waitMs);
  ::testing::AssertionResult Failure(const std::string& what) const;

  int fd_;
  bool socket_;
  int writeFd_ = -1;  // pipes only: where the caller's keys go (else fd_)
  bool closed_ = false;
  bool answers_rip_query_ = true;
  bool rip_query_answered_ = false;
  std::string received_;
  size_t cursor_ = 0;
};

// `bytes` with control characters and bytes above 126 written as escapes, for failure messages.
std::string Printable(std::string_view bytes);

// Milliseconds on the monotonic clock, for the tests' bounds on how long the door takes.
int64_t NowMs();

}  // namespace fizzora::e2e

#endif  // FIZZORA_E2E_CALLER_END_H_
