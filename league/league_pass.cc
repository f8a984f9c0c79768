#include "league/league_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "league/league_check.h"
#include "game/bulletins.h"
#include "league/packet.h"
#include "os/files.h"
#include "os/run_error.h"
#include "rip/rip_text.h"

namespace fizzora {
namespace {

namespace fs = std::filesystem;

// Location numbers of the league's file failures, clear of the game's and the utility's.
enum LeagueFileLocation : int {
  kLocLeagueLock = 301,
  kLocLeagueQueue = 302,
  kLocLeagueState = 303,
  kLocLeagueBulletin = 304,
  kLocLeagueLog = 305,
  kLocLeagueConfig = 306,
  kLocLeaguePacket = 307,
};

std::string PathIn(const std::string& dir, const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  return dir + "/" + name;
}

std::string TwoDigits(int64_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", static_cast<int>(v % 100));
  return text;
}

// mm-dd-yyyy of a stamp, the game's date form.
std::string DateText(int64_t stamp) {
  return TwoDigits(stamp / 100000000) + "-" + TwoDigits(stamp / 1000000) + "-" +
         std::to_string(stamp / 10000000000);
}

// A name as the bulletins show it. Some BBSes expand codes in the files they display (an "@"
// code that runs a program, a "%" variable), and the names come from other boards' callers:
// "@" and "%" never reach a bulletin.
std::string Shown(std::string text) {
  for (char& c : text) {
    if (c == '@' || c == '%') c = '?';
  }
  return text;
}

std::string Fit(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

class PassLog {
 public:
  PassLog(const std::string& dir, const LocalTime& now, std::ostream& out)
      : path_(PathIn(dir, kLeagueLogFileName)), out_(out) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", now.year, now.month,
                  now.day, now.hour, now.minute, now.second);
    stamp_ = stamp;
  }
  void Line(const std::string& text) {
    out_ << text << "\n";
    try {
      AppendToFile(path_, stamp_ + text + "\n", kLocLeagueLog);
    } catch (const RunError&) {
      // The log is for the sysop's reading; a pass does not stop for it.
    }
  }

