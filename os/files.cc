#include "os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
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

// The entries of `dir` named `name` in any letter case, in byte order.
std::vector<std::string> FindIgnoringCase(const std::string& dir, const std::string& name) {
  std::vector<std::string> found;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return found;
  while (dirent* e = readdir(d)) {
    if (SameIgnoringCase(e->d_name, name)) found.push_back(e->d_name);
  }
  closedir(d);
  std::sort(found.begin(), found.end());
  return found;
}

FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Opens `path` for writing without following a last-component link, and only when it is the
// regular file `read`. -1 (errno untouched when the file simply is not that one any more).
int OpenSameForWriting(const std::string& path, const FileIdentity& read, int flags,
                       struct stat& st, int location) {
  int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // ELOOP: a link now stands there; ENOENT: the file has gone.
    if (errno == ELOOP || errno == ENOENT) return -1;
    ThrowErrno(errno, location, path);
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(IdentityOf(st) == read)) {
    close(fd);
    return -1;
  }
  return fd;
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

std::string ResolvePath(const std::string& path, int location) {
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
      const std::vector<std::string> matches = FindIgnoringCase(dir, component);
      if (matches.empty()) return path;
      if (matches.size() > 1) {
        std::string names;
        for (const std::string& m : matches) names += (names.empty() ? "" : ", ") + dir + m;
        throw RunError(kBadFileName, location,
                       path +
                           ": not there as written, and several files match it in another "
                           "letter case (" +
                           names + "); remove the ones the BBS did not write");
      }
      candidate = dir + matches.front();
    }
    resolved = candidate;
    if (end < path.size()) resolved += '/';
  }
  return resolved;
}

int OpenRegularFile(const std::string& path, int location, size_t maxBytes,
                    FileIdentity* identity) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, for ever.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) ThrowErrno(errno, location, path);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    ThrowErrno(err, location, path);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    throw RunError(kPathFileAccessError, location,
                   path + ": " + KindOf(st.st_mode) + ", not a regular file; refused");
  }
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    close(fd);
    throw RunError(kOverflow, location,
                   path + ": " + std::to_string(st.st_size) + " bytes, more than the " +
                       std::to_string(maxBytes) + " such a file can hold; refused");
  }
  // A regular file never blocks; clearing the flag keeps later reads plain.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (identity != nullptr) *identity = IdentityOf(st);
  return fd;
}

std::FILE* OpenRegularFileStream(const std::string& path, int location, size_t maxBytes) {
  int fd = OpenRegularFile(path, location, maxBytes);
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    int err = errno;
    close(fd);
    ThrowErrno(err, location, path);
  }
  return file;
}

std::string ReadWholeFile(const std::string& path, int location, size_t maxBytes,
                          FileIdentity* identity) {
  int fd = OpenRegularFile(path, location, maxBytes, identity);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    // One byte past the limit is enough to know the file outgrew it.
    const size_t room = maxBytes - std::min(maxBytes, bytes.size()) + 1;
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, room));
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      ThrowErrno(err, location, path);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.size() > maxBytes) {
      close(fd);
      throw RunError(kOverflow, location,
                     path + ": grew past the " + std::to_string(maxBytes) +
                         " bytes such a file can hold while it was read; refused");
    }
  }
  close(fd);
  return bytes;
}

std::string ReadFileInside(const std::string& dir, const std::string& path, int location,
                           size_t maxBytes) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    const bool relative = path.empty() || path.front() != '/';
    if (relative || S_ISLNK(st.st_mode)) {
      char* home = realpath(dir.empty() ? "." : dir.c_str(), nullptr);
      char* target = realpath(path.c_str(), nullptr);
      const std::string homeText = home ? home : "";
      const std::string targetText = target ? target : "";
      free(home);
      free(target);
      if (targetText.empty() && S_ISLNK(st.st_mode)) {
        throw RunError(kPathFileAccessError, location,
                       path + ": a link that leads nowhere; not followed");
      }
      const bool inside = !homeText.empty() && !targetText.empty() &&
                          (homeText == "/" || targetText.rfind(homeText + "/", 0) == 0);
      if (!targetText.empty() && !inside) {
        throw RunError(kPathFileAccessError, location,
                       path + ": leads to " + targetText + ", outside " +
                           (homeText.empty() ? dir : homeText) + "; not followed");
      }
    }
  }
  return ReadWholeFile(path, location, maxBytes);
}

