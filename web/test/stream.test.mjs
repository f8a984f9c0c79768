// The byte stream: which bytes are RIP lines and which are text, however the chunks fall.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { MAX_RIP_LINE, StreamSplitter } from '../js/splitter.mjs';
import { bytes, terminalAfter } from './rip_fixture.mjs';

// Runs `input` through a splitter in the given chunk sizes and returns what came out, with
// neighbouring text pieces joined: ['rip', line] and ['text', string] entries.
function split(input, chunk = input.length) {
  const out = [];
  const splitter = new StreamSplitter({
    rip: (line) => out.push(['rip', line]),
    text: (b) => {
      const s = String.fromCharCode(...b);
      if (out.length > 0 && out[out.length - 1][0] === 'text') out[out.length - 1][1] += s;
      else out.push(['text', s]);
    },
    overlong: () => out.push(['overlong']),
  });
  const all = bytes(input);
  for (let i = 0; i < all.length; i += Math.max(1, chunk)) splitter.feed(all.subarray(i, i + chunk));
  return out;
}

const CASES = [
  ['a RIP line and its CR LF', '!|c0E\r\n', [['rip', '|c0E']]],
  ['text, then a RIP line on its own line', 'Hi\r\n!|X0000\r\nthere', [['text', 'Hi\r\n'], ['rip', '|X0000'], ['text', 'there']]],
  ['"!|" inside a line is text', 'Say !|X0000\r\n', [['text', 'Say !|X0000\r\n']]],
  ['"!" at a line start without "|" is text', '!Wow\r\n', [['text', '!Wow\r\n']]],
  ['a bare LF ends a RIP line too', '!|c01\n!|c02\nok', [['rip', '|c01'], ['rip', '|c02'], ['text', 'ok']]],
  ['a bare CR ends a RIP line', '!|c01\rok', [['rip', '|c01'], ['text', 'ok']]],
  ['backslash at the end continues the line', '!|L0000\\\r\n0A0A|c01\r\n', [['rip', '|L00000A0A|c01']]],
  ['continuation with a bare LF', '!|@0000Hel\\\nlo\r\n', [['rip', '|@0000Hello']]],
  ['an escaped backslash at the end does not continue', '!|@0000a\\\\\r\nb', [['rip', '|@0000a\\\\'], ['text', 'b']]],
  ['three backslashes: escaped one, then continuation', '!|@0000a\\\\\\\r\nb\r\n', [['rip', '|@0000a\\\\b']]],
  ['a RIP line right after text that ended with LF', 'x\n!|#\r\n', [['text', 'x\n'], ['rip', '|#']]],
];

for (const [name, input, expected] of CASES) {
  test(`splits: ${name}`, () => {
    assert.deepEqual(split(input), expected);
    // The same bytes one at a time: a chunk may end anywhere.
    assert.deepEqual(split(input, 1), expected);
  });
}

test('an endless RIP line is dropped and counted, and what follows still works', () => {
  const out = split('!|@0000' + 'x'.repeat(MAX_RIP_LINE + 10) + '\r\n!|c01\r\nok', 4096);
  assert.deepEqual(out, [['overlong'], ['rip', '|c01'], ['text', 'ok']]);
});

test('RIP lines after the cursor is placed in column 1, as the door sends its overlays', () => {
  const ESC = '\x1b';
  const cases = [
    // [bytes, RIP commands read, text row 0]
    [`Loading...${ESC}[1;1f${ESC}[1;37;40m${ESC}[0m!|c0E|Y00000100|@4G2G 2\x00\r\n!|@3C20 $1.00\x00\r\n`, 4, 'Loading...'],
    [`${ESC}[23;1f${ESC}[0;30;40m${ESC}[0m!|*|#|#|#\x00\r\n`, 4, ''],
    [`${ESC}[1;10f!|c01\r\n`, 0, '         !|c01'],
    [`ab\b\b!|c01\r\n`, 1, 'ab'],
  ];
  for (const [input, commands, row0] of cases) {
    const t = terminalAfter(input);
    assert.equal(t.stats.commands, commands, JSON.stringify(input));
    assert.equal(t.stats.malformed + t.stats.unknown, 0, JSON.stringify(input));
    assert.equal(t.textAt(0), row0, JSON.stringify(input));
  }
});
