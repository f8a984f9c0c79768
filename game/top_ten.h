// The top-ten list. It has no file of its own: it lives in the text bulletin fizzo.bul, ten
// lines of a quoted name and a score, best first. Ranking reads those ten into slots 1 to 10,
// puts the candidate into slot 11 and sorts the eleven by selection with exchange; slots 1 to 10
// are then the new list and slot 11 the entry that dropped out. The exchanges may reorder equal
// scores; that order is part of the list as players see it, so the sort is kept exactly.
#ifndef FIZZORA_GAME_TOP_TEN_H_
#define FIZZORA_GAME_TOP_TEN_H_

#include <array>
#include <string>

#include "game/money.h"

namespace fizzora {

inline constexpr int kTopTenNameSize = 25;

struct TopTenSlot {
  std::string Name;  // exactly 25 characters, blank-padded
  Money Score;
};

// Slots 1 to 11 are TopTen[0] to TopTen[10].
using TopTen = std::array<TopTenSlot, 11>;

// A name padded with blanks or cut to 25 characters.
std::string FitTopTenName(const std::string& name);

// Sorts the eleven slots by score, highest first: for each slot i in turn, the highest score
// among slots i..11 (the lowest-numbered of equal highest ones) is exchanged into slot i.
void SortTopTen(TopTen& slots);

// Reads the ten entries of fizzo.bul's `content` into slots 1 to 10 (names fitted to 25
// characters). Fewer than ten entries raise RunError 62, a score that is not a number 13.
void ReadTopTenEntries(const std::string& content, TopTen& slots, int location);

// The whole of fizzo.bul as the game writes it: slots 1 to 10, each the quoted 25-character
// name, a comma and the score in the data-file number form.
std::string TopTenFileText(const TopTen& slots);

// A fresh fizzo.bul: ten entries of `name` (as it stands, not padded) at 0.
std::string EmptyTopTenFileText(const std::string& name);

}  // namespace fizzora

#endif  // FIZZORA_GAME_TOP_TEN_H_
