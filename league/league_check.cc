#include "league/league_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "os/files.h"
#include "os/run_error.h"
#include "league/league_config.h"
#include "league/league_pass.h"
#include "league/packet.h"
#include "league/standings.h"

namespace fizzora {
namespace {

std::string InDir(const std::string& dir, const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  return dir.empty() || dir == "." ? name : dir + "/" + name;
}

void CheckFolder(const std::string& path, const std::string& role,
                 std::vector<LeagueProblem>& problems) {
  if (std::optional<LeagueProblem> problem = FolderProblem(path, role)) problems.push_back(*problem);
}

}  // namespace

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

std::vector<LeagueProblem> CheckLeague(const std::string& dir) {
  std::vector<LeagueProblem> problems;
  const std::string configPath = InDir(dir, kLeagueConfigFileName);
  if (!FileExists(configPath)) return problems;
  std::optional<LeagueConfig> config;
  try {
    std::string error;
    config = ParseLeagueConfig(ReadWholeFile(configPath, 0), error);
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
    if ((st.st_mode & 077) != 0) {
      problems.push_back({keyPath + ": the secret key can be read by other users",
                          "`chmod 600 " + keyPath + "`"});
    }
    std::string text;
    try {
      text = ReadWholeFile(keyPath, 0);
    } catch (const RunError& e) {
      problems.push_back({e.what(), "let the user the BBS runs doors read its key"});
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::optional<PublicKey> a = text.size() == 128 ? ParsePublicKey(text.substr(0, 64)) : std::nullopt;
    const std::optional<PublicKey> b = text.size() == 128 ? ParsePublicKey(text.substr(64)) : std::nullopt;
    SecretKey secret{};
    if (a && b) {
      std::copy(a->begin(), a->end(), secret.begin());
      std::copy(b->begin(), b->end(), secret.begin() + 32);
    }
    if (!a || !b || (StartSodium() && PublicKeyOf(secret) != *b)) {
      if (!text.empty()) {
        problems.push_back({keyPath + ": not a league secret key",
                            "restore it from a backup; a new key (`fizzora LEAGUE KEYGEN` after "
                            "moving this one away) must be sent to the coordinator again"});
      }
    } else if (config) {
      const LeagueMember* self = config->Member(config->BoardId);
      if (self != nullptr && self->Key != *b) {
        problems.push_back({keyPath + ": this board's key is not the one league.cfg lists for " +
                                config->BoardId,
                            "send league.pub to the coordinator, or use the key that was sent"});
      }
    }
  }

  if (config) {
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

  const std::string statePath = InDir(dir, kLeagueStateFileName);
  if (FileExists(statePath)) {
    try {
      std::string error;
      if (!ParseStandings(ReadWholeFile(statePath, 0), error)) {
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
