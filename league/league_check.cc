/*
 * Diagnoses a board's league setup in a folder and returns each problem found as a message with a
 * remedy, instead of stopping at the first. CheckLeague drives it. It reads league.cfg and checks
 * the secret key file against its own shape and the member list. It compares the league name with
 * the one in packets that members signed, and tests the inbound and outbox folders both for this
 * process and for the mailer's systemd service and its configuration. Last it parses the standings
 * file. The checks that need the config run only when league.cfg parsed.
 */
#include "league/league_check.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "league/league_config.h"
#include "league/league_pass.h"
#include "league/packet.h"
#include "league/standings.h"
#include "os/files.h"
#include "os/run_error.h"

namespace fizzora {
namespace {

// An absolute name is used as it stands, and an empty or "." folder leaves a relative name bare:
// InDir("/bbs", "in") gives "/bbs/in" and InDir(".", "in") gives "in".
std::string InDir(const std::string& dir, const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  return dir.empty() || dir == "." ? name : dir + "/" + name;
}

void CheckFolder(const std::string& path, const std::string& role,
                 std::vector<LeagueProblem>& problems) {
  if (std::optional<LeagueProblem> problem = FolderProblem(path, role))
    problems.push_back(*problem);
}

}  // namespace

// Reports either a path that is missing or is not a directory, or a folder this process cannot
// both write and search; access() checks against the process's real user and group.
std::optional<LeagueProblem> FolderProblem(const std::string& path, const std::string& role) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return LeagueProblem{path + ": the " + role + " folder named in league.cfg does not exist",
                         "make it, or correct league.cfg; the mailer's configuration names the "
                         "same folder"};
  }
  if (access(path.c_str(), W_OK | X_OK) != 0) {
    return LeagueProblem{path + ": the " + role + " folder is not writable by this user",
                         "let the user the BBS runs doors as write there"};
  }
  return std::nullopt;
}

namespace {

// The league name in the packets members sent that this board refused as "for another league":
// the sign of a misspelled league line here. Only packets that a member's key vouches for count.
std::optional<std::string> LeagueNamedByMembers(const std::string& inbound,
                                                const LeagueConfig& config) {
  int looked = 0;
  // The bad-packet subfolder is searched before the inbound itself, and a folder that cannot be
  // listed is passed over through the error code.
  for (const std::string& folder : {inbound + "/" + kBadPacketFolder, inbound}) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      // Only names containing the packet suffix count, and at most 200 of them over both folders
      // are read.
      if (name.find(kPacketSuffix) == std::string::npos || ++looked > 200) continue;
      std::string bytes;
      try {
        bytes = ReadFileInside(folder, entry.path().string(), 0, kMaxPacketBytes);
      } catch (const RunError&) {
        continue;
      }
      // The league line is matched only where a newline precedes it, and its value runs from after
      // "league " to the next newline, or to the end of the bytes if there is none.
      const size_t start = bytes.find("\nleague ");
      if (start == std::string::npos) continue;
      const size_t end = bytes.find('\n', start + 1);
      const std::string named = bytes.substr(start + 8, end - start - 8);
      if (named == config.League || named.empty() || named.size() > 24) continue;
      // The packet is parsed again with this board's config under the packet's league name, and
      // that name is reported only if ReadPacket then accepts it.
      LeagueConfig theirs = config;
      theirs.League = named;
      std::string error;
      if (ReadPacket(bytes, theirs, error)) return named;
    }
  }
  return std::nullopt;
}

// The user a service file runs its program as and the folders it may write ("User=",
// "ReadWritePaths=" with "ProtectSystem=strict").
struct ServiceLimits {
  std::string config;  // the configuration file on its ExecStart= line
  std::string user;
  std::vector<std::string> writable;
  bool strict = false;
};

ServiceLimits ServiceLimitsOf(const std::string& text) {
  ServiceLimits limits;
  for (const std::string& line : SplitTextLines(text)) {
    // Matches a key only at the very start of the line, with no blanks before "=". A later User=
    // or ProtectSystem= line overrides an earlier one, while ReadWritePaths= lines add up.
    auto value = [&](const char* key) -> std::optional<std::string> {
      const std::string k = std::string(key) + "=";
      if (line.rfind(k, 0) != 0) return std::nullopt;
      return line.substr(k.size());
    };
    if (auto v = value("User")) limits.user = *v;
    if (auto v = value("ExecStart")) {
      // The config is the blank-delimited token ending at the first ".cfg", so
      // "ExecStart=/usr/sbin/binkd -C /etc/binkd/binkd.cfg" gives "/etc/binkd/binkd.cfg". With no
      // blank before ".cfg", it stays empty.
      const size_t cfg = v->find(".cfg");
      const size_t start = cfg == std::string::npos ? cfg : v->rfind(' ', cfg);
      if (start != std::string::npos) limits.config = v->substr(start + 1, cfg + 4 - start - 1);
    }
    if (auto v = value("ProtectSystem")) limits.strict = *v == "strict";
    if (auto v = value("ReadWritePaths")) {
      size_t pos = 0;
      while (pos < v->size()) {
        size_t end = v->find(' ', pos);
        if (end == std::string::npos) end = v->size();
        std::string path = v->substr(pos, end - pos);
        // A leading "-" is stripped so the prefix test sees the plain path, and empty tokens from
        // repeated blanks are skipped.
        if (!path.empty() && path.front() == '-') path.erase(0, 1);
        if (!path.empty()) limits.writable.push_back(path);
        pos = end + 1;
      }
    }
  }
  return limits;
}

}  // namespace

