#include "game/scene_keeper.h"

#include <stdexcept>
#include <utility>

namespace fizzora {

SceneKeeper::SceneKeeper(DoorApi& door, std::string overlayPath)
    : door_(door), overlayPath_(std::move(overlayPath)) {}

void SceneKeeper::Resend() {
  if (scene_.empty()) return;
  // Copies: a carrier loss in the middle ends the door, but nothing here may change what is kept.
  const std::string scene = scene_;
  const OverlaySent overlay = overlay_;
  door_.SendFile(scene);
  if (overlay == OverlaySent::Typed) door_.TypeTextFile(overlayPath_);
  if (overlay == OverlaySent::Whole) door_.SendFile(overlayPath_);
}

void SceneKeeper::SendFile(const std::string& fileName) {
  door_.SendFile(fileName);
  if (fileName == overlayPath_) {
    overlay_ = OverlaySent::Whole;
  } else {
    scene_ = fileName;
    overlay_ = OverlaySent::None;
  }
}

void SceneKeeper::TypeTextFile(const std::string& fileName) {
  door_.TypeTextFile(fileName);
  if (fileName == overlayPath_) overlay_ = OverlaySent::Typed;
}

void SceneKeeper::ClearScreen(int background) {
  door_.ClearScreen(background);
  scene_.clear();
  overlay_ = OverlaySent::None;
}

// The door's promise not to return cannot be seen through the virtual call; a door that broke it
// must not run on into the game's next step.
void SceneKeeper::ExitDoor(const std::string& mode) {
  door_.ExitDoor(mode);
  throw std::logic_error("ExitDoor returned");
}

void SceneKeeper::ErrorTrap(int number, int location) {
  door_.ErrorTrap(number, location);
  throw std::logic_error("ErrorTrap returned");
}

}  // namespace fizzora
