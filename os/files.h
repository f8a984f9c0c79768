// Files on the door's disk. Several nodes share the data files and a crash or a full disk must
// never leave one half-written, so every whole-file rewrite goes through WriteFileAtomically and
// every read-modify-write step runs under a FileLock. Failures throw RunError (errno mapped by
// run_error.h); nothing here ever hands back a partial result as if it were whole.
#ifndef FIZZORA_OS_FILES_H_
#define FIZZORA_OS_FILES_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace fizzora {

// The lock file that serialises the nodes' updates of the shared data files.
inline constexpr const char* kLockFileName = "fizzora.lck";

// How long FileLock waits for another node by default.
inline constexpr int kDefaultLockWaitMs = 5000;

// A path written by a BBS or a sysop. Returns `path` as written when it exists; otherwise each
// component is matched without regard to letter case (BBS packages write door.sys, DOOR.SYS,
// door32.sys); when no such file exists either, `path` as written, so the error names it.
std::string ResolvePath(const std::string& path);

// The whole content of a file. RunError 53 when it is missing, errno mapped otherwise.
std::string ReadWholeFile(const std::string& path, int location);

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
// Waits up to `waitMs` for another holder, then throws RunError 70. The lock belongs to this
// open file, so a second FileLock on the same file in the same process waits too: never nest.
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
