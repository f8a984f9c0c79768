// A visit outlives its connection: the page's socket cut mid-run comes back to the same game by
// itself; a fault that lasts past the grace time ends the game, and the page says so and offers
// a new one; a second tab with the visit takes it over. Nothing is faked but the network fault:
// the socket is cut by the kernel (`ss -K`), and the lasting fault is a proxy of the test's own
// between the browser and the host that resets every connection while it is "down".
//
// FIZZORA_DEMO: the demo host binary (required); harness.mjs says which browser runs.

import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import {
  cutSockets, ENGINE, launchBrowser, NEEDS, PATIENCE_MS, startDemoHost, waitForText,
} from './harness.mjs';
import { DAYS_BOX, MONEY_BOX, pixelsIn, settle, waitForMainScreen } from './screens.mjs';

const LOST = 'Connection lost. Trying to get back to your game...';

let browser;
let scratch;

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'fizzora-reconnect-'));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

function launchHost(options) {
  return startDemoHost(mkdtempSync(join(scratch, 'host-')), ['--port', '0', ...options]);
}

const portOf = (url) => Number(new URL(url).port);
const doorsOf = (host, name) => host.said().split(`: ${name}\n`).length - 1;

// Gives a name and waits for the door's first question.
async function callIn(page, url, name) {
  await page.goto(url, { timeout: PATIENCE_MS });
  await page.fill('#name', name, { timeout: PATIENCE_MS });
  await page.click('#connect', { timeout: PATIENCE_MS });
  await waitForText(page, 'C=CONTINUE Q=QUIT');
}

async function waitForSaid(host, text) {
  const deadline = Date.now() + PATIENCE_MS;
  while (!host.said().includes(text) && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.ok(host.said().includes(text), `the host never said "${text}": ${host.said()}`);
}

// What the page says under the screen and in its form.
const notice = (page) => page.evaluate(() => {
  const line = document.getElementById('notice');
  return line && !line.hidden ? line.textContent : '';
});

test('a socket cut mid-run comes back to the same game within seconds', { timeout: 120000 }, async () => {
  const host = await launchHost(['--nodes', '1', '--grace-seconds', '30']);
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 760 } });
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await callIn(page, host.url, 'Cut Wire');
    await page.keyboard.press('c');
    await waitForText(page, 'Press (ENTER) to Continue');
    await page.keyboard.press('Enter');
    await settle(page);
    await page.keyboard.press('Enter');
    await waitForMainScreen(page);
    await settle(page);
    const money = await pixelsIn(page, MONEY_BOX);
    const days = await pixelsIn(page, DAYS_BOX);

    const cutAt = Date.now();
    await cutSockets(host.url);
    await page.waitForFunction((lost) => !window.fizzora.connected
      && document.getElementById('notice')?.textContent === lost, LOST, { timeout: PATIENCE_MS });
    await page.waitForFunction(() => window.fizzora.connected, null, { timeout: PATIENCE_MS });
    await waitForMainScreen(page);
    const back = Date.now() - cutAt;
    console.log(`# ${ENGINE}: back in the game ${back} ms after the cut`);
    assert.ok(back < 5000, `back after ${back} ms`);
    await settle(page);
    assert.equal(await pixelsIn(page, MONEY_BOX), money, 'the money changed over the cut');
    assert.equal(await pixelsIn(page, DAYS_BOX), days, 'the days left changed over the cut');
    assert.equal(await notice(page), '');
    assert.equal(doorsOf(host, 'Cut Wire'), 1, 'a new door started');
    assert.equal(host.said().includes('door ended'), false, 'the door ended');

    // And plays on to the end.
    await page.keyboard.press('q');
    await settle(page);
    await page.keyboard.press('Enter');
    await waitForText(page, 'Thank you for using', 'the farewell');
    await page.waitForSelector('#login:not([hidden])', { timeout: PATIENCE_MS });
    assert.match(await page.textContent('#status'), /Connection closed/);
    assert.deepEqual(errors, [], 'errors in the page');
    await page.close();
  } finally {
    await host.stop();
  }
});

