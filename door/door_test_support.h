// Test rig for the door framework: a caller whose bytes arrive at scripted moments, a sysop
// keyboard likewise, a FakeClock, and a waiter that moves that clock to the next scripted event
// (or the deadline) instead of sleeping. A Door built on them runs a whole visit in microseconds,
// and every wait it makes is recorded.
//
// Times are milliseconds on the fake clock's monotonic count, which starts at 0 when the rig is
// built; the time of day starts at the rig's start time.
#ifndef FIZZORA_DOOR_DOOR_TEST_SUPPORT_H_
#define FIZZORA_DOOR_DOOR_TEST_SUPPORT_H_

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "os/clock.h"
#include "line/line.h"
#include "sysop/local_keyboard.h"
#include "os/waiter.h"
#include "display/local_console.h"
#include "door/door.h"

namespace fizzora::door_testing {

inline int64_t Seconds(double s) { return static_cast<int64_t>(s * 1000); }

// The caller's side of the line.
class ScriptedLine : public Line {
 public:
  static constexpr int kFd = 1000;

  explicit ScriptedLine(Clock& clock) : clock_(clock) {}

  // `bytes` arrive at `atMs`, one after another.
  void Arrive(int64_t atMs, const std::string& bytes) {
    for (char c : bytes) incoming_.push_back({atMs, static_cast<uint8_t>(c)});
    std::stable_sort(incoming_.begin() + static_cast<long>(next_), incoming_.end(),
                     [](const Byte& a, const Byte& b) { return a.atMs < b.atMs; });
  }
  void DropCarrierAt(int64_t atMs) { drop_at_ = atMs; }
  // The carrier goes once `count` sends have got through (a hang-up in the middle of a file).
  void DropCarrierAfterSends(int count) { drop_after_sends_ = count; }

  uint8_t ReadChar() override {
    if (next_ < incoming_.size() && incoming_[next_].atMs <= clock_.MonotonicMs()) {
      return incoming_[next_++].byte;
    }
    return 0;
  }
  void Send(std::string_view bytes) override {
    if (Lost()) return;
    sent_.append(bytes);
    sends_.emplace_back(bytes);
    if (drop_after_sends_ >= 0 && static_cast<int>(sends_.size()) >= drop_after_sends_) {
      drop_at_ = clock_.MonotonicMs();
    }
  }
  bool CarrierLost() override { return Lost(); }
  bool TakeCarrierEvent() override {
    if (!Lost() || event_taken_) return false;
    event_taken_ = true;
    return true;
  }
  void Close() override { ++closes_; }
  int PollFd() const override { return kFd; }
  bool InputWaiting() const override {
    return next_ < incoming_.size() && incoming_[next_].atMs <= clock_.MonotonicMs();
  }
  void SetSendLimits(int64_t stallMs, int64_t deadlineMs) override {
    sendStallMs = stallMs;
    sendDeadlineMs = deadlineMs;
  }
  // What the door last set with SetSendLimits.
  int64_t sendStallMs = 0;
  int64_t sendDeadlineMs = 0;

  // When the descriptor next becomes readable: a byte or the hang-up. -1: never.
  int64_t NextDueMs() const {
    int64_t due = next_ < incoming_.size() ? incoming_[next_].atMs : -1;
    if (drop_at_ >= 0 && !event_taken_ && (due < 0 || drop_at_ < due)) due = drop_at_;
    return due;
  }

  const std::string& Sent() const { return sent_; }
  const std::vector<std::string>& Sends() const { return sends_; }
  void ClearSent() {
    sent_.clear();
    sends_.clear();
  }
  int Closes() const { return closes_; }
  size_t Unread() const { return incoming_.size() - next_; }

 private:
  struct Byte {
    int64_t atMs;
    uint8_t byte;
  };
  bool Lost() const { return drop_at_ >= 0 && clock_.MonotonicMs() >= drop_at_; }

