// DoorApi: the few operations through which the game reaches the door framework. The real
// framework implements it for a caller on a line; tests implement it with a scripted caller, so
// the whole game runs without a line, a terminal or a clock of its own.
#ifndef FIZZORA_DOOR_DOOR_API_H_
#define FIZZORA_DOOR_DOOR_API_H_

#include <functional>
#include <string>
#include <utility>

#include "os/clock.h"
#include "display/screen.h"
#include "door/edition.h"
#include "dropfile/caller_info.h"

namespace fizzora {

class DoorApi {
 public:
  virtual ~DoorApi() = default;

  // Values the game sets before StartDoor: title, version text, credit and inactivity limit.
  virtual void SetIdentity(const DoorIdentity& identity) = 0;
  // Reads the command line and configuration, fills CallerInfo, opens the line. Returns with the
  // door ready, or ends the program by throwing ProgramExit / RunError.
  virtual void StartDoor() = 0;

  // Settles which edition this caller gets (Edition), once, after StartDoor: the sysop's
  // switch, the drop file, else the RIP query on the caller's line. The sysop's log and status
  // bar say which and why. A door that knows of no other edition gives RIP.
  virtual Edition SettleEdition() { return Edition::kRip; }
  virtual Edition CallerEdition() const { return Edition::kRip; }

  virtual CallerInfo& Caller() = 0;
  virtual Clock& GetClock() = 0;

  // The eleven-argument input routine; the result is in InputResult() ("-1" after a time-out).
  virtual void GetInput(int maxLength, int timeout, int echoFg, int echoBg, int endAtMax,
                        const std::string& prompt, int promptFg, int promptBg, int promptRow,
                        int promptCol, int echo) = 0;
  virtual std::string& InputResult() = 0;
  virtual void PressEnter() = 0;

  // Scene files (end action 0, sent whole) and generated command files (no pause, mode 0).
  virtual void SendFile(const std::string& fileName) = 0;
  virtual void TypeTextFile(const std::string& fileName) = 0;

  virtual void ClearScreen(int background) = 0;
  virtual void DisplayText(std::string& text, int fg, int bg, int blink, int bell, int row, int col,
                           int newLine, int centre, int caseMode, int markers) = 0;
  void DisplayText(const std::string& text, int fg, int bg, int blink, int bell, int row, int col,
                   int newLine, int centre, int caseMode, int markers) {
    std::string copy = text;
    DisplayText(copy, fg, bg, blink, bell, row, col, newLine, centre, caseMode, markers);
  }

  // The game's notes on the sysop's local screen (not sent to the caller).
  virtual void LocalClear() = 0;
  virtual void LocalPrint(const std::string& line) = 0;

  // The output switch the game turns off after its graphics question.
  virtual void SetLocalDisplay(bool on) = 0;

  // Never return: both unwind to main by throwing ProgramExit (after the drop file is written
  // back, for ExitDoor; after the KESTRX.ERR line, for ErrorTrap).
  [[noreturn]] virtual void ExitDoor(const std::string& mode) = 0;
  [[noreturn]] virtual void ErrorTrap(int number, int location) = 0;
  // What the failure on its way to ErrorTrap was about (the file and the reason), for the
  // sysop's readable line; a door that keeps no such line ignores it.
  virtual void NoteFailureDetail(const std::string& /*detail*/) {}
  // The idle limit in force, in seconds (the sysop may set it); 0 when the door leaves it to the
  // game's own.
  virtual int IdleLimitSeconds() const { return 0; }

  // What to send again when the sysop hands the caller's screen back after chat or the shell.
  // The saved local screen is only text; a caller of a graphics game was on a picture and gets
  // it back through this. The game sets it for as long as it runs (an empty function clears it);
  // without one the restored text screen is all the caller gets.
  void SetScreenResend(std::function<void()> resend) { screen_resend_ = std::move(resend); }
  bool HasScreenResend() const { return static_cast<bool>(screen_resend_); }
  void ResendScreen() {
    ++screen_resends_;
    if (screen_resend_) screen_resend_();
  }
  // How often the screen has been handed back so far: an input that sees this change under it
  // shows its half-typed answer again, which the resent picture has covered.
  int ScreenResends() const { return screen_resends_; }

 private:
  std::function<void()> screen_resend_;
  int screen_resends_ = 0;
};

}  // namespace fizzora

#endif  // FIZZORA_DOOR_DOOR_API_H_
