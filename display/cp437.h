// The PC character set (code page 437) as Unicode, for showing the local screen on a terminal
// that speaks UTF-8. Every one of the 256 codes has a glyph, the control codes included: on the
// PC screen they are pictures (smileys, arrows, notes), not actions.
#ifndef FIZZORA_DISPLAY_CP437_H_
#define FIZZORA_DISPLAY_CP437_H_

#include <cstdint>
#include <string>

namespace fizzora {

// Character 0 and 255 show as blanks (U+0020 and U+00A0), as they do on the PC.
char32_t Cp437ToUnicode(uint8_t ch);

// Appends the UTF-8 form of `code` (at most U+FFFF is ever needed here).
void AppendUtf8(char32_t code, std::string& out);

}  // namespace fizzora

#endif  // FIZZORA_DISPLAY_CP437_H_