  Clock& clock_;
  std::vector<Byte> incoming_;
  size_t next_ = 0;
  int64_t drop_at_ = -1;
  int drop_after_sends_ = -1;
  bool event_taken_ = false;
  std::string sent_;
  std::vector<std::string> sends_;
  int closes_ = 0;
};

// What the door gets from the line opener: the rig keeps the line itself, so the test can look
// at it after the door has closed and dropped its handle.
class LineHandle : public Line {
 public:
  explicit LineHandle(Line& line) : line_(line) {}
  uint8_t ReadChar() override { return line_.ReadChar(); }
  void Send(std::string_view bytes) override { line_.Send(bytes); }
  bool CarrierLost() override { return line_.CarrierLost(); }
  bool TakeCarrierEvent() override { return line_.TakeCarrierEvent(); }
  void Close() override { line_.Close(); }
  int PollFd() const override { return line_.PollFd(); }
  bool InputWaiting() const override { return line_.InputWaiting(); }
  void SetSendLimits(int64_t stallMs, int64_t deadlineMs) override {
    line_.SetSendLimits(stallMs, deadlineMs);
  }

 private:
  Line& line_;
};

// The sysop's keyboard: keys (one character, or character 0 + scan code) at scripted moments.
class ScriptedKeyboard : public LocalKeyboard {
 public:
  static constexpr int kFd = 1001;

  explicit ScriptedKeyboard(Clock& clock) : clock_(clock) {}
  void Press(int64_t atMs, const std::string& key) {
    keys_.push_back({atMs, key});
    std::stable_sort(keys_.begin() + static_cast<long>(next_), keys_.end(),
                     [](const Key& a, const Key& b) { return a.atMs < b.atMs; });
  }
  // Every character of `text` as a key of its own.
  void Type(int64_t atMs, const std::string& text) {
    for (char c : text) Press(atMs, std::string(1, c));
  }
  std::string ReadKey() override {
    if (next_ < keys_.size() && keys_[next_].atMs <= clock_.MonotonicMs()) {
      return keys_[next_++].key;
    }
    return "";
  }
  int PollFd() const override { return kFd; }
  int64_t NextDueMs() const { return next_ < keys_.size() ? keys_[next_].atMs : -1; }

 private:
  struct Key {
    int64_t atMs;
    std::string key;
  };
  Clock& clock_;
  std::vector<Key> keys_;
  size_t next_ = 0;
};

struct WaitRecord {
  int64_t startMs;
  int64_t deadlineMs;
  std::vector<int> fds;
};

// Moves the fake clock to the deadline or to the next scripted event on a watched descriptor.
class ScriptedWaiter : public Waiter {
 public:
  ScriptedWaiter(FakeClock& clock, const ScriptedLine& line, const ScriptedKeyboard& keyboard)
      : clock_(clock), line_(line), keyboard_(keyboard) {}

  // At `atMs` the wall clock is stepped by `seconds` (NTP, the sysop, summer time); a wait that
  // spans that moment returns there.
  void StepWallAt(int64_t atMs, int64_t seconds) { wall_steps_.push_back({atMs, seconds}); }

