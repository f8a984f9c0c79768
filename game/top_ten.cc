/*
 * Converts the top-ten list between fizzo.bul text and the eleven TopTen slots. Reading fills
 * slots 1 to 10, the caller puts a candidate in slot 11 and sorts, and writing emits only slots 1
 * to 10, so whatever the sort leaves in slot 11 is dropped.
 */
#include "game/top_ten.h"

#include <utility>

#include "game/data_items.h"

namespace fizzora {

std::string FitTopTenName(const std::string& name) {
  std::string out = name.substr(0, kTopTenNameSize);
  out.resize(kTopTenNameSize, ' ');
  return out;
}

void SortTopTen(TopTen& slots) {
  const size_t n = slots.size();
  for (size_t i = 0; i < n; ++i) {
    size_t best = i;
    for (size_t j = i + 1; j < n; ++j) {
      // Strict > keeps the lowest-numbered of equal scores as best, so a candidate equal to the
      // tenth stays in slot 11.
      if (slots[j].Score > slots[best].Score) best = j;
    }
    if (best != i) std::swap(slots[i], slots[best]);
  }
}

void ReadTopTenEntries(const std::string& content, TopTen& slots, int location) {
  ItemReader reader(content, "fizzo.bul", location);
  for (int k = 0; k < 10; ++k) {
    slots[k].Name = FitTopTenName(reader.ReadText());
    slots[k].Score = reader.ReadMoney();
  }
}

std::string TopTenFileText(const TopTen& slots) {
  std::string text;
  for (int k = 0; k < 10; ++k) {
    text += DataLine({TextItem(FitTopTenName(slots[k].Name)), MoneyItemText(slots[k].Score)});
  }
  return text;
}

std::string EmptyTopTenFileText(const std::string& name) {
  std::string text;
  for (int k = 0; k < 10; ++k) text += DataLine({TextItem(name), MoneyItemText(Money())});
  return text;
}

}  // namespace fizzora
