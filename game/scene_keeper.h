// SceneKeeper: the game's DoorApi as it passes through to the framework, remembering the picture
// in front of the caller: the last scene sent and the overlay that went on top of it. When the
// sysop has taken the screen (chat, the shell) and hands it back, the framework has only the
// saved local text screen; the keeper sends the picture again so the caller is back on the
// question they left. It sees every scene and overlay the game sends, wherever in the game that
// happens, so no screen can forget to say what it shows.
#ifndef FIZZORA_GAME_SCENE_KEEPER_H_
#define FIZZORA_GAME_SCENE_KEEPER_H_

#include <string>

#include "door/door_api.h"

namespace fizzora {

class SceneKeeper : public DoorApi {
 public:
  // `overlayPath`: the node's overlay file, typed or sent over a scene, never a scene itself.
  SceneKeeper(DoorApi& door, std::string overlayPath);

  // Sends the scene in front of the caller again and its overlay as it was sent (typed, or sent
  // whole). A text screen with no scene (cleared since) sends nothing: the restored text is it.
  void Resend();

  void SetIdentity(const DoorIdentity& identity) override { door_.SetIdentity(identity); }
  void StartDoor() override { door_.StartDoor(); }
  Edition SettleEdition() override { return door_.SettleEdition(); }
  Edition CallerEdition() const override { return door_.CallerEdition(); }
  CallerInfo& Caller() override { return door_.Caller(); }
  Clock& GetClock() override { return door_.GetClock(); }
  void GetInput(int maxLength, int timeout, int echoFg, int echoBg, int endAtMax,
                const std::string& prompt, int promptFg, int promptBg, int promptRow, int promptCol,
                int echo) override {
    door_.GetInput(maxLength, timeout, echoFg, echoBg, endAtMax, prompt, promptFg, promptBg,
                   promptRow, promptCol, echo);
  }
  std::string& InputResult() override { return door_.InputResult(); }
  void PressEnter() override { door_.PressEnter(); }
  void SendFile(const std::string& fileName) override;
  void TypeTextFile(const std::string& fileName) override;
  void ClearScreen(int background) override;
  using DoorApi::DisplayText;
  void DisplayText(std::string& text, int fg, int bg, int blink, int bell, int row, int col,
                   int newLine, int centre, int caseMode, int markers) override {
    door_.DisplayText(text, fg, bg, blink, bell, row, col, newLine, centre, caseMode, markers);
  }
  void LocalClear() override { door_.LocalClear(); }
  void LocalPrint(const std::string& line) override { door_.LocalPrint(line); }
  void SetLocalDisplay(bool on) override { door_.SetLocalDisplay(on); }
  [[noreturn]] void ExitDoor(const std::string& mode) override;
  [[noreturn]] void ErrorTrap(int number, int location) override;
  void NoteFailureDetail(const std::string& detail) override { door_.NoteFailureDetail(detail); }
  int IdleLimitSeconds() const override { return door_.IdleLimitSeconds(); }

 private:
  enum class OverlaySent { None, Typed, Whole };

  DoorApi& door_;
  std::string overlayPath_;
  std::string scene_;  // empty: no picture in front of the caller
  OverlaySent overlay_ = OverlaySent::None;
};

}  // namespace fizzora

#endif  // FIZZORA_GAME_SCENE_KEEPER_H_
