#include "os/files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "os/run_error.h"
#include "gtest/gtest.h"

namespace fizzora {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/fizzora-files-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void Put(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
    WriteFileAtomically(Path(name), bytes, 1);
  }

  // Names in the directory, so a test can see that no temporary was left behind.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

// Runs `body` in a child process and returns its wait status.
template <typename Body>
int InChild(Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    // The child starts from the default signal dispositions whatever earlier tests in this
    // program installed, and never returns into the test runner, even when the body throws.
    signal(SIGXFSZ, SIG_DFL);
    try {
      body();
    } catch (...) {
      _exit(3);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST_F(FilesTest, ResolvePathMatchesEachComponentIgnoringCase) {
  Put("door.sys", "a");
  Put("Nodes/Node1/DOOR32.SYS", "b");
  Put("both.txt", "lower");
  Put("BOTH.TXT", "upper");
  struct Case {
    std::string written;
    std::string expected;
  } cases[] = {
      {"door.sys", "door.sys"},                              // exists as written
      {"DOOR.SYS", "door.sys"},                              // last component
      {"Door.Sys", "door.sys"},                              //
      {"nodes/node1/door32.sys", "Nodes/Node1/DOOR32.SYS"},  // every component
      {"NODES/Node1/door32.SYS", "Nodes/Node1/DOOR32.SYS"},  //
      {"BOTH.TXT", "BOTH.TXT"},                              // exact name wins over a near one
      {"both.txt", "both.txt"},                              //
      {"missing.sys", "missing.sys"},                        // nothing matches: as written
      {"NODES/missing/door32.sys", "NODES/missing/door32.sys"},
      {"door.sys/x", "door.sys/x"},  // a file is not a directory
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolvePath(Path(c.written)), Path(c.expected)) << c.written;
  }
}

// An old DOOR.SYS beside the fresh door.sys: the name as written is taken when it is there, and
// a name that is not there and matches both in another case is refused, never guessed.
TEST_F(FilesTest, ResolvePathRefusesAnAmbiguousCaseMatch) {
  Put("node1/DOOR.SYS", "last week's caller");
  Put("node1/door.sys", "this caller");
  EXPECT_EQ(ResolvePath(Path("node1/door.sys"), 30), Path("node1/door.sys"));
  EXPECT_EQ(ResolvePath(Path("node1/DOOR.SYS"), 30), Path("node1/DOOR.SYS"));
  Put("Node2/x", "");
  Put("NODE2/x", "");
  for (const char* written : {"node1/Door.Sys", "node2/x"}) {
    try {
      ResolvePath(Path(written), 30);
      ADD_FAILURE() << written << " was resolved";
    } catch (const RunError& e) {
      EXPECT_EQ(e.Number(), kBadFileName) << written;
      EXPECT_EQ(e.Location(), 30) << written;
      EXPECT_NE(std::string(e.what()).find("several files match"), std::string::npos) << e.what();
    }
  }
}

TEST_F(FilesTest, ResolvePathWorksOnRelativePaths) {
  Put("Drop/DORINFO1.DEF", "x");
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  std::string plain = ResolvePath("drop/dorinfo1.def");
  std::string dotted = ResolvePath("./drop/../DROP/dorinfo1.def");
  std::string missing = ResolvePath("drop/dorinfo2.def");
  ASSERT_EQ(chdir(old), 0);
  free(old);
  EXPECT_EQ(plain, "Drop/DORINFO1.DEF");
  EXPECT_EQ(dotted, "./Drop/../Drop/DORINFO1.DEF");
  EXPECT_EQ(missing, "drop/dorinfo2.def");
}

TEST_F(FilesTest, ReadWholeFileKeepsEveryByte) {
  std::string bytes("A\0B\r\n\x1a\xff tail", 11);
  Put("data.bin", bytes);
  EXPECT_EQ(ReadWholeFile(Path("data.bin"), 1), bytes);
  Put("empty", "");
  EXPECT_EQ(ReadWholeFile(Path("empty"), 1), "");
}

TEST_F(FilesTest, ReadWholeFileFailuresCarryNumberAndLocation) {
  struct Case {
    std::string name;
    int number;
  } cases[] = {
      {"missing.dat", kFileNotFound},
      {"missing/players.dat", kFileNotFound},
      {"plain/players.dat", kPathNotFound},  // a file used as a directory
      {".", kPathFileAccessError},           // a directory is not a file
  };
  Put("plain", "x");
  for (const Case& c : cases) {
    try {
      ReadWholeFile(Path(c.name), 4711);
      ADD_FAILURE() << c.name << " was read";
    } catch (const RunError& e) {
      EXPECT_EQ(e.Number(), c.number) << c.name;
      EXPECT_EQ(e.Location(), 4711) << c.name;
      EXPECT_NE(std::string(e.what()).find(Path(c.name)), std::string::npos) << e.what();
    }
  }
}

// What stands where a file should be is refused at once, never waited on or read without end:
// a FIFO with no writer, a device behind a link, a file larger than its format can be.
TEST_F(FilesTest, ReadWholeFileRefusesWhatIsNotAPlainFileOfItsSize) {
  ASSERT_EQ(mkfifo(Path("fifo.sys").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", Path("zero.dat").c_str()), 0);
  Put("big.cfg", std::string(101, 'x'));
  Put("fits.cfg", std::string(100, 'x'));
  struct Case {
    std::string name;
    int number;
    std::string says;
  } cases[] = {
      {"fifo.sys", kPathFileAccessError, "a FIFO, not a regular file"},
      {"zero.dat", kPathFileAccessError, "a character device, not a regular file"},
      {"big.cfg", kOverflow, "101 bytes, more than the 100"},
  };
  for (const Case& c : cases) {
    try {
      ReadWholeFile(Path(c.name), 7, 100);
      ADD_FAILURE() << c.name << " was read";
    } catch (const RunError& e) {
      EXPECT_EQ(e.Number(), c.number) << c.name;
      EXPECT_EQ(e.Location(), 7) << c.name;
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(ReadWholeFile(Path("fits.cfg"), 7, 100).size(), 100u);
  // A link to a plain file is followed for reading; the identity is the file's own.
  ASSERT_EQ(symlink("fits.cfg", Path("link.cfg").c_str()), 0);
  FileIdentity viaLink;
  FileIdentity direct;
  ReadWholeFile(Path("link.cfg"), 7, 100, &viaLink);
  ReadWholeFile(Path("fits.cfg"), 7, 100, &direct);
  EXPECT_EQ(viaLink, direct);
  EXPECT_NE(direct.inode, 0u);
}

TEST_F(FilesTest, ReadFileRangeReadsWhatIsThere) {
  Put("users", "0123456789");
  EXPECT_EQ(ReadFileRange(Path("users"), 4, 3, 1), "456");
  EXPECT_EQ(ReadFileRange(Path("users"), 8, 5, 1), "89");
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  EXPECT_THROW(ReadFileRange(Path("fifo"), 0, 1, 1), RunError);
}

// A drop file is written back only into the file that was read: a link swapped in for it, or
// another file renamed over it, is left alone, and so is whatever the link points at.
TEST_F(FilesTest, WriteBackOnlyIntoTheFileThatWasRead) {
  struct Case {
    const char* what;
    void (*change)(const std::string& path, const std::string& victim);
    bool written;
  } cases[] = {
      {"unchanged", [](const std::string&, const std::string&) {}, true},
      {"link swapped in",
       [](const std::string& path, const std::string& victim) {
         ASSERT_EQ(unlink(path.c_str()), 0);
         ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
       },
       false},
      {"another file renamed over it",
       [](const std::string& path, const std::string&) {
         WriteFileAtomically(path, "the BBS's next caller\r\n", 1);
       },
       false},
      {"removed", [](const std::string& path, const std::string&) { unlink(path.c_str()); }, false},
  };
  for (const Case& c : cases) {
    const std::string path = Path("door.sys");
    const std::string victim = Path("victim");
    RemoveFile(path);
    Put("door.sys", "as read\r\n");
    Put("victim", "precious\r\n");
    FileIdentity read;
    ReadWholeFile(path, 1, 100, &read);
    c.change(path, victim);
    struct stat before;
    bool existed = lstat(path.c_str(), &before) == 0;
    std::string contentBefore = existed && !S_ISLNK(before.st_mode) ? ReadWholeFile(path, 1) : "";
    // In place first: a replaced file is another inode, as it should be.
    EXPECT_EQ(WriteFileAtIfSame(path, 0, "A", read, 1), c.written) << c.what;
    EXPECT_EQ(ReplaceFileIfSame(path, "written back\r\n", read, 1), c.written) << c.what;
    EXPECT_EQ(ReadWholeFile(victim, 1), "precious\r\n") << c.what;
    if (c.written) {
      EXPECT_EQ(ReadWholeFile(path, 1), "written back\r\n") << c.what;
    } else if (existed && !S_ISLNK(before.st_mode)) {
      EXPECT_EQ(ReadWholeFile(path, 1), contentBefore) << c.what;
    }
    for (const std::string& name : Entries()) {
      EXPECT_EQ(name.find(".tmp-"), std::string::npos) << c.what << ": " << name;
    }
  }
}

TEST(SplitTextLinesTest, Table) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},                                // no ending on the last line
      {"one\r\n", {"one"}},                            //
      {"one\r\ntwo\r\n", {"one", "two"}},              // DOS
      {"one\ntwo\n", {"one", "two"}},                  // edited on Linux
      {"one\r\ntwo\nthree", {"one", "two", "three"}},  // mixed
      {"\r\n\r\n", {"", ""}},                          // empty lines count
      {"\n", {""}},                                    //
      {"one\r\ntwo\r\n\x1a", {"one", "two"}},          // final CTRL-Z
      {"one\r\ntwo\x1a", {"one", "two"}},              // CTRL-Z ends the last line
      {"one\r\n\x1ajunk\r\nmore", {"one"}},            // anything after CTRL-Z
      {"\x1a", {}},                                    //
      {"a\rb\r\n", {"a\rb"}},                          // a lone CR is data
      {"a\r\r\n", {"a\r"}},                            //
      {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitTextLines(c.bytes), c.lines) << ::testing::PrintToString(c.bytes);
  }
}

TEST_F(FilesTest, WriteFileAtomicallyCreatesAndReplaces) {
  mode_t oldMask = umask(022);
  WriteFileAtomically(Path("new.dat"), "first\r\n", 1);
  umask(oldMask);
  EXPECT_EQ(ReadWholeFile(Path("new.dat"), 1), "first\r\n");
  struct stat st;
  ASSERT_EQ(stat(Path("new.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);  // as a plain create would give, not a temp file's 0600

  ASSERT_EQ(chmod(Path("new.dat").c_str(), 0640), 0);
  WriteFileAtomically(Path("new.dat"), "second", 1);
  EXPECT_EQ(ReadWholeFile(Path("new.dat"), 1), "second");
  ASSERT_EQ(stat(Path("new.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  WriteFileAtomically(Path("new.dat"), "", 1);
  EXPECT_EQ(ReadWholeFile(Path("new.dat"), 1), "");
  EXPECT_EQ(Entries(), std::vector<std::string>{"new.dat"});
}

// A BBS may run doors under umask 077; the files a door creates must still be readable by the
// sysop's group (UTILITY, CHECK, TODAY run as another user). A file that is there keeps its mode.
TEST_F(FilesTest, CreatedFilesAreGroupReadableUnderAStrictUmask) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> create;
  };
  const Case cases[] = {
      {"written whole", [](const std::string& p) { WriteFileAtomically(p, "x", 1); }},
      {"written in place", [](const std::string& p) { WriteFileAt(p, 0, "x", 1); }},
      {"appended to", [](const std::string& p) { AppendToFile(p, "x", 1); }},
      {"a lock", [](const std::string& p) { FileLock lock(p, 1); }},
  };
  struct Umask {
    mode_t mask;
    mode_t created;
  };
  const Umask masks[] = {{077, 0640}, {022, 0644}, {002, 0664}, {027, 0640}};
  for (const Case& c : cases) {
    for (const Umask& m : masks) {
      SCOPED_TRACE(std::string(c.name) + " under umask 0" + std::to_string(m.mask));
      const std::string path = Path("file");
      std::filesystem::remove(path);
      const mode_t old = umask(m.mask);
      c.create(path);
      struct stat st {};
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, m.created);
      // The sysop's own choice of mode stays.
      ASSERT_EQ(chmod(path.c_str(), 0600), 0);
      c.create(path);
      umask(old);
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
  }
}

TEST_F(FilesTest, WriteFileAtomicallyKeepsOwnerAndLinks) {
  Put("shared/players.dat", "old");
  ASSERT_EQ(symlink((dir_ + "/shared/players.dat").c_str(), Path("players.dat").c_str()), 0);
  WriteFileAtomically(Path("players.dat"), "new", 1);
  struct stat st;
  ASSERT_EQ(lstat(Path("players.dat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a copy";
  EXPECT_EQ(ReadWholeFile(Path("shared/players.dat"), 1), "new");

  if (geteuid() != 0) return;
  // A door run as root must not take files away from the BBS's user.
  ASSERT_EQ(chown(Path("shared/players.dat").c_str(), 65534, 65534), 0);
  WriteFileAtomically(Path("shared/players.dat"), "newer", 1);
  ASSERT_EQ(stat(Path("shared/players.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

TEST_F(FilesTest, WriteFileAtomicallyIntoMissingDirectoryFails) {
  try {
    WriteFileAtomically(Path("nowhere/x.dat"), "x", 33);
    ADD_FAILURE() << "written";
  } catch (const RunError& e) {
    EXPECT_EQ(e.Number(), kFileNotFound);
    EXPECT_EQ(e.Location(), 33);
  }
}

// Both whole-file writers: the one flushed to disk and the one for a node's scratch files.
struct WholeFileWriter {
  const char* name;
  void (*write)(const std::string& path, const std::string& bytes, int location);
};
const WholeFileWriter kWholeFileWriters[] = {
    {"WriteFileAtomically", WriteFileAtomically},
    {"ReplaceScratchFile", ReplaceScratchFile},
};

TEST_F(FilesTest, FailedWriteLeavesOldFileAndNoTemporary) {
  for (const WholeFileWriter& writer : kWholeFileWriters) {
    SCOPED_TRACE(writer.name);
    const std::string old(100, 'o');
    Put("players.dat", old);
    // The file-size limit makes the write fail part-way, as a full disk would.
    int status = InChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{64, 64};
      setrlimit(RLIMIT_FSIZE, &limit);
      try {
        writer.write(Path("players.dat"), std::string(1000, 'n'), 9);
        _exit(1);
      } catch (const RunError& e) {
        _exit(e.Location() == 9 && e.Number() == kDiskFull ? 0 : 2);
      }
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadWholeFile(Path("players.dat"), 1), old);
    EXPECT_EQ(Entries(), std::vector<std::string>{"players.dat"});
    // And when the bytes fit, the new content replaces the old.
    writer.write(Path("players.dat"), "new", 9);
    EXPECT_EQ(ReadWholeFile(Path("players.dat"), 1), "new");
    RemoveFile(Path("players.dat.next"));
  }
}

// A node's scratch file is written into its twin and the two names swapped: every screen uses
// the same two files (no file made and deleted in the shared folder each time), the file always
// holds the newest bytes whole, and neither a link in the file's place nor one planted as its
// twin is written through.
TEST_F(FilesTest, AScratchFileSwapsWithItsTwin) {
  std::set<ino_t> inodes;
  for (const std::string bytes : {"one", "two two", "3", "four"}) {
    ReplaceScratchFile(Path("FNAME1.rip"), bytes, 9);
    EXPECT_EQ(ReadWholeFile(Path("FNAME1.rip"), 1), bytes);
    struct stat st {};
    ASSERT_EQ(stat(Path("FNAME1.rip").c_str(), &st), 0);
    inodes.insert(st.st_ino);
  }
  EXPECT_EQ(inodes.size(), 2u) << "a new file for each write";
  EXPECT_EQ(Entries(), (std::vector<std::string>{"FNAME1.rip", "FNAME1.rip.next"}));
  RemoveScratchFile(Path("FNAME1.rip"));
  EXPECT_TRUE(Entries().empty());

  // The file a link stands for is replaced, the link stays, as WriteFileAtomically does.
  Put("shared.rip", "old");
  ASSERT_EQ(symlink(Path("shared.rip").c_str(), Path("FNAME2.rip").c_str()), 0);
  ReplaceScratchFile(Path("FNAME2.rip"), "new", 9);
  EXPECT_EQ(ReadWholeFile(Path("shared.rip"), 1), "new");
  struct stat link {};
  ASSERT_EQ(lstat(Path("FNAME2.rip").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));

  // A twin that is a link is never written through.
  Put("victim", "keep");
  ASSERT_EQ(symlink(Path("victim").c_str(), Path("FNAME3.rip.next").c_str()), 0);
  ReplaceScratchFile(Path("FNAME3.rip"), "mine", 9);
  EXPECT_EQ(ReadWholeFile(Path("FNAME3.rip"), 1), "mine");
  EXPECT_EQ(ReadWholeFile(Path("victim"), 1), "keep");
}

TEST_F(FilesTest, KilledWriterNeverLeavesHalfAFile) {
  for (const WholeFileWriter& writer : kWholeFileWriters) {
    SCOPED_TRACE(writer.name);
    const std::string old(100, 'o');
    Put("players.dat", old);
    // SIGXFSZ at its default kills the writer in the middle of writing the new content.
    int status = InChild([&] {
      rlimit limit{64, 64};
      setrlimit(RLIMIT_FSIZE, &limit);
      writer.write(Path("players.dat"), std::string(1000, 'n'), 9);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(ReadWholeFile(Path("players.dat"), 1), old);
    RemoveStaleTemporaries(dir_);
  }
}

// A writer killed mid-write leaves its temporary behind; the next clean-up removes it, and only
// it: a running writer's temporary and files that merely look alike stay.
TEST_F(FilesTest, StaleTemporariesOfDeadWritersAreRemoved) {
  Put("fizzo.bul", "old");
  InChild([&] {
    rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    WriteFileAtomically(Path("fizzo.bul"), std::string(1000, 'n'), 9);
  });
  std::vector<std::string> left = Entries();
  ASSERT_EQ(left.size(), 2u) << "the killed writer left no temporary to clean up";

  const std::string mine = "fzzhigh.dat.tmp-" + std::to_string(getpid()) + "-0-1";
  const std::string lookalikes[] = {"notes.tmp-abc", "a.tmp-1-2", "b.tmp-x-1-2", ".tmp-1-2-3",
                                    "c.tmp-12-3-4-5"};
  Put(mine, "");
  for (const std::string& name : lookalikes) Put(name, "");

  EXPECT_EQ(RemoveStaleTemporaries(dir_), 1);
  std::vector<std::string> expected = {"fizzo.bul", mine};
  for (const std::string& name : lookalikes) expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(), expected);
  EXPECT_EQ(ReadWholeFile(Path("fizzo.bul"), 1), "old");
}

// In a folder that is not the door's (a BBS's node folder), only the one file's temporaries go.
TEST_F(FilesTest, StaleTemporariesOfOneFileAreRemoved) {
  for (const char* name : {"DOOR.SYS", "BBS.CFG"}) {
    Put(name, "old");
    InChild([&] {
      rlimit limit{64, 64};
      setrlimit(RLIMIT_FSIZE, &limit);
      WriteFileAtomically(Path(name), std::string(1000, 'n'), 9);
    });
  }
  ASSERT_EQ(Entries().size(), 4u) << "the killed writers left no temporaries to clean up";
  EXPECT_EQ(RemoveStaleTemporariesOf(Path("DOOR.SYS")), 1);
  const std::vector<std::string> left = Entries();
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[1].rfind("BBS.CFG.tmp-", 0), 0u) << left[1];
}

// Records are written in place at their offset; the file is made when missing.
TEST_F(FilesTest, WriteFileAtWritesInPlace) {
  WriteFileAt(Path("players.dat"), 0, "aaaa", 7);
  WriteFileAt(Path("players.dat"), 2, "BB", 7);
  WriteFileAt(Path("players.dat"), 4, "cc", 7);
  EXPECT_EQ(ReadWholeFile(Path("players.dat"), 1), "aaBBcc");
  try {
    WriteFileAt(Path("missing/players.dat"), 0, "x", 7);
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.Number(), kFileNotFound);
    EXPECT_EQ(e.Location(), 7);
  }
}

TEST_F(FilesTest, UnwritableDirectoryKeepsOldFile) {
  Put("sub/players.dat", "old");
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(Path("sub").c_str(), 0555), 0);
  // Root writes anywhere, so it tries as nobody.
  int status = InChild([&] {
    if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
    try {
      WriteFileAtomically(Path("sub/players.dat"), "new", 3);
      _exit(1);
    } catch (const RunError& e) {
      _exit(e.Number() == kPermissionDenied ? 0 : 2);
    }
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  chmod(Path("sub").c_str(), 0700);
  EXPECT_EQ(ReadWholeFile(Path("sub/players.dat"), 1), "old");
}

TEST_F(FilesTest, AppendToFileCreatesAndAppends) {
  AppendToFile(Path("fzzrip.log"), "one\r\n", 1);
  AppendToFile(Path("fzzrip.log"), "two\r\n", 1);
  EXPECT_EQ(ReadWholeFile(Path("fzzrip.log"), 1), "one\r\ntwo\r\n");
  EXPECT_THROW(AppendToFile(Path("nowhere/fzzrip.log"), "x", 1), RunError);
}

// A line cut at every offset, by a full disk (a real short write: the file-size limit lets part
// of it on, then the write fails) or by a crash (the piece is simply there), then a whole line,
// then the reader: it must see the whole line and nothing else, never a glued or shortened one.
TEST_F(FilesTest, AnAppendCutAtAnyOffsetNeverReachesTheReader) {
  const std::string first = "20261213210851 1002026 ALICE\n";
  const std::string cut = "20261213210853 10000 DAVE\n";
  const std::string whole = "20261213210855 10000 ERIN\n";
  enum class Cut { kDiskFull, kCrash };
  for (Cut how : {Cut::kDiskFull, Cut::kCrash}) {
    for (size_t at = 0; at < cut.size(); ++at) {
      SCOPED_TRACE((how == Cut::kDiskFull ? "disk full after " : "crash after ") +
                   std::to_string(at) + " bytes");
      const std::string path = Path("league.que");
      WriteFileAtomically(path, first, 1);
      if (how == Cut::kDiskFull) {
        const int status = InChild([&] {
          signal(SIGXFSZ, SIG_IGN);
          const rlim_t size = first.size() + at;
          rlimit limit{size, size};
          setrlimit(RLIMIT_FSIZE, &limit);
          try {
            AppendToFile(path, cut, 9);
            _exit(1);
          } catch (const RunError& e) {
            _exit(e.Location() == 9 && e.Number() == kDiskFull ? 0 : 2);
          }
        });
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0) << "the cut-short append was not reported as failed";
        EXPECT_EQ(ReadWholeFile(path, 1), first) << "the failed append left a piece behind";
      } else {
        WriteFileAtomically(path, first + cut.substr(0, at), 1);
        bool cutShort = false;
        EXPECT_EQ(SplitWholeLines(ReadWholeFile(path, 1), &cutShort),
                  std::vector<std::string>{first.substr(0, first.size() - 1)});
        EXPECT_EQ(cutShort, at > 0);
      }
      AppendToFile(path, whole, 1);
      bool cutShort = true;
      EXPECT_EQ(SplitWholeLines(ReadWholeFile(path, 1), &cutShort),
                (std::vector<std::string>{first.substr(0, first.size() - 1),
                                          whole.substr(0, whole.size() - 1)}));
      EXPECT_FALSE(cutShort);
    }
  }
}

// Whole lines end in LF (CR LF too); a CTRL-Z still ends the text.
TEST_F(FilesTest, SplitWholeLinesLeavesOutALastLineWithoutItsEnd) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
    bool cutShort;
  } cases[] = {
      {"", {}, false},
      {"a\r\nb\r\n", {"a", "b"}, false},
      {"a\r\nb\r", {"a"}, true},
      {"a\nb", {"a"}, true},
      {"partial", {}, true},
      {"a\r\n\x1a", {"a"}, false},
      {"a\r\nb\x1a", {"a"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    bool cutShort = !c.cutShort;
    EXPECT_EQ(SplitWholeLines(c.bytes, &cutShort), c.lines);
    EXPECT_EQ(cutShort, c.cutShort);
  }
}

TEST_F(FilesTest, AppendsOfTwoProcessesNeverInterleave) {
  const int kLines = 300;
  std::vector<pid_t> children;
  for (char mark : {'a', 'b'}) {
    pid_t pid = fork();
    if (pid == 0) {
      std::string line(200, mark);
      line += "\r\n";
      for (int i = 0; i < kLines; ++i) AppendToFile(Path("fzzrip.log"), line, 1);
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  std::map<char, int> counts;
  for (const std::string& line : SplitTextLines(ReadWholeFile(Path("fzzrip.log"), 1))) {
    ASSERT_EQ(line, std::string(200, line[0]));
    ++counts[line[0]];
  }
  EXPECT_EQ(counts['a'], kLines);
  EXPECT_EQ(counts['b'], kLines);
}

// A step of four kinds of writes; made, then made again as a later holder of the lock would
// after a crash just before the record was removed: the files are the same, the line is there
// once.
TEST_F(FilesTest, APendingStepMadeTwiceIsMadeOnce) {
  Put("players.dat", std::string(20, '.'));
  Put("league.que", "1 2 ALICE\n");
  Put("players.old", "x");
  PendingStep step("the end of DAVE's run");
  step.Replace("fizzo.bul", "\"DAVE\"\r\n12\r\n", 1);
  step.WriteAt("players.dat", 4, "mone", 2);
  step.WriteAt("players.dat", 18, "too far", 2);
  step.Remove("players.old", 3);
  step.AppendLineOnce("league.que", "3 4 DAVE\n", 4);
  const std::string lock = Path(kLockFileName);
  RunPendingStep(lock, step, 5);
  EXPECT_FALSE(FileExists(Path(kPendingStepFileName)));
  for (int again = 0; again < 2; ++again) {
    SCOPED_TRACE(again ? "made again" : "made once");
    EXPECT_EQ(ReadWholeFile(Path("fizzo.bul"), 1), "\"DAVE\"\r\n12\r\n");
    EXPECT_EQ(ReadWholeFile(Path("players.dat"), 1), "....mone............");
    EXPECT_FALSE(FileExists(Path("players.old")));
    EXPECT_EQ(ReadWholeFile(Path("league.que"), 1), "1 2 ALICE\n3 4 DAVE\n");
    // As a crash before the removal leaves it: the next holder of the lock makes it again.
    WriteFileAtomically(Path(kPendingStepFileName), step.Text(), 1);
    EXPECT_EQ(PendingStepIn(dir_, 1), "the end of DAVE's run");
    {
      // Another lock in the folder is no licence to finish the step: its owner may be at it.
      FileLock other(Path("league.lck"), 6);
      EXPECT_TRUE(FileExists(Path(kPendingStepFileName)));
    }
    FileLock next(lock, 6);
    EXPECT_FALSE(FileExists(Path(kPendingStepFileName)));
  }
}

// Files a step replaces one after another are all written before any is put in place: a disk
// that fills at any one of them leaves every file as it was and no temporary; the record, still
// there, has the next holder of the lock make the whole step.
TEST_F(FilesTest, APendingStepThatFailsPartWayReplacesNoneOfItsFiles) {
  const struct {
    const char* what;
    size_t bigAt;  // which of the three replacements cannot be written
  } cases[] = {{"the first", 0}, {"the second", 1}, {"the last", 2}};
  const char* const names[] = {"fizzo.bul", "fzzhigh.dat", "fzzbull.rip"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PendingStep step("the end of DAVE's run");
    for (size_t i = 0; i < 3; ++i) {
      Put(names[i], "old");
      step.Replace(names[i], std::string(i == c.bigAt ? 1000 : 10, 'n'), 7);
    }
    const int status = InChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      // Room for the small files, not for the big one.
      rlimit limit{100, 100};
      setrlimit(RLIMIT_FSIZE, &limit);
      try {
        step.MakeWrites(dir_);
        _exit(1);
      } catch (const RunError& e) {
        _exit(e.Location() == 7 && e.Number() == kDiskFull ? 0 : 2);
      }
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const char* name : names) EXPECT_EQ(ReadWholeFile(Path(name), 1), "old") << name;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"fizzo.bul", "fzzbull.rip", "fzzhigh.dat"}));
    // As the step's holder leaves it: the record stands, and the next holder makes the step.
    WriteFileAtomically(Path(kPendingStepFileName), step.Text(), 1);
    { FileLock next(Path(kLockFileName), 6); }
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(ReadWholeFile(Path(names[i]), 1).size(), i == c.bigAt ? 1000u : 10u) << names[i];
    }
    EXPECT_FALSE(FileExists(Path(kPendingStepFileName)));
    for (const char* name : names) RemoveFile(Path(name));
    RemoveFile(Path(kLockFileName));
  }
}

// The record is written whole or not at all, yet a record that is not whole is never taken for
// one: cut anywhere, it is refused, and the lock is not kept by the holder that refused it.
TEST_F(FilesTest, APendingStepCutShortIsRefused) {
  PendingStep step("the monthly reset");
  step.Replace("fizzo.bul", "a\nb\n", 1);
  step.Remove("players.dat", 2);
  step.AppendLineOnce("league.que", "3 4 DAVE\n", 4);
  const std::string text = step.Text();
  EXPECT_EQ(PendingStep::Parse(text, 9).Text(), text);
  for (size_t at = 0; at < text.size(); ++at) {
    SCOPED_TRACE("cut after " + std::to_string(at) + " bytes");
    try {
      PendingStep::Parse(text.substr(0, at), 9);
      ADD_FAILURE() << "taken as whole";
    } catch (const RunError& e) {
      EXPECT_EQ(e.Number(), kInputPastEnd);
      EXPECT_EQ(e.Location(), 9);
    }
  }
  Put(kPendingStepFileName, text.substr(0, text.size() - 1));
  EXPECT_THROW(FileLock(Path(kLockFileName), 1), RunError);
  EXPECT_FALSE(FileExists(Path("fizzo.bul")));
  RemoveFile(Path(kPendingStepFileName));
  EXPECT_NO_THROW(FileLock(Path(kLockFileName), 1, 0)) << "the refused lock was kept";
  // A record can name only the lock file's neighbours.
  for (const char* name : {"../fizzo.bul", "/etc/passwd", "", ".."}) {
    EXPECT_THROW(step.Remove(name, 1), RunError) << name;
    PendingStep planted("x");
    std::string forged = planted.Text();
    forged.insert(forged.size() - 4, std::string("remove 1 0 0 ") + name + "\n\n");
    EXPECT_THROW(PendingStep::Parse(forged, 1), RunError) << name;
  }
}

TEST_F(FilesTest, FileExistsAndRemoveFile) {
  Put("x", "1");
  EXPECT_TRUE(FileExists(Path("x")));
  RemoveFile(Path("x"));
  EXPECT_FALSE(FileExists(Path("x")));
  RemoveFile(Path("x"));  // already gone is fine
  try {
    RemoveFile(Path("."), 12);
    ADD_FAILURE() << "removed a directory";
  } catch (const RunError& e) {
    EXPECT_EQ(e.Location(), 12);
  }
}

TEST_F(FilesTest, LockExcludesAnotherProcess) {
  const std::string lockPath = Path(kLockFileName);
  int held[2], release[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t pid = fork();
  if (pid == 0) {
    FileLock lock(lockPath, 1);
    char c = 'x';
    if (write(held[1], &c, 1) != 1) _exit(1);
    if (read(release[0], &c, 1) != 1) _exit(1);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(held[0], &c, 1), 1);
  try {
    FileLock second(lockPath, 808, 100);
    ADD_FAILURE() << "lock taken twice";
  } catch (const RunError& e) {
    EXPECT_EQ(e.Number(), kPermissionDenied);
    EXPECT_EQ(e.Location(), 808);
  }
  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(status, 0);
  { FileLock third(lockPath, 1, 100); }   // free again once the holder has gone
  { FileLock fourth(lockPath, 1, 100); }  // and after a holder in this process let go
  for (int fd : {held[0], held[1], release[0], release[1]}) close(fd);
}

TEST_F(FilesTest, LockWaitsForAHolderThatLetsGo) {
  const std::string lockPath = Path(kLockFileName);
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  pid_t pid = fork();
  if (pid == 0) {
    FileLock lock(lockPath, 1);
    if (write(held[1], "x", 1) != 1) _exit(1);
    usleep(200 * 1000);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(held[0], &c, 1), 1);
  EXPECT_NO_THROW(FileLock(lockPath, 1, 30000));
  waitpid(pid, nullptr, 0);
  close(held[0]);
  close(held[1]);
}

// Nodes queued for the lock are served in turn, however long the queue takes in all: only a
// lock that stops changing hands for the whole wait is a node that hangs.
TEST_F(FilesTest, LockWaitsThroughAQueueThatKeepsMoving) {
  const std::string lockPath = Path(kLockFileName);
  constexpr int kHolders = 4;
  constexpr int kHoldMs = 80;
  int go[2];
  int held[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(held), 0);
  std::vector<pid_t> holders;
  for (int i = 0; i < kHolders; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      char c;
      if (read(go[0], &c, 1) != 1) _exit(1);
      FileLock lock(lockPath, 1, 30000);
      if (write(held[1], "x", 1) != 1) _exit(1);
      usleep(kHoldMs * 1000);
      _exit(0);
    }
    holders.push_back(pid);
  }
  // The first holder has the lock before this node queues; the others queue beside it.
  ASSERT_EQ(write(go[1], "x", 1), 1);
  char c;
  ASSERT_EQ(read(held[0], &c, 1), 1);
  ASSERT_EQ(write(go[1], "xxx", kHolders - 1), kHolders - 1);
  usleep(30 * 1000);  // they queue first
  // Longer than any one holder keeps the lock, shorter than all of them together.
  EXPECT_NO_THROW(FileLock(lockPath, 1, 2 * kHoldMs));
  for (pid_t pid : holders) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
  }
  for (int fd : {go[0], go[1], held[0], held[1]}) close(fd);
}

TEST_F(FilesTest, LockInMissingDirectoryFails) {
  EXPECT_THROW(FileLock(Path("nowhere/fizzora.lck"), 1), RunError);
}

}  // namespace
}  // namespace fizzora
