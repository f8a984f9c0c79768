// The pictures the game sends, drawn whole: every scene file, a sample of the overlays, and the
// top-ten bulletin and its preview, with no unknown or malformed command among them.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

import { terminalAfter } from './rip_fixture.mjs';

// The source tree (import.meta.dirname is newer than the node some systems carry).
const ROOT = fileURLToPath(new URL('../..', import.meta.url));

function drawnCleanly(name, text) {
  const t = terminalAfter(text);
  assert.deepEqual({ unknown: t.stats.unknown, malformed: t.stats.malformed }, { unknown: 0, malformed: 0 }, name);
  assert.ok(t.stats.commands > 0, `${name}: commands were read`);
  return t;
}

const sceneFiles = readdirSync(join(ROOT, 'scenes')).filter((f) => /^fzz\d+\.rip$/.test(f));

test('there are scene files to draw', () => {
  assert.ok(sceneFiles.length > 0);
});

for (const file of sceneFiles) {
  test(`scene ${file}`, () => {
    const t = drawnCleanly(file, readFileSync(join(ROOT, 'scenes', file), 'latin1'));
    assert.ok(t.surface.pixels.some((p) => p !== 0), 'something was drawn');
  });
}

// The bulletin's fixed lines, read from the game's source so that this test follows it.
function bulletinLines(array) {
  const source = readFileSync(join(ROOT, 'game', 'bulletins.cc'), 'latin1');
  const body = source.slice(source.indexOf(`${array}[] = {`));
  const block = body.slice(0, body.indexOf('};'));
  return [...block.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1].replace(/\\(.)/g, '$1'));
}

// What the game's RipText does to a value.
const ripText = (value) => value.replace(/[|!\\]/g, '\\$&');

function bulletin(names, highName, highDate) {
  const head = bulletinLines('kHead');
  const prefixes = bulletinLines('kPlacePrefix');
  assert.equal(head.length, 9);
  assert.equal(prefixes.length, 10);
  let text = head.map((l) => l + '\r\n').join('');
  prefixes.forEach((prefix, k) => {
    text += prefix + ripText(names[k].padEnd(25)) + '$1,234.00';
    if (k === 9) text += `|@8M6W${ripText(highName)}|@8M7C$99.50`;
    text += '\r\n';
  });
  return text + `!|@8M7S${ripText(highDate)} |#|#|#\r\n`;
}

test('the top-ten bulletin, with names that hold RIP characters', () => {
  const names = ['Pipe|Dream', 'Bang!', 'Back\\slash', 'Trail\\', ...Array(6).fill('Nobody')];
  const t = drawnCleanly('bulletin', bulletin(names, 'A|B', '12-13-2026'));
  assert.equal(t.regions.length, 1, 'the one "Click!" button');
  // The title's letters are filled from points inside them; with our letters in place of the
  // stroked font's those fills must not colour the picture.
  assert.equal(t.pixel(600, 340), 0, 'the background stays black');
  // A name that broke out of its text would have added commands of its own.
  assert.equal(t.stats.commands, drawnCleanly('plain', bulletin(Array(10).fill('Nobody'), 'AB', '12-13-2026')).stats.commands);
});

test('the bulletin preview of a fresh game', () => {
  drawnCleanly('preview', bulletin(Array(10).fill('Nobody'), 'Nobody', '01-01-2026'));
});

test('an overlay on a scene', () => {
  const scene = readFileSync(join(ROOT, 'scenes', 'fzz5.rip'), 'latin1');
  const overlay = '!|c0E|Y00000100|@4G2G 12\r\n!|@3C20 $2.00\r\n!|@5U2W $.04 |#|#|#\r\n';
  const t = drawnCleanly('overlay', scene + overlay);
  const before = terminalAfter(scene);
  assert.notDeepEqual(t.surface.pixels, before.surface.pixels, 'the overlay drew its values');
});
