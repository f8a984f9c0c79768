// The text window: the door's plain text and ANSI sequences, drawn as character cells into the
// same pixel buffer the RIP graphics use, inside the text window the RIP commands set. The
// door sends what a DOS ANSI driver understood: SGR colours with bold (bright) and blink,
// cursor placement and movement, save and restore, clearing the screen or the line.
//
// Cell sizes follow the RIP text window's size parameter: 0 is 8 x 8 (80 x 43 cells on the
// screen), 1 is 7 x 8, 2 is 8 x 14 (80 x 25), 3 is 7 x 14, 4 is 16 x 14 (letters twice as
// wide). A text window whose corners are all zero has no cells to speak of; scenes send it to
// give up the window they had set, so the terminal goes back to its whole-screen window (and
// the door's next text, a farewell for instance, is seen).

import { HEIGHT, WIDTH } from './draw.mjs';
import { glyph, unicodeOf } from './glyphs.mjs';

const CELL_SIZES = [
  [8, 8],
  [7, 8],
  [8, 14],
  [7, 14],
  [16, 14],
];

// ANSI colour numbers 0-7 as PC colours.
const ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7];

export class TextLayer {
  constructor(surface) {
    this.surface = surface;
    this.reset();
  }

  reset() {
    this.fg = 7;
    this.bg = 0;
    this.bold = false;
    this.blink = false;
    this.reverse = false;
    this.conceal = false;
    this.state = 'normal';
    this.params = '';
    this.saved = [0, 0];
    this.grid = null;
    this.setWindow(0, 0, 79, 42, 1, 0);
  }

  // Columns and rows in cells of the given size, inclusive; the grid is the whole screen in
  // cells of that size.
  setWindow(x0, y0, x1, y1, wrap, size) {
    if (x0 === 0 && y0 === 0 && x1 === 0 && y1 === 0) {
      [x1, y1, wrap, size] = [79, 42, 1, 0];
    }
    const [cw, ch] = CELL_SIZES[size] ?? CELL_SIZES[0];
    const resized = cw !== this.cellW || ch !== this.cellH;
    this.cellW = cw;
    this.cellH = ch;
    this.cols = Math.floor(WIDTH / cw);
    this.rows = Math.floor(HEIGHT / ch);
    this.win = {
      left: Math.min(Math.min(x0, x1), this.cols - 1),
      top: Math.min(Math.min(y0, y1), this.rows - 1),
      right: Math.min(Math.max(x0, x1), this.cols - 1),
      bottom: Math.min(Math.max(y0, y1), this.rows - 1),
    };
    this.wrap = wrap !== 0;
    if (resized || !this.grid) {
      this.grid = new Uint8Array(this.cols * this.rows).fill(32);
      this.blinkCells = new Map();
    }
    this.col = 0;
    this.row = 0;
  }

  // ---- reading back ---------------------------------------------------------------------

  // Screen row `row` of the text grid as a string, trailing blanks removed.
  textAt(row) {
    if (row < 0 || row >= this.rows) return '';
    let s = '';
    for (let c = 0; c < this.cols; c++) s += unicodeOf(this.grid[row * this.cols + c]);
    return s.replace(/[ \u00a0]+$/, '');
  }

  cursor() {
    return { col: this.col, row: this.row };
  }

  // The screen box of the cell the next character goes to, for the page to show a cursor in.
  cursorBox() {
    const col = Math.min(this.win.left + this.col, this.win.right);
    const y = (this.win.top + this.row) * this.cellH;
    return { x: col * this.cellW, y, w: this.cellW, h: this.cellH };
  }

  atColumnOne() {
    return this.state === 'normal' && this.col === 0;
  }

  // ---- drawing --------------------------------------------------------------------------

  attribute() {
    let fg = this.fg + (this.bold ? 8 : 0);
    let bg = this.bg;
    if (this.reverse) [fg, bg] = [bg, fg & 7];
    if (this.conceal) fg = bg;
    return { fg, bg };
  }

