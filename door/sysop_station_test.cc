// The sysop's station with a real monitor socket: a monitor attached to the running door sees its
// local screen and its keys act as the sysop's, typing included.
#include "door/sysop_station.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>
#include <string>
#include <thread>

#include "sysop/mirror_filter.h"
#include "door/door.h"
#include "door/door_test_support.h"
#include "door/sysop_keys.h"

namespace fizzora {
namespace {

using door_testing::ConfigText;
using door_testing::ConsoleRow;
using door_testing::DoorSysText;
using door_testing::ScratchDirectory;
using door_testing::ScriptedKeyboard;
using door_testing::ScriptedLine;
using door_testing::ScriptedWaiter;
using door_testing::Seconds;
using door_testing::WriteFile;

constexpr uid_t kNobody = 65534;

// A monitor's end of the connection to node 1 in the working directory, or -1.
int ConnectMonitor() {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, MonitorSocketPath(".", 1).c_str());
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

void SendAll(int fd, const std::string& bytes) {
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// What the door has sent the monitor so far.
std::string ReadAvailable(int fd) {
  std::string got;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return got;
    char buffer[8192];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return got;
    got.append(buffer, static_cast<size_t>(n));
  }
}

// A pseudo-terminal standing in for the sysop's terminal; what the door writes there is read
// off the other side as it comes, so the door never stalls on a full terminal.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) std::abort();
    path_ = ptsname(master_);
    reader_ = std::thread([this] {
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        shown_.append(buffer, static_cast<size_t>(n));
      }
    });
  }
  ~PseudoTerminal() {
    stop_ = true;
    reader_.join();
    close(master_);
  }
  const std::string& Path() const { return path_; }
  void Resize(int rows) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = 80;
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  std::string Shown() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }
  // Everything shown so far, once `text` has been shown after `marker` (or a safety limit has
  // passed).
  std::string ShownAfter(const std::string& marker, const std::string& text) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        const size_t at = shown_.find(marker);
        if (at != std::string::npos && shown_.find(text, at) != std::string::npos) return shown_;
      }
      usleep(10000);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }

 private:
  int master_ = -1;
  std::string path_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string shown_;
};

// A door for a remote caller on node 1 whose sysop has no terminal, only the station's monitor;
// the caller and the clock are scripted, the monitor socket is real.
class MonitorTest : public ::testing::Test {
 protected:
  MonitorTest() : line(clock), keyboard(clock), waiter(clock, line, keyboard) {
    DoorPlatform platform{.clock = clock,
                          .waiter = waiter,
                          .keyboard = station.Keyboard(),
                          .commandTail = "fzzrip.cfg"};
    platform.openLine = [this](const LineRequest&, int& status) {
      status = kFossilSignature;
      return std::unique_ptr<Line>(new door_testing::LineHandle(line));
    };
    platform.osVersion = [](int& major, int& minor) {
      major = 6;
      minor = 0;
    };
    platform.mirror = [this](const LocalConsole& console) { station.Mirror(console); };
    platform.sysop = &keys;
    door = std::make_unique<Door>(std::move(platform));
    door->SetIdentity(DoorIdentity{"Fizzora! RIP", " v1.0", "credit", 240});
  }

  void SetUp() override {
    WriteFile("fzzrip.cfg", ConfigText("DOOR.SYS"));
    WriteFile("DOOR.SYS", DoorSysText("COM1:", "2400", "JOHN SMITH", 60));
    ASSERT_EQ(Run([](Door& d) { d.StartDoor(); }), -1);
    door->Caller().LocalDisplay = -1;
    door->Caller().AnsiOn = -1;
    clock.AdvanceMs(Seconds(1));
  }