std::vector<LeagueProblem> MailerProblems(
    const std::vector<std::pair<std::string, std::string>>& folders,
    const std::string& serviceText) {
  std::vector<LeagueProblem> problems;
  const ServiceLimits limits = ServiceLimitsOf(serviceText);
  // With no User= line there is no account to test, so nothing is reported.
  if (limits.user.empty()) return problems;
  const passwd* pw = getpwnam(limits.user.c_str());
  for (const auto& [folder, role] : folders) {
    // Symbolic links are resolved when possible and a trailing "/" is added. A folder equal to a
    // writable path then counts as inside it, while "/srv/binkx" does not match "/srv/bink".
    char* real = realpath(folder.c_str(), nullptr);
    const std::string path = real ? std::string(real) + "/" : folder + "/";
    free(real);
    if (limits.strict) {
      bool inside = false;
      for (std::string w : limits.writable) {
        if (w.back() != '/') w += '/';
        inside = inside || path.rfind(w, 0) == 0;
      }
      // A folder outside every writable path is reported, and its permission bits are not
      // examined. The remedy names the last writable path listed.
      if (!inside) {
        std::string list;
        for (const std::string& w : limits.writable) list += (list.empty() ? "" : ", ") + w;
        problems.push_back(
            {folder + ": the mailer cannot write in the " + role +
                 " folder: its service may write only under " + list,
             "move the league's folders under " +
                 (limits.writable.empty() ? std::string("its folders") : limits.writable.back()) +
                 " (see the README's league section)"});
        continue;
      }
    }
    struct stat st {};
    // Without the account or the folder's status nothing more can be judged, so the folder is
    // passed over.
    if (pw == nullptr || stat(folder.c_str(), &st) != 0) continue;
    // The user is in the folder's group either through its primary group or by being listed among
    // the group's members.
    bool inGroup = pw->pw_gid == st.st_gid;
    if (const group* gr = getgrgid(st.st_gid); gr != nullptr && !inGroup) {
      for (char** m = gr->gr_mem; *m != nullptr; ++m) inGroup = inGroup || limits.user == *m;
    }
    // Only one class of bits applies, as in Unix permission checks: the owner bits if the user
    // owns the folder, else the group bits if it is in the group, else the others' bits. Uid 0
    // always writes.
    const bool writes = pw->pw_uid == 0 || (st.st_uid == pw->pw_uid ? (st.st_mode & 0200) != 0
                                            : inGroup               ? (st.st_mode & 0020) != 0
                                                                    : (st.st_mode & 0002) != 0);
    if (!writes) {
      problems.push_back({folder + ": the mailer, running as " + limits.user +
                              ", cannot write in the " + role + " folder",
                          "give the folder a group that " + limits.user +
                              " and the BBS's user share: chgrp <group>, chmod 2775"});
    }
  }
  return problems;
}