  drawCell(col, row, code, fg, bg, showGlyph = true) {
    const x0 = col * this.cellW;
    const y0 = row * this.cellH;
    this.surface.fillRectRaw(x0, y0, x0 + this.cellW - 1, y0 + this.cellH - 1, bg);
    if (!showGlyph) return;
    const rows = glyph(code, this.cellH);
    const wide = this.cellW === 16;
    for (let r = 0; r < this.cellH; r++) {
      const bits = rows[r];
      if (!bits) continue;
      for (let b = 0; b < 8; b++) {
        if (!((bits >> (7 - b)) & 1)) continue;
        if (wide) {
          this.surface.rawPut(x0 + 2 * b, y0 + r, fg);
          this.surface.rawPut(x0 + 2 * b + 1, y0 + r, fg);
        } else if (b < this.cellW) {
          this.surface.rawPut(x0 + b, y0 + r, fg);
        }
      }
    }
  }

  putCell(col, row, code, fg, bg, blink) {
    const index = row * this.cols + col;
    this.grid[index] = code;
    if (blink) this.blinkCells.set(index, { code, fg, bg });
    else this.blinkCells.delete(index);
    this.drawCell(col, row, code, fg, bg, !blink || this.blinkVisible !== false);
  }

  // Blinking text is shown or hidden by the page's timer.
  setBlinkPhase(visible) {
    this.blinkVisible = visible;
    for (const [index, cell] of this.blinkCells) {
      const col = index % this.cols;
      const row = Math.floor(index / this.cols);
      this.drawCell(col, row, cell.code, cell.fg, cell.bg, visible);
    }
  }

  clearCells(left, top, right, bottom) {
    const { bg } = this.attribute();
    for (let r = top; r <= bottom; r++) {
      for (let c = left; c <= right; c++) {
        this.grid[r * this.cols + c] = 32;
        this.blinkCells.delete(r * this.cols + c);
      }
    }
    this.surface.fillRectRaw(left * this.cellW, top * this.cellH, (right + 1) * this.cellW - 1,
      (bottom + 1) * this.cellH - 1, bg);
  }

  // Window-relative clearing. The cells do not tile the screen exactly (43 rows of 8 pixels are
  // 344 of 350, 91 columns of 7 are 637 of 640): a window that reaches the last row or column
  // takes the pixels beyond it along, so that a cleared screen is clear to its edges.
  eraseWindow() {
    const w = this.win;
    this.clearCells(w.left, w.top, w.right, w.bottom);
    const right = w.right === this.cols - 1 ? WIDTH - 1 : (w.right + 1) * this.cellW - 1;
    const bottom = w.bottom === this.rows - 1 ? HEIGHT - 1 : (w.bottom + 1) * this.cellH - 1;
    this.surface.fillRectRaw(w.left * this.cellW, w.top * this.cellH, right, bottom,
      this.attribute().bg);
    this.col = 0;
    this.row = 0;
  }

  eraseToEndOfLine() {
    const w = this.win;
    const c = w.left + this.col;
    if (c <= w.right) this.clearCells(c, w.top + this.row, w.right, w.top + this.row);
  }

  scrollUp() {
    const w = this.win;
    const s = this.surface;
    const px0 = w.left * this.cellW;
    const px1 = (w.right + 1) * this.cellW;
    for (let y = w.top * this.cellH; y < w.bottom * this.cellH; y++) {
      const from = (y + this.cellH) * WIDTH;
      s.pixels.copyWithin(y * WIDTH + px0, from + px0, from + px1);
    }
    for (let r = w.top; r < w.bottom; r++) {
      const from = (r + 1) * this.cols;
      this.grid.copyWithin(r * this.cols + w.left, from + w.left, from + w.right + 1);
    }
    const moved = new Map();
    for (const [index, cell] of this.blinkCells) {
      const col = index % this.cols;
      const row = Math.floor(index / this.cols);
      if (col < w.left || col > w.right || row < w.top || row > w.bottom) moved.set(index, cell);
      else if (row > w.top) moved.set(index - this.cols, cell);
    }
    this.blinkCells = moved;
    this.clearCells(w.left, w.bottom, w.right, w.bottom);
  }

  lineFeed() {
    const height = this.win.bottom - this.win.top + 1;
    if (this.row + 1 < height) this.row++;
    else this.scrollUp();
  }

  printable(code) {
    const w = this.win;
    const width = w.right - w.left + 1;
    if (this.col >= width) {
      if (!this.wrap) return;
      this.col = 0;
      this.lineFeed();
    }
    const { fg, bg } = this.attribute();
    this.putCell(w.left + this.col, w.top + this.row, code, fg, bg, this.blink);
    this.col++;
  }

  // ---- the byte interpreter -------------------------------------------------------------

