// Keys to the door, and the terminal's promise never to fall over whatever the door sends.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { keyByte, PASTE_LIMIT, textBytes } from '../js/keys.mjs';
import { Terminal } from '../js/terminal.mjs';

test('which byte a key sends', () => {
  const cases = [
    [{ key: 'a' }, 97],
    [{ key: 'Q' }, 81],
    [{ key: '7' }, 55],
    [{ key: '$' }, 36],
    [{ key: ' ' }, 32],
    [{ key: 'Enter' }, 13],
    [{ key: 'Backspace' }, 8],
    [{ key: 'Escape' }, 27],
    [{ key: 'Tab' }, -1],
    [{ key: 'r', ctrlKey: true }, -1],
    [{ key: 'ArrowUp' }, -1],
    [{ key: 'F1' }, -1],
    [{ key: 'Shift' }, -1],
    [{ key: 'é' }, -1],
    [{ key: 'r', metaKey: true }, -1],
    [{ key: 'x', altKey: true }, -1],
    [{ key: '1', ctrlKey: true }, -1],
  ];
  for (const [event, byte] of cases) assert.equal(keyByte(event), byte, JSON.stringify(event));
});

test('pasted text as keys', () => {
  const cases = [
    ['c', [99]],
    ['12\r\n', [49, 50, 13]],
    ['a\nb\rc\r\n\r\n', [97, 13, 98, 13, 99, 13, 13]],
    ['Zoë\t!', [90, 111, 33]],
    ['\x1b[2J\x07', [91, 50, 74]],
    ['😀x', [120]],
    ['', []],
  ];
  for (const [text, expected] of cases) assert.deepEqual([...textBytes(text)], expected, JSON.stringify(text));
  assert.equal(textBytes('x'.repeat(10000)).length, PASTE_LIMIT);
  assert.equal(textBytes('\r\n'.repeat(300)).length, PASTE_LIMIT);
});

test('random bytes and random RIP lines never throw', () => {
  // A fixed seed, so that a failure can be repeated.
  let seed = 12345;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed % n;
  };
  const alphabet = '!|\\\r\n0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ*@#=<>^acemopsvwlTY1Z\x1b[;';
  const t = new Terminal();
  for (let round = 0; round < 300; round++) {
    const chunk = new Uint8Array(4 + random(200));
    chunk.set([13, 10, 0x21, 0x7c]);
    for (let i = 4; i < chunk.length; i++) {
      chunk[i] = random(4) === 0 ? random(256) : alphabet.charCodeAt(random(alphabet.length));
    }
    t.feed(chunk);
    t.click(random(640), random(350));
    t.key(random(128));
  }
  assert.ok(t.stats.commands > 0);
  assert.ok(t.surface.pixels.every((p) => p >= 0 && p < 16));
});
