#include "utility/door_check.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "display/ansi_check.h"
#include "door/door.h"
#include "door/door_texts.h"
#include "dropfile/drop_file.h"
#include "game/data_files.h"
#include "game/top_ten.h"
#include "league/league_check.h"
#include "league/league_config.h"
#include "os/files.h"
#include "os/run_error.h"
#include "rip/rip_check.h"
#include "sysop/monitor_socket.h"

namespace fizzora {

namespace {

// The scenes the game sends, by the names it opens them with.
constexpr const char* kSceneNames[] = {"fzz1.rip",  "fzz2.rip",  "fzz3.rip",  "fzz4.rip",
                                       "fzz5.rip",  "fzz7.rip",  "fzz8.rip",  "fzz9.rip",
                                       "fzz10.rip", "fzz11.rip", "fzz12.rip", "fzz13.rip",
                                       "fzz14.rip", "fzz15.rip", "fzz16.rip", "fzz17.rip"};

// The highest node number a sysop is likely to run; its socket name is the longest.
constexpr int kHighestNode = 9999;

constexpr const char* kUtilityFix =
    "run `fizzora UTILITY` in the door directory and choose 1 (reset from scratch), 3 (make "
    "SYSOPR.CFG) and 4 (reset the high score)";

std::string InDir(const std::string& dir, const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  return dir.empty() || dir == "." ? name : dir + "/" + name;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// CHECK often runs as root in a directory others may write: a file there that is a link out of
// the door directory (to a root-only file, say) is not read, so none of its text is shown. Names
// relative to the directory must stay inside it whatever their components are; a name given as an
// absolute path is the sysop's own, and only a link at its end must point inside. Throws
// RunError 75 naming the link.
void RefuseLinkOut(const std::string& dir, const std::string& name, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const bool relative = name.empty() || name.front() != '/';
  const fs::file_status status = fs::symlink_status(path, ec);
  if (!fs::exists(status)) return;  // a missing file: the read says so
  if (!relative && !fs::is_symlink(status)) return;
  const fs::path home = fs::weakly_canonical(fs::absolute(dir.empty() ? "." : dir, ec), ec);
  const fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return;  // what cannot be resolved cannot be read either; the read says why
  if (std::mismatch(home.begin(), home.end(), target.begin(), target.end()).first != home.end()) {
    throw RunError(kPathFileAccessError, 0,
                   path + ": leads to " + target.string() +
                       ", outside the door directory; CHECK does not follow it");
  }
}

// One file's check: whatever goes wrong with it (an unreadable or special file, an error nobody
// foresaw) is one problem about that file, and the other files are still checked.
template <typename Body>
void CheckOneFile(const std::string& name, const std::string& fix,
                  std::vector<CheckProblem>& problems, const Body& body) {
  try {
    body();
  } catch (const std::exception& e) {
    std::string what = e.what();
    if (what.find(name) == std::string::npos) what = name + ": " + what;
    problems.push_back({what, fix});
  }
}

std::vector<std::string> DefaultConfigs(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    std::string lower = Lower(name);
    if (lower.size() > 4 && lower.ends_with(".cfg") && lower != kSettingsFileName &&
        lower != kLeagueConfigFileName && entry.is_regular_file(ec)) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// `text` with the path tokens filled in from `getEnv` as the door fills them (the first of each,
// found in any letter case); the rest of it as written, to show the sysop.
std::string FillTokens(std::string text, const EnvGetter& getEnv) {
  for (const auto& [token, variable] : kPathTokens) {
    const size_t at = UpperCaseAscii(text).find(token);
    if (at != std::string::npos) text.replace(at, std::string_view(token).size(), getEnv(variable));
  }
  return text;
}

// Where a drop-file path was written, and so what the sysop edits to change it.
struct DropPathSource {
  std::string where;  // "<configuration file>: line 1", or "-D"
  std::string owner;  // the configuration file, or "-D"
  bool commandLine;   // given with -D on the door's command line
};

// The first problem of a drop-file path, if any; a note when it cannot be checked here.
void CheckDropPath(const DropPathSource& source, const std::string& line, const std::string& dir,
                   const EnvGetter& getEnv, std::vector<CheckProblem>& problems,
                   std::vector<std::string>& notes) {
  const std::string fixPath =
      source.commandLine
          ? "correct the -D<drop file> word on the BBS's command line for the door"
          : "correct line 1 of " + source.owner + " (a text file: any editor)";
  // Shown as written; the tokens are found in any letter case, as the door finds them.
  std::string written = TrimBlanks(line);
  if (written.empty()) {
    problems.push_back({source.where + " (the drop file's path) is empty",
                        source.commandLine
                            ? "give -D the full path of the drop file your BBS writes, "
                              "as one word (-D/bbs/node1/door32.sys)"
                            : "write the full path of the drop file your BBS writes for this "
                              "node, or start the door with -D<drop file>"});
    return;
  }
  std::string rest = written;
  std::string upper = UpperCaseAscii(written);
  std::vector<std::string> unset;
  // The door fills in the first of each token; a second one stays in the path as written.
  for (const auto& [token, variable] : kPathTokens) {
    const size_t at = upper.find(token);
    if (at == std::string::npos) continue;
    rest.erase(at, std::string_view(token).size());
    upper.erase(at, std::string_view(token).size());
    if (getEnv(variable).empty()) unset.push_back(variable);
  }
  if (size_t at = rest.find('%'); at != std::string::npos) {
    size_t end = rest.find('%', at + 1);
    std::string token = rest.substr(at, end == std::string::npos ? 1 : end - at + 1);
    problems.push_back({source.where + " has " + token + ", which the door does not replace",
                        "use %PCBNODE%, %PCBDIR%, %PCBDRIVE% or %WCNODEID% (taken from the "
                        "environment the BBS gives the door), or write the path out"});
    return;
  }
  const std::string path = FillTokens(written, getEnv);
  if (ChooseDropFormat(UpperCaseAscii(path)) == kNoDropFormat) {
    problems.push_back(
        {source.where + " names " + written + ", not a drop-file format the door reads",
         "name the drop file your BBS writes (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF, "
         "CALLINFO.BBS, SFDOORS.DAT, USERINFO.DAT, GTUSER.BBS, TRIBBS.SYS, PCBOARD.SYS or "
         "USERS.SYS): " + fixPath});
    return;
  }
  // The drop file itself appears only while a caller is in the door; its directory must exist.
  if (!unset.empty()) {
    std::string names;
    for (const std::string& name : unset) names += (names.empty() ? "" : ", ") + name;
    notes.push_back(source.where + " uses " + written + ", and " + names +
                    (unset.size() == 1 ? " is" : " are") +
                    " not set here, so the drop file's directory was not checked: the BBS must "
                    "set " + (unset.size() == 1 ? "it" : "them") +
                    " for each node (run CHECK with the variable set, say " + unset.front() +
                    "=1, to check one node's path)");
    return;
  }
  // The door finds the path whatever its letter case on disk.
  const std::string resolved = ResolvePath(InDir(dir, path));
  if (FileExists(resolved)) return;
  const std::string parent = std::filesystem::path(resolved).parent_path().string();
  if (parent.empty()) return;
  std::error_code ec;
  if (!std::filesystem::is_directory(ResolvePath(parent), ec)) {
    problems.push_back({source.owner + ": the directory of the drop file " + path +
                            " does not exist",
                        source.commandLine
                            ? "correct the -D<drop file> word on the BBS's command line for "
                              "the door: it must name the drop file the BBS writes for the node"
                            : "check line 1 of " + source.owner +
                                  " against the drop-file path your BBS writes for the node"});
  }
}

// Whether line 1 of a configuration file names the drop file, or a -D given instead does.
enum class LineOne { kNamesTheDropFile, kReplaced };

void CheckConfig(const std::string& dir, const std::string& config, LineOne lineOne,
                 const EnvGetter& getEnv, std::vector<CheckProblem>& problems,
                 std::vector<std::string>& notes) {
  // The utility writes fzzrip.cfg only; a node's own file is a copy the sysop edits.
  const bool utilityMakesIt = Lower(std::filesystem::path(config).filename().string()) ==
                              kFrameworkConfigFileName;
  std::vector<std::string> lines;
  try {
    const std::string path = ResolvePath(InDir(dir, config));
    RefuseLinkOut(dir, config, path);
    lines = SplitTextLines(ReadWholeFile(path, 0, kConfigFileLimit));
  } catch (const RunError& e) {
    problems.push_back(
        {e.what(), utilityMakesIt
                       ? "make it with `fizzora UTILITY` (choice 2), or name the right file on "
                         "the BBS's command line for the door"
                       : "copy fzzrip.cfg (made by `fizzora UTILITY`, choice 2) to " + config +
                             " and put this node's drop-file path on its line 1, or name the "
                             "right file on the BBS's command line for the door"});
    return;
  }
  if (lines.size() < 4) {
    problems.push_back({config + ": has " + std::to_string(lines.size()) +
                            " of its 4 lines (drop-file path, BBS name, sysop's first name, "
                            "sysop's last name)",
                        utilityMakesIt ? "make it again with `fizzora UTILITY` (choice 2)"
                                       : "give " + config +
                                             " all four lines, in the order of fzzrip.cfg "
                                             "(which `fizzora UTILITY`, choice 2, makes)"});
    return;
  }
  if (lineOne == LineOne::kNamesTheDropFile) {
    CheckDropPath({config + ": line 1", config, false}, lines[0], dir, getEnv, problems, notes);
  }
}

// Names joined for one sentence: "a, b and c".
std::string NameList(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

void CheckScenes(const std::string& dir, std::vector<CheckProblem>& problems) {
  const std::string reinstall =
      "copy the door's scene files into the door directory again "
      "(`cmake --install`, or from the door's package)";
  std::vector<std::string> missing;
  for (const char* name : kSceneNames) {
    std::string bytes;
    try {
      const std::string path = ResolvePath(InDir(dir, name));
      RefuseLinkOut(dir, name, path);
      bytes = ReadWholeFile(path, 0, kSendFileLimit);
    } catch (const RunError& e) {
      if (e.Number() == kFileNotFound) {
        missing.push_back(name);
      } else {
        problems.push_back({e.what(), reinstall});
      }
      continue;
    }
    CheckOneFile(name, reinstall, problems, [&] {
      std::vector<std::string> faults = CheckRip(bytes, RipCheckMode::kScene);
      if (!faults.empty()) {
        problems.push_back({std::string(name) + ": damaged scene, " + faults.front(), reinstall});
      }
    });
  }
  if (!missing.empty()) {
    problems.push_back({"scene files missing: " + NameList(missing), reinstall});
  }
  // The other editions of each scene: its ANSI screen and its words.
  std::vector<std::string> editionsMissing;
  for (const char* name : kSceneNames) {
    const std::string stem = std::string(name).substr(0, std::string(name).size() - 4);
    for (const char* extension : {".ans", ".txt"}) {
      const std::string other = stem + extension;
      try {
        const std::string path = ResolvePath(InDir(dir, other));
        RefuseLinkOut(dir, other, path);
        const std::string bytes = ReadWholeFile(path, 0, kSendFileLimit);
        if (std::string(extension) == ".ans") {
          AnsiScreenChecker checker;
          checker.Read(bytes);
          checker.Finish();
          if (!checker.Problems().empty()) {
            problems.push_back(
                {other + ": damaged ANSI screen, " + checker.Problems().front(), reinstall});
          }
        }
      } catch (const RunError& e) {
        if (e.Number() == kFileNotFound) {
          editionsMissing.push_back(other);
        } else {
          problems.push_back({e.what(), reinstall});
        }
      }
    }
  }
  if (!editionsMissing.empty()) {
    problems.push_back({"ANSI and plain-text scene files missing (callers without RIP get no "
                        "pictures): " + NameList(editionsMissing),
                        reinstall});
  }
}

void CheckDataFiles(const std::string& dir, std::vector<CheckProblem>& problems) {
  struct DataFile {
    const char* name;
    void (*parse)(const std::string& content);
    const char* remake;  // the utility's choice that writes it afresh
  };
  static const DataFile kDataFiles[] = {
      {kHighScoresFileName, [](const std::string& c) { ParseHighScores(c, 0); },
       "4 (reset the high score)"},
      {kMaintFileName, [](const std::string& c) { ParseMaint(c, 0); }, "1 (reset from scratch)"},
      {kSettingsFileName, [](const std::string& c) { ParseSettings(c, 0); }, "3 (make SYSOPR.CFG)"},
      {kTopTenFileName,
       [](const std::string& c) {
         TopTen slots{};
         ReadTopTenEntries(c, slots, 0);
       },
       "1 (reset from scratch)"},
  };
  std::vector<std::string> missing;
  for (const DataFile& file : kDataFiles) {
    const std::string path = InDir(dir, file.name);
    try {
      RefuseLinkOut(dir, file.name, path);
      file.parse(ReadWholeFile(path, 0, kDataFileLimit));
    } catch (const RunError& e) {
      if (e.Number() == kFileNotFound) {
        missing.push_back(file.name);
      } else if (e.Number() == kPermissionDenied) {
        problems.push_back({e.what(), "let the user the BBS runs doors as read and write it"});
      } else if (e.Number() == kPathFileAccessError) {
        // Not a plain file of the door directory (a link out of it, a FIFO, a device).
        problems.push_back({e.what(), std::string("remove it, then run `fizzora UTILITY` and "
                                                  "choose ") +
                                          file.remake});
      } else {
        std::string detail = e.what();
        if (!detail.starts_with(file.name)) detail = std::string(file.name) + ": " + detail;
        problems.push_back({detail + "; the file is damaged",
                            std::string("run `fizzora UTILITY` and choose ") + file.remake});
      }
    } catch (const std::exception& e) {
      problems.push_back({std::string(file.name) + ": " + e.what(),
                          std::string("run `fizzora UTILITY` and choose ") + file.remake});
    }
  }
  if (!missing.empty()) {
    problems.push_back({"data files missing: " + NameList(missing), kUtilityFix});
  }
}

std::string UserName() {
  if (const passwd* pw = getpwuid(geteuid())) return pw->pw_name;
  return "uid " + std::to_string(geteuid());
}

void CheckWritable(const std::string& dir, std::vector<CheckProblem>& problems) {
  const std::string shown = dir.empty() ? "." : dir;
  const std::string fix =
      "give the user the BBS runs doors as write permission (for example "
      "`chown -R <that user> <door directory>`)";
  if (access(shown.c_str(), W_OK | X_OK) != 0) {
    problems.push_back({shown + ": the door directory is not writable by " + UserName() +
                            " (the door writes its data, log and error log there)",
                        fix});
    return;
  }
  // Rewritten in place or appended to; the others are replaced through the directory.
  for (const char* name : {kPlayersFileName, kLogFileName, "KESTRX.ERR", kLockFileName}) {
    const std::string path = InDir(dir, name);
    if (FileExists(path) && access(path.c_str(), W_OK) != 0) {
      problems.push_back({path + ": not writable by " + UserName(), fix});
    }
  }
}

// A run's end or a new day that a crash or a failed write cut short. The door finishes it by
// itself; CHECK says it is there, as a step that keeps coming back means a write keeps failing.
void CheckPendingStep(const std::string& dir, std::vector<CheckProblem>& problems) {
  const std::string path = InDir(dir, kPendingStepFileName);
  try {
    const std::string what = PendingStepIn(dir, 0);
    if (what.empty()) return;
    problems.push_back({path + ": " + what + " was cut short and is not finished yet",
                        "nothing to do by hand: the next caller, `fizzora UTILITY` or `fizzora "
                        "LEAGUE` finishes it first; should it stay, KESTRX.ERR names the write "
                        "that fails (a full disk?)"});
  } catch (const RunError& e) {
    problems.push_back({e.what(),
                        "move it out of the door directory; what it held (a run's end or a new "
                        "day) is then left as far as it got"});
  }
}

// The league's set-up, when the board is in one (league.cfg is there).
void CheckLeagueSetUp(const std::string& dir, std::vector<CheckProblem>& problems) {
  for (const LeagueProblem& problem : CheckLeague(dir)) {
    problems.push_back({problem.what, problem.fix});
  }
}

void CheckMonitorSocket(const std::string& dir, std::vector<CheckProblem>& problems) {
  const std::string path = MonitorSocketPath(dir, kHighestNode);
  if (!FitsUnixSocketPath(path)) {
    problems.push_back({path + ": too long for a Unix socket, so the monitor cannot listen",
                        "install the door in a directory with a shorter path"});
  }
}

}  // namespace

std::vector<CheckProblem> CheckDoorDirectory(const std::string& dir,
                                             const std::vector<std::string>& configs,
                                             const EnvGetter& getEnv,
                                             std::vector<std::string>* notesOut) {
  std::vector<CheckProblem> problems;
  std::vector<std::string> notes;
  // "-D<drop file>" among the names stands for the drop file the BBS names on the door's command
  // line; line 1 of the configuration files is not used then.
  std::vector<std::string> names;
  std::string dropOverride;
  bool dropGiven = false;
  for (const std::string& name : configs) {
    if (name.size() >= 2 && name[0] == '-' && (name[1] == 'D' || name[1] == 'd')) {
      dropOverride = name.substr(2);
      dropGiven = true;
    } else {
      names.push_back(name);
    }
  }
  if (names.empty()) names = DefaultConfigs(dir);
  const char* checkFix = "look at the file, or remove it if the door does not need it";
  if (dropGiven) {
    CheckOneFile("-D", checkFix, problems, [&] {
      CheckDropPath({"-D", "-D", true}, dropOverride, dir, getEnv, problems, notes);
    });
  }
  if (names.empty()) {
    problems.push_back({"no configuration file in " + (dir.empty() ? "." : dir) + " (" +
                            kFrameworkConfigFileName + ", or one per node)",
                        "make it with `fizzora UTILITY` (choice 2)"});
  }
  for (const std::string& name : names) {
    CheckOneFile(name, checkFix, problems, [&] {
      CheckConfig(dir, name, dropGiven ? LineOne::kReplaced : LineOne::kNamesTheDropFile, getEnv,
                  problems, notes);
    });
  }
  CheckOneFile("scene files", checkFix, problems, [&] { CheckScenes(dir, problems); });
  CheckOneFile("data files", checkFix, problems, [&] { CheckDataFiles(dir, problems); });
  CheckWritable(dir, problems);
  CheckPendingStep(dir, problems);
  CheckMonitorSocket(dir, problems);
  CheckLeagueSetUp(dir, problems);
  if (notesOut != nullptr) *notesOut = std::move(notes);
  return problems;
}

int RunDoorCheck(const std::string& dir, const std::vector<std::string>& configs, std::ostream& out,
                 const EnvGetter& getEnv) {
  std::error_code ec;
  std::filesystem::path shown = std::filesystem::canonical(dir, ec);
  // Names and lines from the directory go out as the log writes them: no byte of a file others
  // may write reaches the terminal as a control or escape sequence.
  out << "Checking " << PrintableLogText(ec ? dir : shown.string()) << " as user "
      << PrintableLogText(UserName()) << " (run CHECK as the user your BBS runs doors as).\n";
  if (geteuid() == 0) {
    out << "Note: root may write anywhere, so the write checks say nothing about the BBS's "
           "user.\n";
  }
  std::vector<std::string> notes;
  std::vector<CheckProblem> problems = CheckDoorDirectory(dir, configs, getEnv, &notes);
  for (const std::string& note : notes) out << "note: " << note << "\n";
  for (const CheckProblem& problem : problems) {
    out << "PROBLEM: " << PrintableLogText(problem.what)
        << "\n    fix: " << PrintableLogText(problem.fix) << "\n";
  }
  if (problems.empty()) {
    out << "All is well.\n";
    return 0;
  }
  out << problems.size() << (problems.size() == 1 ? " problem" : " problems") << " found.\n";
  return 1;
}

}  // namespace fizzora
