/*
 * Tests the PCBoard reader and write-back end to end through RunDropFileReader and
 * WriteBackDropFile, on a temporary BBS folder built from byte-exact records, and also calls the
 * parse, build and day-number functions directly. Fixture records start as filler bytes with the
 * top bit set, with the known fields written over them in PCBoard's encodings, so each expected
 * file is the fixture with only the door's changes applied, compared byte for byte. PlayTenMinutes
 * stands for a whole door session between read and write-back. One test forks a traced child and
 * kills it before each file change in turn, checking that every file ends up either old or new.
 */
#include "dropfile/pcboard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "dropfile/caller_fields_testing.h"
#include "dropfile/drop_file.h"
#include "dropfile/text_conversions.h"
#include "os/run_error.h"

namespace fizzora {
namespace {

class TempDir {
 public:
  // mkdtemp fills in the XXXXXX in the buffer, so path_ holds the folder's real name; the
  // destructor removes the folder and everything in it.
  TempDir() {
    char name[] = "/tmp/pcboardXXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Reads the whole file as bytes; a missing file gives an empty result, not a failure.
Bytes Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  return Bytes(text.begin(), text.end());
}

void Spit(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void Spit(const std::string& path, const std::string& text) {
  Spit(path, Bytes(text.begin(), text.end()));
}

// A record of recognisable filler, so that a byte the door should not touch shows if it does.
Bytes Filler(size_t size, uint8_t seed) {
  Bytes b(size);
  // With seed 1, byte 0 is 0x81 and byte 1 is 0x88; the top bit is always set, so no filler byte
  // looks like the ASCII text or blanks the door writes.
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((i * 7 + seed) | 0x80);
  return b;
}

void Put(Bytes& b, size_t offset, const std::string& text) {
  // Nothing is bounds-checked: the text must fit inside b from offset.
  std::copy(text.begin(), text.end(), b.begin() + offset);
}

void Put16(Bytes& b, size_t offset, int value) {
  b[offset] = static_cast<uint8_t>(value & 0xFF);
  b[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void Put32(Bytes& b, size_t offset, int64_t value) {
  for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
}

// Right-pads with pad, blanks by default; text must not be longer than width.
std::string Padded(const std::string& text, size_t width, char pad = ' ') {
  return text + std::string(width - text.size(), pad);
}

Bytes PcbSysRecord() {
  Bytes b = Filler(kPcbSysRecordSize, 1);
  Put(b, 0, "-1 0-1 0");  // local display, printer, page bell, caller alarm
  Put(b, 8, " ");         // sysop next
  Put(b, 9, "-1");        // error corrected
  Put(b, 11, "Y");        // graphics
  Put(b, 12, "A");        // node chat
  Put(b, 13, "38400");
  Put(b, 18, "14400");
  Put16(b, 23, 2);  // user record
  Put(b, 25, Padded("JOHN", 15));
  Put(b, 40, Padded("SECRET", 12));
  // 875 is 14 * 60 + 35, matching the logon text at offset 56.
  Put16(b, 52, 875);  // 14:35
  Put16(b, 54, 5);
  Put(b, 56, "14:35");
  Put16(b, 61, 60);
  Put16(b, 63, 100);  // kilobytes
  Put(b, 65, "C");
  Put(b, 80, ".SPA");
  Put(b, 84, Padded("JOHN DOE", 25));
  Put16(b, 109, 45);
  b[111] = 3;
  Put(b, 125, "2");
  return b;
}

Bytes UserRecord(uint8_t seed) {
  Bytes b = Filler(kPcbUserRecordSize, seed);
  Put(b, 25, Padded("SPRINGFIELD IL", 24));
  Put(b, 61, Padded("217-555-9876", 13));
  Put(b, 74, Padded("217-555-1234", 13));
  Put(b, 87, "950314");
  // "Y" is the expert mode and "Z" the protocol, the one-byte fields at 98 and 99.
  Put(b, 98, "YZ");
  Put(b, 101, "950301");
  b[107] = 100;
  Put16(b, 108, 7);
  b[110] = 23;
  Put16(b, 111, 5);
  // -2 is stored as FE FF to check that downloads read back signed.
  Put16(b, 113, -2);
  Put(b, 123, Padded("LIKES FIZZ", 30));
  Put16(b, 183, 12);
  Put(b, 185, "991231");
  return b;
}

Bytes UsersSysRecord(int version) {
  // The version picks the record length as ParseUsersSys does: 1500 and up get the 285-byte record
  // with the alias.
  Bytes b = Filler(version >= 1500 ? kUsersSysLongRecordSize : kUsersSysShortRecordSize, 9);
  Put16(b, 0, version);
  // Byte 39 starts at 0 so the test can see the write-back set it to 1.
  b[39] = 0;
  Put(b, 40, Padded("JOHN DOE", 26, '\0'));
  Put(b, 66, Padded("SPRINGFIELD", 25, '\0'));
  Put(b, 91, Padded("SECRET", 13, '\0'));
  // The business phone is zero-padded and the home phone blank-padded, so the reader's different
  // handling of the two shows in the expected fields.
  Put(b, 104, Padded("217-555-9876", 14, '\0'));
  Put(b, 118, Padded("217-555-1234", 14));
  Put(b, 134, "10:22 ");
  b[140] = 1;
  Put(b, 141, "Z");
  Put16(b, 145, 100);
  Put16(b, 147, 7);
  b[149] = 23;
  Put16(b, 150, 5);
  Put16(b, 152, 17);
  Put32(b, 154, 123456);
  Put(b, 158, Padded("LIKES FIZZ", 31, '\0'));
  Put16(b, 220, 12);
  Put16(b, 222, 0);
  Put16(b, 226, 3);
  Put32(b, 228, 1000000);
  Put32(b, 232, 2000000);
  b[236] = 0;
  Put32(b, 250, 5);
  Put32(b, 254, -1);
  if (version >= 1500) {
    // Alias flag '1', so the alias is read; '0' would mean none.
    Put(b, 258, "1");
    Put(b, 259, Padded("JOHNNY", 26, '\0'));
  }
  return b;
}

std::string PcbDat(const std::string& usersPath, const std::string& line78, int lines = 119) {
  std::string out;
  for (int n = 1; n <= lines; ++n) {
    out += (n == 29 ? usersPath : n == 78 ? line78 : "line " + std::to_string(n)) + "\r\n";
  }
  return out;
}

const LocalTime kStart{1995, 3, 14, 14, 40, 0};
const LocalTime kEnd{1995, 3, 14, 14, 50, 0};

class ScriptedUi : public DropFileUi {
 public:
  // The counters record which error screen the reader showed, so a test can check that exactly one
  // appeared.
  void ShowReadError() override { ++readErrors; }
  void ShowPcbSysReadError() override { ++pcbSysErrors; }
  LocalTime Now() override { return kStart; }
  // operator[] yields an empty string for any variable the test did not set.
  std::string Environment(const std::string& name) override { return environment[name]; }
  int readErrors = 0;
  int pcbSysErrors = 0;
  std::map<std::string, std::string> environment;
};

// A BBS directory with PCBOARD.SYS, PCBOARD.DAT, a user file of three callers (the second is
// ours) and, for `usersSysVersion` > 0, USERS.SYS followed by another program's data.
struct PcbBbs {
  // Members are initialised before the body runs, so pcbSys already holds the record when it is
  // written out.
  explicit PcbBbs(int usersSysVersion = 0, const std::string& line78 = "-1") {
    Spit(dir / "pcboard.sys", pcbSys);
    Spit(dir / "pcboard.dat", PcbDat(dir / "users", line78));
    // Three records with different filler seeds, so a write into the wrong one shows; PCBOARD.SYS
    // names record 2, the middle one.
    for (int i = 0; i < 3; ++i) {
      Bytes r = UserRecord(static_cast<uint8_t>(40 + i));
      users.insert(users.end(), r.begin(), r.end());
    }
    Spit(dir / "users", users);
    if (usersSysVersion > 0) {
      usersSys = UsersSysRecord(usersSysVersion);
      // Fifty bytes of other data after the record, which the write-back must leave in place.
      Bytes tail = Filler(50, 77);
      usersSys.insert(usersSys.end(), tail.begin(), tail.end());
      Spit(dir / "users.sys", usersSys);
    }
  }
  TempDir dir;
  Bytes pcbSys = PcbSysRecord();
  Bytes users;
  Bytes usersSys;
};

// What happens during the call: the door's completion and the game's changes, the sysop's
// printer toggle and a raised level, ten minutes played and three given back by the sysop.
void PlayTenMinutes(CallerInfo& c) {
  c.LocalMode = 0;
  c.AnsiOn = c.ColorOn = -1;
  c.UserName = UpperAscii(c.UserName);
  c.LocalDisplay = 0;
  c.PrinterOn = -1;
  c.SecurityLevel = 110;
  c.TimeAdjust = 3;
  // The door runs from 14:40 (minute 880) to 14:50 (890); with the 14:35 logon at 875 the tests
  // expect 15 minutes used and 45 - 10 - 3 = 32 left.
  c.DoorStartMinute = static_cast<int16_t>(MinuteOfDay(kStart));
  UpdateTimeAccounting(c, MinuteOfDay(kEnd));
}

void ExpectFields(const CallerInfo& c,
                  const std::vector<std::pair<std::string, std::string>>& expected) {
  // FieldsOf renders each field as text; at() fails the test if a field name is misspelt.
  std::map<std::string, std::string> got = FieldsOf(c);
  for (const auto& [field, value] : expected) EXPECT_EQ(got.at(field), value) << field;
}

TEST(PcbSysTest, ReadsTheRecordsAndWritesBackOnlyTheDoorsFields) {
  PcbBbs bbs;
  CallerInfo c;
  // The path is given in upper case while the file on disk is lower case, so the reader has to
  // match it by case, as the DropFileOpened check confirms.
  c.DropFilePath = UpperAscii(bbs.dir / "pcboard.sys");
  ScriptedUi ui;
  ASSERT_TRUE(RunDropFileReader(c, ui));
  ExpectFields(c, {{"DropFormat", "1"},
                   {"LocalDisplay", "-1"},
                   {"PrinterOn", "0"},
                   {"PageBell", "-1"},
                   {"CallerAlarm", "0"},
                   {"SysopNext", "X"},  // blank, and PCBOARD.DAT line 78 is -1
                   {"ErrorCorrected", "1"},
                   {"GraphicsMode", "Y"},
                   {"ColorOn", "-1"},
                   {"NodeChat", "A"},
                   {"PortSpeed", "38400"},
                   {"ConnectSpeed", "14400"},
                   {"UserRecord", "2"},
                   {"FirstName", "JOHN"},
                   {"Password", "SECRET"},
                   {"LogonMinute", "875"},
                   {"MinutesUsed", "5"},
                   {"LogonTime", "14:35"},
                   {"TimeAllowed", "60"},
                   {"DownloadBytesAllowed", "102400"},
                   {"Conference", "C"},
                   {"Language", ".SPA"},
                   {"UserName", "JOHN DOE"},
                   {"TimeLeftAtEntry", "45"},
                   {"Node", "3"},
                   {"ComPort", "2"},
                   {"UsersFilePath", bbs.dir / "users"},
                   {"City", "SPRINGFIELD IL"},
                   {"BusinessPhone", "217-555-9876"},
                   {"HomePhone", "217-555-1234"},
                   {"LastCallDate", "03-14-95"},
                   {"ExpertMode", "Y"},
                   {"Protocol", "Z"},
                   {"LastNewFilesDate", "950301"},
                   {"SecurityLevel", "100"},
                   {"TimesOn", "7"},
                   {"PageLength", "23"},
                   {"Uploads", "5"},
                   {"Downloads", "-2"},
                   {"UserComment", Padded("LIKES FIZZ", 30)},
                   {"ElapsedToday", "12"},
                   {"ExpirationDate", "991231"}});
  EXPECT_EQ(c.DropFileOpened, bbs.dir / "pcboard.sys");

  PlayTenMinutes(c);
  ASSERT_TRUE(WriteBackDropFile(c, kEnd));

  // After PlayTenMinutes: local display off, printer on, page bell on, caller alarm off.
  Bytes sys = bbs.pcbSys;
  Put(sys, 0, " 0-1-1 0");
  Put(sys, 8, "X");
  Put16(sys, 54, 15);   // minutes since the 14:35 logon
  Put16(sys, 109, 32);  // 45 - 10 played - 3 taken by the sysop
  EXPECT_EQ(Slurp(bbs.dir / "pcboard.sys"), sys);
  Bytes users = bbs.users;
  // Only the security byte of the second record changes; the other door fields write back the same
  // bytes they were read from.
  users[kPcbUserRecordSize + 107] = 110;
  EXPECT_EQ(Slurp(bbs.dir / "users"), users);
}

TEST(UsersSysTest, ReadsBothRecordLengthsAndWritesBackOnlyTheDoorsFields) {
  for (int version : {1499, 1500}) {
    SCOPED_TRACE(version);
    PcbBbs bbs(version);
    CallerInfo c;
    c.DropFilePath = UpperAscii(bbs.dir / "users.sys");
    ScriptedUi ui;
    ASSERT_TRUE(RunDropFileReader(c, ui));
    ExpectFields(c, {{"DropFormat", "2"},
                     {"UsersSysVersion", std::to_string(version)},
                     {"UserName", "JOHN DOE"},
                     {"City", "SPRINGFIELD"},
                     {"Password", "SECRET"},
                     {"BusinessPhone", std::string("217-555-9876\0\0", 14)},
                     {"HomePhone", "217-555-1234"},
                     {"ExpertMode", "Y"},
                     {"Protocol", "Z"},
                     {"SecurityLevel", "100"},
                     {"TimesOn", "7"},
                     {"PageLength", "23"},
                     {"Uploads", "5"},
                     {"Downloads", "17"},
                     {"DownloadBytesToday", "123456"},
                     {"UserComment", "LIKES FIZZ"},
                     {"ElapsedToday", "12"},
                     {"LastConference", "3"},
                     {"TotalDownloadBytes", "1000000"},
                     {"TotalUploadBytes", "2000000"},
                     {"DeleteFlag", "0"},
                     {"MessagesRead", "5"},
                     {"MessagesLeft", "-1"},
                     {"Alias", version >= 1500 ? "JOHNNY" : ""},
                     // From PCBOARD.SYS, but not what only PCBOARD.SYS callers take from it.
                     {"ConnectSpeed", "14400"},
                     {"TimeLeftAtEntry", "45"},
                     {"MinutesUsed", "0"},
                     {"Language", ""},
                     // From the user record, only the dates.
                     {"LastCallDate", "03-14-95"},
                     {"LastNewFilesDate", "950301"},
                     {"ExpirationDate", "991231"}});
    // The image stops at the record, leaving the 50 trailing bytes out.
    EXPECT_EQ(c.UsersSysImage.size(),
              version >= 1500 ? kUsersSysLongRecordSize : kUsersSysShortRecordSize);

    PlayTenMinutes(c);
    ASSERT_TRUE(WriteBackDropFile(c, kEnd));

    Bytes usersSys = bbs.usersSys;
    usersSys[39] = 1;
    Put(usersSys, 134, "14:50 ");
    Put16(usersSys, 145, 110);
    Put16(usersSys, 220, 15);  // 12 + the 3 minutes the sysop took
    // The expiration "991231" is written as PCBoard's day number.
    Put16(usersSys, 222, DayNumber(1999, 12, 31));
    // The zero padding after the alias comes back as blanks.
    if (version >= 1500) Put(usersSys, 259, Padded("JOHNNY", 26));
    EXPECT_EQ(Slurp(bbs.dir / "users.sys"), usersSys);

    Bytes sys = bbs.pcbSys;
    Put(sys, 0, " 0-1-1 0");
    Put(sys, 8, "X");
    Put16(sys, 54, 15);  // minutes since the 14:35 logon
    Put16(sys, 109, 32);
    EXPECT_EQ(Slurp(bbs.dir / "pcboard.sys"), sys);  // the language is left alone

    // The user record gets the USERS.SYS values of the fields both carry.
    Bytes users = bbs.users;
    Bytes expected(users.begin() + kPcbUserRecordSize, users.begin() + 2 * kPcbUserRecordSize);
    Put(expected, 25, Padded("SPRINGFIELD", 24));
    // One of the business phone's zero bytes survives: the 14-character USERS.SYS value is cut to
    // the record's 13.
    Put(expected, 61, std::string("217-555-9876\0", 13));
    expected[107] = 110;
    // Downloads take the USERS.SYS value 17 in place of the record's -2.
    Put16(expected, 113, 17);
    Put(expected, 123, Padded("LIKES FIZZ", 30));
    std::copy(expected.begin(), expected.end(), users.begin() + kPcbUserRecordSize);
    EXPECT_EQ(Slurp(bbs.dir / "users"), users);
  }
}

TEST(UsersSysTest, AnAliasFlagOfZeroMeansNoAliasAndBlanksOnWriteBack) {
  PcbBbs bbs(1500);
  Bytes usersSys = bbs.usersSys;
  usersSys[258] = '0';
  Spit(bbs.dir / "users.sys", usersSys);
  CallerInfo c;
  c.DropFilePath = UpperAscii(bbs.dir / "users.sys");
  ScriptedUi ui;
  RunDropFileReader(c, ui);
  EXPECT_EQ(c.Alias, "");
  Bytes written = BuildUsersSys(c, kEnd, 0);
  // The empty alias is written as 26 blanks over the zero-padded name, and the flag byte stays
  // '0'.
  EXPECT_EQ(Bytes(written.begin() + 259, written.end()), Bytes(26, ' '));
  EXPECT_EQ(written[258], '0');
}

#if defined(__x86_64__)
// Runs `body` in a child process that is killed (SIGKILL) as it enters its `n`-th change of a
// file (write, pwrite64, fsync, rename, unlink), before the call is made; the parent follows it
// with ptrace. Says whether it was killed, or ran to its end making fewer changes.
enum class Trial { kKilled, kRanToItsEnd, kNoPtrace };
Trial KilledAtChange(int n, const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Exit 77 when tracing is refused; the parent then sees a plain exit instead of a stop and
    // reports kNoPtrace.
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(77);
    // The child stops itself so the parent can set its options before the body makes any call.
    raise(SIGSTOP);
    try {
      body();
    } catch (...) {
      _exit(3);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) return Trial::kNoPtrace;
  // TRACESYSGOOD marks syscall stops as SIGTRAP | 0x80 so they differ from real signals; EXITKILL
  // kills the child if the parent dies.
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int changes = 0;
  bool entering = true;
  int pass = 0;
  for (;;) {
    // Resumes the child to its next syscall entry or exit, passing on any signal held from the
    // last stop.
    ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass)));
    pass = 0;
    // The child ending by itself, or waitpid failing, counts as the body running to its end.
    if (waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status)) {
      return Trial::kRanToItsEnd;
    }
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass = WSTOPSIG(status);  // a signal of the child's own: delivered
      continue;
    }
    // Each syscall stops twice, entry then exit; only entries are examined, so the kill comes
    // before the call takes effect.
    if (entering) {
      user_regs_struct regs{};
      ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
      const long call = static_cast<long>(regs.orig_rax);
      if ((call == SYS_write || call == SYS_pwrite64 || call == SYS_fsync || call == SYS_rename ||
           call == SYS_unlink) &&
          ++changes == n) {
        // SIGKILL cannot be caught, so the files stay exactly as they were at this point.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return Trial::kKilled;
      }
    }
    entering = !entering;
  }
}

// PCBOARD.SYS, USERS.SYS and the BBS's user file are written back in place, one record each.
// Killed before any change of the write-back, every file is still the old one or already the
// new one, never a mix: each record goes out in one call, so a kill falls between records, not
// inside one (the kernel looks for a fatal signal only between the pages of a write, and these
// records lie within one page, but for a user record that crosses a 4 KiB boundary).
TEST(PcbWriteBackTest, AKillAtAnyChangeLeavesEachFileOldOrNew) {
  struct Case {
    const char* name;
    int usersSysVersion;
    const char* dropFile;
  } cases[] = {{"PCBOARD.SYS", 0, "pcboard.sys"}, {"USERS.SYS", 1500, "users.sys"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::map<std::string, Bytes> before;
    std::map<std::string, Bytes> after;
    // What each file held after each kill; the new bytes are known once the sweep is over.
    struct KilledFile {
      std::string file;
      int n;
      Bytes bytes;
    };
    std::vector<KilledFile> killedFiles;
    int trials = 0;
    // Trial n kills at the nth change, on a fresh BBS each time, until a trial finishes without
    // reaching change n.
    for (int n = 1;; ++n) {
      PcbBbs bbs(k.usersSysVersion);
      const std::vector<std::string> files = {"pcboard.sys", "users", "users.sys"};
      CallerInfo c;
      c.DropFilePath = UpperAscii(bbs.dir / k.dropFile);
      ScriptedUi ui;
      ASSERT_TRUE(RunDropFileReader(c, ui));
      PlayTenMinutes(c);
      // Every trial starts from identical files, so the first trial's snapshot serves for all.
      if (before.empty()) {
        for (const std::string& f : files) before[f] = Slurp(bbs.dir / f);
      }
      const Trial trial = KilledAtChange(n, [&] { WriteBackDropFile(c, kEnd); });
      if (trial == Trial::kNoPtrace) GTEST_SKIP() << "ptrace is not allowed here";
      if (trial == Trial::kRanToItsEnd) {
        // The uninterrupted run gives the new bytes that every snapshot is compared with.
        for (const std::string& f : files) after[f] = Slurp(bbs.dir / f);
        break;
      }
      ++trials;
      for (const std::string& f : files) killedFiles.push_back({f, n, Slurp(bbs.dir / f)});
      // Bounds the sweep in case the number of changes keeps growing.
      ASSERT_LT(n, 50) << "the write-back never ended";
    }
    // Two or more kills show the write-back makes several changes, so points between files are
    // covered.
    EXPECT_GE(trials, 2) << "too few changes to be a write-back";
    EXPECT_NE(after["pcboard.sys"], before["pcboard.sys"]);
    for (const KilledFile& kf : killedFiles) {
      SCOPED_TRACE("killed before change " + std::to_string(kf.n) + ": " + kf.file);
      // A file no write had reached equals before, and one fully written equals after; anything
      // else is a torn record.
      EXPECT_TRUE(kf.bytes == before[kf.file] || kf.bytes == after[kf.file])
          << "half old, half new";
    }
  }
}
#endif

TEST(PcbDatTest, LineSeventyEightDecidesABlankSysopNext) {
  struct Case {
    const char* sysopNext;
    const char* line78;
    const char* expected;
  } cases[] = {
      {" ", "-1", "X"}, {" ", "0", " "}, {" ", " -1 ", "X"},
      {"N", "-1", "N"}, {"X", "0", "X"}, {" ", "", " "},
  };
  for (const Case& tc : cases) {
    CallerInfo c;
    c.SysopNext = tc.sysopNext;
    ParsePcbDat(PcbDat("/bbs/users", tc.line78), c);
    EXPECT_EQ(c.SysopNext, tc.expected) << '"' << tc.sysopNext << "\" with " << tc.line78;
    EXPECT_EQ(c.UsersFilePath, "/bbs/users");
  }
}

TEST(PcbDatTest, ThePcbdatVariableNamesTheFile) {
  PcbBbs bbs;
  // With PCBOARD.DAT moved away, the read succeeds only if it follows the PCBDAT variable.
  std::filesystem::rename(bbs.dir / "pcboard.dat", bbs.dir / "elsewhere.dat");
  CallerInfo c;
  c.DropFilePath = UpperAscii(bbs.dir / "pcboard.sys");
  ScriptedUi ui;
  ui.environment["PCBDAT"] = bbs.dir / "elsewhere.dat";
  ASSERT_TRUE(RunDropFileReader(c, ui));
  EXPECT_EQ(c.UsersFilePath, bbs.dir / "users");
}

TEST(DayNumberTest, CountsNoLeapDays) {
  EXPECT_EQ(DayNumber(1996, 2, 29), DayNumber(1996, 3, 1));
  // 94 * 36525 / 100 is 34333 with the remainder dropped, plus 14 days and the 59 of January and
  // February.
  EXPECT_EQ(DayNumber(1994, 3, 14), 94 * 36525 / 100 + 14 + 59);
  EXPECT_EQ(DayNumber(1900, 1, 1), 1);
  EXPECT_EQ(DayNumber(1901, 1, 1), 366);  // a quarter day a year, dropped until it adds up
  EXPECT_EQ(DayNumber(1995, 13, 1), DayNumber(1995, 1, 1));  // a month outside 1..12 adds 0
  EXPECT_EQ(DayNumber(1995, 0, 1), DayNumber(1995, 1, 1));
}

TEST(PcbWriteBackTest, AValueABytesFieldCannotHoldStopsTheWriteBackBeforeAnyFile) {
  struct Case {
    const char* name;
    int usersSysVersion;
    std::function<void(CallerInfo&)> change;
  } cases[] = {
      {"security level 256", 0, [](CallerInfo& c) { c.SecurityLevel = 256; }},
      {"security level -1", 0, [](CallerInfo& c) { c.SecurityLevel = -1; }},
      {"page length 300", 0, [](CallerInfo& c) { c.PageLength = 300; }},
      {"USERS.SYS security level 256", 1500, [](CallerInfo& c) { c.SecurityLevel = 256; }},
      {"USERS.SYS delete flag 256", 1500, [](CallerInfo& c) { c.DeleteFlag = 256; }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    PcbBbs bbs(tc.usersSysVersion);
    CallerInfo c;
    c.DropFilePath = UpperAscii(bbs.dir / (tc.usersSysVersion ? "users.sys" : "pcboard.sys"));
    ScriptedUi ui;
    ASSERT_TRUE(RunDropFileReader(c, ui));
    PlayTenMinutes(c);
    tc.change(c);
    // The number is kIllegalFunctionCall and the location whatever WriteLocation gives for the
    // format.
    EXPECT_EQ(RunErrorOf([&] { WriteBackDropFile(c, kEnd); }),
              std::make_pair(int{kIllegalFunctionCall}, WriteLocation(c.DropFormat)));
    // No file changes, not even one whose record was valid, so every image must be built before
    // any is written.
    EXPECT_EQ(Slurp(bbs.dir / "pcboard.sys"), bbs.pcbSys);
    EXPECT_EQ(Slurp(bbs.dir / "users"), bbs.users);
    if (tc.usersSysVersion) {
      EXPECT_EQ(Slurp(bbs.dir / "users.sys"), bbs.usersSys);
    }
  }
}

TEST(PcbWriteBackTest, OnlyTheLowSixteenBitsOfTheSecurityLevelCount) {
  PcbBbs bbs;
  CallerInfo c;
  c.DropFilePath = UpperAscii(bbs.dir / "pcboard.sys");
  ScriptedUi ui;
  RunDropFileReader(c, ui);
  // 65556 has low 16 bits 20, which fits the byte, because the cut comes before the range check.
  c.SecurityLevel = 65536 + 20;
  Bytes user = BuildPcbUser(c, 0);
  EXPECT_EQ(user[107], 20);
}

TEST(PcbReadTest, FailuresEndTheReadWithoutARecordToGoOn) {
  enum Outcome { kEndsQuietly, kEndsAfterMessage, kRunError };
  struct Case {
    const char* name;
    bool usersSys;
    std::function<void(PcbBbs&)> damage;
    Outcome outcome;
    int number;
  } cases[] = {
      {"no connect speed", false,
       [](PcbBbs& b) {
         Bytes sys = b.pcbSys;
         Put(sys, 18, "     ");
         Spit(b.dir / "pcboard.sys", sys);
       },
       kEndsQuietly, 0},
      {"no connect speed beside USERS.SYS", true,
       [](PcbBbs& b) {
         Bytes sys = b.pcbSys;
         Put(sys, 18, "     ");
         Spit(b.dir / "pcboard.sys", sys);
       },
       kEndsQuietly, 0},
      {"USERS.SYS without PCBOARD.SYS", true,
       [](PcbBbs& b) { std::filesystem::remove(b.dir / "pcboard.sys"); }, kEndsAfterMessage, 0},
      {"USERS.SYS beside a short PCBOARD.SYS", true,
       [](PcbBbs& b) { Spit(b.dir / "pcboard.sys", Bytes(b.pcbSys.begin(), b.pcbSys.end() - 1)); },
       kEndsAfterMessage, 0},
      {"short PCBOARD.SYS", false,
       [](PcbBbs& b) { Spit(b.dir / "pcboard.sys", Bytes(b.pcbSys.begin(), b.pcbSys.end() - 1)); },
       kRunError, kInputPastEnd},
      {"no PCBOARD.DAT", false, [](PcbBbs& b) { std::filesystem::remove(b.dir / "pcboard.dat"); },
       kRunError, kFileNotFound},
      {"PCBOARD.DAT of 118 lines", false,
       [](PcbBbs& b) { Spit(b.dir / "pcboard.dat", PcbDat(b.dir / "users", "0", 118)); }, kRunError,
       kInputPastEnd},
      {"no user file", false, [](PcbBbs& b) { std::filesystem::remove(b.dir / "users"); },
       kRunError, kFileNotFound},
      {"a user record past the end of the user file", false,
       [](PcbBbs& b) {
         Bytes sys = b.pcbSys;
         // Record 4 of a three-record user file lies past its end.
         Put16(sys, 23, 4);
         Spit(b.dir / "pcboard.sys", sys);
       },
       kRunError, kInputPastEnd},
      {"user record 0", false,
       [](PcbBbs& b) {
         Bytes sys = b.pcbSys;
         Put16(sys, 23, 0);
         Spit(b.dir / "pcboard.sys", sys);
       },
       kRunError, 63},
      {"USERS.SYS missing", true, [](PcbBbs& b) { std::filesystem::remove(b.dir / "users.sys"); },
       kRunError, kFileNotFound},
      {"USERS.SYS of version 1500 cut to the older length", true,
       [](PcbBbs& b) {
         // Version 1500 asks for 285 bytes, but only 258 remain.
         Spit(b.dir / "users.sys",
              Bytes(b.usersSys.begin(), b.usersSys.begin() + kUsersSysShortRecordSize));
       },
       kRunError, kInputPastEnd},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    PcbBbs bbs(tc.usersSys ? 1500 : 0);
    tc.damage(bbs);
    CallerInfo c;
    c.DropFilePath = UpperAscii(bbs.dir / (tc.usersSys ? "users.sys" : "pcboard.sys"));
    ScriptedUi ui;
    try {
      RunDropFileReader(c, ui);
      // Every case must end the read with an exception, never with a filled record.
      ADD_FAILURE() << "the read went on";
    } catch (const ProgramExit& e) {
      EXPECT_NE(tc.outcome, kRunError);
      EXPECT_EQ(e.Code(), 0);
    } catch (const RunError& e) {
      EXPECT_EQ(tc.outcome, kRunError);
      EXPECT_EQ(e.Number(), tc.number);
      EXPECT_EQ(e.Location(), kPcbLocation);
    }
    // Only the USERS.SYS cases with a missing or short PCBOARD.SYS show the PCBoard read message,
    // once; the general read-error screen never appears.
    EXPECT_EQ(ui.pcbSysErrors, tc.outcome == kEndsAfterMessage ? 1 : 0);
    EXPECT_EQ(ui.readErrors, 0);
  }
}

TEST(PcbSysTest, AMissingPcbSysIsTheReadError) {
  TempDir dir;
  CallerInfo c;
  c.DropFilePath = UpperAscii(dir / "pcboard.sys");
  ScriptedUi ui;
  // A missing drop file is the general read error: kFileNotFound at location 50 and one read-error
  // screen.
  EXPECT_EQ(RunErrorOf([&] { RunDropFileReader(c, ui); }), std::make_pair(int{kFileNotFound}, 50));
  EXPECT_EQ(ui.readErrors, 1);
}

TEST(PcbSysTest, FieldEncodings) {
  struct Case {
    const char* name;
    size_t offset;
    std::string bytes;
    const char* field;
    std::string value;
  } cases[] = {
      {"flag2 is on only for -1", 0, "1-", "LocalDisplay", "0"},
      {"flag2 -1", 2, "-1", "PrinterOn", "-1"},
      {"graphics other than Y is N", 11, "y", "GraphicsMode", "N"},
      {"graphics N turns colour off", 11, "N", "ColorOn", "0"},
      {"the connect speed is upper-cased", 18, "local", "ConnectSpeed", "LOCAL"},
      {"the port digit", 125, "9", "ComPort", "9"},
      {"a port that is no digit is 0", 125, " ", "ComPort", "0"},
      {"the node byte is unsigned", 111, "\xC8", "Node", "200"},
      {"a negative download allowance", 63, "\xFF\xFF", "DownloadBytesAllowed", "-1024"},
      {"a zero byte in the sysop-next flag is kept", 8, std::string(1, '\0'), "SysopNext",
       std::string(1, '\0')},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Bytes sys = PcbSysRecord();
    // Each case overwrites a valid record at one offset and checks how one field decodes.
    Put(sys, tc.offset, tc.bytes);
    CallerInfo c;
    ParsePcbSys(sys, 1, c);
    EXPECT_EQ(FieldsOf(c).at(tc.field), tc.value);
  }
}

TEST(PcbSysTest, Flag2AndTheAllowanceAreWrittenInTheirForms) {
  CallerInfo c;
  ParsePcbSys(PcbSysRecord(), 1, c);
  c.LocalDisplay = 0;
  c.PageBell = 1;  // anything but -1 is off
  // 103423 bytes should go back as 100 kilobytes, the remainder dropped.
  c.DownloadBytesAllowed = 100 * 1024 + 1023;
  c.Language = " .SP ";
  Bytes r = BuildPcbSys(c, 1, 0);
  // LocalDisplay 0 and PageBell 1 both become " 0"; the printer and alarm flags were already off.
  EXPECT_EQ(std::string(r.begin(), r.begin() + 8), " 0 0 0 0");
  EXPECT_EQ(r[63] | r[64] << 8, 100);
  // " .SP " is trimmed, then padded back to four characters.
  EXPECT_EQ(std::string(r.begin() + 80, r.begin() + 84), ".SP ");
}

}  // namespace
}  // namespace fizzora
