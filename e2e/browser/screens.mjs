// Reading the door's screens on the page: pixels of the terminal's picture by palette colour,
// where the main screen's values and buttons stand, and screenshots for a person to look at.
//
// FIZZORA_SHOTS: a folder for screenshots of each screen (optional).

import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { ENGINE, PATIENCE_MS } from './harness.mjs';

export const BLUE = 1;
export const LIGHT_GREY = 7;
export const LIGHT_MAGENTA = 13;
export const YELLOW = 14;
export const WHITE = 15;

// The screen's pixels in `box`, as one string, to compare two pictures of it.
export function pixelsIn(page, [x0, y0, x1, y1]) {
  return page.evaluate(({ x0, y0, x1, y1 }) => {
    const row = [];
    for (let y = y0; y <= y1; y++) {
      for (let x = x0; x <= x1; x++) row.push(window.fizzora.screenPixel(x, y).toString(16));
    }
    return row.join('');
  }, { x0, y0, x1, y1 });
}

// How many pixels of palette colour `colour` lie in the box (x0, y0)-(x1, y1), ends included.
export function countColour(page, [x0, y0, x1, y1], colour) {
  return page.evaluate(({ x0, y0, x1, y1, colour }) => {
    let n = 0;
    for (let y = y0; y <= y1; y++) {
      for (let x = x0; x <= x1; x++) if (window.fizzora.screenPixel(x, y) === colour) n++;
    }
    return n;
  }, { x0, y0, x1, y1, colour });
}

// Waits until every box of `boxes` ([x0, y0, x1, y1, colour, least]) holds at least `least`
// pixels of `colour`.
export async function waitForPixels(page, boxes, what) {
  try {
    await page.waitForFunction((boxes) => boxes.every(([x0, y0, x1, y1, colour, least]) => {
      let n = 0;
      for (let y = y0; y <= y1; y++) {
        for (let x = x0; x <= x1; x++) if (window.fizzora.screenPixel(x, y) === colour) n++;
      }
      return n >= least;
    }), boxes, { timeout: PATIENCE_MS, polling: 50 });
  } catch {
    await shot(page, 'failed');
    const counts = [];
    for (const [x0, y0, x1, y1, colour] of boxes) {
      counts.push(await countColour(page, [x0, y0, x1, y1], colour));
    }
    assert.fail(`${what} did not appear: colour counts ${counts.join(', ')} in ${JSON.stringify(boxes)}`);
  }
}

// Waits until the door has stopped sending for a moment, so a screenshot shows a whole screen.
export async function settle(page) {
  let last = -1;
  const deadline = Date.now() + PATIENCE_MS;
  for (;;) {
    const now = await page.evaluate(() => window.fizzora.bytesReceived);
    if (now === last || Date.now() > deadline) return;
    last = now;
    await page.waitForTimeout(250);
  }
}

export async function shot(page, name) {
  const folder = process.env.FIZZORA_SHOTS;
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  await settle(page);
  await page.screenshot({ path: join(folder, `${ENGINE}-${name}.png`) });
}

// ---- the screens ---------------------------------------------------------------------------

// The main screen's books: each value is written after one blank, from its label's end, in
// yellow on the blue panel.
export const MONEY_BOX = [128, 72, 370, 79];
export const DAYS_BOX = [168, 88, 370, 95];
export const COST_BOX = [218, 104, 370, 111];
// The seven command buttons, four to a row.
export const BUTTONS = ['N', 'H', 'S', 'T', 'L', 'R', 'Q'].map((key, k) => {
  const x0 = 20 + (k % 4) * 152;
  const y0 = 262 + Math.floor(k / 4) * 22;
  return { key, box: [x0, y0, x0 + 140, y0 + 16] };
});

export async function waitForMainScreen(page) {
  await waitForPixels(page, [
    [...MONEY_BOX, YELLOW, 20],
    [...DAYS_BOX, YELLOW, 10],
    [...COST_BOX, YELLOW, 20],
    // Each button's face, most of it plain light grey.
    ...BUTTONS.map(({ box: [x0, y0, x1, y1] }) => [x0, y0, x1, y1, LIGHT_GREY, 1000]),
  ], 'the main screen with its values');
}

export async function isMainScreen(page) {
  for (const { box } of BUTTONS) {
    if (await countColour(page, box, LIGHT_GREY) < 1500) return false;
  }
  return await countColour(page, DAYS_BOX, YELLOW) >= 10;
}

