// Door: the framework that makes the game a BBS door. It starts the visit (command line,
// fzzrip.cfg, the drop file, the caller's line), reads every key through one input loop that is
// also the door's heartbeat (watchdogs, status refresh, carrier, the sysop's keys), sends scene
// and command files, and ends the visit through ExitDoor or the error trap.
//
// Everything outside the process reaches the door through DoorPlatform: the clock, a waiter that
// sleeps until a descriptor is readable, the sysop's keyboard, the environment, the line opener
// and the command tail. Tests hand it a scripted caller, a scripted keyboard, a FakeClock and a
// waiter that moves that clock, so a four-minute time-out runs in microseconds.
//
// One Door serves one caller, single-threaded. The caller's loss of carrier is noticed by the
// line and served here between two steps (after an output operation, between two pieces of a
// file, at every pass of the input loop), never inside a signal handler.
#ifndef FIZZORA_DOOR_DOOR_H_
#define FIZZORA_DOOR_DOOR_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/local_console.h"
#include "display/screen.h"
#include "door/command_line.h"
#include "door/door_api.h"
#include "door/sysop_controls.h"
#include "dropfile/caller_info.h"
#include "dropfile/drop_file.h"
#include "line/line.h"
#include "os/clock.h"
#include "os/dos_version.h"
#include "os/run_error.h"
#include "os/waiter.h"
#include "sysop/local_keyboard.h"

namespace fizzora {

// The stretches of idleness, in seconds, during which the idle refresh re-checks the caller's
// line (inclusive at both ends).
struct IdleWindow {
  int from;
  int to;
};
inline constexpr IdleWindow kLineRefreshWindows[] = {{50, 55}, {110, 115}};

// Opens the caller's line as SerialOpen does.
using LineOpener = std::function<std::unique_ptr<Line>(const LineRequest& request, int& status)>;

// Opens the caller's line as the command line names it (-H, -P, /FD) and sends the one plain line
// kCallerNotSetUpLine. Returns the line, still open: the caller closes it when the door ends, so
// that a terminal stays raw while the door shows its error. Null when the command line names no
// caller or the line cannot be opened.
std::unique_ptr<Line> TellCallerNotSetUp(const CommandLine& commandLine, const LineOpener& open);

// The operating system's major and minor release.
using VersionGetter = std::function<void(int& major, int& minor)>;

// Where the door meets the world. The references must outlive the Door.
struct DoorPlatform {
  Clock& clock;
  Waiter& waiter;
  LocalKeyboard& keyboard;
  // The program's arguments joined by single blanks.
  std::string commandTail;
  EnvGetter getEnv = [](const std::string&) { return std::string(); };
  LineOpener openLine = SerialOpen;
  VersionGetter osVersion = DosVersion;
  // Called after output and before every wait, so that the sysop's terminal can be repainted
  // from the local console.
  std::function<void(const LocalConsole&)> mirror = nullptr;
  // Null: local keys that are not typing do nothing.
  SysopControls* sysop = nullptr;
  // Where the readable line about a failure goes (the system log, standard error when that is
  // not the caller's line); it must never reach the caller. Null: nowhere.
  std::function<void(const std::string& line)> tellSysop = nullptr;
  // Where a readable line about an ordinary visit goes (which edition the caller plays): the
  // system log, never the caller. Null: to tellSysop.
  std::function<void(const std::string& line)> noteSysop = nullptr;
};

// The largest scene or text file the door sends, and the largest configuration file it reads (six
// short lines). The scenes are a few kilobytes, but a sysop's own pictures may be far larger, and a
// scene goes out in blocks, so the limit only stops a file that never ends (a link to /dev/zero).
inline constexpr size_t kSendFileLimit = 64u << 20;
inline constexpr size_t kConfigFileLimit = 64 * 1024;

// Location numbers of the framework's own run-time errors.
enum DoorLocation : int {
  kConfigFileLocation = 1,
  kSendFileLocation = 2,
  kTypeTextFileLocation = 3,
  kErrorLogLocation = 4,
};

inline constexpr const char* kErrorLogName = "KESTRX.ERR";

// The environment variable that sets the idle limit, in seconds, and the range it may take.
inline constexpr const char* kIdleSetting = "FZZ_IDLE_SECONDS";
inline constexpr int kIdleSettingMin = 60;
inline constexpr int kIdleSettingMax = 3600;

// How long the door waits for a terminal to answer the RIP query. The terminals that answer do so
// within milliseconds on a local network and within a round trip anywhere; this leaves room for a
// slow link and costs a caller whose terminal stays silent well under a second, once a visit.
inline constexpr int64_t kRipQueryWaitMs = 600;

class Door final : public DoorApi, private DropFileUi {
 public:
  explicit Door(DoorPlatform platform);
  ~Door() override;
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // --- What the game calls (DoorApi) ----------------------------------------------------------
  void SetIdentity(const DoorIdentity& identity) override;
  void StartDoor() override;
  Edition SettleEdition() override;
  Edition CallerEdition() const override { return edition_; }
  CallerInfo& Caller() override { return caller_; }
  Clock& GetClock() override { return clock_; }
  void GetInput(int maxLength, int timeout, int echoFg, int echoBg, int endAtMax,
                const std::string& prompt, int promptFg, int promptBg, int promptRow, int promptCol,
                int echo) override;
  std::string& InputResult() override { return input_result_; }
  void PressEnter() override;
  void SendFile(const std::string& fileName) override;
  void TypeTextFile(const std::string& fileName) override;
  void ClearScreen(int background) override;
  using DoorApi::DisplayText;
  void DisplayText(std::string& text, int fg, int bg, int blink, int bell, int row, int col,
                   int newLine, int centre, int caseMode, int markers) override;
  void LocalClear() override;
  void LocalPrint(const std::string& line) override;
  void SetLocalDisplay(bool on) override;
  [[noreturn]] void ExitDoor(const std::string& mode) override;
  [[noreturn]] void ErrorTrap(int number, int location) override;
  void NoteFailureDetail(const std::string& detail) override { failure_detail_ = detail; }
  // The trap for a RunError: its detail (the file and the reason) goes into the sysop's
  // readable line.
  [[noreturn]] void ErrorTrap(const RunError& error);