std::string ReadFileRange(const std::string& path, long long offset, size_t size, int location,
                          FileIdentity* identity) {
  int fd = OpenRegularFile(path, location, static_cast<size_t>(-1), identity);
  std::string bytes(size, '\0');
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, bytes.data() + done, size - done,
                      static_cast<off_t>(offset + static_cast<long long>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      ThrowErrno(err, location, path);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  bytes.resize(done);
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

// A new content for a file, written to a temporary beside it (still open) but not yet put in
// its place. Whatever is not yet in place when it goes is removed: an error between the two
// halves leaves the old file and no temporary.
struct StagedReplacement {
  std::string path;      // as the caller named it, for errors
  std::string target;    // the file replaced (a symbolic link's target)
  std::string tempPath;  // empty once renamed or removed
  int fd = -1;
  int location = 0;

  StagedReplacement() = default;
  StagedReplacement(const StagedReplacement&) = delete;
  StagedReplacement& operator=(const StagedReplacement&) = delete;
  StagedReplacement(StagedReplacement&& other) noexcept { *this = std::move(other); }
  StagedReplacement& operator=(StagedReplacement&& other) noexcept {
    std::swap(path, other.path);
    std::swap(target, other.target);
    std::swap(tempPath, other.tempPath);
    std::swap(fd, other.fd);
    std::swap(location, other.location);
    return *this;
  }
  ~StagedReplacement() { Abandon(); }

  void Abandon() {
    CloseQuietly(fd);
    fd = -1;
    if (!tempPath.empty()) unlink(tempPath.c_str());
    tempPath.clear();
  }
  [[noreturn]] void Fail(int err) {
    Abandon();
    ThrowErrno(err, location, path);
  }
};

// The first half of a replacement: the temporary written, its mode and owner those of the file
// it replaces, and (with `startWriteBack`) its way to the disk begun without waiting for it, so
// that several staged together reach the disk together.
static StagedReplacement StageReplacement(const std::string& path, const std::string& bytes,
                                          int location, bool startWriteBack) {
  StagedReplacement staged;
  staged.path = path;
  staged.location = location;
  // A symbolic link (a data file shared with another directory, say) stays a link: the file
  // it points to is the one replaced.
  staged.target = path;
  struct stat old;
  if (lstat(path.c_str(), &old) == 0 && S_ISLNK(old.st_mode)) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) ThrowErrno(errno, location, path);
    staged.target = real;
    free(real);
  }
  bool hadOld = stat(staged.target.c_str(), &old) == 0;
  staged.fd = OpenTemporaryBeside(staged.target, staged.tempPath);
  if (staged.fd < 0) {
    const int err = errno;
    staged.tempPath.clear();
    ThrowErrno(err, location, path);
  }
  int err = 0;
  if (fchmod(staged.fd, hadOld ? old.st_mode & 07777 : SharedFileMode()) != 0) err = errno;
  // Only root can give the file back to its owner; anyone else owns what they write anyway.
  if (hadOld && err == 0 && geteuid() == 0) {
    [[maybe_unused]] int ignored = fchown(staged.fd, old.st_uid, old.st_gid);
  }
  if (err == 0) err = WriteAll(staged.fd, bytes);
  if (err != 0) staged.Fail(err);
  if (startWriteBack) {
    // Only a start: fsync() below is what makes the bytes safe.
    [[maybe_unused]] int ignored = sync_file_range(staged.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  return staged;
}

// The second half, in two steps: the bytes flushed to disk (with `flushData`) and the temporary
// closed, then renamed over the file.
static void CloseStaged(StagedReplacement& staged, bool flushData) {
  int err = 0;
  if (flushData && fsync(staged.fd) != 0) err = errno;
  // close() can report a write-back failure (NFS, quota) that write() did not.
  if (close(staged.fd) != 0 && err == 0) err = errno;
  staged.fd = -1;
  if (err != 0) staged.Fail(err);
}

static void RenameStaged(StagedReplacement& staged) {
  if (rename(staged.tempPath.c_str(), staged.target.c_str()) != 0) staged.Fail(errno);
  staged.tempPath.clear();
}

// WriteFileAtomically up to the rename; returns the directory whose entry changed, for the
// caller to sync (SyncDirectory) now or after several such replacements.
static std::string ReplaceFileUnsynced(const std::string& path, const std::string& bytes,
                                       int location, bool flushData = true) {
  StagedReplacement staged = StageReplacement(path, bytes, location, false);
  CloseStaged(staged, flushData);
  RenameStaged(staged);
  return DirectoryOf(staged.target);
}

// Makes the renames and removals in `dir` durable; the data is already safe, so a failure here
// is not fatal.
static void SyncDirectory(const std::string& dir) {
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
}

void WriteFileAtomically(const std::string& path, const std::string& bytes, int location) {
  SyncDirectory(ReplaceFileUnsynced(path, bytes, location));
}

// The twin ReplaceScratchFile writes a file's next content into.
static std::string ScratchTwin(const std::string& path) { return path + ".next"; }

// Writes `bytes` into the twin of `path` and swaps the two names, so that `path` holds them whole
// and the twin the old content, to be written over next time. False when this file system
// cannot swap names or either name is not a plain file of ours (a link, say): the caller
// replaces the file the usual way then. RunError at `location` when the bytes cannot be
// written; the twin is removed then and `path` is as it was.
static bool SwapInScratchTwin(const std::string& path, const std::string& bytes, int location) {
  // A file system that cannot swap names says so once: the twin is not written for nothing again.
  static bool cannotSwap = false;
  if (cannotSwap) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
  const std::string twin = ScratchTwin(path);
  const int fd = open(twin.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                      SharedFileMode());
  if (fd < 0) return false;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    close(fd);
    return false;
  }
  int err = ftruncate(fd, 0) == 0 ? WriteAll(fd, bytes) : errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    unlink(twin.c_str());
    ThrowErrno(err, location, path);
  }
  if (renameat2(AT_FDCWD, twin.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) return true;
  if (errno == ENOENT && rename(twin.c_str(), path.c_str()) == 0) return true;  // the first time
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) cannotSwap = true;
  unlink(twin.c_str());
  return false;
}

