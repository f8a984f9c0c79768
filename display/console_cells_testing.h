// Reading a LocalConsole's cells in tests: the character and attribute of one cell, and a row as
// text.
#ifndef FIZZORA_DISPLAY_CONSOLE_CELLS_TESTING_H_
#define FIZZORA_DISPLAY_CONSOLE_CELLS_TESTING_H_

#include <cstdint>
#include <string>

#include "display/local_console.h"

namespace fizzora::console_testing {

inline uint8_t CharAt(const LocalConsole& console, int row, int col) {
  return static_cast<uint8_t>(console.Cell(row, col) & 0xFF);
}

inline uint8_t AttrAt(const LocalConsole& console, int row, int col) {
  return static_cast<uint8_t>(console.Cell(row, col) >> 8);
}

// All 80 characters of one row.
inline std::string RowText(const LocalConsole& console, int row) {
  std::string text;
  for (int col = 1; col <= kConsoleCols; ++col)
    text += static_cast<char>(CharAt(console, row, col));
  return text;
}

// One row without its trailing blanks.
inline std::string TrimmedRowText(const LocalConsole& console, int row) {
  std::string text = RowText(console, row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace fizzora::console_testing

#endif  // FIZZORA_DISPLAY_CONSOLE_CELLS_TESTING_H_