std::vector<LeagueProblem> CheckLeague(const std::string& dir) {
  std::vector<LeagueProblem> problems;
  const std::string configPath = InDir(dir, kLeagueConfigFileName);
  // Without league.cfg there is no league on this board, so no problems are reported.
  if (!FileExists(configPath)) return problems;
  std::optional<LeagueConfig> config;
  try {
    std::string error;
    // A config that fails to read or parse leaves config empty, which skips every check below that
    // needs it.
    config = ParseLeagueConfig(ReadFileInside(dir.empty() ? "." : dir, configPath, 0, 256 * 1024),
                               error);
    if (!config) {
      problems.push_back({error, "correct league.cfg as the league's coordinator handed it out"});
    }
  } catch (const RunError& e) {
    problems.push_back({e.what(), "let the user the BBS runs doors as read league.cfg"});
  }

  const std::string keyPath = InDir(dir, kLeagueKeyFileName);
  struct stat st {};
  if (stat(keyPath.c_str(), &st) != 0) {
    problems.push_back({keyPath + ": this board has no league key",
                        "run `fizzora LEAGUE KEYGEN` and send league.pub to the coordinator"});
  } else {
    // Any group or other permission bit on the secret key is reported, not only read.
    if ((st.st_mode & 077) != 0) {
      problems.push_back({keyPath + ": the secret key can be read by other users",
                          "`chmod 600 " + keyPath + "`"});
    }
    std::string text;
    try {
      text = ReadFileInside(dir.empty() ? "." : dir, keyPath, 0, 1024);
    } catch (const RunError& e) {
      problems.push_back({e.what(), "let the user the BBS runs doors read its key"});
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // After trailing line ends are trimmed, the file must hold exactly 128 characters. Each
    // 64-character half is parsed alone, and the two are joined into the secret key with the
    // second half at offset 32.
    const std::optional<PublicKey> a = text.size() == 128 ? ParsePublicKey(text.substr(0, 64)) : std::nullopt;
    const std::optional<PublicKey> b = text.size() == 128 ? ParsePublicKey(text.substr(64)) : std::nullopt;
    SecretKey secret{};
    if (a && b) {
      std::copy(a->begin(), a->end(), secret.begin());
      std::copy(b->begin(), b->end(), secret.begin() + 32);
    }
    // The second half must equal the public key derived from the whole, which is checked only when
    // StartSodium() succeeds. Empty text adds no problem here, since an unreadable key was already
    // reported.
    if (!a || !b || (StartSodium() && PublicKeyOf(secret) != *b)) {
      if (!text.empty()) {
        problems.push_back({keyPath + ": not a league secret key",
                            "restore it from a backup; a new key (`fizzora LEAGUE KEYGEN` after "
                            "moving this one away) must be sent to the coordinator again"});
      }
    } else if (config) {
      // A well-formed key must also match the key league.cfg lists for this board, when the board
      // is listed.
      const LeagueMember* self = config->Member(config->BoardId);
      if (self != nullptr && self->Key != *b) {
        problems.push_back({keyPath + ": this board's key is not the one league.cfg lists for " +
                                config->BoardId,
                            "send league.pub to the coordinator, or use the key that was sent"});
      }
    }
  }

  if (config && config->Member(config->BoardId) == nullptr) {
    problems.push_back({"league.cfg: this board, " + config->BoardId +
                            ", is not among the members; every peer refuses its packets",
                        "use the id the coordinator lists for this board on the board line"});
  }
  if (config) {
    if (std::optional<std::string> named =
            LeagueNamedByMembers(InDir(dir, config->Inbound), *config)) {
      problems.push_back({"league.cfg names the league \"" + config->League +
                              "\", but packets signed by its members name it \"" + *named + "\"",
                          "correct the league line as the coordinator handed it out"});
    }
    // The mailer must write to the inbound and to the outboxes of other members; this board's own
    // outbox entry is left out.
    std::vector<std::pair<std::string, std::string>> folders = {
        {InDir(dir, config->Inbound), "inbound"}};
    for (const LeagueMember& member : config->Members) {
      if (member.Id != config->BoardId && !member.Outbox.empty()) {
        folders.emplace_back(InDir(dir, member.Outbox), "outbox of " + member.Id);
      }
    }
    // Only the first of these service files that exists is used, because each path through the
    // loop body after the existence test ends in break.
    for (const char* service :
         {"/lib/systemd/system/binkd.service", "/usr/lib/systemd/system/binkd.service",
          "/etc/systemd/system/binkd.service"}) {
      if (!FileExists(service)) continue;
      std::string text;
      try {
        text = ReadWholeFile(service, 0, 64 * 1024);
      } catch (const RunError&) {
        break;
      }
      // Only the folders the service's own binkd configuration names are the mailer's to write.
      std::string mailerConfig;
      try {
        mailerConfig = ReadWholeFile(ServiceLimitsOf(text).config, 0, 1 << 20);
      } catch (const RunError&) {
        break;
      }
      std::vector<std::pair<std::string, std::string>> named;
      // A folder counts as named when its path appears anywhere in the mailer configuration's
      // text.
      for (const auto& folder : folders) {
        if (mailerConfig.find(folder.first) != std::string::npos) named.push_back(folder);
      }
      for (LeagueProblem& p : MailerProblems(named, text)) problems.push_back(std::move(p));
      break;
    }
    // These checks are for this process. A member with no outbox needs RouteTo to give it a route
    // through a hub.
    CheckFolder(InDir(dir, config->Inbound), "inbound", problems);
    for (const LeagueMember& member : config->Members) {
      if (member.Id == config->BoardId) continue;
      if (!member.Outbox.empty()) {
        CheckFolder(InDir(dir, member.Outbox), "outbox of " + member.Id, problems);
      } else if (config->RouteTo(member.Id).empty()) {
        problems.push_back({"league.cfg: no way to member " + member.Id +
                                ": it has no outbox and the hub has none either",
                            "give it an outbox, or name a hub that has one"});
      }
    }
  }

  // The standings file is optional and is judged only when it is present.
  const std::string statePath = InDir(dir, kLeagueStateFileName);
  if (FileExists(statePath)) {
    try {
      std::string error;
      if (!ParseStandings(ReadFileInside(dir.empty() ? "." : dir, statePath, 0), error)) {
        problems.push_back({error + "; the file is damaged",
                            "move league.dat aside: the next `fizzora LEAGUE` starts the month "
                            "afresh and the boards' daily packets fill it again"});
      }
    } catch (const RunError& e) {
      problems.push_back({e.what(), "let the user the BBS runs doors read and write it"});
    }
  }
  return problems;
}

}  // namespace fizzora
