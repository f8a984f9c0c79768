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
#include <utility>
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

// ReadWholeFile of `path`, a file of the folder `dir` (the door directory, or a folder the door
// owns such as the league's inbound): a symbolic link that leads out of `dir` is not followed,
// and neither is a relative name that leads out of it through a linked component. RunError 75
// at `location` naming the link and where it leads; otherwise as ReadWholeFile.
std::string ReadFileInside(const std::string& dir, const std::string& path, int location,
                           size_t maxBytes = kDefaultReadLimit);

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

// WriteFileAtomically without the flushes to disk, for a file the door writes again before each
// time it reads it (a node's overlay file): readers still see the old bytes or the new, and a
// failure still leaves the old file; only a crash of the whole machine may lose the new bytes,
// which the next screen writes anew. A flush per screen would make every caller's screen wait on
// the disk behind every other node's. The bytes are written into a twin, `path` + ".next", whose
// name is then swapped with the file's, so the two files are used again and again; where the
// file system cannot swap names, or either is not a plain file, a temporary is renamed instead.
void ReplaceScratchFile(const std::string& path, const std::string& bytes, int location);
// Removes a file ReplaceScratchFile wrote, and its twin. Failures are ignored: what stays is only
// litter, which the next write uses again.
void RemoveScratchFile(const std::string& path);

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

// Writes `bytes` to a new temporary in the folder `work` (created with O_EXCL, so nothing that
// stands there, a planted link included, is ever opened), flushes it and renames it to `path`,
// which must be on the same file system; readers of `path` never see a part of the file. A file
// at `path` is replaced. The temporary is named as WriteFileAtomically names its own, so
// RemoveStaleTemporaries(work) clears what a crashed writer left. RunError at `location` on any
// failure, with the temporary removed.
// With `syncFolder` false the rename is not yet flushed: a writer of many files calls
// SyncFolder once for their folder before it relies on them (before deleting their sources).
void WriteFileThrough(const std::string& work, const std::string& path, const std::string& bytes,
                      int location, bool syncFolder = true);

// Flushes the entries of folder `dir` (renames into it) to disk; RunError at `location` when
// that fails.
void SyncFolder(const std::string& dir, int location);

// Removes the temporaries of WriteFileAtomically that a crashed writer left in `dir`: names of the
// form <file>.tmp-<pid>-<n>-<n> whose process no longer runs. A live writer's temporary is left
// alone; failures are ignored, as such a file is only litter. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& dir);

// RemoveStaleTemporaries for one file's temporaries only, in the file's directory: for a folder
// that is not the door's own (a BBS's node folder, where the drop file is written back).
int RemoveStaleTemporariesOf(const std::string& path);

// Appends `bytes`, one or more whole lines each ending in LF, to `path` (created when missing),
// all or nothing, and flushes them to disk before returning. The appenders of a file take turns
// (an flock on the file itself), so lines of several nodes never interleave. A write cut short
// (a full disk or a quota writes part, then fails) is cut back off and RunError is thrown; the
// file is as it was. A file found not ending in a line end holds the start of an append that a
// crash or a power cut stopped: that piece is cut off before the new lines go on, so it can
// never be glued to them.
void AppendToFile(const std::string& path, const std::string& bytes, int location);

// The whole lines of a file written by AppendToFile, as SplitTextLines reads them, but without
// a last line that has no line end: that is an append cut short, or one being written right now.
// `cutShort`, when given, tells whether such a piece was left out.
std::vector<std::string> SplitWholeLines(const std::string& bytes, bool* cutShort = nullptr);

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

// The pending-step file, beside the lock file: a step over several shared files that must
// happen whole, written down before the first of its writes.
inline constexpr const char* kPendingStepFileName = "fizzora.pnd";

// A step over several of the shared files that must happen whole or be finished later (the end
// of a run: the player's money, the top ten, the high score, the bulletin, the league's queue;
// a new day and month). RunPendingStep writes it down in the pending-step file first, atomically,
// then makes its writes and removes the file; should the door be killed, the power fail or a
// write fail in between, whoever takes the lock next (FileLock) makes all the writes again
// before it does anything else. So each write is one that may be made twice with the same
// result: a whole file replaced, bytes written at an offset of a file, a file removed, a line
// appended unless the file already holds it (the line carries what makes it unique: the run's
// time to the second, its money and its player). Files are named without a directory: they are
// the lock file's neighbours.
class PendingStep {
 public:
  // `what` says what the step is, for CHECK and the error log ("the end of JOHN DOE's run").
  explicit PendingStep(std::string what) : what_(std::move(what)) {}

  // Every write carries the location its failure is reported at.
  void Replace(const std::string& name, const std::string& bytes, int location);
  // Only into a file that is there and reaches that far (a record of players.dat).
  void WriteAt(const std::string& name, long long offset, const std::string& bytes, int location);
  void Remove(const std::string& name, int location);
  // `line` ends in LF.
  void AppendLineOnce(const std::string& name, const std::string& line, int location);

  const std::string& What() const { return what_; }
  // The pending-step file's bytes.
  std::string Text() const;
  // The step a pending-step file holds; RunError 62 at `location` when it is not whole.
  static PendingStep Parse(const std::string& text, int location);

  // Makes the writes in `dir`, in order. REQUIRES: the lock is held.
  void MakeWrites(const std::string& dir) const;

 private:
  enum class Kind { kReplace, kWriteAt, kRemove, kAppendLineOnce };
  struct Write {
    Kind kind;
    std::string name;
    int location = 0;
    long long offset = 0;
    std::string bytes;
  };
  void Add(Write write);

  std::string what_;
  std::vector<Write> writes_;
};

// Writes `step` down beside the lock file `lockPath`, makes its writes and removes the record.
// REQUIRES: that lock is held. On a failure RunError is thrown; when the record was written, it
// stays for the next holder of the lock to finish.
void RunPendingStep(const std::string& lockPath, const PendingStep& step, int location);

// Finishes a step left beside the lock file `lockPath`, if any; returns whether there was one.
// REQUIRES: that lock is held. RunError when it cannot: the record stays for the next try.
bool FinishPendingStep(const std::string& lockPath, int location);

// What the step left in `dir` is (PendingStep::What), or "" when none is. Reads only; RunError
// when the record is there but not whole.
std::string PendingStepIn(const std::string& dir, int location);

// An exclusive lock (flock) on a lock file, created when missing, held for the object's lifetime.
// Waits its turn while the lock keeps changing hands (up to a minute, however many nodes queue);
// once `waitMs` pass with no node taking it, its holder hangs and this throws RunError 70. Once it
// holds the game's lock (kLockFileName), it finishes a step a holder before it left half-done
// (FinishPendingStep) and throws, letting the lock go, when it cannot; any other lock leaves the
// step alone. The lock belongs to this open file, so a second FileLock on the same file in the
// same process waits too: never nest. The wait uses SIGALRM and the real-time interval timer,
// and hands both back.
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
