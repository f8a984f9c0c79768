#include "door/sysop_station.h"

#include <utility>

#include "door/door.h"
#include "dropfile/caller_info.h"
#include "os/hot_path.h"
#include "os/run_error.h"
#include "sysop/shell.h"

namespace fizzora {

namespace {

constexpr int kNoteRow = 25;
constexpr uint8_t kNoteAttribute = 0x70;  // black on light grey, as the bars

// Before the shell: plain colours, a clear screen and a visible cursor, so the shell does not
// start in whatever colours the last repaint left behind.
constexpr char kShellScreen[] = "\x1b[0m\x1b[2J\x1b[H\x1b[?25h";

}  // namespace

void ShowSysopNote(Door& door, const std::string& text) {
  WriteSysopNote(door.Console(), text);
  door.AfterOutput();
}

void WriteSysopNote(LocalConsole& console, const std::string& text) {
  for (int col = 1; col <= kConsoleCols; ++col) {
    const size_t i = static_cast<size_t>(col - 1);
    const uint8_t ch = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
    console.WriteCell(kNoteRow, col, ch, kNoteAttribute);
  }
}

TerminalStation::TerminalStation(SysopTerminal* terminal, std::string monitorDir)
    : terminal_(terminal), monitor_dir_(std::move(monitorDir)), keyboard_(*this) {}

void TerminalStation::SetTerminal(SysopTerminal* terminal) {
  terminal_ = terminal;
  terminal_mirror_.Reset();
  last_key_from_monitor_ = false;
}

FIZZORA_HOT std::string TerminalStation::MergedKeyboard::ReadKey() {
  TerminalStation& s = station_;
  std::string key = s.terminal_ ? s.terminal_->Keyboard().ReadKey() : std::string();
  if (!key.empty()) {
    s.last_key_from_monitor_ = false;
    return key;
  }
  if (!s.monitor_keys_.empty()) {
    key = std::move(s.monitor_keys_.front());
    s.monitor_keys_.pop_front();
    s.last_key_from_monitor_ = true;
  }
  return key;
}

int TerminalStation::MergedKeyboard::PollFd() const {
  // The monitor's descriptors are added by AddWaitDescriptors.
  return station_.terminal_ ? station_.terminal_->Keyboard().PollFd() : -1;
}

FIZZORA_HOT void TerminalStation::Mirror(const LocalConsole& console) {
  // A terminal that takes nothing now is left alone; what it missed is repainted once it takes
  // output again, not built and thrown away on every mirror meanwhile.
  if (terminal_ && terminal_->ReadyForOutput()) {
    const int rows = TerminalRows(terminal_->Fd());
    if (rows != terminal_filter_.Rows()) {
      terminal_filter_.SetRows(rows);
      terminal_mirror_.Reset();
    }
    std::string bytes;
    terminal_filter_.Feed(terminal_mirror_.Update(console), bytes);
    // Dropped output leaves the terminal showing something unknown: paint it all next time.
    if (!bytes.empty() && !terminal_->Write(bytes)) terminal_mirror_.Reset();
  }
  if (monitor_ && monitor_->HasMonitor()) {
    const std::string bytes = monitor_mirror_.Update(console);
    if (!bytes.empty()) monitor_->Send(bytes);
  }
}

bool TerminalStation::ShellAvailable() { return terminal_ != nullptr && !last_key_from_monitor_; }

void TerminalStation::RunShell() {
  terminal_->Write(kShellScreen);
  terminal_->RunWithTerminalRestored([this] { RunSysopShell(terminal_->Fd()); });
  // The shell wrote over the mirrored screen.
  terminal_mirror_.Reset();
}

void TerminalStation::OpenMonitor(Door& door) {
  monitor_tried_ = true;
  try {
    monitor_ = MonitorSocket::Listen(monitor_dir_, door.Caller().Node, kMonitorLocation);
    monitor_keyboard_ = std::make_unique<MonitorKeyboard>(*monitor_);
  } catch (const RunError& e) {
    // Watching is a help for the sysop; the caller's game goes on without it.
    monitor_error_ = e.what();
    ShowSysopNote(door, "No monitor for this node: " + monitor_error_);
  }
}

FIZZORA_HOT void TerminalStation::ServePass(Door& door) {
  if (!monitor_tried_ && door.Caller().LocalMode == 0) OpenMonitor(door);
  if (monitor_) {
    // The monitor's keys are taken before anyone new is let in: that is also how a monitor that
    // has just left is noticed, so a sysop who detaches and attaches again is not turned away as
    // a second monitor.
    TakeMonitorKeys(door);
    // A knock found nothing in the wait this pass came out of waits for the next pass: its wait
    // ends at once for it. The key that ended the wait is answered without a look of its own.
    if (!door.QuietSinceWait(monitor_->ListenFd()) && monitor_->Accept()) {
      monitor_->Send(monitor_mirror_.FullRepaint(door.Console()));
    }
  }
  EndChatWithoutSysop(door);
}

FIZZORA_HOT void TerminalStation::TakeMonitorKeys(Door& door) {
  const int64_t deadline = door.GetClock().MonotonicMs() + KeyDecoder::kLoneEscapeMs;
  for (size_t taken = 0; taken < kMaxKeysPerPass && monitor_->HasMonitor(); ++taken) {
    std::string key = monitor_keyboard_->ReadKeyBy(deadline);
    if (monitor_->StatusRequested()) {
      CallerInfo& caller = door.Caller();
      UpdateTimeAccounting(caller, door.GetClock().SteadyMinuteOfDay());
      monitor_->AnswerStatus(ShownName(caller.UserName) + ", " +
                             std::to_string(caller.MinutesUsed) + " min on, " +
                             std::to_string(caller.TimeLeft) + " min left");
      return;
    }
    if (key.empty()) return;
    monitor_keys_.push_back(std::move(key));
    if (monitor_keys_.size() > kMaxQueuedKeys) {
      // Faster than any sysop types: the monitor goes, its keys with it.
      monitor_->Detach();
      monitor_keys_.clear();
      // Nor is any of its keys still being decoded left for the next monitor.
      monitor_keyboard_ = std::make_unique<MonitorKeyboard>(*monitor_);
      WriteSysopNote(door.Console(), "Monitor dropped: it sent keys faster than the door takes them");
      return;
    }
  }
}

FIZZORA_HOT void TerminalStation::EndChatWithoutSysop(Door& door) {
  if (door.ChatActive == 0) {
    chat_seen_ = false;
    return;
  }
  if (!chat_seen_) {
    chat_seen_ = true;
    chat_from_monitor_ = last_key_from_monitor_;
    chat_end_sent_ = false;
  }
  const bool sysopGone = chat_from_monitor_
                             ? !(monitor_ && monitor_->HasMonitor())
                             : terminal_ == nullptr || terminal_->HungUp();
  if (sysopGone && !chat_end_sent_) {
    // The sysop's ESC, as if typed on the side that went away.
    chat_end_sent_ = true;
    monitor_keys_.push_back("\x1b");
  }
}

FIZZORA_HOT void TerminalStation::AddWaitDescriptors(std::vector<int>& fds) {
  if (!monitor_) return;
  fds.push_back(monitor_->ListenFd());
  if (monitor_->HasMonitor()) fds.push_back(monitor_->ClientFd());
}

}  // namespace fizzora
