// A whole visit in a real browser: headless Chromium opens the demo host's page, gives a name,
// plays a day and leaves, as a newcomer would. The door rolls its own dice, so the test asserts
// only what every run shows: where the boxes, values and buttons are, and the texts.
//
// FIZZORA_DEMO: the demo host binary (required). CHROMIUM: the browser (default
// /usr/bin/chromium). FIZZORA_SHOTS: a folder for screenshots of each screen (optional).

import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import {
  launchBrowser, PATIENCE_MS, screenText, startDemoHost, waitForText,
} from './harness.mjs';
// How long the host keeps a door whose tab went: ample for a reload, short enough that a test
// closing a tab mid-visit has its node back soon.
const GRACE_SECONDS = 10;

const BLUE = 1;
const LIGHT_GREY = 7;
const LIGHT_MAGENTA = 13;
const YELLOW = 14;
const WHITE = 15;

let host;
let browser;
let scratch;
let pageUrl;

// Starts another demo host with `options` in a folder of its own; resolves to
// { url, said(), stop() }.
function launchHost(options) {
  return startDemoHost(mkdtempSync(join(scratch, 'host-')), ['--port', '0', ...options]);
}

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'fizzora-browser-'));
  host = await launchHost(['--nodes', '2', '--grace-seconds', String(GRACE_SECONDS)]);
  pageUrl = host.url;
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// ---- reading the page's screen -------------------------------------------------------------