  write(bytes) {
    for (const b of bytes) this.byte(b);
  }

  byte(b) {
    if (this.state === 'escape') {
      if (b === 0x5b) {
        this.state = 'csi';
        this.params = '';
      } else {
        this.state = 'normal';
      }
      return;
    }
    if (this.state === 'csi') {
      if ((b >= 0x30 && b <= 0x3f) || b === 0x20) {
        if (this.params.length < 64) this.params += String.fromCharCode(b);
        return;
      }
      this.state = 'normal';
      if (b >= 0x40 && b <= 0x7e) this.control(String.fromCharCode(b), this.params);
      return;
    }
    switch (b) {
      case 27: this.state = 'escape'; return;
      case 13: this.col = 0; return;
      case 10: this.lineFeed(); return;
      case 8: if (this.col > 0) this.col--; return;
      case 9:
        this.col = Math.min(this.win.right - this.win.left, (Math.floor(this.col / 8) + 1) * 8);
        return;
      case 12: this.eraseWindow(); return;
      case 7: case 0: return;
      default:
        this.printable(b);
    }
  }

  control(final, params) {
    const private_ = params.startsWith('?');
    const values = (private_ ? params.slice(1) : params)
      .split(';')
      .map((p) => (p === '' ? NaN : parseInt(p, 10)));
    const n = (i, d) => (Number.isNaN(values[i]) || values[i] === undefined ? d : values[i]);
    const w = this.win;
    const width = w.right - w.left + 1;
    const height = w.bottom - w.top + 1;
    const clamp = () => {
      this.col = Math.max(0, Math.min(this.col, width - 1));
      this.row = Math.max(0, Math.min(this.row, height - 1));
    };
    if (private_) return;
    switch (final) {
      case 'H': case 'f':
        this.row = n(0, 1) - 1;
        this.col = n(1, 1) - 1;
        clamp();
        return;
      case 'A': this.row -= Math.max(1, n(0, 1)); clamp(); return;
      case 'B': this.row += Math.max(1, n(0, 1)); clamp(); return;
      case 'C': this.col += Math.max(1, n(0, 1)); clamp(); return;
      case 'D': this.col -= Math.max(1, n(0, 1)); clamp(); return;
      case 's': this.saved = [this.col, this.row]; return;
      case 'u': [this.col, this.row] = this.saved; clamp(); return;
      case 'J': {
        const mode = n(0, 0);
        if (mode === 2) {
          this.eraseWindow();
        } else if (mode === 0) {
          this.eraseToEndOfLine();
          const below = w.top + this.row + 1;
          if (below <= w.bottom) this.clearCells(w.left, below, w.right, w.bottom);
        } else if (mode === 1) {
          if (this.row > 0) this.clearCells(w.left, w.top, w.right, w.top + this.row - 1);
          const r = w.top + this.row;
          this.clearCells(w.left, r, Math.min(w.right, w.left + this.col), r);
        }
        return;
      }
      case 'K': {
        const mode = n(0, 0);
        const r = w.top + this.row;
        const c = Math.min(w.right, w.left + this.col);
        if (mode === 0) this.eraseToEndOfLine();
        else if (mode === 1) this.clearCells(w.left, r, c, r);
        else if (mode === 2) this.clearCells(w.left, r, w.right, r);
        return;
      }
      case 'm':
        for (let i = 0; i < Math.max(1, values.length); i++) this.sgr(n(i, 0));
        return;
      default:
        // Other sequences (modes, reports) have nothing to show.
    }
  }

  sgr(code) {
    if (code === 0) {
      this.fg = 7;
      this.bg = 0;
      this.bold = this.blink = this.reverse = this.conceal = false;
    } else if (code === 1) this.bold = true;
    else if (code === 2 || code === 22) this.bold = false;
    else if (code === 5 || code === 6) this.blink = true;
    else if (code === 25) this.blink = false;
    else if (code === 7) this.reverse = true;
    else if (code === 27) this.reverse = false;
    else if (code === 8) this.conceal = true;
    else if (code === 28) this.conceal = false;
    else if (code >= 30 && code <= 37) this.fg = ANSI_TO_PC[code - 30];
    else if (code === 39) this.fg = 7;
    else if (code >= 40 && code <= 47) this.bg = ANSI_TO_PC[code - 40];
    else if (code === 49) this.bg = 0;
  }
}
