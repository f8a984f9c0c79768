// The text window: the door's plain text and ANSI sequences drawn as character cells.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { bytes, terminalAfter } from './rip_fixture.mjs';

const ESC = '\x1b';

// Colour of the pixels of the cell (col, row) in 8 x 8 cells: [foreground seen, background].
function cellColours(t, col, row, w = 8, h = 8) {
  const seen = new Map();
  for (let y = row * h; y < (row + 1) * h; y++) {
    for (let x = col * w; x < (col + 1) * w; x++) {
      const c = t.pixel(x, y);
      seen.set(c, (seen.get(c) ?? 0) + 1);
    }
  }
  return [...seen.entries()].sort((a, b) => a[1] - b[1]).map(([c]) => c);
}

// [name, bytes sent, expected rows { row: text }]
const TEXT_CASES = [
  ['lines', 'Hello\r\nWorld', { 0: 'Hello', 1: 'World' }],
  ['cursor placement, 1-based', `${ESC}[3;5HX`, { 0: '', 2: '    X' }],
  ['cursor placement with f and no numbers', `ab${ESC}[fZ`, { 0: 'Zb' }],
  ['cursor moves', `${ESC}[2B${ESC}[3CX${ESC}[A${ESC}[2DY`, { 1: '  Y', 2: '   X' }],
  ['clearing the screen homes the cursor', `abc\r\ndef${ESC}[2JZ`, { 0: 'Z', 1: '' }],
  ['erase to end of line', `abcdef\r${ESC}[3C${ESC}[K`, { 0: 'abc' }],
  ['erase whole line', `abcdef${ESC}[2K`, { 0: '' }],
  ['backspace moves back without erasing', 'ab\bc', { 0: 'ac' }],
  ['tab to the next stop', 'a\tb', { 0: 'a       b' }],
  ['save and restore the cursor', `${ESC}[2;3H${ESC}[s${ESC}[5;1Hx${ESC}[uy`, { 1: '  y', 4: 'x' }],
  ['form feed clears', 'abc\fZ', { 0: 'Z' }],
  ['PC box and block characters read back as Unicode', '\xc4\xdb\xb3', { 0: '\u2500\u2588\u2502' }],
  ['RIP cursor commands', '!|g0502\r\nX', { 2: '     X' }],
  ['RIP home and erase to end of line', 'abc\r\n!|H|>\r\nZ', { 0: 'Z' }],
  ['RIP erase of the text window', 'abc\r\ndef\r\n!|e\r\nZ', { 0: 'Z', 1: '' }],
];

for (const [name, input, rows] of TEXT_CASES) {
  test(`text: ${name}`, () => {
    const t = terminalAfter(input);
    for (const [row, text] of Object.entries(rows)) assert.equal(t.textAt(Number(row)), text, `row ${row}`);
  });
}

// [name, bytes sent, foreground, background] of the first cell after the sequence
const COLOUR_CASES = [
  ['default grey on black', 'A', 7, 0],
  ['dark colour', `${ESC}[0;31;40mA`, 4, 0],
  ['bright colour', `${ESC}[1;33;40mA`, 14, 0],
  ['background', `${ESC}[0;37;44mA`, 7, 1],
  ['reverse', `${ESC}[0;32;40;7mA`, 0, 2],
  ['a sequence split over two chunks', [`${ESC}[1;3`, '6;40mA'], 11, 0],
];

for (const [name, input, fg, bg] of COLOUR_CASES) {
  test(`colour: ${name}`, () => {
    const t = terminalAfter('');
    for (const piece of [input].flat()) t.feed(bytes(piece));
    assert.deepEqual(cellColours(t, 0, 0), [fg, bg]);
  });
}

test('blinking text shows and hides with the blink phase, and keeps its brightness', () => {
  // A bright blinking colour as the door writes it: the bright sequence, then again with 5.
  const t = terminalAfter(`${ESC}[1;33;40m${ESC}[5;33;40m!${ESC}[0m.`);
  assert.deepEqual(cellColours(t, 0, 0), [14, 0]);
  t.text.setBlinkPhase(false);
  assert.deepEqual(cellColours(t, 0, 0), [0]);
  assert.deepEqual(cellColours(t, 1, 0), [7, 0], 'text without blink stays');
  t.text.setBlinkPhase(true);
  assert.deepEqual(cellColours(t, 0, 0), [14, 0]);
});

test('a text window of two rows in 8 x 14 cells scrolls inside itself only', () => {
  const t = terminalAfter(`!|S0109|B0000HR9P|w000N270O02\r\none\r\ntwo\r\nthree`);
  assert.equal(t.textAt(23), 'two');
  assert.equal(t.textAt(24), 'three');
  assert.equal(t.pixel(0, 23 * 14 - 1), 9, 'the picture above the window is untouched');
  // 8 x 14 cells: row 24 starts at y 336, the 8 x 8 letter centred three rows down.
  assert.deepEqual(cellColours(t, 0, 24, 8, 14), [7, 0]);
  assert.equal(t.pixel(0, 24 * 14), 0);
});

test('a window without wrap cuts long lines; with wrap it wraps them', () => {
  assert.equal(terminalAfter('!|w0000020200\r\nabcdef').textAt(0), 'abc');
  const wrapped = terminalAfter('!|w0000020210\r\nabcdef');
  assert.deepEqual([wrapped.textAt(0), wrapped.textAt(1)], ['abc', 'def']);
});

test('an all-zero text window gives the text the whole screen again', () => {
  // As the top-ten picture ends: a window of two 8 x 14 rows, then all zeros; then the door
  // clears the screen and says goodbye.
  const t = terminalAfter(`!|w000N270O02|w0000000000\r\n${ESC}[2J${ESC}[2;1HGoodbye`);
  assert.equal(t.textAt(1), 'Goodbye');
  assert.deepEqual(cellColours(t, 0, 1), [7, 0]);
});

test('clearing a whole-screen window clears every pixel row and column', () => {
  // A white screen, then each way of clearing the text window, in each cell size, the window as
  // large as it goes. The cells of 8 x 8 leave 6 rows below the last text row, those of 7 wide 3
  // columns at the right.
  const white = '!|S010F|B0000HR9P\r\n';
  for (const size of [0, 1, 2, 3, 4]) {
    for (const clear of [`${ESC}[2J`, '\f', '!|e\r\n']) {
      const t = terminalAfter(`${white}!|w0000ZZZZ1${size}\r\n${clear}`);
      for (const [x, y] of [[0, 349], [639, 349], [639, 0], [320, 347]]) {
        assert.equal(t.pixel(x, y), 0, `size ${size}, ${JSON.stringify(clear)}: (${x}, ${y})`);
      }
    }
  }
  // A smaller window clears only itself.
  const t = terminalAfter(`${white}!|w0000090910\r\n${ESC}[2J`);
  assert.deepEqual([t.pixel(0, 0), t.pixel(79, 79), t.pixel(80, 80), t.pixel(0, 349)], [0, 0, 15, 15]);
});