// How many pixels of palette colour `colour` lie in the box (x0, y0)-(x1, y1), ends included.
function countColour(page, [x0, y0, x1, y1], colour) {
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
async function waitForPixels(page, boxes, what) {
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
async function settle(page) {
  let last = -1;
  const deadline = Date.now() + PATIENCE_MS;
  for (;;) {
    const now = await page.evaluate(() => window.fizzora.bytesReceived);
    if (now === last || Date.now() > deadline) return;
    last = now;
    await page.waitForTimeout(250);
  }
}

async function shot(page, name) {
  const folder = process.env.FIZZORA_SHOTS;
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  await settle(page);
  await page.screenshot({ path: join(folder, `${name}.png`) });
}

// ---- the screens ---------------------------------------------------------------------------

// The main screen's books: each value is written after one blank, from its label's end, in
// yellow on the blue panel.
const MONEY_BOX = [128, 72, 370, 79];
const DAYS_BOX = [168, 88, 370, 95];
const COST_BOX = [218, 104, 370, 111];
// The seven command buttons, four to a row.
const BUTTONS = ['N', 'H', 'S', 'T', 'L', 'R', 'Q'].map((key, k) => {
  const x0 = 20 + (k % 4) * 152;
  const y0 = 262 + Math.floor(k / 4) * 22;
  return { key, box: [x0, y0, x0 + 140, y0 + 16] };
});

async function waitForMainScreen(page) {
  await waitForPixels(page, [
    [...MONEY_BOX, YELLOW, 20],
    [...DAYS_BOX, YELLOW, 10],
    [...COST_BOX, YELLOW, 20],
    // Each button's face, most of it plain light grey.
    ...BUTTONS.map(({ box: [x0, y0, x1, y1] }) => [x0, y0, x1, y1, LIGHT_GREY, 1000]),
  ], 'the main screen with its values');
}

async function isMainScreen(page) {
  for (const { box } of BUTTONS) {
    if (await countColour(page, box, LIGHT_GREY) < 1500) return false;
  }
  return await countColour(page, DAYS_BOX, YELLOW) >= 10;
}

test('a newcomer plays a day in the browser and leaves', { timeout: 180000 }, async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 760 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  // Works offline: nothing leaves the page's own origin.
  const foreign = [];
  page.on('request', (request) => {
    if (!request.url().startsWith(pageUrl) && !request.url().startsWith('ws://127.0.0.1')
        && !request.url().startsWith('data:')) foreign.push(request.url());
  });

  await page.goto(pageUrl, { timeout: PATIENCE_MS });
  await page.fill('#name', 'Browser Tester', { timeout: PATIENCE_MS });
  await page.click('#connect', { timeout: PATIENCE_MS });
  await page.waitForFunction(() => window.fizzora.connected, null, { timeout: PATIENCE_MS });

  await waitForText(page, 'C=CONTINUE Q=QUIT');
  // Beside the question the bar grows by its note and two keys; the picture still shows whole.
  await page.waitForSelector('#note:not([hidden])', { timeout: PATIENCE_MS });
  const top = await page.$eval('#screen', (canvas) => canvas.getBoundingClientRect().top);
  assert.ok(top >= 0, `the top ${-top} px of the picture are above the window`);
  await shot(page, '1-graphics-question');
  await page.keyboard.press('c');
  await waitForText(page, 'more time(s) today.');
  await waitForText(page, 'Press (ENTER) to Continue');
  await shot(page, '2-allowance');
  await page.keyboard.press('Enter');
  // The title screen waits for any key.
  await settle(page);
  await shot(page, '3-title');
  await page.keyboard.press('Enter');

  await waitForMainScreen(page);
  await shot(page, '4-main-screen');

  // N, by a click on its button.
  const canvas = await page.$('#screen');
  const place = await canvas.boundingBox();
  const [x0, y0, x1, y1] = BUTTONS[0].box;
  await page.mouse.click(place.x + ((x0 + x1) / 2) * place.width / 640,
                         place.y + ((y0 + y1) / 2) * place.height / 350);
  // The forecast: temperature and chance of rain in their boxes (values vary, places do not).
  await waitForPixels(page, [[350, 144, 420, 151, BLUE, 10], [298, 160, 360, 167, BLUE, 10]],
                      'the forecast');
  await shot(page, '5-forecast');
  await page.keyboard.press('Enter');

  // How many glasses (the most the money allows is shown in light cyan), then the price.
  await waitForPixels(page, [[238, 112, 300, 119, 11, 10]], 'the glasses question');
  await shot(page, '6-glasses');
  await page.keyboard.type('5');
  await page.keyboard.press('Enter');
  await settle(page);
  await shot(page, '7-price');
  await page.keyboard.type('10');
  await page.keyboard.press('Enter');
  // Sunshine or rain: either waits for a key.
  await settle(page);
  await shot(page, '8-weather');
  await page.keyboard.press('Enter');

  // The profit statement: five lines in blue on the ledger's white page.
  await waitForPixels(page, [72, 120, 168, 216, 264].map((y) => [20, y, 130, y + 7, BLUE, 30]),
                      'the profit statement');
  await shot(page, '9-profit');
  await page.keyboard.press('Enter');
  // A rise in the price of supplies (some days) waits for a key before the main screen.
  await settle(page);
  if (!await isMainScreen(page)) {
    await shot(page, '9b-price-rise');
    await page.keyboard.press('Enter');
  }
  await waitForMainScreen(page);

  // The top ten: this caller's run heads the list, its name in white.
  await page.keyboard.press('t');
  await waitForPixels(page, [[110, 80, 300, 87, WHITE, 20]], 'the top ten');
  await settle(page);
  assert.equal(await isMainScreen(page), false, 'T left the main screen up');
  await shot(page, '10-top-ten');
  await page.keyboard.press('Enter');
  await waitForMainScreen(page);

  // The high score: who set it, how much and when, in light magenta.
  await page.keyboard.press('s');
  await waitForPixels(page, [88, 104, 120].map((y) => [460, y, 600, y + 7, LIGHT_MAGENTA, 10]),
                      'the high score');
  await settle(page);
  assert.equal(await isMainScreen(page), false, 'S left the main screen up');
  await shot(page, '11-high-score');
  await page.keyboard.press('Enter');
  await waitForMainScreen(page);

  await page.keyboard.press('q');
  await settle(page);
  await shot(page, '12-bulletin');
  await page.keyboard.press('Enter');
  await waitForText(page, 'Thank you for using', 'the farewell');
  await page.waitForFunction(() => !window.fizzora.connected, null, { timeout: PATIENCE_MS });
  await page.waitForSelector('#login:not([hidden])', { timeout: PATIENCE_MS });
  assert.match(await page.textContent('#status'), /Connection closed/);
  await shot(page, '13-farewell');

  assert.equal(await page.isVisible('#debug'), false, 'the developer counter is only for ?debug');
  const stats = await page.evaluate(() => window.fizzora.stats);
  assert.equal(stats.unknown, 0, 'unknown RIP commands');
  assert.equal(stats.malformed, 0, 'malformed RIP commands');
  assert.ok(stats.commands > 100, `only ${stats.commands} RIP commands drawn`);
  assert.deepEqual(errors, [], 'errors in the page');
  assert.deepEqual(foreign, [], 'requests that left the page\'s origin');
  await page.close();
});

// The main host keeps a door for GRACE_SECONDS after its page goes; this one only for a moment.
test('closing the tab hangs up the door once the grace time is over', { timeout: 60000 }, async () => {
  const brief = await launchHost(['--nodes', '1', '--grace-seconds', '1']);
  try {
    const page = await browser.newPage();
    await page.goto(brief.url, { timeout: PATIENCE_MS });
    await page.fill('#name', 'Tab Closer', { timeout: PATIENCE_MS });
    await page.click('#connect', { timeout: PATIENCE_MS });
    await waitForText(page, 'C=CONTINUE Q=QUIT');
    assert.match(brief.said(), /node 1: Tab Closer/);
    await page.close();
    const deadline = Date.now() + PATIENCE_MS;
    while (!brief.said().includes('node 1: door ended') && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.ok(brief.said().includes('node 1: door ended'), `the door outlived its tab: ${brief.said()}`);
  } finally {
    await brief.stop();
  }
});

// The screen's pixels in `box`, as one string, to compare two pictures of it.
function pixelsIn(page, [x0, y0, x1, y1]) {
  return page.evaluate(({ x0, y0, x1, y1 }) => {
    const row = [];
    for (let y = y0; y <= y1; y++) {
      for (let x = x0; x <= x1; x++) row.push(window.fizzora.screenPixel(x, y).toString(16));
    }
    return row.join('');
  }, { x0, y0, x1, y1 });
}

test('a reload mid-run asks first, comes back to the same game and plays on', { timeout: 120000 }, async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  const dialogs = [];
  page.on('dialog', async (dialog) => {
    dialogs.push(dialog.type());
    await dialog.accept();
  });
  await page.goto(pageUrl, { timeout: PATIENCE_MS });
  await page.fill('#name', 'Reloader', { timeout: PATIENCE_MS });
  await page.click('#connect', { timeout: PATIENCE_MS });
  await waitForText(page, 'C=CONTINUE Q=QUIT');
  await page.keyboard.press('c');
  await waitForText(page, 'Press (ENTER) to Continue');
  await page.keyboard.press('Enter');
  await settle(page);
  await page.keyboard.press('Enter');
  await waitForMainScreen(page);
  await settle(page);
  const money = await pixelsIn(page, MONEY_BOX);
  const days = await pixelsIn(page, DAYS_BOX);
  const started = host.said().match(/node (\d+): Reloader/g)?.length ?? 0;

  await page.reload({ timeout: PATIENCE_MS });
  assert.deepEqual(dialogs, ['beforeunload'], 'leaving mid-run did not ask first');
  // The same tab comes back by itself: no name asked, the same picture, the same money.
  await page.waitForFunction(() => window.fizzora.connected, null, { timeout: PATIENCE_MS });
  await waitForMainScreen(page);
  await settle(page);
  assert.equal(await pixelsIn(page, MONEY_BOX), money, 'the money changed over the reload');
  assert.equal(await pixelsIn(page, DAYS_BOX), days, 'the days left changed over the reload');
  assert.equal(host.said().match(/node (\d+): Reloader/g)?.length ?? 0, started, 'a new door started');

  // And plays on: a day, by keys, back to the main screen, then leave.
  await page.keyboard.press('n');
  await waitForPixels(page, [[350, 144, 420, 151, BLUE, 10], [298, 160, 360, 167, BLUE, 10]],
                      'the forecast');
  await page.keyboard.press('Enter');
  await waitForPixels(page, [[238, 112, 300, 119, 11, 10]], 'the glasses question');
  await page.keyboard.type('5');
  await page.keyboard.press('Enter');
  await settle(page);
  await page.keyboard.type('10');
  await page.keyboard.press('Enter');
  await settle(page);
  await page.keyboard.press('Enter');
  await waitForPixels(page, [72, 120, 168, 216, 264].map((y) => [20, y, 130, y + 7, BLUE, 30]),
                      'the profit statement');
  await page.keyboard.press('Enter');
  await settle(page);
  if (!await isMainScreen(page)) await page.keyboard.press('Enter');
  await waitForMainScreen(page);
  assert.notEqual(await pixelsIn(page, DAYS_BOX), days, 'a day went by');
  await page.keyboard.press('q');
  await settle(page);
  await page.keyboard.press('Enter');
  await waitForText(page, 'Thank you for using', 'the farewell');
  await page.waitForSelector('#login:not([hidden])', { timeout: PATIENCE_MS });
  assert.match(await page.textContent('#status'), /Connection closed/);
  // The visit is over: a reload now starts afresh, without asking.
  await page.reload({ timeout: PATIENCE_MS });
  await page.waitForSelector('#login:not([hidden])', { timeout: PATIENCE_MS });
  assert.deepEqual(dialogs, ['beforeunload']);
  assert.deepEqual(errors, [], 'errors in the page');
  await page.close();
});

// ---- callers without a keyboard, and what the page says when it cannot connect ------------

// Waits until the host has said the door of the caller `name` ended (its node is free again).
// A tab closed mid-visit keeps its door for the host's grace time, then the door ends.
async function waitForDoorEnd(name) {
  const found = host.said().match(new RegExp(`node (\\d+): ${name}`));
  assert.ok(found, `the host did not name ${name}'s node: ${host.said()}`);
  // This door's end, not an earlier one on the same node.
  const ended = () => host.said().indexOf(`node ${found[1]}: door ended`, found.index) >= 0;
  const deadline = Date.now() + GRACE_SECONDS * 1000 + PATIENCE_MS;
  while (!ended() && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.ok(ended(), `${name}'s door did not end: ${host.said()}`);
}

// A tap on the key bar's button for `key` (its label starts with the key), or on Enter.
async function tapKey(page, key) {
  if (key === 'Enter') {
    await page.tap('#fixed button[data-key="13"]', { timeout: PATIENCE_MS });
    return;
  }
  const button = page.locator('#offered button', { hasText: new RegExp(`^${key}( |$)`) });
  await button.tap({ timeout: PATIENCE_MS });
}

test('a caller on a phone plays a whole run with taps alone', { timeout: 240000 }, async (t) => {
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
  });
  // A failed step still hangs up, so the node is free for the tests after this one.
  t.after(() => context.close());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(pageUrl, { timeout: PATIENCE_MS });
  await page.tap('#name', { timeout: PATIENCE_MS });
  await page.keyboard.type('Phone Tapper');
  await page.tap('#connect', { timeout: PATIENCE_MS });
  await waitForText(page, 'C=CONTINUE Q=QUIT');

  // The bar and its note follow the screen at the next paint, a frame after the text arrived.
  await page.waitForSelector('#note:not([hidden])', { timeout: PATIENCE_MS });
  // The picture fills the phone's width; the bar's buttons are big enough for a finger.
  const picture = await page.locator('#screen').boundingBox();
  assert.ok(picture.width >= 385, `the picture is ${picture.width} pixels wide`);
  const enter = await page.locator('#fixed button[data-key="13"]').boundingBox();
  assert.ok(enter.height >= 40 && enter.y >= picture.y + picture.height, 'Enter under the picture');
  assert.match(await page.textContent('#note'), /RIP terminal/);
  await shot(page, 'phone-1-question');

  await tapKey(page, 'C');
  await waitForText(page, 'Press (ENTER) to Continue');
  await page.waitForSelector('#note', { state: 'hidden', timeout: PATIENCE_MS })
    .catch(() => assert.fail('the note is for the first question only'));
  await tapKey(page, 'Enter');
  await settle(page);
  await tapKey(page, 'Enter');
  await waitForMainScreen(page);
  await shot(page, 'phone-2-main');

  await tapKey(page, 'N');
  await waitForPixels(page, [[350, 144, 420, 151, BLUE, 10]], 'the forecast');
  await tapKey(page, 'Enter');
  await waitForPixels(page, [[238, 112, 300, 119, 11, 10]], 'the glasses question');
  // Numbers on the phone's own keyboard: the typing field, in digits.
  await page.tap('#digits', { timeout: PATIENCE_MS });
  assert.equal(await page.getAttribute('#typing', 'inputmode'), 'numeric');
  await page.tap('#typing', { timeout: PATIENCE_MS });
  await page.keyboard.type('5');
  await tapKey(page, 'Enter');
  await settle(page);
  await page.keyboard.type('10');
  await tapKey(page, 'Enter');
  await settle(page);
  await tapKey(page, 'Enter');
  await waitForPixels(page, [72, 120, 168, 216, 264].map((y) => [20, y, 130, y + 7, BLUE, 30]),
                      'the profit statement');
  await tapKey(page, 'Enter');
  await settle(page);
  if (!await isMainScreen(page)) await tapKey(page, 'Enter');
  await waitForMainScreen(page);

  // Turned on its side, the picture takes the phone's height and the bar stands beside it.
  await page.setViewportSize({ width: 844, height: 390 });
  const wide = await page.locator('#screen').boundingBox();
  assert.ok(wide.height >= 380, `on its side the picture is ${wide.height} pixels tall`);
  const bar = await page.locator('#bar').boundingBox();
  assert.ok(bar.x >= wide.x + wide.width - 1, 'the bar beside the picture');
  await shot(page, 'phone-3-on-its-side');
  await page.setViewportSize({ width: 390, height: 844 });

  // Quit ends the run; the top-ten picture's own button, tapped on the picture, goes on.
  await tapKey(page, 'Q');
  await waitForPixels(page, [[110, 80, 300, 87, WHITE, 20]], 'the top ten');
  await settle(page);
  await shot(page, 'phone-4-top-ten');
  // The "Click!" button stands at (360, 302)-(448, 322).
  const place = await page.locator('#screen').boundingBox();
  await page.touchscreen.tap(place.x + 404 * place.width / 640, place.y + 312 * place.height / 350);
  await waitForText(page, 'Thank you for using', 'the farewell');
  await page.waitForSelector('#login:not([hidden])', { timeout: PATIENCE_MS });
  assert.match(await page.textContent('#status'), /Connection closed/);
  assert.deepEqual(errors, [], 'errors in the page');
  await context.close();
});

