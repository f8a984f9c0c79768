// The overlay file: a small RIP command file the game writes just before a picture needs its
// changing values (days left, money, the weather, the day's figures, the high scores) and sends
// on top of the scene. Each node has its own file, "FNAME<node>.rip", so nodes never share it.
//
// The builders return the lines without their CR LF; OverlayBytes joins them for the file. Every
// value that lands in a RIP text command goes through RipText, so a name holding "|" or "!" stays
// text instead of ending the command and starting one of its own.
#ifndef FIZZORA_GAME_OVERLAYS_H_
#define FIZZORA_GAME_OVERLAYS_H_

#include <string>
#include <vector>

#include "door/door_api.h"
#include "game/game_store.h"
#include "game/money.h"

namespace fizzora {

// "FNAME" + node number + ".rip".
std::string OverlayFileName(int node);

// Clears the picture before the allowance notice.
std::vector<std::string> ResetOverlay();
// With fzz5.rip: days left, money, cost per glass.
std::vector<std::string> MainScreenOverlay(float daysLeft, Money money, Money costPerGlass);
// With fzz8.rip: today's temperature and chance of rain.
std::vector<std::string> WeatherOverlay(float temperature, float rainChance);
// With fzz4.rip: the most glasses the player may make today.
std::vector<std::string> GlassesOverlay(Money maxGlasses);
// With fzz9.rip: the day's figures.
std::vector<std::string> ProfitOverlay(Money glassesMade, Money glassesSold, Money expense,
                                       Money totalSales, Money profit);
// With fzz16.rip: the all-time high score and last month's winner.
std::vector<std::string> HighScoreOverlay(const HighScores& high);

// The file's bytes: every line followed by CR LF.
std::string OverlayBytes(const std::vector<std::string>& lines);

// Creates the overlay file at `path` anew with `lines`. A file that cannot be written (full
// disk, missing directory) throws RunError.
void WriteOverlayFile(const std::string& path, const std::vector<std::string>& lines);

// Writes the overlay file and types it to the caller on top of the scene just sent.
void WriteOverlay(DoorApi& door, const std::string& path, const std::vector<std::string>& lines);

// Where a failed overlay write is reported.
inline constexpr int kOverlayWriteLocation = 150;

}  // namespace fizzora

#endif  // FIZZORA_GAME_OVERLAYS_H_
