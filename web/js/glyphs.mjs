// Character shapes for the page, from our own 8 x 8 font (the one BigText draws with) and
// drawn here for the PC characters that font has no letter for.
//
// What the page can show:
// - printable ASCII (0x20-0x7E): the 8 x 8 font;
// - box drawing, single and double lines (0xB3-0xDA), the block characters (0xDB-0xDF) and the
//   three shades (0xB0-0xB2): drawn from rules to fill any cell height, so borders join;
// - the accented letters 0x80-0xA5: their base letter from the font;
// - a few symbols: degree 0xF8, bullets 0xF9 0xFA 0x07, small square 0xFE;
// - anything else: a hollow box, so an unexpected byte shows as something.
// A cell taller than 8 rows (the 8 x 14 text cells) shows the 8 x 8 letters centred in it.

import { CP437_UNICODE, FONT_FIRST, FONT_LAST, FONT_ROWS } from './font8x8.mjs';

// Box characters 0xB3-0xDA as arms up, down, left, right: 0 none, 1 single, 2 double.
// prettier-ignore
const BOX_ARMS = [
  [1, 1, 0, 0], [1, 1, 1, 0], [1, 1, 2, 0], [2, 2, 1, 0], [0, 2, 1, 0], [0, 1, 2, 0], // B3-B8
  [2, 2, 2, 0], [2, 2, 0, 0], [0, 2, 2, 0], [2, 0, 2, 0], [2, 0, 1, 0], [1, 0, 2, 0], // B9-BE
  [0, 1, 1, 0], [1, 0, 0, 1], [1, 0, 1, 1], [0, 1, 1, 1], [1, 1, 0, 1], [0, 0, 1, 1], // BF-C4
  [1, 1, 1, 1], [1, 1, 0, 2], [2, 2, 0, 1], [2, 0, 0, 2], [0, 2, 0, 2], [2, 0, 2, 2], // C5-CA
  [0, 2, 2, 2], [2, 2, 0, 2], [0, 0, 2, 2], [2, 2, 2, 2], [1, 0, 2, 2], [2, 0, 1, 1], // CB-D0
  [0, 1, 2, 2], [0, 2, 1, 1], [2, 0, 0, 1], [1, 0, 0, 2], [0, 1, 0, 2], [0, 2, 0, 1], // D1-D6
  [2, 2, 1, 1], [1, 1, 2, 2], [1, 0, 1, 0], [0, 1, 0, 1],                             // D7-DA
];

const ACCENT_BASE = 'CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounN';

const cache = new Map();

function fontRows(code, height) {
  const rows = new Uint8Array(height);
  const top = Math.floor((height - 8) / 2);
  for (let r = 0; r < 8; r++) rows[top + r] = FONT_ROWS[(code - FONT_FIRST) * 8 + r];
  return rows;
}

function boxRows(arms, height) {
  const rows = new Uint8Array(height);
  const cx = 3; // the vertical stroke's column; the cell's last column is the gap
  const cy = Math.floor(height / 2) - 1;
  const setCol = (col, from, to) => {
    for (let y = from; y <= to; y++) rows[y] |= 0x80 >> col;
  };
  const setRow = (y, from, to) => {
    for (let x = from; x <= to; x++) rows[y] |= 0x80 >> x;
  };
  const [up, down, left, right] = arms;
  const offsets = (w) => (w === 2 ? [-1, 1] : w === 1 ? [0] : []);
  // Each arm runs from the cell edge to the far side of the crossing, so arms of mixed
  // weights still meet.
  for (const o of offsets(up)) setCol(cx + o, 0, cy + (left || right ? 1 : 0));
  for (const o of offsets(down)) setCol(cx + o, cy - (left || right ? 1 : 0), height - 1);
  for (const o of offsets(left)) setRow(cy + o, 0, cx + (up || down ? 1 : 0));
  for (const o of offsets(right)) setRow(cy + o, cx - (up || down ? 1 : 0), 7);
  return rows;
}

function drawnRows(code, height) {
  const rows = new Uint8Array(height);
  const half = Math.floor(height / 2);
  switch (code) {
    case 0xb0: case 0xb1: case 0xb2: {
      const shade = [[0x88, 0x22], [0xaa, 0x55], [0xdd, 0x77]][code - 0xb0];
      for (let y = 0; y < height; y++) rows[y] = shade[y & 1];
      return rows;
    }
    case 0xdb: rows.fill(0xff); return rows;
    case 0xdc: rows.fill(0xff, half); return rows;
    case 0xdd: rows.fill(0xf0); return rows;
    case 0xde: rows.fill(0x0f); return rows;
    case 0xdf: rows.fill(0xff, 0, half); return rows;
    case 0xf8: return fontRowsFromPicture(['.###....', '##.##...', '.###....'], height, 0);
    case 0x07: case 0xf9: return fontRowsFromPicture(['..##....', '..##....'], height, half - 1);
    case 0xfa: return fontRowsFromPicture(['..#.....'], height, half - 1);
    case 0xfe: return fontRowsFromPicture(Array(4).fill('.####...'), height, half - 2);
    default: {
      // The hollow box.
      const top = Math.floor((height - 8) / 2);
      const box = ['######..', ...Array(4).fill('#....#..'), '######..'];
      return fontRowsFromPicture(box, height, top + 1);
    }
  }
}

function fontRowsFromPicture(picture, height, top) {
  const rows = new Uint8Array(height);
  picture.forEach((line, i) => {
    let bits = 0;
    for (const ch of line) bits = (bits << 1) | (ch === '#' ? 1 : 0);
    if (top + i >= 0 && top + i < height) rows[top + i] = bits;
  });
  return rows;
}

// The pixel rows of PC character `code` in a cell `height` rows tall (8 bits wide, leftmost
// pixel in the high bit).
export function glyph(code, height = 8) {
  const key = code * 64 + height;
  let rows = cache.get(key);
  if (rows) return rows;
  if (code >= FONT_FIRST && code <= FONT_LAST) {
    rows = fontRows(code, height);
  } else if (code >= 0xb3 && code <= 0xda) {
    rows = boxRows(BOX_ARMS[code - 0xb3], height);
  } else if (code >= 0x80 && code < 0x80 + ACCENT_BASE.length) {
    rows = fontRows(ACCENT_BASE.charCodeAt(code - 0x80), height);
  } else if (code === 0 || code === 0xff) {
    rows = new Uint8Array(height);
  } else {
    rows = drawnRows(code, height);
  }
  cache.set(key, rows);
  return rows;
}

// The Unicode character shown for a PC character, for reading the text screen back.
export function unicodeOf(code) {
  return String.fromCharCode(CP437_UNICODE[code & 0xff]);
}
