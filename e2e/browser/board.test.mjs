// The page in front of a whole board: the demo host started with --bbs bridges the browser to a
// stand-in BBS's telnet port. In the browser the caller logs in, sees the board's ANSI
// menu in CP437 box characters, the page answers the board's RIP detection question, the board
// draws a RIP picture, and the caller leaves. The host spoke telnet for the page: binary, the
// terminal type and an 80 x 25 window.
//
// FIZZORA_DEMO: the demo host binary (required); harness.mjs says which browser runs.

import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { launchBrowser, PATIENCE_MS, startDemoHost, waitForText } from './harness.mjs';
import { BAR, startStandInBoard } from './stand_in_board.mjs';

let board;
let host;
let browser;
let scratch;

before(async () => {
  board = await startStandInBoard();
  scratch = mkdtempSync(join(tmpdir(), 'fizzora-board-'));
  host = await startDemoHost(scratch, ['--bbs', `127.0.0.1:${board.port}`]);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  await board?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

test('a caller logs in to a board, sees its ANSI menu and a RIP picture, and leaves', { timeout: 120000 }, async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 760 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(host.url, { timeout: PATIENCE_MS });
  // The board asks who is calling: the page asks no name.
  await page.waitForSelector('#name', { state: 'hidden', timeout: PATIENCE_MS });
  await page.click('#connect', { timeout: PATIENCE_MS });
  await page.waitForFunction(() => window.fizzora.connected, null, { timeout: PATIENCE_MS });

  await waitForText(page, 'Login:');
  await page.keyboard.type('newcomer');
  await page.keyboard.press('Enter');
  await waitForText(page, 'Password:');
  await page.keyboard.type('secret');
  await page.keyboard.press('Enter');
  // The menu: a double-line box in CP437, drawn as the box characters.
  await waitForText(page, '╔════════════════════╗');
  await waitForText(page, '║  STAND-IN BOARD    ║');
  await waitForText(page, '[R] RIP picture');
  // The board asked ESC [ ! and heard a RIPscrip 1.54 terminal.
  await waitForText(page, 'RIP terminal: yes');
  assert.equal(board.seen.ripAnswer, 'RIPSCRIP015400');
  assert.equal(board.seen.login, 'newcomer');
  // The host's telnet: the first terminal type, an 80 x 25 window, binary both ways.
  assert.equal(board.seen.terminalType, 'ANSI');
  assert.deepEqual(board.seen.windowSize, [80, 25]);
  for (const agreed of ['WILL 24', 'WILL 31', 'WILL 0', 'DO 0', 'DO 1', 'DO 3']) {
    assert.ok(board.seen.options.includes(agreed), `no ${agreed} in ${board.seen.options}`);
  }

  await page.keyboard.press('r');
  await page.waitForFunction((bar) => {
    const inside = window.fizzora.screenPixel((bar.x0 + bar.x1) >> 1, (bar.y0 + bar.y1) >> 1);
    const outside = window.fizzora.screenPixel(bar.x1 + 5, bar.y1 + 5);
    return inside === bar.colour && outside !== bar.colour;
  }, BAR, { timeout: PATIENCE_MS, polling: 50 });
  assert.equal((await page.evaluate(() => window.fizzora.stats)).unknown, 0);

  await page.keyboard.press('g');
  await page.waitForSelector('#login:not([hidden])', { timeout: PATIENCE_MS });
  assert.match(await page.textContent('#status'), /Connection closed/);
  // The key bar left with the board: no keys of the last screen under the form.
  await page.waitForSelector('#bar', { state: 'hidden', timeout: PATIENCE_MS });
  assert.deepEqual(errors, [], 'errors in the page');
  await page.close();
});
