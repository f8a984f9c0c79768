// LocalConsole: the sysop's local screen, an emulation of the PC's 80 x 25 colour text screen held
// in memory. Cells hold one CP437 character and one attribute byte (bits 0-3 foreground, 4-6
// background, 7 blink). It has a cursor, a text window (rows top..bottom) that scrolls inside
// itself, and an interpreter for what a DOS ANSI console driver understood (ESC [ r;c H / f,
// A B C D, s u, J (2J), K, m with 0 1 5 7 8 30-37 40-47; bell, backspace, CR, LF, tab, form
// feed). It is pure: bytes in, cells out; it never does I/O. It exists in every run, shown or not.
// Rows and columns count from 1.
#ifndef FIZZORA_DISPLAY_LOCAL_CONSOLE_H_
#define FIZZORA_DISPLAY_LOCAL_CONSOLE_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace fizzora {

inline constexpr int kConsoleRows = 25;
inline constexpr int kConsoleCols = 80;

// 2000 cells, row 1 column 1 first; low byte the character, high byte the attribute.
using ScreenImage = std::array<uint16_t, kConsoleRows * kConsoleCols>;

class LocalConsole {
 public:
  LocalConsole();

  // "CONS:" writes: bytes through the ANSI interpreter, at the cursor, in the current attribute.
  void Write(std::string_view bytes);

  // Primitives of the local screen.
  void PlaceCursor(int row, int col);
  void SetCursorVisible(bool visible);
  void SetColours(int foreground, int background);  // foreground 0..31 (16+ blinks), bg 0..7
  void SetAttribute(uint8_t attribute);
  uint8_t Attribute() const;
  void WriteText(std::string_view text);             // at the cursor, current attribute, no ANSI
  void WriteCell(int row, int col, uint8_t ch, uint8_t attribute);  // cursor not moved
  void Teletype(uint8_t ch);                         // one character as teletype output
  void SetWindow(int top, int bottom);
  int WindowTop() const;
  int WindowBottom() const;
  void ClearWindow();                                // the text window, current attribute
  void ClearAll();
  void Bell();

  int CursorRow() const;
  int CursorCol() const;
  bool CursorVisible() const;
  uint16_t Cell(int row, int col) const;
  ScreenImage Cells() const;
  // Bells sounded so far (the mirror rings the sysop's terminal for each new one).
  uint64_t BellCount() const;
  // Changes on every modification; lets a mirror skip unchanged frames cheaply.
  uint64_t Generation() const;

 private:
  // (members: the implementation's choice)
};

}  // namespace fizzora

#endif  // FIZZORA_DISPLAY_LOCAL_CONSOLE_H_
