/*
 * Tests CheckLeague and MailerProblems on real folders. Each fault case starts from a board with
 * no problems, breaks one thing and expects exactly one problem with exactly its words, so
 * rewording a message or a second report fails the case.
 */
#include "league/league_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "game/scratch_dir.h"
#include "league/league_pass.h"
#include "league/league_test_support.h"

namespace fizzora {
namespace {

namespace fs = std::filesystem;

// Board B of the test league, as its sysop sets it up: league.cfg, its key, the inbound folder
// and an outbox for A (C is reached through the hub A).
void SetUpBoard(const ScratchDir& dir) {
  // Relative folders are taken from the door's directory: these are the inbound folder and A's
  // outbox that the config below names.
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "out/A");
  dir.Put("league.cfg", TestLeagueConfig("B", "out/A", "-", "-", "A"));
  dir.Put("league.key", SecretKeyText(KeysFromSeed(2)));
  // Without 0600 the good set-up would itself report a key readable by other users, as the 0644
  // case below shows.
  chmod((dir / "league.key").c_str(), 0600);
}

// Only each problem's what text is compared; the fix advice is not checked here.
std::vector<std::string> Whats(const std::string& dir) {
  std::vector<std::string> whats;
  for (const LeagueProblem& p : CheckLeague(dir)) whats.push_back(p.what);
  return whats;
}

TEST(LeagueCheckTest, NoLeagueAndAGoodSetUpAreWell) {
  ScratchDir none;
  EXPECT_TRUE(Whats(none.Path()).empty());
  ScratchDir dir;
  SetUpBoard(dir);
  EXPECT_THAT(Whats(dir.Path()), ::testing::IsEmpty());
}

TEST(LeagueCheckTest, EachFaultIsNamed) {
  struct Case {
    const char* what;
    std::function<void(const ScratchDir&)> breakIt;
    std::string problem;  // "<dir>" stands for the directory
  } cases[] = {
      {"config damaged", [](const ScratchDir& d) { d.Put("league.cfg", "league X\nboard B\n"); },
       "league.cfg line 2: the board's name is missing or holds | \\ or control characters"},
      {"no key", [](const ScratchDir& d) { fs::remove(d / "league.key"); },
       "<dir>/league.key: this board has no league key"},
      {"key readable by others",
       [](const ScratchDir& d) { chmod((d / "league.key").c_str(), 0644); },
       "<dir>/league.key: the secret key can be read by other users"},
      {"key damaged",
       [](const ScratchDir& d) { d.Put("league.key", std::string(128, 'a') + "\n"); },
       "<dir>/league.key: not a league secret key"},
      {"another board's key",
       [](const ScratchDir& d) { d.Put("league.key", SecretKeyText(KeysFromSeed(3))); },
       "<dir>/league.key: this board's key is not the one league.cfg lists for B"},
      {"no inbound", [](const ScratchDir& d) { fs::remove(d / "in"); },
       "<dir>/in: the inbound folder named in league.cfg does not exist"},
      {"no outbox", [](const ScratchDir& d) { fs::remove(d / "out/A"); },
       "<dir>/out/A: the outbox of A folder named in league.cfg does not exist"},
      {"no route",
       [](const ScratchDir& d) { d.Put("league.cfg", TestLeagueConfig("B", "out/A", "-", "-")); },
       "league.cfg: no way to member C: it has no outbox and the hub has none either"},
      {"a board id the coordinator does not list",
       [](const ScratchDir& d) {
         std::string c = d.Get("league.cfg");
         // Seven characters, exactly "board B", are replaced, so the name Board B stays valid and
         // Q passes the id rules while not being a member.
         c.replace(c.find("board B"), 7, "board Q");
         d.Put("league.cfg", c);
       },
       "league.cfg: this board, Q, is not among the members; every peer refuses its packets"},
      {"a misspelled league name",
       [](const ScratchDir& d) {
         std::string c = d.Get("league.cfg");
         // Fourteen characters, "league TESTNET", are replaced; the packet in in/bad, signed with
         // seed 1's key under the true name, is what the expected message quotes.
         c.replace(c.find("league TESTNET"), 14, "league TESTNTE");
         d.Put("league.cfg", c);
         fs::create_directories(d / "in/bad");
         const Packet p{"TESTNET", "A", "B", 4, 20261213100000, {}};
         d.Put("in/bad/A-0000000004.fzl", PacketText(p, KeysFromSeed(1).Secret));
       },
       "league.cfg names the league \"TESTNTE\", but packets signed by its members name it "
       "\"TESTNET\""},
      {"league.cfg a link out of the door directory",
       [](const ScratchDir& d) {
         // The outside folder sits beside the scratch directory, is named after it, and is removed
         // at the end of this case.
         fs::create_directories(d / "../outside-" + fs::path(d.Path()).filename().string());
         const std::string secret =
             d / ("../outside-" + fs::path(d.Path()).filename().string() + "/shadow");
         std::ofstream(secret) << "root:$6$x:1:0:9:7:::\n";
         fs::remove(d / "league.cfg");
         // league.cfg becomes a link to a file outside the door directory whose text must not
         // appear in the report.
         fs::create_symlink(secret, d / "league.cfg");
       },
       "<outside>"},
      {"standings damaged", [](const ScratchDir& d) { d.Put("league.dat", "junk\n"); },
       "league.dat line 1: not a league standings file; the file is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    SetUpBoard(dir);
    c.breakIt(dir);
    std::string problem = c.problem;
    // The five characters of <dir> are swapped for the scratch path; other messages stay as
    // written.
    if (problem.starts_with("<dir>")) problem.replace(0, 5, dir.Path());
    if (problem == "<outside>") {
      // Where the link leads varies, so only the message's start is checked, along with that none
      // of the linked file's text is echoed.
      const std::vector<std::string> whats = Whats(dir.Path());
      ASSERT_EQ(whats.size(), 1u);
      EXPECT_THAT(whats[0], ::testing::HasSubstr("league.cfg: leads to "));
      EXPECT_THAT(whats[0], ::testing::Not(::testing::HasSubstr("root:")));
      fs::remove_all(fs::path(dir.Path()).parent_path() /
                     ("outside-" + fs::path(dir.Path()).filename().string()));
      // Skips the exact match below, which the <outside> placeholder could never pass.
      continue;
    }
    EXPECT_EQ(Whats(dir.Path()), std::vector<std::string>{problem});
  }
}

// Debian's binkd runs as its own user and may write only under the paths its service lists.
TEST(LeagueCheckTest, FoldersTheMailerCannotWriteAreNamed) {
  ScratchDir dir;
  fs::create_directories(dir / "spool/in");
  // 0755 gives other users no write permission, so the service's user nobody cannot write in the
  // inbound folder although it lies under ReadWritePaths.
  chmod((dir / "spool/in").c_str(), 0755);
  const std::string service =
      "[Service]\nExecStart=/usr/sbin/binkd /etc/binkd/binkd.cfg -q\n"
      "User=nobody\nReadWritePaths=" +
      dir / "spool/" + "\nProtectSystem=strict\n";
  // The first folder is allowed by the service but not writable by its user; the second lies
  // outside the allowed path. Problems come in the folders' order.
  const std::vector<LeagueProblem> problems = MailerProblems(
      {{dir / "spool/in", "inbound"}, {"/var/spool/binkd/filebox/hub", "outbox of HUB"}}, service);
  std::vector<std::string> whats;
  for (const LeagueProblem& p : problems) whats.push_back(p.what);
  EXPECT_EQ(whats,
            (std::vector<std::string>{
                dir / "spool/in: the mailer, running as nobody, cannot write in the inbound folder",
                "/var/spool/binkd/filebox/hub: the mailer cannot write in the outbox of HUB "
                "folder: its service may write only under " +
                    dir / "spool/"}));
  // Made writable by all, the same folder under the same service gives no problem, so the first
  // fault came from permissions alone.
  chmod((dir / "spool/in").c_str(), 0777);
  EXPECT_EQ(MailerProblems({{dir / "spool/in", "inbound"}}, service).size(), 0u);
}

}  // namespace
}  // namespace fizzora