  // A monitor connected to the station and taken on by it; its descriptor, or -1.
  int AttachMonitor() {
    station.ServePass(*door);
    if (station.Monitor() == nullptr) {
      ADD_FAILURE() << "no monitor socket: " << station.MonitorError();
      return -1;
    }
    const int monitor = ConnectMonitor();
    station.ServePass(*door);
    if (monitor < 0 || !station.Monitor()->HasMonitor()) {
      ADD_FAILURE() << "the station did not take the monitor on";
      if (monitor >= 0) close(monitor);
      return -1;
    }
    return monitor;
  }

  int Run(const std::function<void(Door&)>& body) {
    bool returned = false;
    int code = RunDoor(*door, [&] {
      body(*door);
      returned = true;
    });
    return returned ? -1 : code;
  }

  // An echoed line, as the game's prompts read; the caller presses ENTER after `enterAtS`.
  bool Input(double enterAtS = 30) {
    line.Arrive(clock.MonotonicMs() + Seconds(enterAtS), "\r");
    return Run([](Door& d) { d.GetInput(80, 0, 15, 0, 0, "", 11, 0, 0, 0, 1); }) == -1;
  }

  ScratchDirectory dir;
  FakeClock clock{{1995, 6, 15, 12, 0, 0}};
  ScriptedLine line;
  ScriptedKeyboard keyboard;
  ScriptedWaiter waiter;
  TerminalStation station{nullptr};
  SysopKeys keys{&station};
  std::unique_ptr<Door> door;
};

TEST_F(MonitorTest, TheMonitorSeesTheScreenAndItsKeysAreTheSysops) {
  // The socket exists once the door waits for its remote caller.
  EXPECT_FALSE(std::filesystem::exists("fizzora-node1.sock"));
  station.ServePass(*door);
  ASSERT_NE(station.Monitor(), nullptr) << station.MonitorError();
  EXPECT_EQ(std::filesystem::status("fizzora-node1.sock").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  const int monitor = ConnectMonitor();
  ASSERT_GE(monitor, 0);
  // Up three times, F5 (no terminal here for a shell), then typing that ends the input.
  SendAll(monitor, "\x1b[A\x1bOA\x1b[A\x1b[15~hi\r");
  ASSERT_TRUE(Input());
  EXPECT_EQ(door->InputResult(), "hi");
  EXPECT_EQ(door->Caller().TimeAdjust, -15);
  EXPECT_EQ(door->Caller().TimeLeft, 75);
  EXPECT_EQ(ConsoleRow(door->Console(), 25).substr(0, 9), "No shell ");
  // The typing reached the caller as the sysop's would.
  EXPECT_NE(line.Sent().find('h'), std::string::npos);

  // On attaching, the whole screen: cleared and painted, the bars included; then the changes.
  const std::string shown = ReadAvailable(monitor);
  const size_t clear = shown.find("\x1b[2J");
  ASSERT_NE(clear, std::string::npos);
  EXPECT_NE(shown.find("HOME=Help", clear), std::string::npos);
  EXPECT_NE(shown.find("No shell", clear), std::string::npos);
  close(monitor);

  // A monitor that comes later gets the whole screen as it stands now, not only what changes.
  const int again = ConnectMonitor();
  ASSERT_GE(again, 0);
  ASSERT_TRUE(Input(1));
  const std::string repaint = ReadAvailable(again);
  EXPECT_NE(repaint.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(repaint.find("hi"), std::string::npos);
  close(again);
}

TEST_F(MonitorTest, FlagKeysAndChatFromTheMonitor) {
  station.ServePass(*door);
  ASSERT_NE(station.Monitor(), nullptr) << station.MonitorError();
  const int16_t printer = door->Caller().PrinterOn;
  const int monitor = ConnectMonitor();
  ASSERT_GE(monitor, 0);
  // F3 twice, then F10 (chat) and ESC (ESC ESC is one ESC at once, with no pause to wait out).
  SendAll(monitor, "\x1bOR\x1b[13~\x1b[21~\x1b\x1b");
  line.Arrive(Seconds(10), "\r");  // the continue prompt after the chat
  ASSERT_TRUE(Input(20));
  EXPECT_EQ(door->Caller().PrinterOn, printer);
  EXPECT_EQ(door->ChatActive, 0);
  const std::string& sent = line.Sent();
  const size_t began = sent.find("Sysop CHAT active at ");
  ASSERT_NE(began, std::string::npos);
  EXPECT_NE(sent.find("Sysop CHAT ended at ", began), std::string::npos);
  // The monitor was shown the help bar with each state of the printer flag.
  const std::string shown = ReadAvailable(monitor);
  EXPECT_NE(shown.find(printer == -1 ? "F3=Print[N]" : "F3=Print[Y]"), std::string::npos);
  EXPECT_NE(shown.find("Sysop CHAT active at"), std::string::npos);
  close(monitor);
}

TEST_F(MonitorTest, ALocalRunHasNoMonitor) {
  door->Caller().LocalMode = 1;
  ASSERT_EQ(Run([](Door& d) { d.GetInput(80, 5, 15, 0, 0, "", 11, 0, 0, 0, 1); }), -1);
  EXPECT_EQ(station.Monitor(), nullptr);
  EXPECT_FALSE(std::filesystem::exists("fizzora-node1.sock"));
}

TEST_F(MonitorTest, ASocketThatCannotBeMadeCostsOnlyTheMonitor) {
  WriteFile("fizzora-node1.sock", "not a socket");
  line.Arrive(Seconds(2), "ok");
  ASSERT_TRUE(Input(3));
  EXPECT_EQ(door->InputResult(), "ok");
  EXPECT_EQ(station.Monitor(), nullptr);
  EXPECT_NE(station.MonitorError().find("not a socket"), std::string::npos);
  EXPECT_EQ(ConsoleRow(door->Console(), 25).substr(0, 26), "No monitor for this node: ");
}

TEST_F(MonitorTest, APeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  station.ServePass(*door);
  ASSERT_NE(station.Monitor(), nullptr);
  // Let the stranger reach the socket, so that only the check of its credentials stops it.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod("fizzora-node1.sock", 0666), 0);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    int fd = ConnectMonitor();
    if (fd < 0) _exit(3);
    const char down[] = "\x1b[B";
    // The door may already have closed it: then the key is refused as soon as it is sent.
    [[maybe_unused]] ssize_t sent = send(fd, down, sizeof down - 1, MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) _exit(5);
    char byte;
    _exit(read(fd, &byte, 1) <= 0 ? 0 : 6);  // closed at once, shown nothing
  }
  pollfd p{station.Monitor()->ListenFd(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 10000), 1);
  ASSERT_TRUE(Input(1));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(station.Monitor()->HasMonitor());
  EXPECT_EQ(door->Caller().TimeAdjust, 0);
}

}  // namespace
}  // namespace fizzora

