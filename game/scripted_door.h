// ScriptedDoor: a DoorApi for tests. A scripted caller answers every GetInput in order from a
// list ("-1" is a time-out), and everything the game asks of the framework is recorded as one
// line of text in Journal, so a test can check the whole sequence of what the caller and the
// sysop saw. Files handed to SendFile or TypeTextFile are read at that moment and kept in Sent,
// so every version of the overlay file can be checked byte for byte even though the game
// rewrites it in place.
//
// ExitDoor and ErrorTrap throw ProgramExit as the real ones do. A read with no answer left
// throws std::logic_error: the script did not expect the game to ask again.
#ifndef FIZZORA_GAME_SCRIPTED_DOOR_H_
#define FIZZORA_GAME_SCRIPTED_DOOR_H_

#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "os/clock.h"
#include "os/run_error.h"
#include "door/door_api.h"

namespace fizzora {

class ScriptedDoor : public DoorApi {
 public:
  // An answer that is no key: the sysop's chat or shell came and went during the read, and the
  // door asked the game to send its picture again before the read went on.
  static constexpr const char* kSysopTookScreen = "<sysop>";

  struct SentFile {
    std::string Name;
    bool Typed = false;  // TypeTextFile rather than SendFile
    bool Existed = false;
    std::string Bytes;
  };

  explicit ScriptedDoor(std::vector<std::string> answers = {}, LocalTime now = {})
      : answers_(answers.begin(), answers.end()), clock_(now) {}

  void AddAnswers(const std::vector<std::string>& answers) {
    answers_.insert(answers_.end(), answers.begin(), answers.end());
  }
  size_t AnswersLeft() const { return answers_.size(); }

  // Every file sent, in order. SentNames: the names alone, SendFile and TypeTextFile alike.
  std::vector<std::string> SentNames() const {
    std::vector<std::string> names;
    for (const SentFile& f : Sent) names.push_back(f.Name);
    return names;
  }
  // The bytes of each file sent under `name`, in order.
  std::vector<std::string> SentBytes(const std::string& name) const {
    std::vector<std::string> out;
    for (const SentFile& f : Sent) {
      if (f.Name == name) out.push_back(f.Bytes);
    }
    return out;
  }
  // The journal lines that start with `prefix`.
  std::vector<std::string> JournalOf(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : Journal) {
      if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    }
    return out;
  }

  // --- DoorApi -----------------------------------------------------------------------------
  void SetIdentity(const DoorIdentity& identity) override {
    Identity = identity;
    Journal.push_back("SetIdentity " + identity.DoorTitle + identity.VersionText + " " +
                      std::to_string(identity.IdleLimit));
  }
  void StartDoor() override {
    Journal.push_back("StartDoor");
    Started = true;
  }
  CallerInfo& Caller() override { return Info; }
  Clock& GetClock() override { return clock_; }
  FakeClock& Fake() { return clock_; }

  void GetInput(int maxLength, int timeout, int echoFg, int echoBg, int endAtMax,
                const std::string& prompt, int promptFg, int promptBg, int promptRow, int promptCol,
                int echo) override {
    if (answers_.empty()) throw std::logic_error("ScriptedDoor: the game asked for more input");
    // The sysop took the screen for chat or the shell during this read and handed it back.
    while (answers_.front() == kSysopTookScreen) {
      answers_.pop_front();
      Journal.push_back("Sysop handed the screen back");
      ResendScreen();
      if (answers_.empty()) throw std::logic_error("ScriptedDoor: the game asked for more input");
    }
    ToCaller();
    input_ = answers_.front();
    answers_.pop_front();
    std::ostringstream line;
    line << "GetInput(" << maxLength << "," << timeout << "," << echoFg << "," << echoBg << ","
         << endAtMax << ",\"" << prompt << "\"," << promptFg << "," << promptBg << "," << promptRow
         << "," << promptCol << "," << echo << ") -> " << input_;
    Journal.push_back(line.str());
  }
  std::string& InputResult() override { return input_; }
  void PressEnter() override {
    ToCaller();
    Journal.push_back("PressEnter");
  }

  void SendFile(const std::string& fileName) override { Record(fileName, false); }
  void TypeTextFile(const std::string& fileName) override { Record(fileName, true); }

  void ClearScreen(int background) override {
    ToCaller();
    Journal.push_back("ClearScreen " + std::to_string(background));
  }
  using DoorApi::DisplayText;
  void DisplayText(std::string& text, int fg, int bg, int blink, int bell, int row, int col,
                   int newLine, int centre, int caseMode, int markers) override {
    ToCaller();
    std::ostringstream line;
    line << "DisplayText \"" << text << "\"," << fg << "," << bg << "," << blink << "," << bell
         << "," << row << "," << col << "," << newLine << "," << centre << "," << caseMode << ","
         << markers;
    Journal.push_back(line.str());
  }

  void LocalClear() override {
    Journal.push_back("LocalClear");
    Local.clear();
  }
  void LocalPrint(const std::string& line) override {
    Journal.push_back("Local " + line);
    Local.push_back(line);
  }
  void SetLocalDisplay(bool on) override {
    Journal.push_back(std::string("SetLocalDisplay ") + (on ? "on" : "off"));
    Info.LocalDisplay = on ? -1 : 0;
  }

  [[noreturn]] void ExitDoor(const std::string& mode) override {
    Journal.push_back("ExitDoor " + mode);
    ExitMode = mode;
    throw ProgramExit(0);
  }
  [[noreturn]] void ErrorTrap(int number, int location) override {
    Journal.push_back("ErrorTrap " + std::to_string(number) + " " + std::to_string(location));
    TrapNumber = number;
    TrapLocation = location;
    throw ProgramExit(0);
  }

  // Called with each file name after it has been sent: lets a test change the world mid-run.
  std::function<void(const std::string&)> OnSend;
  // Called before anything goes to the caller (a read sends its prompt); the argument is the
  // journal line of the step just before, to say where it happened.
  std::function<void(const std::string&)> BeforeCallerOutput;

  CallerInfo Info;
  DoorIdentity Identity;
  bool Started = false;
  std::string ExitMode;  // empty until ExitDoor
  int TrapNumber = 0;
  int TrapLocation = 0;
  std::vector<std::string> Journal;
  std::vector<std::string> Local;  // the local screen since its last clear
  std::vector<SentFile> Sent;

 private:
  void ToCaller() {
    if (BeforeCallerOutput) BeforeCallerOutput(Journal.empty() ? "" : Journal.back());
  }
  void Record(const std::string& fileName, bool typed) {
    ToCaller();
    SentFile file;
    file.Name = fileName;
    file.Typed = typed;
    std::ifstream in(fileName, std::ios::binary);
    if (in) {
      file.Existed = true;
      std::ostringstream bytes;
      bytes << in.rdbuf();
      file.Bytes = bytes.str();
    }
    Journal.push_back(std::string(typed ? "TypeTextFile " : "SendFile ") + fileName);
    Sent.push_back(std::move(file));
    if (OnSend) OnSend(fileName);
  }

  std::deque<std::string> answers_;
  std::string input_;
  FakeClock clock_;
};

}  // namespace fizzora

#endif  // FIZZORA_GAME_SCRIPTED_DOOR_H_