void RemoveScratchFile(const std::string& path) {
  unlink(path.c_str());
  unlink(ScratchTwin(path).c_str());
}

void ReplaceScratchFile(const std::string& path, const std::string& bytes, int location) {
  // A new file for each screen would have every node create and delete a file in the shared
  // folder for each screen; the file system's search for a free inode then costs more than the
  // writing. The same two files serve every screen instead.
  if (SwapInScratchTwin(path, bytes, location)) return;
  ReplaceFileUnsynced(path, bytes, location, false);
}

// Writes `bytes` at `offset` of the open `fd`, to the disk, and closes it; RunError naming `path`
// on any failure.
static void WriteAtAndClose(int fd, const std::string& path, long long offset,
                            const std::string& bytes, int location) {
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

void WriteFileAt(const std::string& path, long long offset, const std::string& bytes,
                 int location) {
  int fd = OpenSharedFile(path, O_WRONLY);
  if (fd < 0) ThrowErrno(errno, location, path);
  WriteAtAndClose(fd, path, offset, bytes, location);
}

bool ReplaceFileIfSame(const std::string& path, const std::string& bytes, const FileIdentity& read,
                       int location) {
  struct stat old;
  int oldFd = OpenSameForWriting(path, read, O_RDONLY, old, location);
  if (oldFd < 0) return false;
  close(oldFd);
  std::string tempPath;
  int fd = OpenTemporaryBeside(path, tempPath);
  if (fd < 0) ThrowErrno(errno, location, path);
  int err = 0;
  if (fchmod(fd, old.st_mode & 07777) != 0) err = errno;
  if (err == 0 && geteuid() == 0) {
    [[maybe_unused]] int ignored = fchown(fd, old.st_uid, old.st_gid);
  }
  if (err == 0) err = WriteAll(fd, bytes);
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    unlink(tempPath.c_str());
    ThrowErrno(err, location, path);
  }
  // Once more, as late as possible: the name may have been swapped while the bytes were written.
  struct stat now;
  if (lstat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode) || !(IdentityOf(now) == read)) {
    unlink(tempPath.c_str());
    return false;
  }
  if (rename(tempPath.c_str(), path.c_str()) != 0) {
    err = errno;
    unlink(tempPath.c_str());
    ThrowErrno(err, location, path);
  }
  int dirFd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}