namespace fizzora {
namespace {

TEST_F(MonitorTest, TheShellRunsOnTheSysopsTerminalOnlyForKeysTypedThere) {
  PseudoTerminal pty;
  auto terminal = SysopTerminal::OpenDevice(pty.Path(), 0);
  station.SetTerminal(terminal.get());
  // The shell notes the terminal's mode and says it ran.
  const std::string runs = (dir.Path() / "shell-runs.txt").string();
  const std::string script = (dir.Path() / "sysop-shell").string();
  std::ofstream(script) << "#!/bin/sh\nstty -a >> " << runs << "\necho SHELL-RAN\n";
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  const char* oldShell = getenv("SHELL");
  const std::optional<std::string> savedShell =
      oldShell ? std::optional<std::string>(oldShell) : std::nullopt;
  setenv("SHELL", script.c_str(), 1);

  // F5 from a monitor: it has no terminal for a shell, and the sysop's terminal may be unattended.
  station.ServePass(*door);
  const int monitor = ConnectMonitor();
  ASSERT_GE(monitor, 0);
  SendAll(monitor, "\x1b[15~");
  ASSERT_TRUE(Input(2));
  EXPECT_FALSE(std::filesystem::exists(runs));
  EXPECT_EQ(ConsoleRow(door->Console(), 25).substr(0, 9), "No shell ");
  close(monitor);

  // F5 at the terminal: the shell runs there in the terminal's normal mode, the door waits.
  pty.Type("\x1b[15~");
  line.Arrive(clock.MonotonicMs() + Seconds(5), "\r");  // the continue prompt
  ASSERT_TRUE(Input(6));
  std::ifstream in(runs);
  const std::string modes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(modes.find("icanon"), std::string::npos) << modes;
  EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
  EXPECT_NE(line.Sent().find("Sysop has exited to DOS ..."), std::string::npos);
  // Raw again afterwards, and the whole screen painted again over what the shell left.
  termios mode{};
  ASSERT_EQ(tcgetattr(terminal->Fd(), &mode), 0);
  EXPECT_EQ(mode.c_lflag & ICANON, 0u);
  const std::string shown = pty.ShownAfter("SHELL-RAN", "HOME=Help");
  const size_t ran = shown.find("SHELL-RAN");
  ASSERT_NE(ran, std::string::npos);
  EXPECT_NE(shown.find("\x1b[2J", ran), std::string::npos);
  EXPECT_NE(shown.find("HOME=Help", ran), std::string::npos);

  station.SetTerminal(nullptr);
  if (savedShell) {
    setenv("SHELL", savedShell->c_str(), 1);
  } else {
    unsetenv("SHELL");
  }
}

// A monitor that sends faster than any sysop types (a paste gone wrong, a program on the socket)
// is dropped within one pass; the caller's typing still makes the answer.
TEST_F(MonitorTest, AMonitorThatFloodsIsDroppedAndTheCallerGoesOn) {
  const int monitor = AttachMonitor();
  ASSERT_GE(monitor, 0);
  const std::string flood(128 * 1024, 'a');
  SendAll(monitor, flood);

  line.Arrive(clock.MonotonicMs() + Seconds(1), "ok\r");
  ASSERT_TRUE(Run([](Door& d) { d.GetInput(80, 0, 15, 0, 0, "", 11, 0, 0, 0, 1); }) == -1);
  // A few of its keys are served while the flood is still told from typing; then only the
  // caller's.
  const std::string answer = door->InputResult();
  EXPECT_TRUE(answer.ends_with("ok")) << answer;
  EXPECT_LT(answer.size(), 2 + TerminalStation::kMaxQueuedKeys / TerminalStation::kMaxKeysPerPass +
                               1);
  EXPECT_FALSE(station.Monitor()->HasMonitor());
  EXPECT_EQ(ConsoleRow(door->Console(), 25).substr(0, 15), "Monitor dropped");
  close(monitor);
}

// Chat opened from the monitor ends when the monitor goes (Ctrl-], its window closed): the
// caller is not left typing to nobody until the idle limit.
TEST_F(MonitorTest, ChatEndsWhenTheMonitorThatOpenedItLeaves) {
  const int monitor = AttachMonitor();
  ASSERT_GE(monitor, 0);
  SendAll(monitor, "\x1b[21~");  // F10
  close(monitor);
  line.Arrive(Seconds(10), "\r");  // the continue prompt after the chat
  ASSERT_TRUE(Input(20));
  EXPECT_EQ(door->ChatActive, 0);
  const std::string& sent = line.Sent();
  const size_t began = sent.find("Sysop CHAT active at ");
  ASSERT_NE(began, std::string::npos);
  EXPECT_NE(sent.find("Sysop CHAT ended at ", began), std::string::npos);
  EXPECT_LT(clock.MonotonicMs(), Seconds(60));
}

// The listing asks the running door: the caller's name, minutes on and minutes left.
TEST_F(MonitorTest, TheListNamesTheCallerAndTheTime) {
  station.ServePass(*door);
  ASSERT_NE(station.Monitor(), nullptr) << station.MonitorError();
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    const int code = ListMonitorNodes(".");
    std::fflush(stdout);
    _exit(code);
  }
  close(out[1]);
  // The door serves the listing's request as it serves a monitor, pass by pass.
  int status = 0;
  for (int i = 0; i < 1000 && waitpid(child, &status, WNOHANG) == 0; ++i) {
    std::vector<int> fds;
    station.AddWaitDescriptors(fds);
    std::vector<pollfd> polls;
    for (int fd : fds) polls.push_back({fd, POLLIN, 0});
    poll(polls.data(), polls.size(), 10);
    station.ServePass(*door);
  }
  char buffer[512];
  const ssize_t n = read(out[0], buffer, sizeof buffer);
  close(out[0]);
  ASSERT_GT(n, 0);
  const CallerInfo& caller = door->Caller();
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)),
            "Node 1: JOHN SMITH, " + std::to_string(caller.MinutesUsed) + " min on, " +
                std::to_string(caller.TimeLeft) + " min left\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// What the sysop sees: the bytes sent to a terminal, as it shows them. Enough of a terminal for
