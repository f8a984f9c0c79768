// A door the sysop has not finished setting up, started by the BBS for a real caller: the caller
// is told so in one plain line instead of landing back at the BBS's menu without a word, the
// sysop's error log has the reason, and nothing else in the door directory or the node's drop
// file changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "door/door_texts.h"
#include "e2e/caller_line.h"
#include "e2e/child_process.h"
#include "e2e/door_dir.h"

namespace fizzora::e2e {
namespace {

// Every file of the directory with its bytes, but the logs the failure is meant to write.
std::map<std::string, std::string> FilesBesideTheLogs(const DoorDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    if (name == "fizzora-errors.log" || name == "KESTRX.ERR" || name == "door-stderr.log") continue;
    files[name] = entry.is_regular_file() ? dir.Get(name) : "<not a file>";
  }
  return files;
}

enum class Fault { kNotADropFile, kNoConfiguration, kBareDropSwitch };

struct Case {
  const char* what;
  LineKind line;
  Fault fault;
  const char* logSays;  // what the sysop's error log names
};

class NotSetUpTest : public ::testing::TestWithParam<Case> {};

TEST_P(NotSetUpTest, CallerIsToldAndOnlyTheLogsAreWritten) {
  const Case& c = GetParam();
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp("door.sys", 3, 3));
  CallerLine line(c.line);
  ASSERT_TRUE(line.Ok());
  dir.Put("door.sys", line.DropFileText("John Doe", 1));
  dir.Put("notes.txt", "not a drop file\r\n");
  Launch launch = line.DoorLaunch(dir.Path(), dir.ErrorLogPath());
  switch (c.fault) {
    case Fault::kNotADropFile:
      launch.argv.push_back("-D" + dir.PathOf("notes.txt"));
      break;
    case Fault::kNoConfiguration:
      std::filesystem::remove(dir.PathOf("fzzrip.cfg"));
      launch.argv.push_back("-D" + dir.PathOf("door.sys"));
      break;
    case Fault::kBareDropSwitch:
      launch.argv.push_back("-D");
      break;
  }
  const auto before = FilesBesideTheLogs(dir);

  ChildProcess door(launch);
  ASSERT_GT(door.Pid(), 0);
  line.DoorStarted();
  EXPECT_TRUE(line.End().WaitFor(kCallerNotSetUpLine)) << line.End().Received();
  ASSERT_TRUE(door.WaitForExit(kPatienceMs)) << dir.ErrorLog();
  EXPECT_NE(dir.Get("fizzora-errors.log").find(c.logSays), std::string::npos)
      << dir.Get("fizzora-errors.log");
  // The caller hears the one line and nothing of the sysop's reason.
  EXPECT_EQ(line.End().Received().find(c.logSays), std::string::npos) << line.End().Received();
  EXPECT_EQ(FilesBesideTheLogs(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    StartUpFailures, NotSetUpTest,
    ::testing::Values(Case{"SocketNotADropFile", LineKind::kTelnetHandle, Fault::kNotADropFile,
                           "not a drop-file format"},
                      Case{"StdioNotADropFile", LineKind::kFossilPty, Fault::kNotADropFile,
                           "not a drop-file format"},
                      Case{"SocketNoConfiguration", LineKind::kTelnetHandle,
                           Fault::kNoConfiguration, "fzzrip.cfg"},
                      Case{"StdioNoConfiguration", LineKind::kFossilPty, Fault::kNoConfiguration,
                           "fzzrip.cfg"},
                      Case{"SocketBareDropSwitch", LineKind::kTelnetHandle, Fault::kBareDropSwitch,
                           "-D takes the drop file's path"},
                      Case{"StdioBareDropSwitch", LineKind::kFossilPty, Fault::kBareDropSwitch,
                           "-D takes the drop file's path"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace fizzora::e2e
