// Preloaded into the door by the kill-point test: it counts the door's changes to the files of
// one directory (writes, syncs, truncations, renames, removals) and makes the N-th of them fail,
// for real: the door is killed with SIGKILL just before it, or the call fails with ENOSPC as a
// full disk would. Nothing else of the door is touched.
//
// Set in the door's environment:
//   FIZZORA_KP_DIR    the directory whose files count (absolute, no trailing slash)
//   FIZZORA_KP_FROM   counting starts at the first change to a file whose name holds this text
//   FIZZORA_KP_AT     N, from 1; 0 counts without failing anything
//   FIZZORA_KP_HOW    "kill" or "enospc"
//   FIZZORA_KP_ONE    "1": counting ends with the removal of the first file whose name holds
//                     FIZZORA_KP_FROM (one step of the door, not the rest of the visit)
//   FIZZORA_KP_COUNT  a file outside the directory: the count so far is written there after each
//                     change counted, and "fired" is added when the fault was made
//
// Apart from the count, it can make every read of one file fail with EIO, as a failing disk does
// for a while (the league pass must keep such a packet for the next pass, not refuse it):
//   FIZZORA_KP_READ_EIO  a read from a file whose path holds this text fails
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

namespace {

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

const char* Env(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

std::atomic<long> counted{0};
std::atomic<bool> started{false};
std::atomic<bool> fired{false};
std::atomic<bool> ended{false};

void Report(long count) {
  const char* path = Env("FIZZORA_KP_COUNT");
  if (*path == '\0') return;
  static auto realOpen = Next<int (*)(const char*, int, ...)>("open");
  static auto realWrite = Next<ssize_t (*)(int, const void*, size_t)>("write");
  int fd = realOpen(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char text[64];
  int n = snprintf(text, sizeof text, "%ld%s\n", count, fired.load() ? " fired" : "");
  [[maybe_unused]] ssize_t ignored = realWrite(fd, text, static_cast<size_t>(n));
  close(fd);
}

// Whether `path` (absolute, or relative to the door's directory, where the door runs) is in the
// directory or below it.
bool InDirectory(const char* path) {
  const char* dir = Env("FIZZORA_KP_DIR");
  if (*dir == '\0' || path == nullptr) return false;
  if (path[0] != '/') return true;
  const size_t n = strlen(dir);
  return strncmp(path, dir, n) == 0 && path[n] == '/';
}

bool FdInDirectory(int fd, char* path, size_t size) {
  if (fd <= 2) return false;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, size - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return path[0] == '/' && InDirectory(path);
}

// True when this change must fail (errno is set); a kill never returns.
bool Fault(const char* path, bool removal = false) {
  if (ended.load()) return false;
  if (!started.load()) {
    if (strstr(path, Env("FIZZORA_KP_FROM")) == nullptr) return false;
    started.store(true);
  }
  const long count = ++counted;
  const long at = atol(Env("FIZZORA_KP_AT"));
  const bool fire = at > 0 && count == at;
  if (fire) fired.store(true);
  if (removal && strcmp(Env("FIZZORA_KP_ONE"), "1") == 0 &&
      strstr(path, Env("FIZZORA_KP_FROM")) != nullptr) {
    ended.store(true);
  }
  Report(count);
  if (!fire) return false;
  if (strcmp(Env("FIZZORA_KP_HOW"), "kill") == 0) {
    raise(SIGKILL);
  }
  errno = ENOSPC;
  return true;
}

bool FaultFd(int fd) {
  char path[4096];
  return FdInDirectory(fd, path, sizeof path) && Fault(path);
}

bool FaultPath(const char* path, bool removal = false) {
  return InDirectory(path) && Fault(path, removal);
}

// A read the test wants to fail (errno is set).
bool ReadFault(int fd) {
  const char* bad = Env("FIZZORA_KP_READ_EIO");
  if (*bad == '\0' || fd <= 2) return false;
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  if (strstr(path, bad) == nullptr) return false;
  errno = EIO;
  return true;
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buf, size_t count) {
  static auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  if (ReadFault(fd)) return -1;
  return real(fd, buf, count);
}

ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  static auto real = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  if (ReadFault(fd)) return -1;
  return real(fd, buf, count, offset);
}

ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
  static auto real = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
  if (ReadFault(fd)) return -1;
  return real(fd, buf, count, offset);
}

ssize_t write(int fd, const void* buf, size_t count) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (FaultFd(fd)) return -1;
  return real(fd, buf, count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (FaultFd(fd)) return -1;
  return real(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  if (FaultFd(fd)) return -1;
  return real(fd, buf, count, offset);
}

int fsync(int fd) {
  static auto real = Next<int (*)(int)>("fsync");
  if (FaultFd(fd)) return -1;
  return real(fd);
}

int ftruncate(int fd, off_t length) {
  static auto real = Next<int (*)(int, off_t)>("ftruncate");
  if (FaultFd(fd)) return -1;
  return real(fd, length);
}

int ftruncate64(int fd, off_t length) {
  static auto real = Next<int (*)(int, off_t)>("ftruncate64");
  if (FaultFd(fd)) return -1;
  return real(fd, length);
}

int rename(const char* from, const char* to) {
  static auto real = Next<int (*)(const char*, const char*)>("rename");
  if (FaultPath(to)) return -1;
  return real(from, to);
}

int unlink(const char* path) {
  static auto real = Next<int (*)(const char*)>("unlink");
  if (FaultPath(path, true)) return -1;
  return real(path);
}

}  // extern "C"