// what the mirror sends: placements, clears and text (a character of several UTF-8 bytes is one
// cell); writing the last column moves nothing on, as on a real terminal.
class TerminalModel {
 public:
  explicit TerminalModel(const std::string& bytes) {
    Clear();
    for (size_t i = 0; i < bytes.size(); ++i) {
      const unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
        if (end >= bytes.size()) break;
        const std::string params = bytes.substr(i + 2, end - i - 2);
        if (bytes[end] == 'H') {
          row_ = col_ = 1;
          if (!params.empty()) std::sscanf(params.c_str(), "%d;%d", &row_, &col_);
        } else if (bytes[end] == 'J' && params == "2") {
          Clear();
        }
        i = end;
      } else if (b >= 0x20 && (b & 0xc0) != 0x80) {
        if (row_ >= 1 && row_ <= 30 && col_ >= 1 && col_ <= 80) {
          rows_[row_ - 1][col_ - 1] = b < 0x80 ? static_cast<char>(b) : '?';
        }
        if (col_ < 80) ++col_;
      }
    }
  }
  std::string Row(int row) const {
    const std::string& text = rows_[row - 1];
    const size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? "" : text.substr(0, end + 1);
  }
  std::string Text() const {
    std::string text;
    for (int row = 1; row <= 30; ++row) text += Row(row) + "\n";
    return text;
  }

 private:
  void Clear() { rows_.assign(30, std::string(80, ' ')); }
  std::vector<std::string> rows_;
  int row_ = 1;
  int col_ = 1;
};

