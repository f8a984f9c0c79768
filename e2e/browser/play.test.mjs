// A whole visit in a real browser: the browser opens the demo host's page, gives a name, plays a
// day and leaves, as a newcomer would; then a reload, a phone, pasting, and what the page says
// when it cannot connect. The door rolls its own dice, so the tests assert only what every run
// shows: where the boxes, values and buttons are, and the texts. harness.mjs says which engine
// runs and how.

import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import {
  CAN, cutSockets, launchBrowser, NEEDS, PATIENCE_MS, screenText, startDemoHost, waitForText,
} from './harness.mjs';
import {
  BLUE, BUTTONS, DAYS_BOX, isMainScreen, LIGHT_MAGENTA, MONEY_BOX, pixelsIn, settle, shot,
  waitForMainScreen, waitForPixels, WHITE,
} from './screens.mjs';

// How long the host keeps a door whose tab went: ample for a reload, short enough that a test
// closing a tab mid-visit has its node back soon.
const GRACE_SECONDS = 10;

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
  // A name that holds what starts a RIP reset: it is text, and must stay so.
  await page.fill('#name', 'Browser|*Tester', { timeout: PATIENCE_MS });
  await page.click('#connect', { timeout: PATIENCE_MS });
  await page.waitForFunction(() => window.fizzora.connected, null, { timeout: PATIENCE_MS });

  await waitForText(page, 'C=CONTINUE Q=QUIT');
  // Beside the question the bar grows by its note and two keys; the picture still shows whole.
  await page.waitForSelector('#note:not([hidden])', { timeout: PATIENCE_MS });
  const top = await page.$eval('#screen', (canvas) => canvas.getBoundingClientRect().top);
  assert.ok(top >= 0, `the top ${-top} px of the picture are above the window`);
  // Sizes meant in px are those px in every engine: the room kept for the bar, the least size
  // of a key, the Backspace key's sign.
  const sizes = await page.evaluate(() => {
    const box = (selector) => document.querySelector(selector).getBoundingClientRect();
    return {
      picture: box('#terminal').width,
      meant: Math.min(innerWidth, ((innerHeight - 120) * 4) / 3),
      enter: box('#fixed button[data-key="13"]').height,
      sign: [box('#fixed button[data-key="8"] svg').width, box('#fixed button[data-key="8"] svg').height],
    };
  });
  assert.ok(Math.abs(sizes.picture - sizes.meant) < 1, `the picture is ${sizes.picture} px wide, not ${sizes.meant}`);
  assert.ok(sizes.enter >= 44, `Enter is ${sizes.enter} px tall`);
  assert.deepEqual(sizes.sign, [24, 16]);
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
  // The socket cut here comes back to the whole picture: the name's "|*" cut nothing off it.
  const topTen = await pixelsIn(page, [0, 0, 639, 349]);
  await cutSockets(pageUrl);
  await page.waitForFunction(() => !window.fizzora.connected, null, { timeout: PATIENCE_MS });
  await page.waitForFunction(() => window.fizzora.connected, null, { timeout: PATIENCE_MS });
  await settle(page);
  assert.ok(await pixelsIn(page, [0, 0, 639, 349]) === topTen, 'the top ten came back otherwise');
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
  // (A driver that sees no dialogs accepts them unseen.)
  if (CAN.dialogs) assert.deepEqual(dialogs, ['beforeunload'], 'leaving mid-run did not ask first');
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
  if (CAN.dialogs) assert.deepEqual(dialogs, ['beforeunload']);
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

test('a caller on a phone plays a whole run with taps alone', { ...NEEDS('touch'), timeout: 240000 }, async (t) => {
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
  // A real copy and paste by keys: the text is copied from a field of the test's own (the page
  // has none that holds a line end), then pasted on the screen.
  const paste = async (text) => {
    await page.evaluate((text) => {
      const source = document.createElement('textarea');
      source.id = 'copy-source';
      source.value = text;
      document.body.append(source);
      source.select();
    }, text);
    await page.keyboard.down('Control');
    await page.keyboard.press('c');
    await page.keyboard.up('Control');
    await page.evaluate(() => {
      document.getElementById('copy-source').remove();
      document.getElementById('screen').focus();
    });
    await page.keyboard.down('Control');
    await page.keyboard.press('v');
    await page.keyboard.up('Control');
  };
  await paste('c');
  await waitForText(page, 'Press (ENTER) to Continue');
  await paste('\n');
  await settle(page);
  assert.equal(await screenText(page).then((t) => t.includes('Press (ENTER) to Continue')), false,
               'the pasted line end went on');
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