  // --- The rest of the framework ---------------------------------------------------------------
  // Shows the continue-or-exit prompt and reads one key; "E" or "e" in InputResult means exit.
  void PressEnterOrExit();
  // LastKeyCode := first character code + 256 x second character code.
  void SetKeyCode(const std::string& key);
  // Inactivity, time limit and the idle refresh of the line; may end the door.
  void CheckWatchdogs(int& lastActivity);
  [[noreturn]] void OnCarrierLost();
  // Waits `seconds` whole seconds without spinning (0 returns at once).
  void DelaySeconds(int seconds);
  // The steady time of day (Clock::SteadySecondsOfDay) in whole seconds: what idle times,
  // time-outs and refreshes are measured in.
  int NowSeconds();
  // Redraws the sysop's status bars (and brings TimeLeft up to date).
  void StatusLine();
  // Repaints the sysop's terminal and serves a pending loss of carrier: what every output
  // operation of the framework ends with. The sysop controls call it after their own output.
  void AfterOutput();
  // A run-time error that ExitDoor should still log.
  void SetPendingError(int number, int location);
  void SetSysopControls(SysopControls* sysop) { sysop_ = sysop; }

  Screen& GetScreen() { return screen_; }
  LocalConsole& Console() { return console_; }
  LocalKeyboard& Keyboard() { return keyboard_; }
  Waiter& GetWaiter() { return waiter_; }
  // Whether this pass of the input loop came straight out of a wait that watched `fd` and saw
  // nothing on it: then there is nothing to look for there before the caller's key is answered.
  bool QuietSinceWait(int fd) const { return input_just_waited_ && waiter_.SawQuiet(fd); }
  Line* GetLine() { return line_.get(); }
  const CommandLine& GetCommandLine() const { return command_line_; }
  DoorIdentity& Identity() { return identity_; }
  bool CarrierEventEnabled() const { return carrier_event_enabled_; }
  // Whether the caller's line is the door's standard input/output (FOSSIL mode, or DOOR32.SYS
  // naming no descriptor): the sysop's terminal cannot be that terminal then.
  bool CallerOnStandardIo() const { return stdio_line_; }
  // A local run (local mode, and the drop file's speed LOCAL): no caller, no line to refresh.
  bool GenuineLocal() const;
  // Every descriptor that is or may become the caller's line: standard input and output (a BBS
  // may hand the caller over there before the drop file says so), the handle named on the
  // command line or in DOOR32.SYS, and the open line's own. Negative entries mean none.
  std::vector<int> CallerDescriptors() const;

  // Framework values, public as the display's tracked position is: the sysop controls and the
  // game's tests read and set them.
  int LastKeyCode = 0;
  int NoNewlineAfterInput = 0;
  int LastActivity = 0;  // NowSeconds() of the last accepted key
  int ChatActive = 0;
  int FossilStatus = 0;

 private:
  // DropFileUi, for the readers' failure screens.
  void ShowReadError() override;
  void ShowPcbSysReadError() override;
  LocalTime Now() override { return clock_.Now(); }
  std::string Environment(const std::string& name) override { return get_env_(name); }