std::string TimeField(int minutes) {
  std::string digits = std::to_string(minutes);
  return std::string(3 - std::min<size_t>(3, digits.size()), ' ') + digits;
}

// The sysop's bars during a game (the caller's display off, as the game runs it) stay live on
// the sysop's terminal and on the monitor, on 24 and 25 rows: after a key, as the minutes pass,
// after chat, and under the caller's output with the display on again.
class LiveBarsTest : public MonitorTest,
                     public ::testing::WithParamInterface<std::tuple<bool, int>> {
 protected:
  bool OnMonitor() const { return std::get<0>(GetParam()); }
  int Rows() const { return std::get<1>(GetParam()); }

  void SetUp() override {
    MonitorTest::SetUp();
    door->SetLocalDisplay(false);
    ASSERT_EQ(Run([](Door& d) {
                d.ClearScreen(0);
                d.LocalClear();
              }),
              -1);
    if (OnMonitor()) {
      station.ServePass(*door);
      ASSERT_NE(station.Monitor(), nullptr) << station.MonitorError();
      monitor_ = ConnectMonitor();
      ASSERT_GE(monitor_, 0);
      station.ServePass(*door);
    } else {
      pty_.emplace();
      pty_->Resize(Rows());
      terminal_ = SysopTerminal::OpenDevice(pty_->Path(), 0);
      station.SetTerminal(terminal_.get());
    }
  }
  void TearDown() override {
    station.SetTerminal(nullptr);
    if (monitor_ >= 0) close(monitor_);
  }

  void Press(const std::string& keys) {
    if (OnMonitor()) {
      SendAll(monitor_, keys);
    } else {
      pty_->Type(keys);
    }
  }

  // The bars as they should stand now; "" when `screen` shows them so.
  std::string WrongInBars(const TerminalModel& screen, const std::string& clock) const {
    const std::string status = screen.Row(Rows() - 1);
    const std::string bottom = screen.Row(Rows());
    const std::string why = "\nstatus: " + status + "\nbottom: " + bottom;
    if (status.find("JOHN SMITH") == std::string::npos) return "no name" + why;
    if (bottom.size() < 79 || bottom.substr(59, 9) != "HOME=Help") return "no help key" + why;
    if (bottom.substr(70, 3) != TimeField(door->Caller().TimeLeft)) return "time left" + why;
    if (bottom.substr(74, 5) != clock) return "clock" + why;
    if (OnMonitor() && screen.Row(1) != "Monitoring node 1. Press Ctrl-] to detach.") {
      return "top line: " + screen.Row(1);
    }
    return "";
  }

  // The sysop's screen once the bars show `clock` and the caller's state, and `text` is shown
  // (or a safety limit has passed).
  void ExpectBars(const std::string& clock, const std::string& text = "") {
    std::string wrong;
    for (int i = 0; i < 500; ++i) {
      std::string bytes;
      if (OnMonitor()) {
        filter_.Feed(ReadAvailable(monitor_), monitor_shown_);
        bytes = monitor_shown_;
      } else {
        bytes = pty_->Shown();
      }
      const TerminalModel screen(bytes);
      wrong = WrongInBars(screen, clock);
      if (wrong.empty() && screen.Text().find(text) != std::string::npos) return;
      usleep(10000);
    }
    ADD_FAILURE() << (wrong.empty() ? "not shown: " + text : wrong);
  }

  std::optional<PseudoTerminal> pty_;
  std::unique_ptr<SysopTerminal> terminal_;
  int monitor_ = -1;
  MirrorFilter filter_{Rows(), "Monitoring node 1. Press Ctrl-] to detach."};
  std::string monitor_shown_;
};

