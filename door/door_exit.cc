// The two ways out: ExitDoor hands the caller back to the BBS, the error trap reports a failure.
#include <filesystem>

#include "door/door.h"
#include "door/door_texts.h"
#include "os/files.h"

namespace fizzora {

namespace {

constexpr int kBannerAttribute = 207;

// Failures at these locations happen before the caller's line can be trusted (the drop-file
// readers, the line itself): the trap then talks to the sysop only.
bool IsStartUpLocation(int location) {
  return location >= 10 && location <= 70 && location % 10 == 0;
}

}  // namespace

// A RIP terminal keeps a scene's buttons live after an ANSI clear screen (SyncTERM does): clicked
// at the BBS's next menu, they would send the door's keys there. They are deleted before the
// caller is handed back.
void Door::DeleteSceneButtons() {
  // Only a RIP terminal has mouse fields; to any other the command is text on the screen.
  if (edition_ != Edition::kRip) return;
  if (!scene_sent_ || !line_ || caller_.LocalMode != 0 || line_->CarrierLost()) return;
  scene_sent_ = false;
  line_->Send("\r\n!|1K|#|#|#\r\n");
}

void Door::ExitDoor(const std::string& mode) {
  exiting_ = true;
  carrier_event_enabled_ = false;
  try {
    DeleteSceneButtons();
    if (command_line_.Local) {
      console_.WriteText("\r\nReturning you to DOS\r\n");
    } else {
      if (UpperCaseAscii(mode) == "Y") {
        const std::string thanks = "Thank you for using ";
        const std::string bbs = TrimBlanks(caller_.BbsName);
        const std::string wait = "Please wait while ";
        screen_.NewLine(1);
        if (caller_.AnsiOn == -1) {
          screen_.DisplayText(thanks + "^" + identity_.DoorTitle + "^", 14, 0, 0, 0, 0, 0, 1, 1, 0,
                              1);
        } else {
          std::string pad(FarewellPadding((thanks + identity_.DoorTitle).size()), ' ');
          screen_.DisplayText(pad + thanks + "^" + identity_.DoorTitle + "^", 14, 0, 0, 0, 0, 0, 1,
                              0, 0, 1);
        }
        screen_.NewLine(1);
        if (caller_.AnsiOn == -1) {
          screen_.DisplayText(wait + "|" + bbs + "| reloads.", 11, 0, 0, 0, 0, 0, 0, 1, 0, 1);
        } else {
          std::string pad(FarewellPadding((wait + bbs + " RELOADS.").size()), ' ');
          screen_.DisplayText(pad + wait + "|" + bbs + "| reloads.", 11, 0, 0, 0, 0, 0, 0, 0, 0, 1);
        }
        screen_.DisplayText(" ", 15, 0, 0, 0, 0, 0, 1, 0, 0, 0);
        Mirror();
      }
      if (!WriteBackDropFile(caller_, clock_.Now())) {
        ShowErrorBanner("Error writing System File!!");
        DelaySeconds(4);
      }
    }
    if (pending_error_ != 0) {
      AppendToFile(kErrorLogName, ExitLogLine(pending_error_, pending_location_, clock_.Now()),
                   kErrorLogLocation);
    }
  } catch (const RunError& e) {
    ErrorTrap(e);
  }
  EndProgram(0);
}

void Door::ErrorTrap(const RunError& error) {
  failure_detail_ = error.what();
  ErrorTrap(error.Number(), error.Location());
}

std::vector<int> Door::CallerDescriptors() const {
  return {0, 1, command_line_.Handle, caller_.Door32Handle, line_ ? line_->PollFd() : -1};
}

void Door::TellSysop(const std::string& line) {
  if (tell_sysop_) tell_sysop_(PrintableLogText(line));
}

std::unique_ptr<Line> TellCallerNotSetUp(const CommandLine& commandLine, const LineOpener& open) {
  if (commandLine.Local || !HandsCallerOver(commandLine)) return nullptr;
  const CallerLineChoice choice =
      ChooseCallerLine(commandLine, 1, false, -1, [](int) { return false; });
  try {
    int status = 0;
    std::unique_ptr<Line> line = open(choice.request, status);
    if (line) line->Send(std::string("\r\n") + kCallerNotSetUpLine + "\r\n");
    return line;
  } catch (const RunError&) {
    // A caller who cannot be reached is not told; the sysop has the failure already.
    return nullptr;
  }
}

void Door::TellCallerNotSetUp() {
  // Held until the door ends, as the line itself would be (CloseLine).
  if (!line_ && !notice_line_)
    notice_line_ = fizzora::TellCallerNotSetUp(command_line_, open_line_);
}

void Door::NoteSysop(const std::string& line) {
  if (!note_sysop_) return TellSysop(line);
  note_sysop_(PrintableLogText(line));
}

void Door::ErrorTrap(int number, int location) {
  // A failure that reaches the trap while it runs has nowhere further to go.
  if (in_error_trap_) EndProgram(1);
  in_error_trap_ = true;
  exiting_ = true;
  carrier_event_enabled_ = false;
  // First, so that the sysop learns why even when the door is killed during the pause below or
  // cannot write KESTRX.ERR.
  std::error_code noCwd;
  TellSysop(SysopFailureLine(number, location, failure_detail_,
                             std::filesystem::current_path(noCwd).string()));

  // A failure before the line was opened (the configuration, the drop file): the caller the BBS
  // handed over hears that the door is not set up. A line that failed to open cannot carry it.
  if (!line_ && location != kLineErrorLocation) TellCallerNotSetUp();
  if (IsStartUpLocation(location)) {
    caller_.LocalMode = 1;
    caller_.LocalDisplay = -1;
  }
  // A caller on the line hears, in plain words, why the door ends so suddenly.
  if (line_ && caller_.LocalMode == 0) {
    try {
      DeleteSceneButtons();
      screen_.NewLine(1);
      screen_.DisplayText(kCallerTrapLine, 12, 0, 0, 0, 0, 0, 1, 0, 0, 0);
    } catch (const RunError&) {
      // A line that fails now is a caller gone; the trap goes on for the sysop.
    }
  }
  console_.ClearAll();
  console_.Bell();
  screen_.BigText("ERROR!", "#", 8, 20, kBannerAttribute);
  console_.PlaceCursor(20, 20);
  console_.SetColours(28, 0);
  console_.WriteText(ErrorText(number));
  console_.SetColours(15, 0);
  console_.WriteText("  Aborting.......");
  Mirror();

  // Two seconds for the sysop to read it; a key press cuts them short.
  const int64_t deadline = clock_.MonotonicMs() + 2000;
  while (clock_.MonotonicMs() < deadline) {
    waiter_.WaitUntil({keyboard_.PollFd()}, deadline);
    if (!keyboard_.ReadKey().empty()) break;
  }

  try {
    AppendToFile(kErrorLogName, TrapLogLine(number, location, clock_.Now()), kErrorLogLocation);
  } catch (const RunError& e) {
    // The log cannot be written: the door only hands the line back and ends with a failure
    // status, after telling the sysop why the log is missing the line.
    TellSysop(std::string(e.what()) +
              " (the error log cannot be written; the failure above is "
              "not in it)");
    EndProgram(1);
  }
  EndProgram(0);
}

}  // namespace fizzora
