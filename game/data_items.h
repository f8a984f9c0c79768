// The line convention of the game's text data files (fzzhigh.dat, maint.dat, sysopr.cfg,
// fizzo.bul): items separated by ",", text items in double quotes written as they stand
// (trailing blanks kept, no escaping), number items without blanks, CR LF after every line.
// Reading takes the items in order, each from where the last one stopped, so a file is read the
// same way whether it holds one item per line or several.
//
// The writer is pure (items in, text out); the reader works on the whole file's bytes. A file
// that runs out of items raises RunError 62, an item that should be a number and is not raises
// RunError 13, and a number too large for its type RunError 6, each with the caller's location.
#ifndef FIZZORA_GAME_DATA_ITEMS_H_
#define FIZZORA_GAME_DATA_ITEMS_H_

#include <initializer_list>
#include <string>
#include <vector>

#include "game/money.h"

namespace fizzora {

// Not in the shared list of run-time error numbers: an item that is not a number.
inline constexpr int kTypeMismatch = 13;

// A text item: the text between double quotes. The format has no escaping, so a double quote
// inside the text would end the item early and put every later item out of step: it is written
// as an apostrophe. A line end inside the text would split the line and a CTRL-Z end the file for
// every reader: these and every other control byte are written as a blank. Every other byte is
// written as it stands.
std::string TextItem(const std::string& text);

// One line of the given items (already in their item forms), joined by "," and ended by CR LF.
std::string DataLine(std::initializer_list<std::string> items);

class ItemReader {
 public:
  // `content` is the whole file (CR LF or bare LF line ends, a CTRL-Z ends the text).
  // `fileName` and `location` go into every RunError.
  ItemReader(const std::string& content, std::string fileName, int location);

  // A text item: a quoted one ends at its closing quote (anything after it up to the next comma
  // or line end is ignored); an unquoted one runs to the next comma or the line end.
  std::string ReadText();
  // A number item, exact to four decimals (a fifth decimal rounds half away from zero).
  Money ReadMoney();
  // A number item as a 32-bit float.
  float ReadFloat();

 private:
  // The text of the next number item, leading blanks and line ends skipped.
  std::string NumberToken();
  // Steps past the comma or line end after an item.
  void EndItem();
  [[noreturn]] void Fail(int number, const std::string& what) const;

  std::vector<std::string> lines_;
  std::string fileName_;
  int location_;
  size_t line_ = 0;
  size_t col_ = 0;
};

// Whether `text` is a decimal number as the data files and the utility's answers write them:
// an optional sign, digits with an optional point (".5", "12.", "-3.25"), an optional exponent
// ("1E+07", "1D3").
bool IsDecimalNumber(const std::string& text);

// The 32-bit float nearest to a decimal number text; false when `text` is not a decimal number or
// is too large for a float.
bool ParseFloat(const std::string& text, float& value);

}  // namespace fizzora

#endif  // FIZZORA_GAME_DATA_ITEMS_H_
