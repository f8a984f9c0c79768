// The 8 x 8 letter shapes of BigText, drawn for this door: letters, digits and punctuation of
// printable ASCII. One byte per pixel row, the most significant bit leftmost.
#ifndef FIZZORA_DISPLAY_BIG_FONT_H_
#define FIZZORA_DISPLAY_BIG_FONT_H_

#include <cstdint>

namespace fizzora {

// Pixel row `row` (0..7, top first) of character `ch`; 0 (nothing drawn) for characters the font
// has no shape for and for rows outside 0..7.
uint8_t BigFontRow(uint8_t ch, int row);

}  // namespace fizzora

#endif  // FIZZORA_DISPLAY_BIG_FONT_H_
