// EditionDoor: the game's DoorApi for a caller who plays the ANSI or the plain-text edition. The
// game sends its RIP scenes and overlays as it always does; this turns each into what the
// caller's edition shows, so that the game, its keys and its files stay one for every caller:
//
//   - a scene fzzN.rip becomes the ANSI picture fzzN.ans beside it, or, in plain text, the words
//     of fzzN.txt: its sentences, then the values the game puts on the picture, then its keys;
//   - an overlay or a RIP file the game writes (the top ten, the league table, the high score)
//     becomes its texts placed on the screen in the RIP colours, or those texts as lines in
//     reading order, with words that say what each value is.
//
// In the ANSI edition the sysop's local screen keeps showing what the caller sees. The plain
// edition places nothing and colours nothing: every text goes out as a line of printable ASCII
// ended by CR LF, at most 79 characters long.
#ifndef FIZZORA_GAME_EDITION_DOOR_H_
#define FIZZORA_GAME_EDITION_DOOR_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "door/door_api.h"
#include "game/rip_texts.h"

namespace fizzora {

// A scene's plain text as the scene generator writes it: the picture in words, then its keys in
// words on the last line.
struct PlainScene {
  std::vector<std::string> sentences;
  std::vector<std::string> keys;
};
PlainScene SplitPlainScene(const std::string& bytes);

// The lines of a screen's values in the plain edition: `texts` as the overlay of `scene` (its
// file name without directory and extension, "fzz8") draws them, each said with what it is
// ("Chance of rain: 30%.") where the game knows the overlay; otherwise in reading order.
std::vector<std::string> PlainValueLines(const std::string& scene,
                                         const std::vector<PlacedText>& texts);

// `text` cut into lines of at most `width` characters, at blanks where there are any.
std::vector<std::string> WrapLine(const std::string& text, size_t width);

class EditionDoor : public DoorApi {
 public:
  // `edition` is kAnsi or kPlain.
  EditionDoor(DoorApi& door, Edition edition);

  Edition SettleEdition() override { return edition_; }
  Edition CallerEdition() const override { return edition_; }
  void SetIdentity(const DoorIdentity& identity) override { door_.SetIdentity(identity); }
  void StartDoor() override { door_.StartDoor(); }
  CallerInfo& Caller() override { return door_.Caller(); }
  Clock& GetClock() override { return door_.GetClock(); }
  void GetInput(int maxLength, int timeout, int echoFg, int echoBg, int endAtMax,
                const std::string& prompt, int promptFg, int promptBg, int promptRow, int promptCol,
                int echo) override;
  std::string& InputResult() override { return door_.InputResult(); }
  void PressEnter() override;
  void SendFile(const std::string& fileName) override;
  void TypeTextFile(const std::string& fileName) override;
  void ClearScreen(int background) override;
  using DoorApi::DisplayText;
  void DisplayText(std::string& text, int fg, int bg, int blink, int bell, int row, int col,
                   int newLine, int centre, int caseMode, int markers) override;
  // In the ANSI edition the local screen shows the caller's, which the game's notes would only
  // cover; the plain edition's lines mean little on a screen, so the sysop gets the notes.
  void LocalClear() override {
    if (edition_ == Edition::kPlain) door_.LocalClear();
  }
  void LocalPrint(const std::string& line) override {
    if (edition_ == Edition::kPlain) door_.LocalPrint(line);
  }
  void SetLocalDisplay(bool on) override {
    if (edition_ == Edition::kPlain) door_.SetLocalDisplay(on);
  }
  [[noreturn]] void ExitDoor(const std::string& mode) override;
  [[noreturn]] void ErrorTrap(int number, int location) override;
  void NoteFailureDetail(const std::string& detail) override { door_.NoteFailureDetail(detail); }
  int IdleLimitSeconds() const override { return door_.IdleLimitSeconds(); }

 private:
  // The values of a RIP file or overlay, in the caller's edition.
  void ShowTexts(const std::string& path, bool wholePicture);
  void PlainLine(const std::string& line);
  // Notes the background of every cell of the ANSI picture `picture`, for the values put on it.
  void ReadBackgrounds(const std::string& picture);
  // The keys of the last plain scene, said once its values are out (or before the next read).
  void SayKeys();

  DoorApi& door_;
  Edition edition_;
  std::string scene_;  // the last scene's name ("fzz8"), for the words of its values
  std::vector<std::string> pending_keys_;
  bool blank_said_ = false;  // the last plain line was the blank one between two screens
  std::array<std::array<uint8_t, kTextCols>, kTextRows> backgrounds_{};
};

}  // namespace fizzora

#endif  // FIZZORA_GAME_EDITION_DOOR_H_
