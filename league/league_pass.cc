#include "league/league_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>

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

std::string Fit(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// A file of at most `cap` bytes, read without following a link or blocking on a FIFO.
bool ReadCapped(const std::string& path, size_t cap, std::string& bytes, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot be opened: ") + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "malformed: not a plain file";
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > cap) {
    ::close(fd);
    error = "oversized: " + std::to_string(st.st_size) + " bytes, at most " + std::to_string(cap);
    return false;
  }
  bytes.resize(cap + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return true;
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

// Writes a packet into an outbox so that the mailer never sees half of it: the bytes go to a
// folder inside the outbox (mailers send the files of a filebox, not its folders) and are
// renamed into place.
void WritePacketFile(const std::string& folder, const std::string& name, const std::string& bytes) {
  const std::string work = folder + "/.fizzora";
  std::error_code ec;
  fs::create_directories(work, ec);
  WriteFileAtomically(work + "/" + name, bytes, kLocLeagueQueue);
  fs::rename(work + "/" + name, folder + "/" + name, ec);
  if (ec) throw RunError(kPathFileAccessError, kLocLeagueQueue, folder + "/" + name + ": " + ec.message());
}

void MoveToBad(const std::string& inbound, const std::string& name, const std::string& why,
               PassLog& log) {
  const std::string bad = inbound + "/" + kBadPacketFolder;
  std::error_code ec;
  fs::create_directories(bad, ec);
  std::string target = bad + "/" + name;
  for (int n = 1; fs::exists(fs::symlink_status(target, ec)); ++n) {
    target = bad + "/" + name + "." + std::to_string(n);
  }
  fs::rename(inbound + "/" + name, target, ec);
  log.Line("refused packet " + name + " (moved to " + kBadPacketFolder + "/): " + why +
           (ec ? " [could not be moved: " + ec.message() + "]" : ""));
}

std::optional<LeagueConfig> LoadConfig(const std::string& dir, std::string& error) {
  std::string text;
  if (!ReadCapped(PathIn(dir, kLeagueConfigFileName), 256 * 1024, text, error)) {
    error = std::string(kLeagueConfigFileName) + " " + error;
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

std::optional<SecretKey> LoadSecretKey(const std::string& dir, std::string& error) {
  std::string text;
  if (!ReadCapped(PathIn(dir, kLeagueKeyFileName), 1024, text, error)) {
    error = std::string(kLeagueKeyFileName) + " " + error + " (make one with: fizzora LEAGUE KEYGEN)";
    return std::nullopt;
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

std::string Plural(int n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

int64_t StampOf(const LocalTime& t) {
  return ((((static_cast<int64_t>(t.year) * 100 + t.month) * 100 + t.day) * 100 + t.hour) * 100 +
          t.minute) * 100 + t.second;
}

void QueueLeagueRun(const std::string& dir, const std::string& userName, Money money,
                    const LocalTime& finished) {
  if (!FileExists(PathIn(dir, kLeagueConfigFileName))) return;
  AppendToFile(PathIn(dir, kLeagueQueueFileName),
               std::to_string(StampOf(finished)) + " " + std::to_string(money.Units()) + " " +
                   LeaguePlayerName(userName) + "\n",
               kLocLeagueQueue);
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
    WriteFileAtomically(PathIn(dir, kLeaguePublicKeyFileName), publicText + "\n", kLocLeagueConfig);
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
    if (id == config.BoardId) return config.BoardName;
    const LeagueMember* m = config.Member(id);
    return m ? m->Name : id;
  };
  std::string text = "Fizzora League " + config.League + ": the best runs of " +
                     TwoDigits(standings.Month) + "-" + std::to_string(standings.Month / 100) +
                     "\r\n\r\n";
  if (standings.Table.empty()) text += "    No runs yet this month.\r\n";
  for (size_t i = 0; i < standings.Table.size() && i < 20; ++i) {
    const LeagueRun& run = standings.Table[i];
    char place[8];
    std::snprintf(place, sizeof place, "%3zu. ", i + 1);
    text += place + Fit(run.Player, 25) + " " + Fit(boardName(run.Board), 24) + " " +
            Fit(FormatMoney(Money::FromUnits(run.Money)), 18) + " " + DateText(run.Finished) +
            "\r\n";
  }
  if (standings.Champion) {
    const LeagueRun& c = *standings.Champion;
    text += "\r\nLast month's champion: " + c.Player + " of " + boardName(c.Board) + ", " +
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
    if (id == config.BoardId) return config.BoardName;
    const LeagueMember* m = config.Member(id);
    return m ? m->Name : id;
  };
  auto at = [](int x, int y) {
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return std::string("|@") + kDigits[x / 36] + kDigits[x % 36] + kDigits[y / 36] + kDigits[y % 36];
  };
  std::string text = "!|c0F|Y00000100\r\n";
  if (standings.Table.empty()) text += "!" + at(56, 72) + "No runs yet this month.\r\n";
  for (size_t i = 0; i < standings.Table.size() && i < 10; ++i) {
    const LeagueRun& run = standings.Table[i];
    const int y = 72 + 16 * static_cast<int>(i);
    text += "!" + at(56, y) + RipText(run.Player.substr(0, 25)) + at(264, y) +
            RipText(boardName(run.Board).substr(0, 18)) + "\r\n";
    text += "!" + at(416, y) + RipText(FormatMoney(Money::FromUnits(run.Money)).substr(0, 18)) +
            at(568, y) + DateText(run.Finished).substr(0, 5) + "\r\n";
  }
  if (standings.Champion) {
    const LeagueRun& c = *standings.Champion;
    const std::string line = c.Player + " of " + boardName(c.Board) + ", " +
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

// fzzleag.rip, then its ANSI twin fzzleag.ans for the board's callers without RIP.
void WriteLeagueRipBulletins(const std::string& dir, const std::string& ripText) {
  WriteFileAtomically(PathIn(dir, kLeagueRipBulletinFileName), ripText, kLocLeagueBulletin);
  WriteFileAtomically(PathIn(dir, AnsiTwinName(kLeagueRipBulletinFileName)),
                      AnsiBulletinText(ripText), kLocLeagueBulletin);
}

}  // namespace

int RunLeaguePass(const std::string& dir, const LocalTime& now, std::ostream& out,
                  LeaguePassCounts* countsOut, LeagueLock lockMode) {
  LeaguePassCounts counts;
  PassLog log(dir, now, out);
  std::string error;
  if (!StartSodium()) {
    log.Line("league pass not run: libsodium cannot start");
    return 1;
  }
  try {
    std::optional<FileLock> lock;
    if (lockMode == LeagueLock::Take) lock.emplace(PathIn(dir, kLockFileName), kLocLeagueLock);
    std::optional<LeagueConfig> config = LoadConfig(dir, error);
    if (!config) {
      log.Line("league pass not run: " + error);
      return 1;
    }
    std::optional<SecretKey> secretKey = LoadSecretKey(dir, error);
    if (!secretKey) {
      log.Line("league pass not run: " + error);
      return 1;
    }
    const std::string statePath = PathIn(dir, kLeagueStateFileName);
    LeagueStandings standings;
    if (FileExists(statePath)) {
      std::optional<LeagueStandings> loaded =
          ParseStandings(ReadWholeFile(statePath, kLocLeagueState), error);
      if (!loaded) {
        log.Line("league pass not run: " + error + " (move it aside to start the month afresh)");
        return 1;
      }
      standings = std::move(*loaded);
    }
    const int64_t nowStamp = StampOf(now);
    StartMonth(standings, MonthOf(nowStamp));

    // The queue is taken whole: it is renamed first, so a crash after the standings were saved
    // and before it was removed cannot feed the same runs in twice (the runs are values: a run
    // merged twice is kept once anyway).
    const std::string queuePath = PathIn(dir, kLeagueQueueFileName);
    std::vector<LeagueRun> fresh;
    if (FileExists(queuePath)) {
      for (const std::string& line : SplitTextLines(ReadWholeFile(queuePath, kLocLeagueQueue))) {
        if (line.empty()) continue;
        std::optional<LeagueRun> run = ParseQueueLine(line, config->BoardId);
        if (!run) {
          log.Line("queue line skipped, not a run: " + LeaguePlayerName(line));
          continue;
        }
        ++counts.queued;
        if (MonthOf(run->Finished) != standings.Month) continue;
        AddRun(standings, *run);
        fresh.push_back(std::move(*run));
      }
    }

    // Once a day every board sends its own runs of the month that stand in its table: a lost
    // packet heals, and a new member catches up.
    std::vector<LeagueRun> outgoing = fresh;
    const int64_t today = nowStamp / 1000000;
    if (standings.LastWholeSend != today) {
      standings.LastWholeSend = today;
      outgoing.clear();
      for (const LeagueRun& run : standings.Table) {
        if (run.Board == config->BoardId) outgoing.push_back(run);
      }
    }
    if (!outgoing.empty()) {
      for (const LeagueMember& member : config->Members) {
        if (member.Id == config->BoardId) continue;
        const std::string folder = config->RouteTo(member.Id);
        if (folder.empty()) {
          log.Line("no way to member " + member.Id + ": it has no outbox and there is no hub with one");
          continue;
        }
        Packet packet{config->League, config->BoardId, member.Id, standings.NextSeq++, nowStamp,
                      outgoing};
        WritePacketFile(folder, PacketFileName(packet.From, packet.Seq),
                        PacketText(packet, *secretKey));
        ++counts.written;
      }
    }
    // The sequence numbers used are saved before anything is read, so none is used twice.
    WriteFileAtomically(statePath, StandingsText(standings), kLocLeagueState);
    RemoveFile(queuePath, kLocLeagueQueue);

    // Inbound: only our packets' names are touched; the mailer's other files stay.
    std::error_code ec;
    fs::directory_iterator entries(config->Inbound, ec);
    if (ec) {
      log.Line("inbound folder " + config->Inbound + " cannot be read: " + ec.message());
    }
    std::string bytes;
    for (auto it = ec ? fs::directory_iterator() : entries; it != fs::directory_iterator();
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!IsPacketFileName(name)) continue;
      const std::string path = config->Inbound + "/" + name;
      std::string why;
      std::optional<Packet> packet;
      if (ReadCapped(path, kMaxPacketBytes, bytes, why)) packet = ReadPacket(bytes, *config, why);
      if (packet && packet->From + "-" != name.substr(0, packet->From.size() + 1)) {
        packet.reset();
        why = "malformed: its name does not match its sender";
      }
      if (!packet) {
        MoveToBad(config->Inbound, name, why, log);
        ++counts.refused;
        continue;
      }
      SeenSequences& seen = standings.Seen[packet->From];
      if (seen.Contains(packet->Seq)) {
        MoveToBad(config->Inbound, name,
                  "already seen: " + packet->From + "'s packet " + std::to_string(packet->Seq) +
                      " (a replay or a second copy)",
                  log);
        ++counts.refused;
        continue;
      }
      if (packet->To != config->BoardId) {
        const std::string folder = config->Member(packet->To) ? config->RouteTo(packet->To) : "";
        if (folder.empty() || folder == config->Inbound) {
          MoveToBad(config->Inbound, name, "for board " + packet->To + ", which this board cannot reach", log);
          ++counts.refused;
          continue;
        }
        seen.Add(packet->Seq);
        WritePacketFile(folder, name, bytes);
        ++counts.forwarded;
      } else {
        MergePacket(standings, *packet);
        ++counts.read;
      }
      RemoveFile(path, kLocLeagueQueue);
    }

    WriteFileAtomically(statePath, StandingsText(standings), kLocLeagueState);
    WriteFileAtomically(PathIn(dir, kLeagueTextBulletinFileName),
                        LeagueTextBulletin(standings, *config), kLocLeagueBulletin);
    WriteLeagueRipBulletins(dir, LeagueRipBulletin(standings, *config));
    WriteFileAtomically(PathIn(dir, kLeagueOverlayFileName), LeagueOverlay(standings, *config),
                        kLocLeagueBulletin);
    log.Line("league " + config->League + ", board " + config->BoardId + ": " +
             Plural(counts.queued, "run") + " queued, " + Plural(counts.written, "packet") +
             " written, " + std::to_string(counts.read) + " read, " +
             std::to_string(counts.forwarded) + " forwarded, " + std::to_string(counts.refused) +
             " refused; " + Plural(static_cast<int>(standings.Table.size()), "run") +
             " in the table");
  } catch (const RunError& e) {
    log.Line(std::string("league pass stopped: ") + e.what());
    if (countsOut) *countsOut = counts;
    return 1;
  }
  if (countsOut) *countsOut = counts;
  return 0;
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
