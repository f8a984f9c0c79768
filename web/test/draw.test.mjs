// The drawing commands and the pixels they must leave, on a fresh black screen with the
// default state (colour 15, solid lines one pixel thick, solid fill in colour 15, copy mode).
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { draw, mega, xy } from './rip_fixture.mjs';

// Each case: the commands, then [x, y, colour] triples the screen must show afterwards.
const CASES = [
  ['pixel', `|c0E|X${xy(5, 6)}`, [[5, 6, 14], [6, 6, 0]]],
  ['line includes both ends', `|c0C|L${xy(10, 20, 30, 20)}`, [[10, 20, 12], [30, 20, 12], [31, 20, 0], [9, 20, 0], [20, 21, 0]]],
  ['steep line', `|L${xy(5, 0, 7, 20)}`, [[5, 0, 15], [7, 20, 15], [6, 10, 15]]],
  ['thick line is three wide across its direction', `|=00000003|L${xy(10, 20, 30, 20)}`, [[20, 19, 15], [20, 20, 15], [20, 21, 15], [20, 22, 0]]],
  ['dotted line', `|=01000001|L${xy(0, 5, 15, 5)}`, [[0, 5, 15], [1, 5, 15], [2, 5, 0], [3, 5, 0], [4, 5, 15]]],
  ['user line pattern', `|=04${mega(0xf0f0, 4)}01|L${xy(0, 5, 15, 5)}`, [[0, 5, 15], [3, 5, 15], [4, 5, 0], [7, 5, 0], [8, 5, 15]]],
  ['rectangle outline', `|c02|R${xy(10, 10, 20, 15)}`, [[10, 10, 2], [20, 15, 2], [15, 10, 2], [10, 12, 2], [15, 12, 0]]],
  ['bar uses the fill style, no outline', `|c0F|S0104|B${xy(10, 10, 12, 12)}`, [[10, 10, 4], [12, 12, 4], [13, 12, 0], [9, 10, 0]]],
  ['bar corners in any order', `|S0104|B${xy(12, 12, 10, 10)}`, [[10, 10, 4], [11, 11, 4]]],
  ['line fill pattern', `|S0204|B${xy(0, 0, 7, 7)}`, [[0, 0, 4], [5, 1, 4], [0, 2, 0], [7, 3, 0], [3, 4, 4]]],
  ['empty fill pattern paints the background', `|S010F|B${xy(0, 0, 7, 7)}|S000F|B${xy(0, 0, 3, 3)}`, [[0, 0, 0], [3, 3, 0], [4, 4, 15]]],
  ['user fill pattern', `|s${'4Q2D'.repeat(4)}0E|B${xy(0, 0, 7, 1)}`, [[0, 0, 14], [1, 0, 0], [0, 1, 0], [1, 1, 14]]],
  ['circle is squeezed by the screen aspect', `|C${xy(100, 100, 40)}`, [[140, 100, 15], [60, 100, 15], [100, 69, 15], [100, 131, 15], [100, 60, 0]]],
  ['oval arc from 0 to 90 degrees', `|O${xy(100, 100, 0, 90, 40, 20)}`, [[140, 100, 15], [100, 80, 15], [60, 100, 0], [100, 120, 0]]],
  ['oval arc V', `|V${xy(100, 100, 180, 270, 40, 20)}`, [[60, 100, 15], [100, 120, 15], [140, 100, 0]]],
  ['circular arc', `|A${xy(100, 100, 90, 180, 40)}`, [[100, 69, 15], [60, 100, 15], [140, 100, 0]]],
  ['filled oval: fill inside, outline in the colour', `|S0102|o${xy(100, 100, 20, 10)}`, [[100, 100, 2], [120, 100, 15], [100, 90, 15], [125, 100, 0]]],
  ['pie slice', `|S0102|I${xy(100, 100, 0, 90, 40)}`, [[110, 95, 2], [90, 105, 0], [120, 100, 15], [100, 100, 15]]],
  ['oval pie slice', `|S0102|i${xy(100, 100, 90, 180, 40, 20)}`, [[95, 95, 2], [110, 95, 0], [100, 80, 15]]],
  ['polygon outline is closed, not filled', `|P03${xy(10, 10, 30, 10, 10, 30)}`, [[20, 10, 15], [10, 20, 15], [20, 20, 15], [14, 14, 0]]],
  ['filled polygon', `|S0102|p03${xy(10, 10, 30, 10, 10, 30)}`, [[14, 14, 2], [10, 10, 15], [20, 20, 15], [28, 28, 0]]],
  ['polyline stays open', `|l03${xy(10, 10, 30, 10, 30, 30)}`, [[30, 20, 15], [20, 10, 15], [20, 20, 0]]],
  ['bezier curve', `|Z${xy(0, 0, 0, 40, 40, 40, 40, 0, 20)}`, [[0, 0, 15], [40, 0, 15], [20, 30, 15], [20, 0, 0]]],
  ['flood fill up to the border', `|c0E|R${xy(10, 10, 30, 30)}|S0102|F${xy(20, 20)}0E`, [[20, 20, 2], [11, 11, 2], [29, 29, 2], [10, 10, 14], [31, 31, 0], [5, 5, 0]]],
  ['flood fill from a border pixel does nothing', `|c0E|R${xy(10, 10, 30, 30)}|S0102|F${xy(10, 20)}0E`, [[20, 20, 0], [10, 20, 14]]],
  ['flood fill in a pattern of the border colour reaches the whole area', `|c0E|R${xy(10, 10, 30, 30)}|S0B0E|F${xy(12, 12)}0E`, [[24, 24, 14], [28, 28, 14], [29, 28, 0], [40, 40, 0]]],
  ['XOR write mode', `|c0C|L${xy(0, 0, 9, 0)}|W01|c0F|L${xy(0, 0, 4, 0)}`, [[0, 0, 3], [4, 0, 3], [5, 0, 12]]],
  ['viewport moves and clips drawing', `|v${xy(100, 100, 199, 199)}|X${xy(5, 5)}|L${xy(0, 0, 150, 0)}`, [[105, 105, 15], [5, 5, 0], [199, 100, 15], [200, 100, 0]]],
  ['erase view clears the viewport only', `|S010F|B${xy(0, 0, 639, 349)}|v${xy(10, 10, 19, 19)}|E`, [[10, 10, 0], [19, 19, 0], [9, 9, 15], [20, 20, 15]]],
  ['reset clears the screen and the viewport', `|v${xy(10, 10, 19, 19)}|B${xy(0, 0, 5, 5)}|*|X${xy(0, 0)}`, [[10, 10, 0], [0, 0, 15]]],
  ['font 0 text at a point', `|c0E|@${xy(0, 0)}!`, [[3, 0, 14], [4, 0, 14], [2, 0, 0], [3, 5, 0], [3, 6, 14]]],
  ['font 0 size 2', `|c0E|Y00000200|@${xy(0, 0)}!`, [[6, 0, 14], [9, 1, 14], [5, 0, 0], [10, 0, 0], [6, 12, 14]]],
  ['text carries on where the last ended', `|@${xy(0, 0)}A|T!`, [[11, 0, 15], [12, 0, 15]]],
  ['text set upright', `|Y00010100|@${xy(0, 20)}!`, [[0, 24, 15], [0, 23, 15], [0, 22, 0]]],
  ['stroked font drawn with font 0 letters', `|Y01000100|@${xy(0, 0)}!`, [[3, 0, 15], [2, 0, 0]]],
  ['fills seeded in stroked text are left out', `|Y0A000100|@${xy(100, 100)}AB|F${xy(110, 115)}0F`, [[110, 115, 0], [300, 300, 0]]],
  ['fills elsewhere still run', `|Y0A000100|@${xy(100, 100)}AB|F${xy(300, 300)}0F`, [[300, 300, 15]]],
];