bool IsSameFile(const std::string& path, const FileIdentity& read) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && IdentityOf(st) == read;
}

bool WriteFileAtIfSame(const std::string& path, long long offset, const std::string& bytes,
                       const FileIdentity& read, int location) {
  struct stat st;
  int fd = OpenSameForWriting(path, read, O_WRONLY, st, location);
  if (fd < 0) return false;
  WriteAtAndClose(fd, path, offset, bytes, location);
  return true;
}

void WriteFileThrough(const std::string& work, const std::string& path, const std::string& bytes,
                      int location, bool syncFolder) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string tempPath;
  int fd = OpenTemporaryBeside(work + "/" + name, tempPath);
  if (fd < 0) ThrowErrno(errno, location, work + "/" + name);
  int err = 0;
  if (fchmod(fd, SharedFileMode()) != 0) err = errno;
  if (err == 0) err = WriteAll(fd, bytes);
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(tempPath.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(tempPath.c_str());
    ThrowErrno(err, location, path);
  }
  if (syncFolder) SyncFolder(DirectoryOf(path), location);
}

void SyncFolder(const std::string& dir, int location) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(errno, location, dir);
  int err = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  // Some file systems cannot flush a directory; the files themselves are on disk already.
  if (err != 0 && err != EINVAL && err != EROFS) ThrowErrno(err, location, dir);
}

namespace {

// The stale temporaries in `dir`; of the file `of` only, when given.
int RemoveStaleTemporariesIn(const std::string& dir, const std::string& of) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return 0;
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    size_t mark = name.rfind(".tmp-");
    if (mark == std::string::npos || mark == 0) continue;
    if (!of.empty() && name.compare(0, mark, of) != 0) continue;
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

}  // namespace

int RemoveStaleTemporaries(const std::string& dir) { return RemoveStaleTemporariesIn(dir, ""); }

int RemoveStaleTemporariesOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return 0;
  return RemoveStaleTemporariesIn(DirectoryOf(path), name);
}

namespace {

// The length `fd` must be cut back to so that it ends in a line end (or is empty): a file that
// does not holds the start of an append a crash stopped. -1 with errno set on a read failure.
off_t WholeLinesLength(int fd, off_t size) {
  char last = '\n';
  off_t end = size;
  while (end > 0) {
    char buffer[4096];
    const off_t from = end > static_cast<off_t>(sizeof buffer) ? end - sizeof buffer : 0;
    const size_t want = static_cast<size_t>(end - from);
    ssize_t n = pread(fd, buffer, want, from);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (static_cast<size_t>(n) != want) {
      errno = EIO;
      return -1;
    }
    if (end == size) last = buffer[want - 1];
    if (last == '\n') return size;
    for (size_t i = want; i > 0; --i) {
      if (buffer[i - 1] == '\n') return from + static_cast<off_t>(i);
    }
    end = from;
  }
  return 0;
}

}  // namespace

void AppendToFile(const std::string& path, const std::string& bytes, int location) {
  int fd = OpenSharedFile(path, O_WRONLY | O_APPEND);
  if (fd < 0) ThrowErrno(errno, location, path);
  int err = 0;
  struct stat st {};
  if (fstat(fd, &st) != 0) err = errno;
  // A log the sysop made a FIFO or a device takes the lines as they come.
  const bool regular = err == 0 && S_ISREG(st.st_mode);
  // The turn of this appender: nobody else appends, or cuts back, until the lock is let go.
  while (regular && flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      err = errno;
      break;
    }
  }
  if (regular && err == 0 && fstat(fd, &st) != 0) err = errno;
  off_t start = st.st_size;
  if (regular && err == 0 && start > 0) {
    // The end is looked at through a second descriptor for reading, when it opens the same file;
    // a file the door may only write to is appended to without that look.
    const int readFd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat rst {};
    if (readFd >= 0 && fstat(readFd, &rst) == 0 && rst.st_dev == st.st_dev &&
        rst.st_ino == st.st_ino) {
      const off_t whole = WholeLinesLength(readFd, start);
      if (whole < 0) {
        err = errno;
      } else if (whole != start) {
        if (ftruncate(fd, whole) != 0) err = errno;
        start = whole;
      }
    }
    CloseQuietly(readFd);
  }
  if (err == 0) err = WriteAll(fd, bytes);
  if (regular && err == 0 && fsync(fd) != 0) err = errno;
  if (regular && err != 0) {
    // Whatever part went on is cut back off; should even that fail, the next appender (or a
    // reader) sees a line without its end and leaves it out.
    [[maybe_unused]] int ignored = ftruncate(fd, start);
  }
  // Closing the descriptor lets the lock go.
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) ThrowErrno(err, location, path);
}

