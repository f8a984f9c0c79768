/*
 * Answers every row of every character with 0, so nothing is drawn.
 */
#include "display/big_font.h"

namespace fizzora {

uint8_t BigFontRow(uint8_t ch, int row) {
  (void)ch;
  (void)row;
  return 0;
}

}  // namespace fizzora