for (const [name, commands, pixels] of CASES) {
  test(`draws: ${name}`, () => {
    const t = draw(commands);
    assert.deepEqual(t.stats.unknown + t.stats.malformed, 0, 'every command understood');
    for (const [x, y, colour] of pixels) {
      assert.equal(t.pixel(x, y), colour, `pixel (${x}, ${y})`);
    }
  });
}

test('palette commands change colours, not pixels', () => {
  const t = draw(`|c0C|X${xy(0, 0)}|a0C${mega(63)}`);
  assert.equal(t.pixel(0, 0), 12);
  assert.equal(t.surface.palette[12], 63);
  const values = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 63];
  const q = draw(`|Q${values.map((v) => mega(v)).join('')}`);
  assert.deepEqual(q.surface.palette, values);
  q.feed(Uint8Array.from('!|*\r\n', (c) => c.charCodeAt(0)));
  assert.deepEqual(q.surface.palette, [0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63]);
});

// Shapes far larger than the screen are filled row by row over the viewport only: the rows
// outside it are never worked out (a fill over every row of such a shape took seconds).
test('oversized filled shapes are clipped to the viewport before filling', () => {
  const big = mega(1295);
  const cases = [
    ['filled oval', `|o${xy(320, 175)}${big}${big}`],
    ['filled polygon', `|p04${xy(0, 0)}${big}${xy(0)}${big}${big}${xy(0)}${big}`],
    ['pie slice', `|i${xy(320, 175, 0, 359)}${big}${big}`],
  ];
  for (const [name, shape] of cases) {
    for (const [view, rows] of [['', 350], [`|v${xy(100, 50, 199, 149)}`, 100]]) {
      const t = draw('|S0102' + view);
      let spans = 0;
      const fillSpan = t.surface.fillSpan.bind(t.surface);
      t.surface.fillSpan = (...args) => {
        spans++;
        fillSpan(...args);
      };
      t.feed(Uint8Array.from(`!${shape}\r\n`, (c) => c.charCodeAt(0)));
      assert.ok(spans <= rows, `${name}${view}: ${spans} spans for ${rows} rows`);
      const inside = view ? [[101, 51], [199, 149], [150, 100]] : [[1, 1], [639, 349], [200, 100]];
      for (const [x, y] of inside) assert.equal(t.pixel(x, y), 2, `${name}${view}: (${x}, ${y})`);
      if (view) assert.equal(t.pixel(99, 50) + t.pixel(200, 150), 0, `${name}: outside the view`);
    }
  }
});