  void LocalSetUp();
  void ReadConfiguration();
  void CompleteStart();
  void OpenLine();
  void ReportFossilStatus();
  void RefreshLine();
  // Shows the half-typed answer again where it was echoed, after the sysop handed back a screen
  // whose resent picture covered it: what the caller sees is what counts.
  void EchoAgain(int echo, int echoFg, int echoBg);
  // The end of PressEnter and PressEnterOrExit: row 23 cleared, the position put back.
  void EndPrompt(int row, int col);
  void ServeCarrierEvent();
  // Sends the RIP query and waits up to kRipQueryWaitMs for its answer; the keys typed meanwhile
  // stay for the game. True when the terminal answered as one that draws RIP.
  bool AskForRip(int64_t& waitedMs);
  // Deletes the mouse fields of the scenes sent this visit before the caller goes back to the BBS.
  void DeleteSceneButtons();
  void Mirror();
  void CloseLine();
  // The fatal local screens: bell, clear, "ERROR!" in large letters, `text` at row 20.
  void ShowErrorBanner(const std::string& text);
  // Hands the platform one readable line about a failure, made safe for a log.
  void TellSysop(const std::string& line);
  // A start-up failure before the line is open: when the command line says where the caller is,
  // they are told in one plain line (kCallerNotSetUpLine) that the door is not set up.
  void TellCallerNotSetUp();
  // The same for a line about an ordinary visit.
  void NoteSysop(const std::string& line);
  // Shows "File not found!" when `name` does not exist; true when it does.
  bool CheckFileToSend(const std::string& name);
  void FarewellLine(const std::string& ansiText, const std::string& plainLengthText, int fg,
                    int newLine);
  [[noreturn]] void EndProgram(int code);

  // The idle limit in force: one configured under a minute means the default of 300 seconds.
  int IdleLimitSeconds() const override;
  // The caller's byte as the input loop takes it: 0 when it belongs to a terminal key's escape
  // sequence or is the Enter that closes an answer which already ended; DEL as Backspace.
  uint8_t FilterCallerByte(uint8_t byte);
  // Whether `byte` continues an escape sequence (ESC, then [ or O, parameters, final byte). The
  // ESC itself is not taken: alone it is what it has always been.
  bool TakeCallerSequenceByte(uint8_t byte);
  // When the input loop next has something to do without any input arriving: the start of the
  // next steady second at which a watchdog, the refresh or the time-out can act.
  int64_t NextPassDeadlineMs(int start, int timeout);
  // Tells the line how long a send held up by the caller may go on (idle and time limits).
  void UpdateSendLimits();

  Clock& clock_;
  Waiter& waiter_;
  LocalKeyboard& keyboard_;
  std::string command_tail_;
  EnvGetter get_env_;
  LineOpener open_line_;
  // The caller's line opened only to tell them the door is not set up (TellCallerNotSetUp).
  std::unique_ptr<Line> notice_line_;
  VersionGetter os_version_;
  std::function<void(const LocalConsole&)> mirror_;
  std::function<void(const std::string&)> tell_sysop_;
  std::function<void(const std::string&)> note_sysop_;
  std::string failure_detail_;  // of the RunError on its way to the trap
  SysopControls* sysop_;

  CommandLine command_line_;
  CallerInfo caller_;
  DoorIdentity identity_;
  std::string input_result_;
  LocalConsole console_;
  Screen screen_;
  std::unique_ptr<Line> line_;

  bool carrier_event_enabled_ = false;
  bool exiting_ = false;
  bool in_error_trap_ = false;
  // A scene went to the caller since its buttons were last deleted.
  bool scene_sent_ = false;
  int pending_error_ = 0;
  int pending_location_ = 0;
  // Milliseconds the input loop has spent waiting for keys, summed over the visit. Whether the
  // bytes of a terminal key's sequence came together is told by this, not by the clock: bytes
  // that arrive while the door is busy elsewhere wait in the line unread.
  int64_t input_waited_ms_ = 0;
  bool input_just_waited_ = false;  // this input pass follows a wait (see QuietSinceWait)
  enum class CallerSequence { kNone, kEscape, kBody };
  CallerSequence caller_sequence_ = CallerSequence::kNone;
  int caller_sequence_length_ = 0;
  int64_t caller_sequence_at_ = 0;  // input_waited_ms_ at its last byte
  // An answer ended by filling its field, and the caller has sent no key since.
  bool full_answer_pending_ = false;

  // Whether the line was opened as standard input/output (FOSSIL mode, or DOOR32.SYS without a
  // descriptor); a refresh then reports a hand-over that failed as start-up did.
  bool stdio_line_ = false;
  Edition edition_ = Edition::kRip;
};

// The door's one failure handler: `body` (start-up and the game) runs, a RunError goes to the
// error trap, and the end of the program, however it came, gives the exit code to return from
// main. Failures that are not RunErrors are trapped too: out of memory as error 7, anything
// else as error 5, at location 0.
int RunDoor(Door& door, const std::function<void()>& body);

// Hands a run-time failure to the error trap. Never returns (throws ProgramExit).
[[noreturn]] void RunErrorToTrap(Door& door, const RunError& error);

}  // namespace fizzora

#endif  // FIZZORA_DOOR_DOOR_H_
