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
  // One attribute serves the interpreter and the primitives: ESC [ m changes it as SetColours
  // does, and SetColours colours what Write shows next (light grey on black at first). What is
  // written this way stays inside the text window: a cursor below or above it is brought to its
  // nearest row first, and cursor sequences stop at its edges, so rows outside the window (the
  // sysop's bars) are never written over.
  void Write(std::string_view bytes);

  // Primitives of the local screen.
  void PlaceCursor(int row, int col);
  void SetCursorVisible(bool visible);
  void SetColours(int foreground, int background);  // foreground 0..31 (16+ blinks), bg 0..7
  void SetAttribute(uint8_t attribute);
  uint8_t Attribute() const;
  // At the cursor in the current attribute, no ANSI: CR and LF move the cursor, every other byte
  // (character 0 and the arrows 24-27 included) is shown as its glyph.
  void WriteText(std::string_view text);
  void WriteCell(int row, int col, uint8_t ch, uint8_t attribute);  // cursor not moved
  // One character as teletype output: BEL, BS, LF and CR act, anything else is written keeping
  // the cell's attribute and the cursor moves on (wrapping, scrolling the window).
  void Teletype(uint8_t ch);
  // Rows outside 1..25 are clamped; a window whose top lies below its bottom is refused. The
  // cursor is not moved.
  void SetWindow(int top, int bottom);
  int WindowTop() const;
  int WindowBottom() const;
  void ClearWindow();  // the text window, current attribute; cursor to its top-left
  void ClearAll();     // all 25 rows, current attribute; cursor to 1,1; the window is kept
  void Bell();

  int CursorRow() const;
  int CursorCol() const;
  bool CursorVisible() const;
  uint16_t Cell(int row, int col) const;  // 0 outside the screen
  ScreenImage Cells() const;
  // Bells sounded so far (the mirror rings the sysop's terminal for each new one).
  uint64_t BellCount() const;
  // Changes on every modification; lets a mirror skip unchanged frames cheaply.
  uint64_t Generation() const;

 private:
  enum class ParseState { kText, kEscape, kControlSequence };
  static constexpr int kMaxParameters = 16;

  void Touch() { ++generation_; }
  void KeepInWindow();
  void Feed(uint8_t byte);
  void ExecuteControl(uint8_t byte);
  void ExecuteSequence(uint8_t final);
  void SelectGraphicRendition();
  int Parameter(int index, int fallback) const;
  void PutGlyph(uint8_t ch);
  void AdvanceCursor();
  void LineFeed();
  void ScrollWindowUp();
  void EraseCells(int row, int fromCol, int toCol);
  void UpdateAttributeFromRendition();

  ScreenImage cells_{};
  int row_ = 1;
  int col_ = 1;
  bool cursor_visible_ = true;
  int window_top_ = 1;
  int window_bottom_ = kConsoleRows;
  int saved_row_ = 1;
  int saved_col_ = 1;

  // The current attribute. ESC [ m works on the rendition below, from which it is derived;
  // SetAttribute sets the rendition back from an attribute byte.
  uint8_t attribute_ = 0x07;
  int rendition_fg_ = 7;  // PC colour 0..7
  int rendition_bg_ = 0;
  bool rendition_bold_ = false;
  bool rendition_blink_ = false;
  bool rendition_reverse_ = false;
  bool rendition_concealed_ = false;

  ParseState state_ = ParseState::kText;
  std::array<int, kMaxParameters> parameters_{};  // -1: left out
  int parameter_count_ = 0;
  bool private_sequence_ = false;

  uint64_t bells_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace fizzora

#endif  // FIZZORA_DISPLAY_LOCAL_CONSOLE_H_
