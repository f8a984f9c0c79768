// The door binary. One program, four faces:
//   fizzora UTILITY            the sysop's set-up tool on the local terminal
//   fizzora CHECK [cfg...]     what is wrong with the door directory as installed
//   fizzora MONITOR [<node>]   attach this terminal to the door running on that node
//   fizzora <cfg> [switches]   the door itself, started by the BBS for one caller
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/clock.h"
#include "line/descriptor_line.h"
#include "line/line_signals.h"
#include "sysop/monitor_socket.h"
#include "line/poll_waiter.h"
#include "os/run_error.h"
#include "sysop/sysop_log.h"
#include "sysop/sysop_terminal.h"
#include "door/door.h"
#include "door/sysop_keys.h"
#include "door/sysop_station.h"
#include "game/file_game_store.h"
#include "game/random_source.h"
#include "game/session.h"
#include "utility/door_check.h"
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

// The sysop's terminal: the device named by FZZ_CONSOLE, else the door's own terminal when it is
// verifiably not the caller's (OpenSysopTerminal decides). Which one is settled on the first
// repaint at which the door knows where the caller is; until then the sysop station has no
// terminal (its keyboard has no keys).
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
    Line* line = door.GetLine();
    // Not yet known: the drop file may still hand the caller over, on any descriptor.
    if (!commandLine.Local && line == nullptr && !door.GenuineLocal()) return;
    decided_ = true;
    CallerWhereabouts where;
    where.handedOverOnStandardIo = commandLine.FossilMode == 1 || door.CallerOnStandardIo();
    if (line != nullptr && line->PollFd() >= 0) where.lineFds.push_back(line->PollFd());
    try {
      terminal_ = OpenSysopTerminal(where, 0);
    } catch (const RunError& e) {
      // A console that cannot be had costs the sysop the local view, never the caller's game.
      // The note is for the sysop's eyes: on the local screen (the monitor shows it) and on
      // standard error unless that reaches the caller.
      const std::string note = std::string("No local console: ") + e.what();
      WriteSysopNote(door.Console(), note);
      if (!IsCallersLine(STDERR_FILENO, where)) std::cerr << "fizzora: " << note << "\n";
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

constexpr const char* kUsage =
    "fizzora " FIZZORA_VERSION ", a RIPscrip drink-stand door\n"
    "usage: fizzora <configuration file> [-D<drop file>] [/FD | -H<n> | -P<port>] [LOCAL]\n"
    "           run the door for one caller (the BBS starts it so)\n"
    "       fizzora UTILITY\n"
    "           set the door up: reset, FZZRIP.CFG, SYSOPR.CFG, high scores\n"
    "       fizzora CHECK [configuration files...] [-D<drop file>]\n"
    "           check this door directory as installed; exit 0 when all is well\n"
    "       fizzora MONITOR [<node>]\n"
    "           watch and help the caller on a node; without one, list the nodes running\n"
    "       fizzora --help | --version\n";

std::string UpperFirstWord(const std::string& tail) {
  std::string first = tail.substr(0, tail.find(' '));
  for (char& c : first) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return first;
}

int RunMonitor(int argc, char** argv) {
  if (argc == 2) return ListMonitorNodes(".");
  const std::string_view word = argv[2];
  int node = 0;
  bool digits = argc == 3 && !word.empty() && word.size() <= 5;
  for (char c : word) {
    digits = digits && c >= '0' && c <= '9';
    if (digits) node = node * 10 + (c - '0');
  }
  if (!digits || node < 1) {
    std::cerr << "usage: fizzora MONITOR [<node>]\n";
    return 2;
  }
  return RunMonitorClient(".", node);
}

int RunDoorProgram(const std::string& tail) {
  const CommandLine commandLine = ParseCommandLine(tail, GetEnv);
  if (!commandLine.UsageError.empty()) {
    std::cerr << "fizzora: " << commandLine.UsageError << "\n" << kUsage;
    return 2;
  }
  // First of all: a key typed while the door starts must not be echoed by the BBS's terminal.
  if (HandsOverStandardIo(commandLine)) MakeTerminalRawEarly(0);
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
  platform.tellSysop = [&](const std::string& line) {
    LogForSysop(line, doorPtr ? doorPtr->CallerDescriptors() : std::vector<int>{0, 1});
  };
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
  // Only these take the place of a door run: a BBS always names a configuration file.
  if (argc == 1) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string_view first = argv[1];
  if (argc == 2 && (first == "--help" || first == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (argc == 2 && first == "--version") {
    std::cout << "fizzora " FIZZORA_VERSION "\n";
    return 0;
  }
  std::string tail = CommandTail(argc, argv);
  if (ClassifyCommandLine(tail) == EntryKind::Utility) {
    SystemClock clock;
    return RunUtility(std::cin, std::cout, clock, ".");
  }
  const std::string command = UpperFirstWord(tail);
  if (command == "MONITOR") return RunMonitor(argc, argv);
  if (command == "CHECK") {
    return RunDoorCheck(".", std::vector<std::string>(argv + 2, argv + argc), std::cout, GetEnv);
  }
  return RunDoorProgram(tail);
}
