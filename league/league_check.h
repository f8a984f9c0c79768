// What is wrong with a board's league set-up, for `fizzora CHECK`: league.cfg, the key, the
// inbound and outbox folders and the standings file. A board without league.cfg is in no
// league and has nothing to check. Reads only.
#ifndef FIZZORA_LEAGUE_LEAGUE_CHECK_H_
#define FIZZORA_LEAGUE_LEAGUE_CHECK_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fizzora {

struct LeagueProblem {
  std::string what;
  std::string fix;
};

std::vector<LeagueProblem> CheckLeague(const std::string& dir);

// What keeps the door from writing packets into `path`, the `role` folder of league.cfg
// ("inbound", "outbox of HUB"): missing, not a folder, not writable by this user. The pass
// reports it in these words too.
// What keeps the mailer from writing the league's `folders` (path, role) by the service file that
// starts it (`serviceText`: its User=, ProtectSystem=strict and ReadWritePaths=): a folder outside
// the paths the service may write, or one its user has no write permission in.
std::vector<LeagueProblem> MailerProblems(
    const std::vector<std::pair<std::string, std::string>>& folders,
    const std::string& serviceText);

std::optional<LeagueProblem> FolderProblem(const std::string& path, const std::string& role);

}  // namespace fizzora

#endif  // FIZZORA_LEAGUE_LEAGUE_CHECK_H_
