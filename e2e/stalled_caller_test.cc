// A caller who types but never reads what the door sends. The door's sending stalls on the full
// line; it must still end by itself when the caller's time is up, the usual way (drop file
// written back), instead of waiting on that caller for ever.
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "e2e/caller_line.h"
#include "e2e/child_process.h"
#include "e2e/data_files_check.h"
#include "e2e/door_dir.h"
#include "e2e/drop_files.h"
#include "e2e/game_caller.h"

namespace fizzora::e2e {
namespace {

// The drop file gives 2 minutes: the door lets the caller go when fewer than 2 are left, at the
// turn of the minute after it started, so within a minute. A door that waits on the stalled
// send instead never ends.
constexpr int kEndBoundMs = 75000;

TEST(StalledCallerTest, ACallerWhoNeverReadsIsLetGoWhenTheTimeIsUp) {
  CallerLine line(LineKind::kTelnetHandle);
  ASSERT_TRUE(line.Ok());
  DoorDir dir;
  ASSERT_TRUE(dir.SetUp(line.DropFileName(), 3, 3));
  bool crLf = false;
  std::vector<std::string> lines = CrLfLines(line.DropFileText("John Doe", 1), crLf);
  ASSERT_GT(lines.size(), 19u);
  lines[17] = "120";  // seconds left
  lines[18] = "2";    // minutes left
  std::string dropFile;
  for (const std::string& l : lines) dropFile += l + "\r\n";
  dir.Put(line.DropFileName(), dropFile);

  // The door's end of the socket holds little, so its scene stalls as soon as the caller stops
  // reading.
  line.ShrinkDoorSendBuffer();
  ChildProcess door(line.DoorLaunch(dir.Path(), dir.ErrorLogPath()));
  ASSERT_GT(door.Pid(), 0);
  line.DoorStarted();
  GameCaller caller(line.End(), true);
  ASSERT_TRUE(caller.ReachGraphicsQuestion());
  ASSERT_TRUE(caller.AnswerGraphicsQuestion());
  ASSERT_TRUE(caller.PassAllowanceNotice());
  ASSERT_TRUE(line.End().PeekFor(Scene("fzz7.rip").substr(0, 200)));

  // From here on the caller only types.
  const int64_t start = NowMs();
  ASSERT_TRUE(line.End().Send(" "));
  ASSERT_TRUE(line.End().Send("N"));
  ASSERT_TRUE(door.WaitForExit(kEndBoundMs))
      << "the door was still sending " << kEndBoundMs << " ms later\n"
      << dir.ErrorLog();
  ::testing::Test::RecordProperty("door_exit_ms", std::to_string(NowMs() - start));
  EXPECT_EQ(door.ExitCode(), 0);
  EXPECT_TRUE(DoorSysWrittenBack(dir, line.DropFileName(), dropFile));
  EXPECT_TRUE(DataFilesAreWhole(dir));
  EXPECT_FALSE(dir.Has("KESTRX.ERR")) << dir.Get("KESTRX.ERR");
}

}  // namespace
}  // namespace fizzora::e2e