 private:
  std::string path_;
  std::string stamp_;
  std::ostream& out_;
};

// The folder a packet is written into must be there already: a mistyped outbox is reported
// in CHECK's words, never made (no mailer would look in it). The work folder inside it, where the
// bytes are written before they are renamed into place (mailers send the files of a filebox,
// not its folders), is the door's own: made when missing, and refused when something else stands
// there (a link, a file). Stale temporaries of crashed passes in it are removed once a pass.
class Outboxes {
 public:
  // Empty when `folder` can take packets; otherwise why not.
  std::string Problem(const std::string& folder, const std::string& role) {
    auto known = problems_.find(folder);
    if (known != problems_.end()) return known->second;
    std::string why;
    if (std::optional<LeagueProblem> problem = FolderProblem(folder, role)) {
      why = problem->what;
    } else {
      const std::string work = folder + "/.fizzora";
      if (::mkdir(work.c_str(), 0777) != 0 && errno != EEXIST) {
        why = work + ": " + std::strerror(errno);
      } else {
        struct stat st {};
        if (::lstat(work.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
          why = work + ": not a folder of the door's own (a link or a file); remove it";
        } else {
          RemoveStaleTemporaries(work);
        }
      }
    }
    problems_[folder] = why;
    return why;
  }

 private:
  std::map<std::string, std::string> problems_;
};

// The folder's entry is flushed later, once for every packet written there (SyncWritten).
void WritePacketFile(const std::string& folder, const std::string& name, const std::string& bytes,
                     std::set<std::string>& written) {
  WriteFileThrough(folder + "/.fizzora", folder + "/" + name, bytes, kLocLeaguePacket, false);
  written.insert(folder);
}

// Makes the packets written so far durable, before anything that relies on them is deleted.
void SyncWritten(std::set<std::string>& written) {
  for (const std::string& folder : written) SyncFolder(folder, kLocLeaguePacket);
  written.clear();
}

// Refused packets go to bad/ in the inbound folder, a folder of the door's own. When something
// else stands there (a link, a plain file) a refused packet is deleted instead, so that it is
// not read and refused again on every pass.
void MoveToBad(const std::string& inbound, const std::string& name, const std::string& why,
               PassLog& log) {
  const std::string bad = inbound + "/" + kBadPacketFolder;
  if (::mkdir(bad.c_str(), 0777) != 0 && errno != EEXIST) {
    log.Line("refused packet " + name + ": " + why + " [" + bad +
             " cannot be made: " + std::strerror(errno) + "]");
    return;
  }
  struct stat st {};
  if (::lstat(bad.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    const bool removed = ::unlink((inbound + "/" + name).c_str()) == 0;
    log.Line("refused packet " + name + " (" + (removed ? "deleted" : "could not be deleted") +
             ": " + bad + " is not a folder but a link or a file): " + why);
    return;
  }
  std::string target = bad + "/" + name;
  std::error_code ec;
  for (int n = 1; fs::exists(fs::symlink_status(target, ec)); ++n) {
    target = bad + "/" + name + "." + std::to_string(n);
  }
  fs::rename(inbound + "/" + name, target, ec);
  log.Line("refused packet " + name + " (moved to " + kBadPacketFolder + "/): " + why +
           (ec ? " [could not be moved: " + ec.message() + "]" : ""));
}

std::optional<LeagueConfig> LoadConfig(const std::string& dir, std::string& error) {
  std::string text;
  try {
    text = ReadFileInside(dir, PathIn(dir, kLeagueConfigFileName), kLocLeagueConfig, 256 * 1024);
  } catch (const RunError& e) {
    error = e.what();
    return std::nullopt;
  }
  std::optional<LeagueConfig> config = ParseLeagueConfig(text, error);
  if (config) {
    config->Inbound = PathIn(dir, config->Inbound);
    for (LeagueMember& m : config->Members) {
      if (!m.Outbox.empty()) m.Outbox = PathIn(dir, m.Outbox);
    }
  }
  return config;
}

std::optional<SecretKey> LoadSecretKey(const std::string& dir, std::string& error, PassLog& log) {
  const std::string path = PathIn(dir, kLeagueKeyFileName);
  std::string text;
  try {
    text = ReadFileInside(dir, path, kLocLeagueConfig, 1024);
  } catch (const RunError& e) {
    error = std::string(e.what()) + " (make one with: fizzora LEAGUE KEYGEN)";
    return std::nullopt;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
    log.Line(path + ": the secret key can be read by other users; `chmod 600 " + path + "`");
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  SecretKey key{};
  std::optional<PublicKey> half1 = text.size() == 128 ? ParsePublicKey(text.substr(0, 64)) : std::nullopt;
  std::optional<PublicKey> half2 = text.size() == 128 ? ParsePublicKey(text.substr(64)) : std::nullopt;
  if (!half1 || !half2) {
    error = std::string(kLeagueKeyFileName) + " is not a secret key of 128 hex digits";
    return std::nullopt;
  }
  std::copy(half1->begin(), half1->end(), key.begin());
  std::copy(half2->begin(), half2->end(), key.begin() + 32);
  if (PublicKeyOf(key) != *half2) {
    error = std::string(kLeagueKeyFileName) + " is damaged: its two halves do not belong together";
    return std::nullopt;
  }
  return key;
}

// Queue lines: "<yyyymmddhhmmss> <money in ten-thousandths> <player>".
std::optional<LeagueRun> ParseQueueLine(std::string_view line, const std::string& board) {
  const size_t a = line.find(' ');
  const size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  LeagueRun run;
  run.Board = board;
  try {
    size_t used = 0;
    const std::string stamp(line.substr(0, a));
    const std::string money(line.substr(a + 1, b - a - 1));
    run.Finished = std::stoll(stamp, &used);
    if (used != stamp.size() || !IsStamp(run.Finished)) return std::nullopt;
    run.Money = std::stoll(money, &used);
    if (used != money.size()) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  run.Player = line.substr(b + 1);
  if (LeaguePlayerName(run.Player) != run.Player) return std::nullopt;
  return run;
}

// The queue's lines, taken whole: its bytes join league.snd (what a pass that died left there
// stays first) and the queue is removed. REQUIRES: the game's lock.
std::vector<std::string> TakeQueue(const std::string& dir, const std::string& queuePath,
                                   const std::string& sendingPath, bool& cutShort) {
  std::string bytes;
  if (FileExists(sendingPath)) bytes = ReadFileInside(dir, sendingPath, kLocLeagueQueue);
  if (FileExists(queuePath)) {
    if (!bytes.empty() && bytes.back() != '\n') bytes += '\n';
    // Whole lines only: a piece without its line end is an append cut short, and glued to a
    // line end here it could read as a run of another amount.
    for (const std::string& line :
         SplitWholeLines(ReadFileInside(dir, queuePath, kLocLeagueQueue), &cutShort)) {
      bytes += line + "\n";
    }
    WriteFileAtomically(sendingPath, bytes, kLocLeagueQueue);
    RemoveFile(queuePath, kLocLeagueQueue);
  }
  return SplitTextLines(bytes);
}

std::string Plural(int n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

int64_t StampOf(const LocalTime& t) {
  return ((((static_cast<int64_t>(t.year) * 100 + t.month) * 100 + t.day) * 100 + t.hour) * 100 +
          t.minute) * 100 + t.second;
}

std::string LeagueQueueLine(const std::string& dir, const std::string& userName, Money money,
                            const LocalTime& finished) {
  if (!FileExists(PathIn(dir, kLeagueConfigFileName))) return "";
  return std::to_string(StampOf(finished)) + " " + std::to_string(money.Units()) + " " +
         LeaguePlayerName(userName) + "\n";
}

void QueueLeagueRun(const std::string& dir, const std::string& userName, Money money,
                    const LocalTime& finished) {
  const std::string line = LeagueQueueLine(dir, userName, money, finished);
  if (!line.empty()) AppendToFile(PathIn(dir, kLeagueQueueFileName), line, kLocLeagueQueue);
}

int MakeLeagueKeys(const std::string& dir, std::ostream& out) {
  PublicKey publicKey{};
  SecretKey secretKey{};
  if (!MakeKeyPair(publicKey, secretKey)) {
    out << "fizzora: no random source for a key\n";
    return 1;
  }
  const std::string keyPath = PathIn(dir, kLeagueKeyFileName);
  // O_EXCL: an existing key is never replaced, since the league knows this board by it.
  const int fd = ::open(keyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    out << "fizzora: " << keyPath << ": "
        << (errno == EEXIST ? "a key is there already; it is kept" : std::strerror(errno)) << "\n";
    return 1;
  }
  const std::string text = HexText(secretKey.data(), secretKey.size()) + "\n";
  const bool written = ::fchmod(fd, 0600) == 0 &&
                       ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    ::unlink(keyPath.c_str());
    out << "fizzora: " << keyPath << " could not be written\n";
    return 1;
  }
  const std::string publicText = HexText(publicKey.data(), publicKey.size());
  try {
    // Through a new file renamed into place: a link planted as league.pub is replaced, never
    // the file it points to.
    WriteFileThrough(dir.empty() ? "." : dir, PathIn(dir, kLeaguePublicKeyFileName),
                     publicText + "\n", kLocLeagueConfig);
  } catch (const RunError& e) {
    out << "fizzora: " << e.what() << "\n";
    return 1;
  }
  out << "League key made: " << kLeagueKeyFileName << " (secret, keep it) and "
      << kLeaguePublicKeyFileName << ".\nSend the coordinator this board's public key:\n"
      << publicText << "\n";
  return 0;
}

std::string LeagueTextBulletin(const LeagueStandings& standings, const LeagueConfig& config) {
  auto boardName = [&](const std::string& id) {
    if (id == config.BoardId) return Shown(config.BoardName);
    const LeagueMember* m = config.Member(id);
    return Shown(m ? m->Name : id);
  };
  const std::vector<LeagueRun> table = CurrentTable(standings, LeagueShare(config));
  std::string text = "Fizzora League " + config.League + ": the best runs of " +
                     TwoDigits(standings.Month) + "-" + std::to_string(standings.Month / 100) +
                     "\r\n\r\n";
  if (table.empty()) text += "    No runs yet this month.\r\n";
  for (size_t i = 0; i < table.size() && i < 20; ++i) {
    const LeagueRun& run = table[i];
    char place[8];
    std::snprintf(place, sizeof place, "%3zu. ", i + 1);
    text += place + Fit(Shown(run.Player), 25) + " " + Fit(boardName(run.Board), 24) + " " +
            Fit(FormatMoney(Money::FromUnits(run.Money)), 18) + " " + DateText(run.Finished) +
            "\r\n";
  }
  if (standings.Champion) {
    const LeagueRun& c = *standings.Champion;
    text += "\r\nLast month's champion: " + Shown(c.Player) + " of " + boardName(c.Board) + ", " +
            FormatMoney(Money::FromUnits(c.Money)) + " on " + DateText(c.Finished) + "\r\n";
  }
  return text;
}

namespace {

// The value lines shared by the bulletin picture and the caller's overlay: ten places from y 72
// in steps of 16 (player at x 56, board at x 264, money at x 416, date at x 568) and last
// month's champion at (24, 264).
std::string LeagueValueLines(const LeagueStandings& standings, const LeagueConfig& config) {
  auto boardName = [&](const std::string& id) {
    if (id == config.BoardId) return Shown(config.BoardName);
    const LeagueMember* m = config.Member(id);
    return Shown(m ? m->Name : id);
  };
  const std::vector<LeagueRun> table = CurrentTable(standings, LeagueShare(config));
  auto at = [](int x, int y) {
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return std::string("|@") + kDigits[x / 36] + kDigits[x % 36] + kDigits[y / 36] + kDigits[y % 36];
  };
  std::string text = "!|c0F|Y00000100\r\n";
  if (table.empty()) text += "!" + at(56, 72) + "No runs yet this month.\r\n";
  for (size_t i = 0; i < table.size() && i < 10; ++i) {
    const LeagueRun& run = table[i];
    const int y = 72 + 16 * static_cast<int>(i);
    text += "!" + at(56, y) + RipText(Shown(run.Player).substr(0, 25)) + at(264, y) +
            RipText(boardName(run.Board).substr(0, 18)) + "\r\n";
    text += "!" + at(416, y) + RipText(FormatMoney(Money::FromUnits(run.Money)).substr(0, 18)) +
            at(568, y) + DateText(run.Finished).substr(0, 5) + "\r\n";
  }
  if (standings.Champion) {
    const LeagueRun& c = *standings.Champion;
    const std::string line = Shown(c.Player) + " of " + boardName(c.Board) + ", " +
                             FormatMoney(Money::FromUnits(c.Money));
    text += "!" + at(24, 264) + RipText(line.substr(0, 74)) + "\r\n";
  }
  return text;
}

}  // namespace

std::string LeagueOverlay(const LeagueStandings& standings, const LeagueConfig& config) {
  return LeagueValueLines(standings, config) + "!|#|#|#\r\n";
}

std::string LeagueRipBulletin(const LeagueStandings& standings, const LeagueConfig& config) {
  std::string text = "\r\n!|*|1K|c0E|W00|=00000001|Y00000200|@1K0KFizzora League " +
                     RipText(config.League) + "\r\n";
  text += "!|c0B|L0K1OHR1O|c07|Y00000100|@1K18Player|@7C18Board|@BK18Money|@FS18Date\r\n";
  for (int i = 0; i < 10; ++i) {
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const int y = 72 + 16 * i;
    const std::string place = std::to_string(i + 1) + ".";
    const int x = i == 9 ? 16 : 24;
    text += std::string("!|@") + kDigits[x / 36] + kDigits[x % 36] + kDigits[y / 36] +
            kDigits[y % 36] + place + "\r\n";
  }
  if (standings.Champion) text += "!|c0E|@0O6OLast month's champion:\r\n";
  return text + LeagueValueLines(standings, config) + "!|#|#|#\r\n";
}

namespace {

// The most packet files one pass reads; the rest wait for the next pass, so a flood of inbound
// files neither holds the pass for long nor grows its memory.
constexpr size_t kMostPacketsPerPass = 5000;

// A second copy the mailer saved beside a file of the same name ("A-0000000005.fzl.1"): the
// name of the packet it is a copy of, or empty.
std::string PacketNameOf(const std::string& name) {
  if (IsPacketFileName(name) || IsBundleFileName(name)) return name;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size() || name.size() - dot > 6) return "";
  for (size_t i = dot + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return "";
  }
  const std::string base = name.substr(0, dot);
  return IsPacketFileName(base) || IsBundleFileName(base) ? base : "";
}

// This pass's bundles, one per outbox, built in temporaries in the outbox's work folder (named
// as RemoveStaleTemporaries knows them) and put in place by Commit. Each gathers its packets in
// memory up to kBundleBuffer bytes between writes, so a hub passing every member's packet to
// every other member makes few system calls.
class Bundles {
 public:
  static constexpr size_t kBundleBuffer = 16 * 1024;

  Bundles(std::string from, std::function<uint64_t()> nextSeq)
      : from_(std::move(from)), nextSeq_(std::move(nextSeq)) {}
  ~Bundles() {
    for (const auto& [folder, bundle] : open_) ::unlink(bundle.temp.c_str());
  }
  Bundles(const Bundles&) = delete;
  Bundles& operator=(const Bundles&) = delete;

  // Adds a packet to the bundle for `folder`: empty, or why its bundle cannot be begun. A write
  // that fails later is RunError: the pass stops before anything is saved or deleted.
  std::string Add(const std::string& folder, std::string_view packet) {
    auto it = open_.find(folder);
    if (it == open_.end()) {
      Bundle bundle;
      bundle.name = BundleFileName(from_, nextSeq_());
      bundle.temp = folder + "/.fizzora/" + bundle.name + ".tmp-" + std::to_string(::getpid()) +
                    "-0-" + std::to_string(open_.size());
      const int fd = ::open(bundle.temp.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) return bundle.temp + ": " + std::strerror(errno);
      const int err = ::fchmod(fd, SharedFileMode()) == 0 ? 0 : errno;
      ::close(fd);
      if (err != 0) {
        ::unlink(bundle.temp.c_str());
        return bundle.temp + ": " + std::strerror(err);
      }
      bundle.pending = BundleHead();
      it = open_.emplace(folder, std::move(bundle)).first;
    }
    it->second.pending += BundleEntry(packet);
    if (it->second.pending.size() >= kBundleBuffer) Flush(it->second);
    return "";
  }

  // Flushes every bundle and renames it into its outbox; RunError when one cannot be.
  void Commit() {
    for (auto it = open_.begin(); it != open_.end(); it = open_.erase(it)) {
      Bundle& b = it->second;
      Flush(b);
      const int fd = ::open(b.temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) ThrowErrno(errno, kLocLeaguePacket, b.temp);
      const int err = ::fsync(fd) == 0 ? 0 : errno;
      ::close(fd);
      if (err != 0) ThrowErrno(err, kLocLeaguePacket, b.temp);
      const std::string target = it->first + "/" + b.name;
      if (::rename(b.temp.c_str(), target.c_str()) != 0) ThrowErrno(errno, kLocLeaguePacket, target);
      SyncFolder(it->first, kLocLeaguePacket);
    }
  }

 private:
  struct Bundle;

  static void Flush(Bundle& b) {
    if (b.pending.empty()) return;
    const int fd = ::open(b.temp.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) ThrowErrno(errno, kLocLeaguePacket, b.temp);
    size_t done = 0;
    int err = 0;
    while (done < b.pending.size()) {
      const ssize_t n = ::write(fd, b.pending.data() + done, b.pending.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        err = n < 0 ? errno : EIO;
        break;
      }
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (err != 0) ThrowErrno(err, kLocLeaguePacket, b.temp);
    b.pending.clear();
  }

  struct Bundle {
    std::string name;
    std::string temp;
    std::string pending;  // packets not written yet
  };
  std::string from_;
  std::function<uint64_t()> nextSeq_;
  std::map<std::string, Bundle> open_;
};

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// What a packet turned out to be once read and checked, before anything is merged.
struct Arrival {
  std::string name;    // the file in the inbound folder
  std::string packet;  // the packet's own name (a second copy's original)
  bool forwarded = false;
};

void MergeNote(const std::string& name, const Packet& packet, const MergeResult& r, size_t share,
               PassLog& log) {
  auto line = [&](int n, const std::string& what) {
    if (n > 0) {
      log.Line("packet " + name + ": " + Plural(n, "run") + " of " + packet.From + " " + what);
    }
  };
  line(r.TooRich, "refused: more money than a run of the game can reach");
  line(r.Negative, "refused: money below zero");
  line(r.AfterPacket, "refused: finished after the packet was made");
  line(r.OtherMonth, "dropped: finished in a month this board no longer takes (or not yet)");
  line(r.BeyondShare,
       "not kept: more than its share of " + std::to_string(share) + " places in a month's table");
}

// fzzleag.rip, then its ANSI twin fzzleag.ans for the board's callers without RIP.
void WriteLeagueRipBulletins(const std::string& dir, const std::string& ripText) {
  WriteFileAtomically(PathIn(dir, kLeagueRipBulletinFileName), ripText, kLocLeagueBulletin);
  WriteFileAtomically(PathIn(dir, AnsiTwinName(kLeagueRipBulletinFileName)),
                      AnsiBulletinText(ripText), kLocLeagueBulletin);
}

}  // namespace

uint64_t LeagueSeqFloor(const LocalTime& now) {
  // Ten numbers a second since 2020: above every number this board used before, as long as it
  // wrote fewer than ten packets a second on average, so a board that lost league.dat (or put a
  // backup back) goes on with numbers its peers have not seen. Ten digits last until 2051.
  const int64_t days = DaysFromCivil(now.year, now.month, now.day) - DaysFromCivil(2020, 1, 1);
  const int64_t seconds = days * 86400 + now.hour * 3600 + now.minute * 60 + now.second;
  return seconds <= 0 ? 1 : static_cast<uint64_t>(seconds) * 10;
}

size_t LeagueShare(const LeagueConfig& config) {
  return FairShare(config.Members.size() + (config.Member(config.BoardId) ? 0 : 1));
}

int RunLeaguePass(const std::string& dir, const LocalTime& now, std::ostream& out,
                  LeaguePassCounts* countsOut, LeagueLock lockMode) {
  LeaguePassCounts counts;
  PassLog log(dir, now, out);
  std::string error;
  if (!StartSodium()) {
    log.Line("league pass not run: libsodium cannot start");
    return 1;
  }
  bool failed = false;  // something was left undone: the exit code tells cron to mail the sysop
  try {
    // One pass at a time; the game's lock is taken only to take the queue, merge and save.
    std::optional<FileLock> passLock;
    try {
      passLock.emplace(PathIn(dir, kLeaguePassLockFileName), kLocLeagueLock,
                       lockMode == LeagueLock::Take ? kDefaultLockWaitMs : 0);
    } catch (const RunError&) {
      log.Line("league pass not run: another pass is running");
      return 1;
    }
    std::optional<LeagueConfig> config = LoadConfig(dir, error);
    if (!config) {
      log.Line("league pass not run: " + error);
      return 1;
    }
    std::optional<SecretKey> secretKey = LoadSecretKey(dir, error, log);
    if (!secretKey) {
      log.Line("league pass not run: " + error);
      return 1;
    }
    const size_t share = LeagueShare(*config);
    const int64_t nowStamp = StampOf(now);
    const int64_t today = nowStamp / 1000000;
    const LeagueLimits limits{share, share, today};

    // Only passes write league.dat, and they run one at a time: it is read without the game's
    // lock.
    const std::string statePath = PathIn(dir, kLeagueStateFileName);
    LeagueStandings standings;
    if (FileExists(statePath)) {
      std::optional<LeagueStandings> loaded =
          ParseStandings(ReadFileInside(dir, statePath, kLocLeagueState), error);
      if (!loaded) {
        log.Line("league pass not run: " + error + " (move it aside to start the month afresh)");
        return 1;
      }
      standings = std::move(*loaded);
    }

    StartMonth(standings, MonthOf(nowStamp), share);
    std::set<std::string> members{config->BoardId};
    for (const LeagueMember& m : config->Members) members.insert(m.Id);
    for (const auto& [board, runs] : DropOtherBoards(standings, members)) {
      log.Line("board " + board + " is no longer a member in league.cfg: its " +
               Plural(static_cast<int>(runs), "run") + " dropped");
    }

    // Inbound, outside the game's lock: read, check and pass on what is for others. A packet is
    // deleted only once the standings holding it are saved (a packet read again after a crash
    // is "already seen"); one that cannot be read now stays for the next pass.
    Outboxes outboxes;
    std::set<std::string> written;  // outboxes with packets whose folder entry is not flushed
    std::vector<std::string> names;
    {
      std::error_code ec;
      fs::directory_iterator entries(config->Inbound, ec);
      if (ec) {
        log.Line("inbound folder " + config->Inbound + " cannot be read: " + ec.message());
        failed = true;
      }
      for (auto it = ec ? fs::directory_iterator() : entries; it != fs::directory_iterator();
           it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!PacketNameOf(name).empty()) names.push_back(std::move(name));
      }
      if (ec) {
        log.Line("inbound folder " + config->Inbound + " cannot be read: " + ec.message());
        failed = true;
      }
    }
    std::sort(names.begin(), names.end());
    if (names.size() > kMostPacketsPerPass) {
      log.Line(Plural(static_cast<int>(names.size() - kMostPacketsPerPass), "packet") +
               " left for the next pass");
      names.resize(kMostPacketsPerPass);
    }
    std::vector<Arrival> arrivals;
    std::vector<std::pair<std::string, std::string>> refused;  // name, why
    std::vector<std::string> seenAgain;
    std::set<std::pair<std::string, uint64_t>> seenThisPass;
    // Packets for other boards go out in one bundle per outbox and pass; its name takes a number
    // of this board's own.
    standings.NextSeq = std::max(standings.NextSeq, LeagueSeqFloor(now));
    Bundles bundles(config->BoardId, [&standings] { return standings.NextSeq++; });
    const bool isHub = config->Hub == config->BoardId;
    for (const std::string& name : names) {
      const std::string path = config->Inbound + "/" + name;
      const bool isBundle = IsBundleFileName(PacketNameOf(name));
      std::string bytes;
      try {
        bytes = ReadFileInside(config->Inbound, path, kLocLeaguePacket,
                               isBundle ? kMaxBundleBytes : kMaxPacketBytes);
      } catch (const RunError& e) {
        if (e.Number() == kFileNotFound) continue;  // gone since the folder was listed
        if (e.Number() == kPathFileAccessError || e.Number() == kOverflow) {
          refused.emplace_back(name, std::string("malformed: ") + e.what());
        } else {
          log.Line("packet " + name + " could not be read, left for the next pass: " + e.what());
          failed = true;
        }
        continue;
      }
      std::vector<std::string_view> entries{bytes};
      if (isBundle) {
        std::string why;
        std::optional<std::vector<std::string_view>> split = SplitBundle(bytes, why);
        if (!split) {
          refused.emplace_back(name, why);
          continue;
        }
        entries = std::move(*split);
      }
      const std::string ownName = PacketNameOf(name);
      bool disposed = false;  // refused or deleted as a whole already
      bool keep = false;      // a packet in it could not be passed on: it stays for the next pass
      for (size_t k = 0; k < entries.size() && !disposed; ++k) {
        const std::string label =
            isBundle ? std::to_string(k + 1) + " of bundle " + name : name;
        // A packet refused: one inside a bundle is refused alone, a file of its own goes to bad/.
        auto refuse = [&](const std::string& why) {
          if (isBundle) {
            log.Line("refused packet " + label + ": " + why);
            ++counts.refused;
          } else {
            refused.emplace_back(name, why);
            disposed = true;
          }
        };
        std::string why;
        std::optional<Packet> packet = ReadPacket(entries[k], *config, why);
        if (packet && !isBundle && packet->From + "-" != ownName.substr(0, packet->From.size() + 1)) {
          packet.reset();
          why = "malformed: its name does not match its sender";
        }
        if (!packet) {
          refuse(why);
          continue;
        }
        const auto key = std::make_pair(packet->From, packet->Seq);
        if (WasSeen(standings, *packet) || seenThisPass.count(key) != 0) {
          log.Line("packet " + label + " already seen: " + packet->From + "'s packet " +
                   std::to_string(packet->Seq) + " (a second copy or a replay)" +
                   (isBundle ? "" : "; deleted"));
          if (!isBundle) {
            seenAgain.push_back(name);
            disposed = true;
          }
          continue;
        }
        // Where it goes on to: a packet for every member goes from the hub to every other one.
        const bool mine = packet->To == config->BoardId || packet->To == kEveryMember;
        std::vector<std::string> targets;
        if (packet->To == kEveryMember) {
          for (const LeagueMember& m : config->Members) {
            if (isHub && m.Id != packet->From && m.Id != config->BoardId) targets.push_back(m.Id);
          }
        } else if (!mine) {
          targets.push_back(packet->To);
        }
        std::string problem;
        bool unreachable = false;
        for (const std::string& target : targets) {
          const std::string folder = config->Member(target) ? config->RouteTo(target) : "";
          if (folder.empty() || folder == config->Inbound) {
            if (packet->To == kEveryMember) continue;  // CHECK names a member without a way
            unreachable = true;
            break;
          }
          problem = outboxes.Problem(folder, "outbox of " + target);
          if (problem.empty()) problem = bundles.Add(folder, entries[k]);
          if (!problem.empty()) break;
        }
        if (unreachable) {
          refuse("for board " + packet->To + ", which this board cannot reach");
          continue;
        }
        if (!problem.empty()) {
          log.Line("packet " + label + " not passed on, kept for the next pass: " + problem);
          failed = true;
          keep = true;
          continue;
        }
        seenThisPass.insert(key);
        if (!targets.empty()) ++counts.forwarded;
        // Merged into the copy in memory at once, so a pass holds one packet at a time however
        // many arrive; nothing is saved until the game's lock is held.
        if (mine) {
          MergeNote("packet " + label, *packet, MergePacket(standings, *packet, limits), share, log);
          ++counts.read;
        } else {
          NoteSeen(standings, *packet);
        }
      }
      if (!disposed && !keep) arrivals.push_back(Arrival{name, ownName, false});
    }
    // The bundles go into place, on disk, before the standings say their packets were taken; a
    // bundle that cannot be written stops the pass with nothing saved and nothing deleted.
    bundles.Commit();

    // This board's key must be the one the league lists for it, or every peer refuses its
    // packets.
    const LeagueMember* self = config->Member(config->BoardId);
    const bool maySend = self != nullptr && self->Key == PublicKeyOf(*secretKey);
    if (!maySend) {
      log.Line(self == nullptr ? "nothing sent: this board, " + config->BoardId +
                                     ", is not among the members of league.cfg (fizzora CHECK)"
                               : "nothing sent: " + PathIn(dir, kLeagueKeyFileName) +
                                     ": this board's key is not the one league.cfg lists for " +
                                     config->BoardId + " (fizzora CHECK)");
      failed = true;
    }

    // What was passed on is on disk before the standings say those packets were taken.
    SyncWritten(written);

    struct Outgoing {
      std::string folder;
      Packet packet;
    };
    std::vector<Outgoing> outgoing;
    std::string unsent;  // league.snd as it stays should a packet not be written
    const std::string queuePath = PathIn(dir, kLeagueQueueFileName);
    const std::string sendingPath = PathIn(dir, kLeagueSendingFileName);
    {
      std::optional<FileLock> lock;
      if (lockMode == LeagueLock::Take) lock.emplace(PathIn(dir, kLockFileName), kLocLeagueLock);

      // The queue is taken whole into league.snd, which stays until this pass's packets are
      // written: a pass that dies before that sends those runs again next time (a run merged
      // twice is kept once).
      std::vector<LeagueRun> fresh;  // the runs taken from the queue
      bool cutShort = false;
      const std::vector<std::string> queued = TakeQueue(dir, queuePath, sendingPath, cutShort);
      if (cutShort) log.Line("queue's last line skipped, not whole (a run's end cut short)");
      for (const std::string& line : queued) {
        if (line.empty()) continue;
        std::optional<LeagueRun> run = ParseQueueLine(line, config->BoardId);
        if (!run) {
          log.Line("queue line skipped, not a run: " + LeaguePlayerName(line));
          continue;
        }
        ++counts.queued;
        if (run->Money < 0 || run->Money > kMostRunMoney) {
          log.Line("queued run of " + run->Player + " refused: " +
                   FormatMoney(Money::FromUnits(run->Money)) + " is more than a run can reach");
          continue;
        }
        if (!MonthIsOpen(MonthOf(run->Finished), standings.Month, today)) {
          log.Line("queued run of " + run->Player + " finished " + DateText(run->Finished) +
                   " dropped: that month's table is closed");
          continue;
        }
        AddRun(standings, *run, kTableSize);
        fresh.push_back(std::move(*run));
      }

      for (const LeagueRun& run : fresh) {
        if (StandsAmong(standings, run, share)) {
          unsent += std::to_string(run.Finished) + " " + std::to_string(run.Money) + " " +
                    run.Player + "\n";
        }
      }
      // Runs go out from this board's own record, and only those that can enter a table: at
      // most its share of each open month, so no packet is ever too big to be taken. Once a day
      // the whole record of the open months goes again: a lost packet heals, a new member
      // catches up.
      std::vector<LeagueRun> runs;
      if (maySend && standings.LastWholeSend != today) {
        standings.LastWholeSend = today;
        for (const auto& [month, boards] : standings.Records) {
          auto own = boards.find(config->BoardId);
          if (!MonthIsOpen(month, standings.Month, today) || own == boards.end()) continue;
          const size_t n = std::min(share, own->second.size());
          runs.insert(runs.end(), own->second.begin(), own->second.begin() + static_cast<long>(n));
        }
      } else {
        for (const LeagueRun& run : fresh) {
          if (StandsAmong(standings, run, share)) runs.push_back(run);
        }
        std::sort(runs.begin(), runs.end(), RanksBefore);
        runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
      }
      if (maySend && !runs.empty()) {
        // Numbers are reserved and saved before any packet is written. Every member the hub
        // reaches for this board gets the one packet for every member the hub passes on; the
        // others, each its own.
        standings.NextSeq = std::max(standings.NextSeq, LeagueSeqFloor(now));
        const bool viaHub = !config->Hub.empty() && config->Hub != config->BoardId &&
                            !config->RouteTo(config->Hub).empty();
        const std::string hubFolder = viaHub ? config->RouteTo(config->Hub) : "";
        bool throughHub = false;
        for (const LeagueMember& member : config->Members) {
          if (member.Id == config->BoardId) continue;
          const std::string folder = config->RouteTo(member.Id);
          if (folder.empty()) {
            log.Line("no way to member " + member.Id +
                     ": it has no outbox and there is no hub with one");
            continue;
          }
          if (viaHub && folder == hubFolder) {
            throughHub = true;
            continue;
          }
          outgoing.push_back({folder, Packet{config->League, config->BoardId, member.Id,
                                             standings.NextSeq++, nowStamp, runs}});
        }
        if (throughHub) {
          outgoing.push_back({hubFolder, Packet{config->League, config->BoardId, kEveryMember,
                                                standings.NextSeq++, nowStamp, runs}});
        }
      }

      UpdateChampion(standings, share);

      WriteFileAtomically(statePath, StandingsText(standings), kLocLeagueState);
      WriteFileAtomically(PathIn(dir, kLeagueTextBulletinFileName),
                          LeagueTextBulletin(standings, *config), kLocLeagueBulletin);
      WriteLeagueRipBulletins(dir, LeagueRipBulletin(standings, *config));
      WriteFileAtomically(PathIn(dir, kLeagueOverlayFileName), LeagueOverlay(standings, *config),
                          kLocLeagueBulletin);
    }

    // Saved: now the packets go out, and what was merged leaves the inbound folder.
    bool allWritten = true;
    for (const Outgoing& o : outgoing) {
      const std::string to = o.packet.To == kEveryMember ? config->Hub : o.packet.To;
      std::string problem = outboxes.Problem(o.folder, "outbox of " + to);
      if (problem.empty()) {
        try {
          WritePacketFile(o.folder, PacketFileName(o.packet.From, o.packet.Seq),
                          PacketText(o.packet, *secretKey), written);
          ++counts.written;
          continue;
        } catch (const RunError& e) {
          problem = e.what();
        }
      }
      log.Line("packet for " + (o.packet.To == kEveryMember ? "every member" : o.packet.To) +
               " not written: " + problem);
      allWritten = false;
      failed = true;
    }
    SyncWritten(written);
    if (allWritten) {
      RemoveFile(sendingPath, kLocLeagueQueue);
    } else {
      // Only what can still count is sent again, so the file stays small while an outbox is
      // broken.
      WriteFileAtomically(sendingPath, unsent, kLocLeagueQueue);
    }
    for (const Arrival& arrival : arrivals) {
      RemoveFile(config->Inbound + "/" + arrival.name, kLocLeaguePacket);
    }
    for (const std::string& name : seenAgain) {
      RemoveFile(config->Inbound + "/" + name, kLocLeaguePacket);
    }
    for (const auto& [name, why] : refused) {
      MoveToBad(config->Inbound, name, why, log);
      ++counts.refused;
    }

    log.Line("league " + config->League + ", board " + config->BoardId + ": " +
             Plural(counts.queued, "run") + " queued, " + Plural(counts.written, "packet") +
             " written, " + std::to_string(counts.read) + " read, " +
             std::to_string(counts.forwarded) + " forwarded, " + std::to_string(counts.refused) +
             " refused; " + Plural(static_cast<int>(CurrentTable(standings, share).size()), "run") +
             " in the table");
  } catch (const RunError& e) {
    log.Line(std::string("league pass stopped: ") + e.what());
    if (countsOut) *countsOut = counts;
    return 1;
  }
  if (countsOut) *countsOut = counts;
  return failed ? 1 : 0;
}

void RunDailyLeaguePass(const std::string& dir, const LocalTime& today) {
  if (!FileExists(PathIn(dir, kLeagueConfigFileName))) return;
  try {
    const std::string statePath = PathIn(dir, kLeagueStateFileName);
    if (FileExists(statePath)) {
      std::string error;
      std::optional<LeagueStandings> standings =
          ParseStandings(ReadWholeFile(statePath, kLocLeagueState), error);
      if (standings && standings->LastWholeSend == StampOf(today) / 1000000) return;
    }
    std::ostringstream ignored;  // league.log has every line
    RunLeaguePass(dir, today, ignored, nullptr, LeagueLock::AlreadyHeld);
  } catch (const std::exception&) {
    // The next pass, by the sysop's event or tomorrow's maintenance, says what is wrong.
  }
}

}  // namespace fizzora
