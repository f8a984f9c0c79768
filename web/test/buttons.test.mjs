// Mouse fields and buttons: what a click or a hot key sends, and what a button looks like.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { mega, terminalAfter, xy } from './rip_fixture.mjs';

// The style and button of the top-ten picture: hot key "C", host command "C" + CR.
const CLICK_BUTTON =
  '!|1B00000202ZI030F000F080700020A07000000|Y00000200|1U267C6Q851V00<>Click\\!<>C^M\r\n';
// The scenes' style: grey face, white and dark grey bevel of 2, chisel, underlined hot key.
const SCENE_STYLE = '!|1B00000202YY0200080F080700000C07000000\r\n';

function sentAfter(setup, action) {
  const t = terminalAfter(setup);
  t.sent.length = 0;
  action(t);
  return t.sent;
}

test('clicks and keys', () => {
  const field = (n, x0, y0, x1, y1, text) => `|1M${mega(n)}${xy(x0, y0, x1, y1)}0000000${text}`;
  const cases = [
    // [what, screen set-up, action, bytes sent]
    ['click on a button', CLICK_BUTTON, (t) => t.click(100, 280), [67, 13]],
    ['click on its bevel', CLICK_BUTTON, (t) => t.click(77, 263), [67, 13]],
    ['click beside it', CLICK_BUTTON, (t) => t.click(10, 10), []],
    ['its hot key', CLICK_BUTTON, (t) => t.key(67), [67, 13]],
    ['its hot key in lower case', CLICK_BUTTON, (t) => t.key(99), [67, 13]],
    ['another key goes to the door as it is', CLICK_BUTTON, (t) => t.key(120), [120]],
    ['Enter', CLICK_BUTTON, (t) => t.key(13), [13]],
    ['a mouse field', `!${field(0, 10, 10, 50, 50, 'Y^M')}\r\n`, (t) => t.click(20, 20), [89, 13]],
    ['the later of two overlapping fields', `!${field(0, 10, 10, 50, 50, 'A')}${field(1, 30, 30, 60, 60, 'B')}\r\n`, (t) => t.click(40, 40), [66]],
    ['fields deleted by 1K', `!${field(0, 10, 10, 50, 50, 'A')}|1K\r\n`, (t) => t.click(20, 20), []],
    ['fields deleted by a reset', `${CLICK_BUTTON}!|*\r\n`, (t) => t.key(67), [67]],
  ];
  for (const [what, setup, action, expected] of cases) {
    assert.deepEqual(sentAfter(setup, action), expected, what);
  }
});

test('a held button shows inverted and sends when let go on it', () => {
  const NEXT_BUTTON = `${SCENE_STYLE}!|Y00000100|1U${xy(100, 100, 200, 130)}${mega(78)}00<>Next<>N\r\n`;
  const cases = [
    // [what, door output while held, release at, face pixel while held, sent, face after]
    ['let go on it', '', [150, 120], 7 ^ 15, [78], 7],
    ['let go beside it', '', [10, 10], 7 ^ 15, [], 7],
    ['the door draws meanwhile', '!|S0102|B0000HR9P\r\n', [150, 120], 2, [78], 2],
  ];
  for (const [what, meanwhile, upAt, held, sent, after] of cases) {
    const t = terminalAfter(NEXT_BUTTON);
    t.sent.length = 0;
    assert.ok(t.press(150, 120), what);
    t.feed(Uint8Array.from(meanwhile, (c) => c.charCodeAt(0)));
    assert.equal(t.pixel(101, 101), held, `${what}: while held`);
    assert.deepEqual(t.sent, [], `${what}: nothing sent before letting go`);
    t.release(...upAt);
    assert.deepEqual(t.sent, sent, `${what}: sent`);
    assert.equal(t.pixel(101, 101), after, `${what}: afterwards`);
  }
});

test('a button styled to reset the screen clears it when clicked', () => {
  const t = terminalAfter(CLICK_BUTTON);
  t.click(100, 280);
  assert.ok(t.surface.pixels.every((p) => p === 0));
  assert.deepEqual(t.sent, [67, 13]);
});

test('a button has a face, a bevel and a label with its hot key underlined', () => {
  const t = terminalAfter(`${SCENE_STYLE}!|Y00000100|1U${xy(100, 100, 200, 130)}${mega(78)}00<>Next<>N\r\n`);
  assert.equal(t.pixel(101, 101), 7, 'face');
  assert.equal(t.pixel(99, 115), 15, 'light bevel on the left');
  assert.equal(t.pixel(98, 98), 15, 'light bevel on top, two wide');
  assert.equal(t.pixel(201, 115), 8, 'dark bevel on the right');
  assert.equal(t.pixel(150, 132), 8, 'dark bevel below');
  // "Next" at size 1 is 32 pixels wide, centred: x 135 to 166, y 111 to 118.
  const label = [];
  for (let y = 111; y <= 118; y++) for (let x = 135; x <= 166; x++) label.push(t.pixel(x, y));
  assert.ok(label.includes(0), 'label drawn in colour 0');
  assert.equal(t.pixel(136, 119), 12, 'the N underlined');
  assert.equal(t.pixel(152, 119), 7, 'nothing else underlined');
});
