// Files on the door's disk. Several nodes share the data files and a crash or a full disk must
// never leave one half-written, so every whole-file rewrite goes through WriteFileAtomically and
// every read-modify-write step runs under a FileLock. Failures throw RunError (errno mapped by
// run_error.h); nothing here ever hands back a partial result as if it were whole.
#ifndef FIZZORA_OS_FILES_H_
#define FIZZORA_OS_FILES_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace fizzora {

// The lock file that serialises the nodes' updates of the shared data files.
inline constexpr const char* kLockFileName = "fizzora.lck";

// How long FileLock waits, by default, for a lock that does not change hands at all.
inline constexpr int kDefaultLockWaitMs = 5000;

// Which file a path led to when it was read: the device and inode of the opened file. A file
// written back at exit must still be this one (see ReplaceFileIfSame).
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A path written by a BBS or a sysop. Returns `path` as written when it exists; only when it does
// not is each missing component matched without regard to letter case (BBS packages write
// door.sys, DOOR.SYS, door32.sys). Several names that differ only in case are ambiguous (an old
// DOOR.SYS beside the fresh door.sys): RunError 64 at `location`, naming them, rather than a
// guess. When nothing matches, `path` as written, so the error names it.
std::string ResolvePath(const std::string& path, int location = 0);

// The most any reader takes from one file unless its format says less.
inline constexpr size_t kDefaultReadLimit = 16u << 20;

// Opens `path` for reading the way every reader of the door, CHECK and UTILITY must: without
// blocking (a FIFO planted where a file should be must not hold the door in open()), and only
// when it is a regular file of at most `maxBytes` bytes. Anything else is RunError at `location`
// with the reason in its text: 53 missing, 75 not a regular file, 6 larger than `maxBytes`,
// errno mapped otherwise. Returns the descriptor (close-on-exec, blocking reads restored) and
// fills `identity` when given.
int OpenRegularFile(const std::string& path, int location, size_t maxBytes,
                    FileIdentity* identity = nullptr);

// OpenRegularFile as a stdio stream for reading ("rb"), for a reader that goes through a file
// piece by piece. The caller closes it and stops at `maxBytes` should the file grow.
std::FILE* OpenRegularFileStream(const std::string& path, int location, size_t maxBytes);

// The whole content of a regular file of at most `maxBytes` bytes, opened by OpenRegularFile.
// A file that grows past `maxBytes` while it is read is refused too: the caller gets all of a
// file or an error, never a part.
std::string ReadWholeFile(const std::string& path, int location,
                          size_t maxBytes = kDefaultReadLimit, FileIdentity* identity = nullptr);

// `size` bytes from byte `offset` of a regular file (OpenRegularFile with no size limit); fewer
// when the file ends first.
std::string ReadFileRange(const std::string& path, long long offset, size_t size, int location,
                          FileIdentity* identity = nullptr);

// The lines of a text file: each ends with CR LF or a bare LF (files edited on Linux); a last
// line without an ending counts; the first CTRL-Z marks the end of the text (DOS editors put one
// there) and it and anything after it are ignored. A CR not followed by LF stays in its line.
std::vector<std::string> SplitTextLines(const std::string& bytes);

// Replaces `path` with `bytes` so that readers see the old content or the new, never a mix: the
// bytes go to a temporary file in the same directory, are flushed to disk and renamed over the
// old file. On any failure the temporary is removed, the old file is untouched and RunError is
// thrown (a full disk is 61). An existing file keeps its permission bits; a new one gets
// SharedFileMode.
void WriteFileAtomically(const std::string& path, const std::string& bytes, int location);

// Replaces the file at `path` with `bytes` as WriteFileAtomically does, but only while `path` is
// still the very file that was read: a regular file, not a symbolic link, of identity `read`.
// Returns false and leaves everything as it is when it is not (a link swapped in while the
// caller played, the file replaced or removed). The check is made when the temporary is opened
// and again just before the rename.
bool ReplaceFileIfSame(const std::string& path, const std::string& bytes, const FileIdentity& read,
                       int location);

// Whether `path` (no symbolic link followed) is still the regular file of identity `read`.
bool IsSameFile(const std::string& path, const FileIdentity& read);

// Writes `bytes` at byte `offset` of `path` in place, only while `path` is still the regular
// file of identity `read` (no symbolic link followed); false, writing nothing, otherwise.
bool WriteFileAtIfSame(const std::string& path, long long offset, const std::string& bytes,
                       const FileIdentity& read, int location);

// Writes `bytes` at byte `offset` of `path` (created when missing) and flushes them to disk
// before returning, so a record written in place survives a crash that follows: the fixed-length
// record files are updated in place rather than replaced.
void WriteFileAt(const std::string& path, long long offset, const std::string& bytes, int location);

// Removes the temporaries of WriteFileAtomically that a crashed writer left in `dir`: names of the
// form <file>.tmp-<pid>-<n>-<n> whose process no longer runs. A live writer's temporary is left
// alone; failures are ignored, as such a file is only litter. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& dir);

// Appends `bytes` to `path` (created when missing) with one O_APPEND write, so that log lines
// of several nodes never interleave.
void AppendToFile(const std::string& path, const std::string& bytes, int location);

bool FileExists(const std::string& path);

// The mode of a file the door creates: what the umask leaves of 0666, but always readable and
// writable by the owner and readable by the group. A BBS may run doors under umask 077; the
// sysop's UTILITY, CHECK, TODAY and MONITOR, run as another user of the group, must still read
// the data files and logs. An existing file keeps the mode it has.
mode_t SharedFileMode();

// open(2) of `path` with `flags` (O_RDONLY, O_WRONLY or O_RDWR, O_APPEND ...), creating it with
// SharedFileMode when missing. Returns the descriptor (close-on-exec) or -1 with errno set.
int OpenSharedFile(const std::string& path, int flags);

// Removes `path`; a file that is already gone is fine. Other failures throw RunError.
void RemoveFile(const std::string& path, int location = 0);

// An exclusive lock (flock) on a lock file, created when missing, held for the object's lifetime.
// Waits its turn while the lock keeps changing hands (up to a minute, however many nodes queue);
// once `waitMs` pass with no node taking it, its holder hangs and this throws RunError 70. The
// lock belongs to this open file, so a second FileLock on the same file in the same process waits
// too: never nest. The wait uses SIGALRM and the real-time interval timer, and hands both back.
class FileLock {
 public:
  FileLock(const std::string& lockPath, int location, int waitMs = kDefaultLockWaitMs);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace fizzora

#endif  // FIZZORA_OS_FILES_H_