std::vector<std::string> SplitWholeLines(const std::string& bytes, bool* cutShort) {
  size_t end = bytes.find('\x1a');
  if (end == std::string::npos) end = bytes.size();
  const size_t lf = end == 0 ? std::string::npos : bytes.rfind('\n', end - 1);
  const size_t whole = lf == std::string::npos ? 0 : lf + 1;
  if (cutShort != nullptr) *cutShort = whole < end;
  return SplitTextLines(bytes.substr(0, whole));
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void RemoveFile(const std::string& path, int location) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) ThrowErrno(errno, location, path);
}

void PendingStep::Add(Write write) {
  // Only the lock file's neighbours: a record can never reach outside the directory.
  if (write.name.empty() || write.name.find('/') != std::string::npos || write.name == "." ||
      write.name == "..") {
    throw RunError(kBadFileName, write.location, "a pending step names " + write.name);
  }
  writes_.push_back(std::move(write));
}

void PendingStep::Replace(const std::string& name, const std::string& bytes, int location) {
  Add({Kind::kReplace, name, location, 0, bytes});
}

void PendingStep::WriteAt(const std::string& name, long long offset, const std::string& bytes,
                          int location) {
  Add({Kind::kWriteAt, name, location, offset, bytes});
}

void PendingStep::Remove(const std::string& name, int location) {
  Add({Kind::kRemove, name, location, 0, ""});
}

void PendingStep::AppendLineOnce(const std::string& name, const std::string& line, int location) {
  Add({Kind::kAppendLineOnce, name, location, 0, line});
}

namespace {

// The pending-step file:
//   FIZZORA STEP 1 LF <what> LF
//   then per write:  replace|at|remove|append SP <location> SP <offset> SP <length> SP <name> LF
//                    <length bytes> LF
//   and last:        end LF
// Lengths say where each file's bytes end, whatever they hold.
constexpr const char* kPendingStepHead = "FIZZORA STEP 1\n";
constexpr const char* kPendingStepKinds[] = {"replace", "at", "remove", "append"};

}  // namespace

std::string PendingStep::Text() const {
  std::string text = kPendingStepHead;
  std::string what = what_;
  for (char& c : what) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  text += what + "\n";
  for (const Write& w : writes_) {
    text += std::string(kPendingStepKinds[static_cast<int>(w.kind)]) + " " +
            std::to_string(w.location) + " " + std::to_string(w.offset) + " " +
            std::to_string(w.bytes.size()) + " " + w.name + "\n" + w.bytes + "\n";
  }
  return text + "end\n";
}

PendingStep PendingStep::Parse(const std::string& text, int location) {
  auto damaged = [&](const std::string& why) {
    return RunError(kInputPastEnd, location,
                    std::string(kPendingStepFileName) + ": not a whole pending step (" + why + ")");
  };
  size_t pos = 0;
  auto line = [&]() {
    const size_t lf = text.find('\n', pos);
    if (lf == std::string::npos) throw damaged("a line without its end");
    std::string got = text.substr(pos, lf - pos);
    pos = lf + 1;
    return got;
  };
  if (line() + "\n" != kPendingStepHead) throw damaged("not its first line");
  PendingStep step(line());
  for (;;) {
    const std::string head = line();
    if (head == "end") break;
    char kind[16] = {};
    int writeLocation = 0;
    long long offset = 0;
    unsigned long long length = 0;
    int nameAt = 0;
    if (std::sscanf(head.c_str(), "%15s %d %lld %llu %n", kind, &writeLocation, &offset, &length,
                    &nameAt) != 4 ||
        nameAt <= 0 || offset < 0 || length > text.size() - pos) {
      throw damaged("a write it cannot read");
    }
    int k = 0;
    while (k < 4 && std::strcmp(kind, kPendingStepKinds[k]) != 0) ++k;
    if (k == 4) throw damaged(std::string("no such write: ") + kind);
    Write w{static_cast<Kind>(k), head.substr(static_cast<size_t>(nameAt)), writeLocation, offset,
            text.substr(pos, static_cast<size_t>(length))};
    pos += static_cast<size_t>(length);
    if (pos >= text.size() || text[pos] != '\n') throw damaged("a write's bytes cut short");
    ++pos;
    step.Add(std::move(w));
  }
  if (pos != text.size()) throw damaged("bytes after its end");
  return step;
}

