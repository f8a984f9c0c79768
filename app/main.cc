// The door binary. One program, three faces:
//   fizzora UTILITY            the sysop's set-up tool on the local terminal
//   fizzora MONITOR <node>     attach this terminal to the door running on that node
//   fizzora <cfg> [switches]   the door itself, started by the BBS for one caller
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "device/clock.h"
#include "device/descriptor_line.h"
#include "device/line_signals.h"
#include "device/monitor_socket.h"
#include "device/poll_waiter.h"
#include "device/run_error.h"
#include "device/sysop_terminal.h"
#include "door/door.h"
#include "door/sysop_keys.h"
#include "door/sysop_station.h"
#include "game/file_game_store.h"
#include "game/random_source.h"
#include "game/session.h"
#include "utility/utility.h"

namespace fizzora {
namespace {

std::string CommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

std::string GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

// The sysop's terminal: the device named by FZZ_CONSOLE, else the door's own terminal when the
// caller is not on it. Which one is settled on the first repaint at which the door knows where
// the caller is; until then the sysop station has no terminal (its keyboard has no keys).
class LocalTerminal {
 public:
  explicit LocalTerminal(TerminalStation& station) : station_(station) {}
  ~LocalTerminal() { Restore(); }

  void Repaint(Door& door, const LocalConsole& console) {
    if (!decided_) Decide(door);
    station_.Mirror(console);
  }

  void Restore() {
    if (!terminal_) return;
    station_.SetTerminal(nullptr);
    terminal_->Restore();
    terminal_.reset();
  }

 private:
  void Decide(Door& door) {
    const CommandLine& commandLine = door.GetCommandLine();
    CallerLine where;
    if (!GetEnv(kConsoleVariable).empty() || commandLine.Local || commandLine.Handle >= 0) {
      where = CallerLine::kElsewhere;
    } else if (door.GetLine() != nullptr) {
      where = door.CallerOnStandardIo() ? CallerLine::kOnStandardIo : CallerLine::kElsewhere;
    } else if (commandLine.FossilMode) {
      where = CallerLine::kOnStandardIo;
    } else {
      return;  // not yet known: the drop file may still hand the caller over on stdio
    }
    decided_ = true;
    try {
      terminal_ = OpenSysopTerminal(where, 0);
    } catch (const RunError& e) {
      // A console that cannot be opened costs the sysop the local view, never the caller's game.
      std::cerr << "fizzora: no local console: " << e.what() << "\n";
    }
    if (terminal_) station_.SetTerminal(terminal_.get());
  }

  TerminalStation& station_;
  std::unique_ptr<SysopTerminal> terminal_;
  bool decided_ = false;
};

// A door that dies of a fatal signal still hands back the terminals it changed and removes its
// monitor socket; then the signal takes its usual course (a core file, the exit status).
void OnFatalSignal(int sig) {
  RestoreTerminalsFromSignal();
  RemoveMonitorSocketsFromSignal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallFatalSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGINT}) {
    sigaction(sig, &action, nullptr);
  }
}

uint64_t SeedFromTimeOfDay(Clock& clock) {
  return static_cast<uint64_t>(SecondsSinceMidnight(clock.Now())) * 1000003u +
         static_cast<uint64_t>(clock.MonotonicMs()) + static_cast<uint64_t>(getpid());
}

int RunMonitor(const std::string& tail) {
  std::string rest = tail.substr(tail.find_first_of(' ') == std::string::npos
                                     ? tail.size()
                                     : tail.find_first_of(' '));
  int node = std::atoi(rest.c_str());
  if (node < 1) {
    std::cerr << "usage: fizzora MONITOR <node>\n";
    return 2;
  }
  return RunMonitorClient(".", node);
}

bool IsMonitorCommand(const std::string& tail) {
  std::string first = tail.substr(0, tail.find(' '));
  for (char& c : first) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return first == "MONITOR";
}

int RunDoorProgram(const std::string& tail) {
  // First of all: a key typed while the door starts must not be echoed by the BBS's terminal.
  if (HandsOverStandardIo(ParseCommandLine(tail, GetEnv))) MakeTerminalRawEarly(0);
  InstallLineSignalHandlers();
  InstallFatalSignalHandlers();
  SystemClock clock;
  PollWaiter waiter(clock);
  // The sysop's side of the visit: the local terminal and the monitor socket, and the keys they
  // send (time, level, flags, display, shell, chat, back to the BBS).
  TerminalStation station(nullptr, ".");
  SysopKeys sysopKeys(&station);
  LocalTerminal terminal(station);
  Door* doorPtr = nullptr;
  DoorPlatform platform{clock, waiter, station.Keyboard(), tail};
  platform.getEnv = GetEnv;
  platform.mirror = [&](const LocalConsole& console) {
    if (doorPtr) terminal.Repaint(*doorPtr, console);
  };
  platform.sysop = &sysopKeys;
  Door door(std::move(platform));
  doorPtr = &door;
  SeededRandom random(SeedFromTimeOfDay(clock));
  FileGameStore store(".");
  int code = RunDoor(door, [&] { RunGame(door, random, store, tail); });
  terminal.Restore();
  return code;
}

}  // namespace
}  // namespace fizzora

int main(int argc, char** argv) {
  using namespace fizzora;
  std::string tail = CommandTail(argc, argv);
  if (ClassifyCommandLine(tail) == EntryKind::Utility) {
    SystemClock clock;
    return RunUtility(std::cin, std::cout, clock, ".");
  }
  if (IsMonitorCommand(tail)) return RunMonitor(tail);
  return RunDoorProgram(tail);
}
