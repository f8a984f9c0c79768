#include "door/door.h"

#include <new>
#include <stdexcept>
#include <utility>

#include "door/door_texts.h"
#include "os/delay_seconds.h"
#include "os/hot_path.h"

namespace fizzora {

Door::Door(DoorPlatform platform)
    : clock_(platform.clock),
      waiter_(platform.waiter),
      keyboard_(platform.keyboard),
      command_tail_(std::move(platform.commandTail)),
      get_env_(platform.getEnv ? std::move(platform.getEnv)
                               : [](const std::string&) { return std::string(); }),
      open_line_(platform.openLine ? std::move(platform.openLine) : LineOpener(SerialOpen)),
      os_version_(std::move(platform.osVersion)),
      mirror_(std::move(platform.mirror)),
      tell_sysop_(std::move(platform.tellSysop)),
      note_sysop_(std::move(platform.noteSysop)),
      sysop_(platform.sysop),
      // Parsed at once: ExitDoor looks for LOCAL even when start-up never got that far.
      command_line_(ParseCommandLine(command_tail_, get_env_)),
      screen_(caller_, console_, clock_, identity_, input_result_) {}

Door::~Door() {
  // A door that is torn down without ExitDoor (a test, or main unwinding) still hands the line
  // back: the BBS's terminal must not stay raw.
  if (line_) line_->Close();
}

void Door::SetIdentity(const DoorIdentity& identity) {
  identity_ = identity;
  // The sysop's idle limit, from the environment the BBS gives the door; the game's own default
  // otherwise, and with a note when the setting makes no sense.
  const std::string setting = get_env_(kIdleSetting);
  if (setting.empty()) return;
  const bool digits = setting.size() <= 5 && setting.find_first_not_of("0123456789") ==
                                                 std::string::npos;
  const int seconds = digits ? DecimalPrefix(setting) : 0;
  if (seconds >= kIdleSettingMin && seconds <= kIdleSettingMax) {
    identity_.IdleLimit = seconds;
  } else {
    TellSysop(std::string(kIdleSetting) + "=" + setting + " is not a number of seconds from " +
              std::to_string(kIdleSettingMin) + " to " + std::to_string(kIdleSettingMax) +
              "; the idle limit stays " + std::to_string(identity_.IdleLimit) + " seconds");
  }
}

// --- Output the game asks for ----------------------------------------------------------------

void Door::ClearScreen(int background) {
  screen_.ClearScreen(static_cast<int>(background));
  AfterOutput();
}

void Door::DisplayText(std::string& text, int fg, int bg, int blink, int bell, int row, int col,
                       int newLine, int centre, int caseMode, int markers) {
  screen_.DisplayText(text, fg, bg, blink, bell, row, col, newLine, centre, caseMode, markers);
  AfterOutput();
}

void Door::LocalClear() {
  console_.SetColours(7, 0);
  console_.ClearWindow();
  AfterOutput();
}

void Door::LocalPrint(const std::string& line) {
  console_.WriteText(line);
  console_.WriteText("\r\n");
  AfterOutput();
}

void Door::SetLocalDisplay(bool on) { caller_.LocalDisplay = on ? -1 : 0; }

void Door::StatusLine() {
  screen_.StatusLine();
  AfterOutput();
}

// --- Waiting, mirroring, carrier -----------------------------------------------------------

// Every watchdog, time-out and refresh measures on the steady time of day: a step of the wall
// clock must neither throw a caller out nor hand them extra time.
FIZZORA_HOT int Door::NowSeconds() { return clock_.SteadySecondsOfDay(); }

void Door::DelaySeconds(int seconds) {
  if (seconds <= 0) return;
  Mirror();
  fizzora::DelaySeconds(waiter_, clock_, seconds);
}

FIZZORA_HOT void Door::Mirror() {
  if (mirror_) mirror_(console_);
}

void Door::AfterOutput() {
  Mirror();
  UpdateSendLimits();
  ServeCarrierEvent();
}

// A caller who stops reading holds up every send; the line gives up, as a loss of carrier, once
// nothing has moved for the idle limit or the caller's time has run out, so the visit ends the
// usual way (drop file written back) instead of never.
FIZZORA_HOT void Door::UpdateSendLimits() {
  if (!line_ || caller_.LocalMode != 0) return;
  const int idleLimit = IdleLimitSeconds();
  // The time watchdog ends the visit once fewer than 2 minutes are left: from the start of the
  // steady minute at which MinutesInDoor reaches the minutes the caller had, less one.
  const int seconds = clock_.SteadySecondsOfDay();
  int minutesIn = seconds / 60 - caller_.DoorStartMinute;
  if (minutesIn < 0) minutesIn += 1440;
  const int64_t minuteStartMs = clock_.SteadySecondStartMs(-(seconds % 60));
  const int64_t minutesLeft = int64_t{caller_.TimeLeftAtEntry} - caller_.TimeAdjust - 1 - minutesIn;
  line_->SetSendLimits(int64_t{idleLimit} * 1000, minuteStartMs + minutesLeft * 60000);
}

FIZZORA_HOT void Door::ServeCarrierEvent() {
  if (!carrier_event_enabled_ || exiting_ || !line_) return;
  if (line_->TakeCarrierEvent()) OnCarrierLost();
}

void Door::OnCarrierLost() {
  // Nothing more can reach the caller; the event must not fire again while the door leaves.
  carrier_event_enabled_ = false;
  if (caller_.LocalDisplay == -1) {
    screen_.ClearScreen(0);
    console_.PlaceCursor(10, 20);
    console_.SetColours(12, 0);
    console_.WriteText("Carrier lost ...");
    console_.SetColours(11, 0);
    console_.WriteText(" Loading " + caller_.BbsName);
    console_.WriteText("\r\n");
  }
  ExitDoor("N");
}

void Door::CloseLine() {
  carrier_event_enabled_ = false;
  if (notice_line_) {
    notice_line_->Close();
    notice_line_.reset();
  }
  if (!line_) return;
  line_->Close();
  screen_.SetLine(nullptr);
  line_.reset();
}

void Door::SetPendingError(int number, int location) {
  pending_error_ = number;
  pending_location_ = location;
}

// --- Watchdogs ------------------------------------------------------------------------------

int Door::IdleLimitSeconds() const { return identity_.IdleLimit < 60 ? 300 : identity_.IdleLimit; }

bool Door::GenuineLocal() const {
  return caller_.LocalMode == 1 && caller_.ConnectSpeed == "LOCAL";
}

FIZZORA_HOT void Door::CheckWatchdogs(int& lastActivity) {
  UpdateSendLimits();
  const int now = NowSeconds();
  if (lastActivity < 1) lastActivity = now;
  int idle = now - lastActivity;
  if (idle < 0) idle += 86400;
  identity_.IdleLimit = IdleLimitSeconds();

  // The text that ends a visit goes on a cleared screen: over a picture it would hardly read.
  if (idle > identity_.IdleLimit) {
    screen_.ClearScreen(0);
    screen_.NewLine(2);
    screen_.DisplayText(InactivityMessage(identity_.IdleLimit), 12, 0, 0, 1, 0, 0, 1, 1, 0, 0);
    Mirror();
    DelaySeconds(3);
    ExitDoor("Y");
  }
  if (caller_.TimeLeft < 2) {
    screen_.ClearScreen(0);
    screen_.NewLine(1);
    screen_.DisplayText("Sorry, but your time has expired!", 12, 0, 0, 1, 0, 0, 1, 1, 0, 0);
    ExitDoor("Y");
  }
  console_.PlaceCursor(screen_.CursorRow, screen_.CursorCol);

  bool inWindow = false;
  for (const IdleWindow& window : kLineRefreshWindows) {
    inWindow = inWindow || (idle >= window.from && idle <= window.to);
  }
  if (inWindow && !GenuineLocal() && line_) RefreshLine();
}

// The idle refresh. A DOS serial driver could lose its grip on the port, so the line was closed
// and opened again every minute of idleness. Here the line is the BBS's pty or socket: closing
// it would hang up on the caller. So the refresh keeps the line open and only re-checks it, with
// the same pause and the same report as before.
void Door::RefreshLine() {
  carrier_event_enabled_ = false;
  DelaySeconds(2);
  if (stdio_line_) ReportFossilStatus();
  if (!line_->CarrierLost()) {
    carrier_event_enabled_ = true;
    caller_.LocalMode = 0;
  } else {
    OnCarrierLost();
  }
}

// --- The one failure handler ----------------------------------------------------------------

void RunErrorToTrap(Door& door, const RunError& error) { door.ErrorTrap(error); }

int RunDoor(Door& door, const std::function<void()>& body) {
  try {
    try {
      body();
      return 0;
    } catch (const RunError& e) {
      RunErrorToTrap(door, e);
    } catch (const std::bad_alloc&) {
      door.ErrorTrap(7, 0);
    } catch (const std::exception&) {
      door.ErrorTrap(5, 0);
    }
  } catch (const ProgramExit& exit) {
    return exit.Code();
  }
}

}  // namespace fizzora