void PendingStep::MakeWrites(const std::string& dir) const {
  // The renames and removals are made durable together at the end: until then the record of
  // the step stands, and would make them again.
  std::vector<std::string> changedDirs;
  auto changed = [&changedDirs](const std::string& changedDir) {
    if (std::find(changedDirs.begin(), changedDirs.end(), changedDir) == changedDirs.end()) {
      changedDirs.push_back(changedDir);
    }
  };
  // Files replaced one after another are written first and flushed together: the first flush
  // takes the others' way to the disk along, where one after another each waits for a commit of
  // the file system's journal of its own, all of it under the game's lock. None is renamed before
  // all are on the disk, so a failure leaves every one of them as it was.
  std::vector<StagedReplacement> staged;
  auto putInPlace = [&]() {
    for (StagedReplacement& one : staged) CloseStaged(one, true);
    for (StagedReplacement& one : staged) {
      RenameStaged(one);
      changed(DirectoryOf(one.target));
    }
    staged.clear();
  };
  for (const Write& w : writes_) {
    const std::string path = dir + "/" + w.name;
    if (w.kind == Kind::kReplace) {
      staged.push_back(StageReplacement(path, w.bytes, w.location, true));
      continue;
    }
    putInPlace();
    switch (w.kind) {
      case Kind::kReplace:
        break;
      case Kind::kWriteAt: {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size >= w.offset + static_cast<long long>(w.bytes.size())) {
          WriteFileAt(path, w.offset, w.bytes, w.location);
        }
        break;
      }
      case Kind::kRemove:
        RemoveFile(path, w.location);
        changed(dir);
        break;
      case Kind::kAppendLineOnce: {
        if (FileExists(path)) {
          const std::string line = w.bytes.substr(0, w.bytes.find_last_not_of("\r\n") + 1);
          const std::vector<std::string> lines = SplitWholeLines(ReadWholeFile(path, w.location));
          if (std::find(lines.begin(), lines.end(), line) != lines.end()) break;
        }
        AppendToFile(path, w.bytes, w.location);
        break;
      }
    }
  }
  putInPlace();
  for (const std::string& changedDir : changedDirs) SyncDirectory(changedDir);
}

void RunPendingStep(const std::string& lockPath, const PendingStep& step, int location) {
  const std::string dir = DirectoryOf(lockPath);
  const std::string recordPath = dir + "/" + kPendingStepFileName;
  // On the disk, and its name in the directory, before any of the writes it stands for.
  WriteFileAtomically(recordPath, step.Text(), location);
  step.MakeWrites(dir);
  // Every write above is on the disk already; should this removal be lost, the step is only
  // made once more.
  RemoveFile(recordPath, location);
}

bool FinishPendingStep(const std::string& lockPath, int location) {
  const std::string dir = DirectoryOf(lockPath);
  const std::string recordPath = dir + "/" + kPendingStepFileName;
  std::string text;
  try {
    text = ReadWholeFile(recordPath, location);
  } catch (const RunError& e) {
    if (e.Number() == kFileNotFound) return false;
    throw;
  }
  PendingStep::Parse(text, location).MakeWrites(dir);
  RemoveFile(recordPath, location);
  return true;
}

std::string PendingStepIn(const std::string& dir, int location) {
  const std::string recordPath = (dir.empty() ? "." : dir) + "/" + kPendingStepFileName;
  if (!FileExists(recordPath)) return "";
  return PendingStep::Parse(ReadWholeFile(recordPath, location), location).What();
}