  void WaitUntil(const std::vector<int>& fds, int64_t deadlineMs) override {
    const int64_t now = clock_.MonotonicMs();
    waits_.push_back({now, deadlineMs, fds});
    int64_t target = deadlineMs;
    for (const WallStep& step : wall_steps_) {
      if (!step.done && step.atMs >= now) target = std::min(target, step.atMs);
    }
    auto watch = [&](int fd, int64_t due) {
      if (due >= 0 && std::find(fds.begin(), fds.end(), fd) != fds.end()) {
        target = std::min(target, std::max(due, now));
      }
    };
    watch(ScriptedLine::kFd, line_.NextDueMs());
    watch(ScriptedKeyboard::kFd, keyboard_.NextDueMs());
    // A real descriptor among the watched ones (a monitor socket) is looked at without waiting:
    // one with news ends the wait at once, as it would the door's own waiter.
    for (int fd : fds) {
      if (fd < 0 || fd == ScriptedLine::kFd || fd == ScriptedKeyboard::kFd) continue;
      pollfd entry{fd, POLLIN, 0};
      if (poll(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        target = now;
      }
    }
    if (target > now) clock_.AdvanceMs(target - now);
    bool stepped = false;
    for (WallStep& step : wall_steps_) {
      if (!step.done && step.atMs <= clock_.MonotonicMs()) {
        clock_.StepWall(step.seconds);
        step.done = stepped = true;
      }
    }
    if (target > now || stepped) {
      idle_returns_ = 0;
    } else if (++idle_returns_ > 100000) {
      throw std::runtime_error("the door keeps waiting without time passing");
    }
    if (clock_.MonotonicMs() > Seconds(3 * 86400)) {
      throw std::runtime_error("the door ran for three days of fake time");
    }
  }

  const std::vector<WaitRecord>& Waits() const { return waits_; }
  // Waits of exactly `ms` with no descriptor watched: the door's whole-second pauses.
  std::vector<int64_t> PausesOf(int64_t ms) const {
    std::vector<int64_t> starts;
    for (const WaitRecord& w : waits_) {
      if (w.fds.empty() && w.deadlineMs - w.startMs == ms) starts.push_back(w.startMs);
    }
    return starts;
  }

 private:
  struct WallStep {
    int64_t atMs;
    int64_t seconds;
    bool done = false;
  };
  FakeClock& clock_;
  const ScriptedLine& line_;
  const ScriptedKeyboard& keyboard_;
  std::vector<WaitRecord> waits_;
  std::vector<WallStep> wall_steps_;
  int idle_returns_ = 0;
};

// A fresh directory for the test to run in (the door works in its working directory).
class ScratchDirectory {
 public:
  ScratchDirectory() : old_(std::filesystem::current_path()) {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("fizzora-door-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(old_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path old_;
  std::filesystem::path path_;
};

// Row `row` of the local console as text (characters only), trailing blanks removed.
inline std::string ConsoleRow(const LocalConsole& console, int row) {
  std::string text;
  for (int col = 1; col <= kConsoleCols; ++col) {
    text += static_cast<char>(console.Cell(row, col) & 0xFF);
  }
  size_t end = text.find_last_not_of(std::string(" \0", 2));
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// The whole local screen, rows joined by '\n'.
inline std::string ConsoleText(const LocalConsole& console) {
  std::string text;
  for (int row = 1; row <= kConsoleRows; ++row) text += ConsoleRow(console, row) + "\n";
  return text;
}

// A door on scripted devices. The door is built on first use of door(), so a test can set the
// command tail, environment and system version first.
class DoorRig {
 public:
  explicit DoorRig(std::string commandTail = "LOCAL", LocalTime start = {1995, 6, 15, 12, 0, 0})
      : tail(std::move(commandTail)),
        clock(start),
        line(clock),
        keyboard(clock),
        waiter(clock, line, keyboard) {}

  Door& door() {
    if (!door_) {
      DoorPlatform platform{
          .clock = clock, .waiter = waiter, .keyboard = keyboard, .commandTail = tail};
      platform.getEnv = [this](const std::string& name) {
        auto it = env.find(name);
        return it == env.end() ? std::string() : it->second;
      };
      platform.openLine = [this](const LineRequest& request, int& status) {
        requests.push_back(request);
        status = fossilStatus;
        if (realLine) return realLine();
        return std::unique_ptr<Line>(new LineHandle(line));
      };
      platform.osVersion = [this](int& major, int& minor) {
        major = osMajor;
        minor = 0;
      };
      platform.mirror = [this](const LocalConsole& console) {
        ++mirrors;
        if (frames.empty() || console.Generation() != last_generation_) {
          frames.push_back(ConsoleText(console));
          last_generation_ = console.Generation();
        }
      };
      platform.tellSysop = [this](const std::string& line) { told.push_back(line); };
      door_ = std::make_unique<Door>(std::move(platform));
      door_->SetIdentity(DoorIdentity{"Fizzora! RIP", " v1.0", "credit", 240});
    }
    return *door_;
  }

  // Runs `body` under the door's failure handler; the program's exit code, or -1 when `body`
  // returned without ending the program.
  int Run(const std::function<void(Door&)>& body) {
    Door& d = door();
    bool returned = false;
    int code = RunDoor(d, [&] {
      body(d);
      returned = true;
    });
    return returned ? -1 : code;
  }

  int64_t NowMs() { return clock.MonotonicMs(); }

  std::string tail;
  // Set: the door gets this line (over real descriptors) instead of the scripted one.
  std::function<std::unique_ptr<Line>()> realLine;
  std::map<std::string, std::string> env;
  int osMajor = 6;
  int fossilStatus = kFossilSignature;
  std::vector<LineRequest> requests;
  int mirrors = 0;
  // The local screen each time the door showed a changed one to the sysop.
  std::vector<std::string> frames;
  // The readable lines the door had for the sysop's logs.
  std::vector<std::string> told;

  FakeClock clock;
  ScriptedLine line;
  ScriptedKeyboard keyboard;
  ScriptedWaiter waiter;

 private:
  std::unique_ptr<Door> door_;
  uint64_t last_generation_ = 0;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The file's bytes, or "<missing>".
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Some frame the sysop saw had `text` on local row `row` from column `col` on.
inline bool SawAt(const std::vector<std::string>& frames, int row, int col,
                  const std::string& text) {
  for (const std::string& frame : frames) {
    size_t start = 0;
    for (int r = 1; r < row && start != std::string::npos; ++r) start = frame.find('\n', start) + 1;
    std::string line = frame.substr(start, frame.find('\n', start) - start);
    if (line.size() >= static_cast<size_t>(col - 1) + text.size() &&
        line.compare(static_cast<size_t>(col - 1), text.size(), text) == 0) {
      return true;
    }
  }
  return false;
}

// A DOOR.SYS with the lines the door's start-up looks at; the rest stay empty.
inline std::string DoorSysText(const std::string& port, const std::string& speed,
                               const std::string& userName, int timeLeft) {
  std::vector<std::string> lines(52);
  lines[0] = port;
  lines[1] = speed;
  lines[2] = "8";
  lines[3] = "1";
  lines[4] = speed;
  lines[5] = "Y";
  lines[9] = userName;
  lines[14] = "10";
  lines[15] = "5";
  lines[16] = "06/01/95";
  lines[18] = std::to_string(timeLeft);
  lines[19] = "GR";
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The caller's screen after `bytes`: the same ANSI interpretation the local console gives.
inline std::string CallerScreen(const std::string& bytes) {
  LocalConsole screen;
  screen.Write(bytes);
  return ConsoleText(screen);
}

inline std::string ConfigText(const std::string& dropPath) {
  return dropPath + "\r\nThe Fizz BBS\r\nJohn\r\nSmith\r\n";
}

// Starts `rig`'s door for a remote caller on COM1 (fzzrip.cfg and DOOR.SYS written into the
// working directory), with ANSI and colour on as the game sets them, and forgets what start-up
// sent. The rig's command tail must name fzzrip.cfg.
inline void StartRemoteDoor(DoorRig& rig, int timeLeft = 60) {
  WriteFile("fzzrip.cfg", ConfigText("DOOR.SYS"));
  WriteFile("DOOR.SYS", DoorSysText("COM1:", "2400", "JOHN SMITH", timeLeft));
  if (rig.Run([](Door& door) { door.StartDoor(); }) != -1) {
    throw std::runtime_error("the remote door did not start");
  }
  rig.door().Caller().AnsiOn = -1;
  rig.door().Caller().ColorOn = -1;
  rig.line.ClearSent();
}

}  // namespace fizzora::door_testing

#endif  // FIZZORA_DOOR_DOOR_TEST_SUPPORT_H_
