// The door binary. One program, five faces:
//   fizzora UTILITY            the sysop's set-up tool on the local terminal
//   fizzora CHECK [cfg...]     what is wrong with the door directory as installed
//   fizzora MONITOR [<node>]   attach this terminal to the door running on that node
//   fizzora TODAY              who played today
//   fizzora LEAGUE [KEYGEN]    exchange league packets (the BBS's event); make the league key
//   fizzora <cfg> [switches]   the door itself, started by the BBS for one caller
#include <signal.h>
#include <termios.h>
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
#include "door/door_texts.h"
#include "door/sysop_keys.h"
#include "door/sysop_station.h"
#include "game/file_game_store.h"
#include "game/random_source.h"
#include "game/session.h"
#include "league/league_pass.h"
#include "os/files.h"
#include "utility/door_check.h"
#include "utility/program_command.h"
#include "utility/today_report.h"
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
// repaint at which the door knows where the caller is; until then only a FZZ_CONSOLE device shows
// the local screen (a start-up failure is told there), and the sysop station's keyboard has no
// keys.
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
  // Before the line is known: the console's screen alone, once tried.
  void ShowScreenOnly() {
    if (screen_tried_) return;
    screen_tried_ = true;
    terminal_ = OpenConsoleScreen(0);
    if (terminal_) station_.SetTerminal(terminal_.get());
  }

  void Decide(Door& door) {
    const CommandLine& commandLine = door.GetCommandLine();
    Line* line = door.GetLine();
    // Not yet known: the drop file may still hand the caller over, on any descriptor.
    if (!commandLine.Local && line == nullptr && !door.GenuineLocal()) {
      ShowScreenOnly();
      return;
    }
    decided_ = true;
    // The screen-only console gives way; opened again below, its keys wake only if it is not
    // the caller's line, and what was typed on it meanwhile is dropped.
    const bool hadScreen = terminal_ != nullptr;
    Restore();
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
    if (!terminal_) return;
    if (hadScreen) terminal_->DropTypedKeys();
    station_.SetTerminal(terminal_.get());
  }

  TerminalStation& station_;
  std::unique_ptr<SysopTerminal> terminal_;
  bool decided_ = false;
  bool screen_tried_ = false;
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

int RunMonitor(const ProgramCommand& command) {
  if (command.words.empty()) return ListMonitorNodes(command.dir);
  return RunMonitorClient(command.dir, std::stoi(command.words[0]));
}

// Whether the door was started by hand at a terminal rather than by a BBS: the command line hands
// no caller over and names no drop file, and the door runs in the foreground of the terminal on
// its standard input. Until the door has found its caller, its standard error is then the
// sysop's, so a failure at start-up is told there.
bool StartedByHandAtTerminal(const CommandLine& commandLine) {
  return !HandsCallerOver(commandLine) && commandLine.DropFilePath.empty() &&
         isatty(STDIN_FILENO) && isatty(STDERR_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();
}

int RunDoorProgram(const std::string& tail) {
  const CommandLine commandLine = ParseCommandLine(tail, GetEnv);
  if (!commandLine.UsageError.empty()) {
    if (!HandsCallerOver(commandLine)) {
      std::cerr << "fizzora: " << commandLine.UsageError << "\n" << UsageText(FIZZORA_VERSION);
      return kExitUsage;
    }
    // A BBS started the door for a caller with a command line it cannot run: the caller hears
    // so in one line, and the sysop's log (never the caller's line) gets the reason.
    if (std::unique_ptr<Line> line = TellCallerNotSetUp(commandLine, SerialOpen)) line->Close();
    SystemClock clock;
    const std::string line = "command line: " + commandLine.UsageError;
    LogForSysop(PrintableLogText(line), {0, 1, commandLine.Handle});
    AppendSysopLogFile(".", PrintableLogText(line), clock.Now());
    return kExitUsage;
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
  const bool byHand = StartedByHandAtTerminal(ParseCommandLine(tail, GetEnv));
  platform.tellSysop = [&](const std::string& line) {
    std::vector<int> callerFds = doorPtr ? doorPtr->CallerDescriptors() : std::vector<int>{0, 1};
    if (byHand && (doorPtr == nullptr || doorPtr->GetLine() == nullptr)) {
      std::erase_if(callerFds, [](int fd) { return fd == 0 || fd == 1; });
    }
    LogForSysop(line, callerFds);
    AppendSysopLogFile(".", line, clock.Now());
  };
  // What the door notes about an ordinary visit (the caller's edition) goes to the system log and
  // standard error, not into the file of failures.
  platform.noteSysop = [&](const std::string& line) {
    LogForSysop(line, doorPtr ? doorPtr->CallerDescriptors() : std::vector<int>{0, 1});
  };
  Door door(std::move(platform));
  doorPtr = &door;
  SeededRandom random(SeedFromTimeOfDay(clock));
  FileGameStore store(".");
  store.SetFinishedRunHook([](const std::string& userName, Money money, const LocalTime& finished)
                               -> std::optional<FileGameStore::QueuedLine> {
    std::string line = LeagueQueueLine(".", userName, money, finished);
    if (line.empty()) return std::nullopt;
    return FileGameStore::QueuedLine{kLeagueQueueFileName, std::move(line)};
  });
  store.SetDailyHook([](const LocalTime& today) { RunDailyLeaguePass(".", today); });
  int code = RunDoor(door, [&] { RunGame(door, random, store, tail); });
  terminal.Restore();
  return code;
}

}  // namespace
}  // namespace fizzora

int main(int argc, char** argv) {
  using namespace fizzora;
  const std::vector<std::string> words(argv + 1, argv + argc);
  const ProgramCommand command = ParseProgramCommand(
      words, [](const std::string& path) { return FileExists(ResolvePath(path)); });
  switch (command.kind) {
    case ProgramCommandKind::kUsage:
      if (!command.problem.empty()) std::cerr << "fizzora: " << command.problem << "\n";
      std::cerr << UsageText(FIZZORA_VERSION);
      return kExitUsage;
    case ProgramCommandKind::kHelp:
      std::cout << HelpText(FIZZORA_VERSION);
      return kExitOk;
    case ProgramCommandKind::kVersion:
      std::cout << "fizzora " FIZZORA_VERSION "\n";
      return kExitOk;
    case ProgramCommandKind::kUtility: {
      SystemClock clock;
      return RunUtility(std::cin, std::cout, clock, command.dir);
    }
    case ProgramCommandKind::kCheck:
      return RunDoorCheck(command.dir, command.words, std::cout, GetEnv);
    case ProgramCommandKind::kMonitor:
      return RunMonitor(command);
    case ProgramCommandKind::kToday: {
      SystemClock clock;
      return RunTodayReport(command.dir, clock.Now(), std::cout);
    }
    case ProgramCommandKind::kLeague:
      if (!command.words.empty()) return MakeLeagueKeys(command.dir, std::cout);
      {
        SystemClock clock;
        return RunLeaguePass(command.dir, clock.Now(), std::cout);
      }
    case ProgramCommandKind::kDoor:
      break;
  }
  return RunDoorProgram(CommandTail(argc, argv));
}
