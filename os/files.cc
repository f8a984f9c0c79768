#include "os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "os/run_error.h"

namespace fizzora {

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool SameIgnoringCase(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return a[i] == '\0' && i == b.size();
}

// The entry of `dir` named `name` in any letter case. When several differ only in case, the
// first in byte order is taken so that the choice does not depend on the directory's order.
bool FindIgnoringCase(const std::string& dir, const std::string& name, std::string& found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    if (!SameIgnoringCase(e->d_name, name)) continue;
    if (!any || found.compare(e->d_name) > 0) found = e->d_name;
    any = true;
  }
  closedir(d);
  return any;
}

void CloseQuietly(int fd) {
  if (fd >= 0) close(fd);
}

// Writes all of `bytes`, resuming after short writes and interruptions. Returns 0 or an errno.
int WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Opens a new, unique temporary file beside `path`; the caller sets its mode.
int OpenTemporaryBeside(const std::string& path, std::string& tempPath) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    tempPath = path + ".tmp-" + std::to_string(getpid()) + "-" +
               std::to_string(counter.fetch_add(1)) + "-" + std::to_string(ts.tv_nsec % 100000);
    int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

mode_t SharedFileMode() {
  // The umask can only be read by setting it; the door is single-threaded, so nothing creates a
  // file between the two calls.
  const mode_t mask = umask(0);
  umask(mask);
  return (0666 & ~mask) | 0640;
}

int OpenSharedFile(const std::string& path, int flags) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = open(path.c_str(), (flags & ~(O_CREAT | O_EXCL)) | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = open(path.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Ours, just made: the mode is ours to set. A file that was there keeps the sysop's mode.
      [[maybe_unused]] int ignored = fchmod(fd, SharedFileMode());
      return fd;
    }
    if (errno != EEXIST) return -1;
    // Another node made it between the two opens: open theirs.
  }
  return -1;
}

std::string ResolvePath(const std::string& path) {
  if (path.empty() || Exists(path)) return path;
  std::string resolved;
  size_t pos = 0;
  if (path[0] == '/') {
    resolved = "/";
    pos = 1;
  }
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(pos, end - pos);
    pos = end + 1;
    if (component.empty()) continue;
    std::string dir = resolved;
    std::string candidate = dir + component;
    if (!Exists(candidate)) {
      std::string match;
      if (!FindIgnoringCase(dir, component, match)) return path;
      candidate = dir + match;
    }
    resolved = candidate;
    if (end < path.size()) resolved += '/';
  }
  return resolved;
}

std::string ReadWholeFile(const std::string& path, int location) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(errno, location, path);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      ThrowErrno(err, location, path);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return bytes;
}

std::vector<std::string> SplitTextLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t end = bytes.find('\x1a');
  if (end == std::string::npos) end = bytes.size();
  size_t start = 0;
  while (start < end) {
    size_t lf = bytes.find('\n', start);
    if (lf == std::string::npos || lf >= end) {
      lines.push_back(bytes.substr(start, end - start));
      break;
    }
    size_t stop = lf;
    if (stop > start && bytes[stop - 1] == '\r') --stop;
    lines.push_back(bytes.substr(start, stop - start));
    start = lf + 1;
  }
  return lines;
}

void WriteFileAtomically(const std::string& path, const std::string& bytes, int location) {
  // A symbolic link (a data file shared with another directory, say) stays a link: the file
  // it points to is the one replaced.
  std::string target = path;
  struct stat old;
  if (lstat(path.c_str(), &old) == 0 && S_ISLNK(old.st_mode)) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) ThrowErrno(errno, location, path);
    target = real;
    free(real);
  }
  bool hadOld = stat(target.c_str(), &old) == 0;
  std::string tempPath;
  int fd = OpenTemporaryBeside(target, tempPath);
  if (fd < 0) ThrowErrno(errno, location, path);
  int err = 0;
  if (fchmod(fd, hadOld ? old.st_mode & 07777 : SharedFileMode()) != 0) err = errno;
  // Only root can give the file back to its owner; anyone else owns what they write anyway.
  if (hadOld && err == 0 && geteuid() == 0) {
    [[maybe_unused]] int ignored = fchown(fd, old.st_uid, old.st_gid);
  }
  if (err == 0) err = WriteAll(fd, bytes);
  if (err == 0 && fsync(fd) != 0) err = errno;
  // close() can report a write-back failure (NFS, quota) that write() did not.
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(tempPath.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(tempPath.c_str());
    ThrowErrno(err, location, path);
  }
  // Make the rename itself durable; the data is already safe, so a failure here is not fatal.
  int dirFd = open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
}

void WriteFileAt(const std::string& path, long long offset, const std::string& bytes,
                 int location) {
  int fd = OpenSharedFile(path, O_WRONLY);
  if (fd < 0) ThrowErrno(errno, location, path);
  int err = 0;
  size_t done = 0;
  while (err == 0 && done < bytes.size()) {
    ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done,
                       static_cast<off_t>(offset + static_cast<long long>(done)));
    if (n < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    if (n == 0) err = EIO;
    done += static_cast<size_t>(n);
  }
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) ThrowErrno(err, location, path);
}

int RemoveStaleTemporaries(const std::string& dir) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return 0;
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    size_t mark = name.rfind(".tmp-");
    if (mark == std::string::npos || mark == 0) continue;
    // <pid>-<n>-<n>: three runs of digits, as OpenTemporaryBeside names them.
    const std::string tail = name.substr(mark + 5);
    long long pid = 0;
    int runs = 0;
    bool digits = false;
    bool ok = true;
    for (char c : tail) {
      if (c >= '0' && c <= '9') {
        if (runs == 0 && pid < 100000000) pid = pid * 10 + (c - '0');
        digits = true;
      } else if (c == '-' && digits) {
        ++runs;
        digits = false;
      } else {
        ok = false;
        break;
      }
    }
    if (!ok || !digits || runs != 2 || pid <= 0 || pid >= 100000000) continue;
    if (pid == getpid()) continue;
    // EPERM means a process of another user holds that number: alive.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    stale.push_back(name);
  }
  closedir(d);
  int removed = 0;
  for (const std::string& name : stale) {
    if (unlink(((dir.empty() ? "." : dir) + "/" + name).c_str()) == 0) ++removed;
  }
  return removed;
}

void AppendToFile(const std::string& path, const std::string& bytes, int location) {
  int fd = OpenSharedFile(path, O_WRONLY | O_APPEND);
  if (fd < 0) ThrowErrno(errno, location, path);
  int err = WriteAll(fd, bytes);
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) ThrowErrno(err, location, path);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void RemoveFile(const std::string& path, int location) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) ThrowErrno(errno, location, path);
}

FileLock::FileLock(const std::string& lockPath, int location, int waitMs) {
  fd_ = OpenSharedFile(lockPath, O_RDWR);
  if (fd_ < 0) ThrowErrno(errno, location, lockPath);
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    int err = errno;
    if (err != EWOULDBLOCK && err != EINTR) {
      CloseQuietly(fd_);
      ThrowErrno(err, location, lockPath);
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long elapsedMs =
        (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsedMs >= waitMs) break;
    timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  CloseQuietly(fd_);
  fd_ = -1;
  throw RunError(kPermissionDenied, location, lockPath + ": held by another node");
}

FileLock::~FileLock() {
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    close(fd_);
  }
}

}  // namespace fizzora
