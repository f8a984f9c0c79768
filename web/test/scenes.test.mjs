// The pictures the game sends, drawn whole: every scene file, a sample of the overlays, and the
// top-ten bulletin and its preview, with no unknown or malformed command among them.
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { bulletin, OVERLAYS, ROOT, sceneText } from './pictures.mjs';
import { terminalAfter } from './rip_fixture.mjs';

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
    const t = drawnCleanly(file, sceneText(file));
    assert.ok(t.surface.pixels.some((p) => p !== 0), 'something was drawn');
  });
}

test('the top-ten bulletin, with names that hold RIP characters', () => {
  const names = ['Pipe|Dream', 'Bang!', 'Back\\slash', 'Trail\\', ...Array(6).fill('Nobody')];
  const t = drawnCleanly('bulletin', bulletin(names, 'A|B', '12-13-2026'));
  assert.equal(t.regions.length, 1, 'the one "Click!" button');
  // The picture's background is one blue bar; nothing of the title may leak over it.
  assert.equal(t.pixel(600, 340), 1, 'the background stays blue');
  // A name that broke out of its text would have added commands of its own.
  assert.equal(t.stats.commands, drawnCleanly('plain', bulletin(Array(10).fill('Nobody'), 'AB', '12-13-2026')).stats.commands);
});

test('the bulletin preview of a fresh game', () => {
  drawnCleanly('preview', bulletin(Array(10).fill('Nobody'), 'Nobody', '01-01-2026'));
});

for (const { name, scene, text } of OVERLAYS.filter((o) => o.name !== 'reset')) {
  test(`the ${name} overlay on its scene`, () => {
    const t = drawnCleanly(name, sceneText(scene) + text);
    const before = terminalAfter(sceneText(scene));
    assert.notDeepEqual(t.surface.pixels, before.surface.pixels, 'the overlay drew its values');
  });
}

test('the page\'s warm-up picture is read whole', async () => {
  const { warmUp } = await import('../js/warmup.mjs');
  const stats = warmUp(1);
  assert.deepEqual({ unknown: stats.unknown, malformed: stats.malformed }, { unknown: 0, malformed: 0 });
  assert.ok(stats.commands > 200, `${stats.commands} commands`);
});
