/*
 * Tests two sysop-log helpers through their results only: MayBeCallersDescriptor, asked whether a
 * descriptor could reach the caller given the caller's descriptors, and AppendSysopLogFile, which
 * writes stamped lines to fizzora-errors.log in a given directory. A Descriptors object opens one
 * descriptor of each kind and closes them all when the test ends. Each case pairs one of those
 * descriptors with a list of the caller's descriptors and the expected answer.
 */
#include "sysop/sysop_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace fizzora {
namespace {

// Descriptors that stand for what a BBS may hand a door: the caller's pseudo-terminal (opened
// twice, as the door's stdio and again as its standard error), a socket, pipes, a log file.
class Descriptors {
 public:
  Descriptors() {
    // The slave is opened twice below, so pty and ptyAgain are two separate descriptions of one
    // device, not copies of one number.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
      pty = open(ptsname(master), O_RDWR | O_NOCTTY);
      ptyAgain = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0) {
      socket = pair[0];
      peer = pair[1];
    }
    int p[2];
    if (pipe(p) == 0) {
      pipeRead = p[0];
      pipeWrite = p[1];
    }
    // A second number for the same pipe write end, to be recognised as the caller's pipe.
    pipeWriteDup = dup(pipeWrite);
    char name[] = "/tmp/fizzora-log-XXXXXX";
    file = mkstemp(name);
    // Unlinked at once: the descriptor stays usable and nothing is left in /tmp.
    unlink(name);
    devNull = open("/dev/null", O_RDWR);
    // A number that was valid a moment ago and is now closed, so fstat-style checks on it fail.
    closed = dup(devNull);
    close(closed);
  }
  ~Descriptors() {
    // closed is left out because it was closed already.
    for (int fd :
         {master, pty, ptyAgain, socket, peer, pipeRead, pipeWrite, pipeWriteDup, file, devNull}) {
      if (fd >= 0) close(fd);
    }
  }
  int master = -1, pty = -1, ptyAgain = -1, socket = -1, peer = -1, pipeRead = -1, pipeWrite = -1,
      pipeWriteDup = -1, file = -1, devNull = -1, closed = -1;
};

TEST(SysopLogTest, WhichDescriptorsMayBeTheCallers) {
  Descriptors d;
  ASSERT_GE(d.ptyAgain, 0);
  ASSERT_GE(d.file, 0);
  struct Case {
    const char* name;
    int fd;
    std::vector<int> callers;
    bool mayBeCallers;
  };
  // Entries of -1 or closed numbers in a callers list must not stop a match or cause one; an
  // unexaminable fd counts as the caller's.
  const Case cases[] = {
      {"the caller's terminal opened again", d.ptyAgain, {d.pty}, true},
      {"a copy of the caller's pipe", d.pipeWriteDup, {d.pipeRead, d.pipeWrite}, true},
      {"the caller's socket itself", d.socket, {-1, d.socket}, true},
      {"a closed descriptor: in doubt", d.closed, {d.pty}, true},
      {"a log file beside a terminal caller", d.file, {d.pty, d.pty}, false},
      {"the other end of the caller's socket pair", d.peer, {d.socket}, false},
      {"a log file, the caller's descriptors closed or none", d.file, {d.closed, -1}, false},
      {"the null device beside a terminal caller", d.devNull, {d.pty}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MayBeCallersDescriptor(c.fd, c.callers), c.mayBeCallers);
  }
}

// The readable lines' own file beside KESTRX.ERR: one stamped line each, appended, made
// group-readable even under a BBS's strict umask.
TEST(SysopLogTest, TheErrorsFileBesideKestrxErr) {
  char name[] = "/tmp/fizzora-errors-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string dir = name;
  // Under umask 077 group bits would normally be stripped; the expected mode 0640 shows the file
  // gets them anyway.
  const mode_t old = umask(077);
  // Fields left out of the time, minutes and seconds here, come out as 00 in the stamp.
  EXPECT_TRUE(AppendSysopLogFile(dir, "maint.dat: Input Past End (line 2)", {1995, 6, 15, 12}));
  umask(old);
  EXPECT_TRUE(AppendSysopLogFile(dir, "second", {1995, 6, 16, 0, 0, 5}));
  const std::string path = dir + "/fizzora-errors.log";
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::string text(512, '\0');
  const int fd = open(path.c_str(), O_RDONLY);
  // One read of up to 512 bytes is enough for the two short lines expected.
  text.resize(static_cast<size_t>(read(fd, text.data(), text.size())));
  close(fd);
  const std::string pid = std::to_string(getpid());
  EXPECT_EQ(text, "06-15-1995 12:00:00 fizzora[" + pid +
                      "]: maint.dat: Input Past End (line 2)\n"
                      "06-16-1995 00:00:05 fizzora[" +
                      pid + "]: second\n");
  // A directory that does not exist makes the append report failure.
  EXPECT_FALSE(AppendSysopLogFile(dir + "/missing", "lost", {}));
  unlink(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace fizzora