// A network of the test's own between the browser and the host: on [::1] with the host's port
// number (the host takes [::1] for its own name), forwarding to the host on 127.0.0.1. While
// down, it resets every connection it has and every new one.
async function startProxy(port) {
  const open = new Set();
  let down = false;
  const server = net.createServer((browserSide) => {
    if (down) return browserSide.resetAndDestroy();
    const hostSide = net.connect(port, '127.0.0.1');
    const pair = [browserSide, hostSide];
    open.add(pair);
    const end = () => {
      open.delete(pair);
      browserSide.destroy();
      hostSide.destroy();
    };
    for (const side of pair) side.on('error', end).on('close', end);
    browserSide.pipe(hostSide);
    hostSide.pipe(browserSide);
  });
  await new Promise((resolve, reject) => server.listen(port, '::1', resolve).on('error', reject));
  return {
    url: `http://[::1]:${port}/`,
    down() {
      down = true;
      for (const pair of open) for (const side of pair) side.resetAndDestroy();
      open.clear();
    },
    up() {
      down = false;
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

test('a fault that outlasts the grace time ends the game, and the page says so', { timeout: 120000 }, async () => {
  const host = await launchHost(['--nodes', '1', '--grace-seconds', '3']);
  const proxy = await startProxy(portOf(host.url));
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await callIn(page, proxy.url, 'Long Outage');
    const downAt = Date.now();
    proxy.down();
    await page.waitForFunction((lost) => document.getElementById('notice')?.textContent === lost,
                               LOST, { timeout: PATIENCE_MS });
    // The host hangs up the door when its grace time is over; the page gives up then too.
    await waitForSaid(host, 'node 1: door ended');
    await page.waitForSelector('#login:not([hidden])', { timeout: PATIENCE_MS });
    const gaveUp = Date.now() - downAt;
    console.log(`# ${ENGINE}: the page gave up ${gaveUp} ms after the fault began`);
    assert.ok(gaveUp >= 3000, `gave up after ${gaveUp} ms, within the grace time`);
    assert.equal(await page.textContent('#status'),
                 'The connection was lost for too long and the game has ended. Play again?');
    assert.equal(await notice(page), '');
    assert.equal(await page.evaluate(() => sessionStorage.getItem('fizzora.visit')), null);

    // The network is back: the offer to play again starts a new game.
    proxy.up();
    await page.click('#connect', { timeout: PATIENCE_MS });
    await waitForText(page, 'C=CONTINUE Q=QUIT');
    assert.equal(doorsOf(host, 'Long Outage'), 2);
    await page.keyboard.press('q');
    await page.waitForSelector('#login:not([hidden])', { timeout: PATIENCE_MS });
    assert.deepEqual(errors, [], 'errors in the page');
    await page.close();
  } finally {
    await proxy.close();
    await host.stop();
  }
});

test('a second tab with the visit takes it over; the first says where it went', { ...NEEDS('popups'), timeout: 120000 }, async () => {
  const host = await launchHost(['--nodes', '1', '--grace-seconds', '30']);
  try {
    const first = await browser.newPage();
    await callIn(first, host.url, 'Two Tabs');
    const token = await first.evaluate(() => sessionStorage.getItem('fizzora.visit'));
    assert.match(token, /^[0-9a-f]{32}$/);

    // A tab opened from the first carries a copy of its storage, as a duplicated tab does: it
    // comes back to the same visit.
    const opened = new Promise((resolve) => first.on('popup', resolve));
    await first.evaluate((url) => { window.open(url); }, host.url);
    const second = await opened;
    await second.waitForFunction(() => window.fizzora?.connected, null, { timeout: PATIENCE_MS });
    await waitForText(second, 'C=CONTINUE Q=QUIT');

    await first.waitForSelector('#login:not([hidden])', { timeout: PATIENCE_MS });
    assert.equal(await first.textContent('#status'), 'This game goes on in another tab or window.');
    assert.equal(await first.evaluate(() => window.fizzora.connected), false);
    assert.equal(doorsOf(host, 'Two Tabs'), 1, 'a new door started');

    // The second tab plays it on to the end.
    await second.keyboard.press('q');
    await second.waitForSelector('#login:not([hidden])', { timeout: PATIENCE_MS });
    assert.match(await second.textContent('#status'), /Connection closed/);
    await waitForSaid(host, 'node 1: door ended');
    await first.close();
    await second.close();
  } finally {
    await host.stop();
  }
});