test('pasted text reaches the door as keys', { timeout: 60000 }, async () => {
  const page = await browser.newPage();
  await page.goto(`${pageUrl}?debug`, { timeout: PATIENCE_MS });
  await page.fill('#name', 'Paste Tester', { timeout: PATIENCE_MS });
  await page.click('#connect', { timeout: PATIENCE_MS });
  await waitForText(page, 'C=CONTINUE Q=QUIT');
  const paste = (text) => page.evaluate((text) => {
    const data = new DataTransfer();
    data.setData('text/plain', text);
    document.getElementById('screen').dispatchEvent(
      new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
  await paste('c');
  await waitForText(page, 'Press (ENTER) to Continue');
  await paste('\r\n');
  await settle(page);
  assert.equal(await screenText(page).then((t) => t.includes('Press (ENTER) to Continue')), false,
               'the pasted Enter went on');
  assert.match(await page.textContent('#debug'), /RIP commands \d+, unknown 0, malformed 0/);
  await page.close();
  await waitForDoorEnd('Paste Tester');
});

test('a refused name and a full house each say what happened', { timeout: 90000 }, async () => {
  const page = await browser.newPage();
  await page.goto(pageUrl, { timeout: PATIENCE_MS });
  await page.fill('#name', 'Zoë', { timeout: PATIENCE_MS });
  await page.click('#connect', { timeout: PATIENCE_MS });
  assert.match(await page.textContent('#status'), /cannot take ë in a name/);

  // Both nodes taken, a third caller is told the game is busy.
  const takers = [];
  for (const name of ['Node Taker One', 'Node Taker Two']) {
    const taker = await browser.newPage();
    await taker.goto(pageUrl, { timeout: PATIENCE_MS });
    await taker.fill('#name', name, { timeout: PATIENCE_MS });
    await taker.click('#connect', { timeout: PATIENCE_MS });
    await taker.waitForFunction(() => window.fizzora.connected, null, { timeout: PATIENCE_MS });
    takers.push([taker, name]);
  }
  await page.fill('#name', 'Third Caller', { timeout: PATIENCE_MS });
  await page.click('#connect', { timeout: PATIENCE_MS });
  await page.waitForFunction(() => /busy/.test(document.getElementById('status').textContent),
                             null, { timeout: PATIENCE_MS });
  assert.match(await page.textContent('#status'), /All nodes are busy.*try again in a few minutes/);
  for (const [taker, name] of takers) {
    await taker.close();
    await waitForDoorEnd(name);
  }
  await page.close();
});