TEST_P(LiveBarsTest, StayLiveThroughKeysTimeAndChat) {
  const int before = door->Caller().TimeLeft;
  Press("\x1b[A");  // Up: five minutes more
  ASSERT_TRUE(Input(2));
  ASSERT_EQ(door->Caller().TimeLeft, before + 5);
  ExpectBars("12:00");

  // A minute later the clock and the minutes have moved without a key.
  ASSERT_TRUE(Input(65));
  ExpectBars("12:01");

  // Chat (F10, then ESC) and back: the bars are there again.
  Press("\x1b[21~\x1b\x1b");
  line.Arrive(clock.MonotonicMs() + Seconds(10), "\r");
  ASSERT_TRUE(Input(20));
  ASSERT_NE(line.Sent().find("Sysop CHAT ended at "), std::string::npos);
  ExpectBars("12:01");

  // F9: the caller's output shown again; a scene's worth of lines scrolls the caller's rows only.
  Press("\x1b[20~");
  std::string scene;
  for (int i = 0; i < 40; ++i) scene += "!|c0" + std::to_string(i) + "|Tline " + std::to_string(i) + "\r\n";
  WriteFile("scene.rip", scene);
  ASSERT_TRUE(Input(1));
  ASSERT_EQ(door->Caller().LocalDisplay, -1);
  ASSERT_EQ(Run([](Door& d) { d.SendFile("scene.rip"); }), -1);
  ASSERT_TRUE(Input(1));
  ExpectBars("12:01", "line 3");
}

INSTANTIATE_TEST_SUITE_P(Consoles, LiveBarsTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(24, 25)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Monitor" : "Terminal") +
                                  std::to_string(std::get<1>(info.param)) + "Rows";
                         });

}  // namespace
}  // namespace fizzora