namespace {

// However well the queue moves, a node does not wait longer than this for its turn.
constexpr long long kLockQueueLimitMs = 60000;

void LockTick(int) {}

long long MonotonicMsNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// How often the lock has changed hands: each holder counts itself in the lock file's first eight
// bytes (never synced: only the living nodes read it). A missing count reads as 0.
uint64_t HandOvers(int fd) {
  uint64_t count = 0;
  if (pread(fd, &count, sizeof count, 0) != static_cast<ssize_t>(sizeof count)) return 0;
  return count;
}

void CountHandOver(int fd) {
  const uint64_t count = HandOvers(fd) + 1;
  [[maybe_unused]] ssize_t written = pwrite(fd, &count, sizeof count, 0);
}

// Waits in flock() until the lock is taken (0), a wait of `waitMs` passes in which the lock did
// not change hands at all (a holder that hangs), or kLockQueueLimitMs pass in all (EWOULDBLOCK),
// or flock fails otherwise (its errno).
//
// A blocked flock() is woken by the kernel the moment the lock is let go, so the lock never
// stands idle while nodes queue for it (as it did between the polls of a 20 ms sleep), and the
// kernel wakes only the next in line. A timer signal ends the blocked call once every `waitMs`
// to look at the queue: no more often, as each such end also stirs the waiters queued behind.
int WaitForLock(int fd, int waitMs) {
  struct sigaction tick {};
  struct sigaction savedAction {};
  tick.sa_handler = LockTick;
  sigemptyset(&tick.sa_mask);
  tick.sa_flags = 0;  // no SA_RESTART: the tick must end the blocked flock()
  sigaction(SIGALRM, &tick, &savedAction);
  sigset_t alarmOnly;
  sigset_t savedMask;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarmOnly, &savedMask);
  itimerval every{};
  const int tickMs = std::max(waitMs, 1);
  every.it_interval.tv_sec = every.it_value.tv_sec = tickMs / 1000;
  every.it_interval.tv_usec = every.it_value.tv_usec = (tickMs % 1000) * 1000;
  itimerval savedTimer{};
  setitimer(ITIMER_REAL, &every, &savedTimer);

  const long long start = MonotonicMsNow();
  long long movedAt = start;
  uint64_t seen = HandOvers(fd);
  int result = EWOULDBLOCK;
  for (;;) {
    if (flock(fd, LOCK_EX) == 0) {
      result = 0;
      break;
    }
    if (errno != EINTR) {
      result = errno;
      break;
    }
    const long long now = MonotonicMsNow();
    const uint64_t count = HandOvers(fd);
    if (count != seen) {
      seen = count;
      movedAt = now;
    }
    if (now - movedAt >= waitMs || now - start >= kLockQueueLimitMs) break;
  }

  setitimer(ITIMER_REAL, &savedTimer, nullptr);
  sigprocmask(SIG_SETMASK, &savedMask, nullptr);
  sigaction(SIGALRM, &savedAction, nullptr);
  return result;
}

}  // namespace

FileLock::FileLock(const std::string& lockPath, int location, int waitMs) {
  fd_ = OpenSharedFile(lockPath, O_RDWR);
  if (fd_ < 0) ThrowErrno(errno, location, lockPath);
  int err = flock(fd_, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  // Busy: the nodes ahead are served in turn. Only a lock that stops changing hands for
  // `waitMs` is a node that hangs.
  if (err == EWOULDBLOCK || err == EINTR) err = WaitForLock(fd_, waitMs);
  if (err == 0) {
    CountHandOver(fd_);
    try {
      // Only the game's lock covers the step's files: another lock in the folder (the league
      // pass's) is held while a door may be in the middle of its own step.
      const size_t slash = lockPath.rfind('/');
      const std::string name = slash == std::string::npos ? lockPath : lockPath.substr(slash + 1);
      if (name == kLockFileName) FinishPendingStep(lockPath, location);
    } catch (...) {
      CloseQuietly(fd_);
      fd_ = -1;
      throw;
    }
    return;
  }
  CloseQuietly(fd_);
  fd_ = -1;
  if (err != EWOULDBLOCK) ThrowErrno(err, location, lockPath);
  throw RunError(kPermissionDenied, location, lockPath + ": held by another node");
}

FileLock::~FileLock() {
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    close(fd_);
  }
}

}  // namespace fizzora
