// How long the web page takes to draw each picture the game sends, in headless Chromium: every
// scene file, every overlay over its scene, and the top-ten picture. The time runs from the
// moment the picture's bytes are handed to the page (all of them, as one message) until the
// picture stands on the canvas; one frame at 60 Hz is 16.7 ms.
//
//   node bench/web_draw_bench.mjs [rounds]
//
// "first" is a fresh page drawing that picture before anything else (nothing compiled yet, a
// worse case than any caller meets); "median" and "worst" are of `rounds` further draws on the
// same page (default 15). An overlay's time is its own: its scene is drawn first, untimed. A
// second table draws the pictures once each on one fresh page in the order a run shows them, as
// a caller first sees each.
//
// Needs playwright-core (`npm ci` in e2e/browser) and Chromium (CHROMIUM, default
// /usr/bin/chromium). The page is served from the source tree to the browser directly: no
// network, no host.

import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { bulletin, OVERLAYS, ROOT, sceneText } from '../web/test/pictures.mjs';

const FRAME_MS = 16.7;
const rounds = Number(process.argv[2] ?? 15);
if (!Number.isInteger(rounds) || rounds < 1) {
  console.error('usage: node bench/web_draw_bench.mjs [rounds]');
  process.exit(2);
}

const playwrightPath = join(ROOT, 'e2e', 'browser', 'node_modules', 'playwright-core', 'index.mjs');
if (!existsSync(playwrightPath)) {
  console.error('web_draw_bench: playwright-core is missing: run `npm ci` in e2e/browser');
  process.exit(1);
}
const { chromium } = await import(pathToFileURL(playwrightPath).href);

const ORIGIN = 'http://fizzora-page.invalid';
const TYPES = { '.html': 'text/html', '.mjs': 'text/javascript', '.css': 'text/css' };

const latin1 = (text) => [...Buffer.from(text, 'latin1')];

// [name, bytes drawn first and not timed, bytes timed]
const pictures = [];
const scenes = readdirSync(join(ROOT, 'scenes'))
  .filter((f) => /^fzz\d+\.rip$/.test(f))
  .sort((a, b) => parseInt(a.slice(3), 10) - parseInt(b.slice(3), 10));
for (const file of scenes) pictures.push([file, [], latin1(sceneText(file))]);
for (const { name, scene, text } of OVERLAYS) {
  pictures.push([`overlay: ${name}`, latin1(sceneText(scene)), latin1(text)]);
}
pictures.push(['top ten', [], latin1(bulletin(
  ['Jane Roe', 'Bang!', 'A much longer name here', 'Pipe|Dream', ...Array(6).fill('Nobody')],
  'Jane Roe', '12-13-2026'))]);

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox'],
  timeout: 60000,
});

async function openPage() {
  const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
  await page.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== ORIGIN) return route.abort();
    const rel = url.pathname === '/' ? 'index.html' : url.pathname.slice(1);
    const file = join(ROOT, 'web', rel);
    if (rel.includes('..') || !existsSync(file)) return route.fulfill({ status: 404, body: '' });
    const type = TYPES[rel.slice(rel.lastIndexOf('.'))] ?? 'application/octet-stream';
    return route.fulfill({ status: 200, body: readFileSync(file), contentType: type });
  });
  await page.goto(`${ORIGIN}/`);
  // As a caller finds it after typing a name: warmed up.
  await page.waitForFunction(() => window.fizzora?.warm, null, { timeout: 60000 });
  page.benchCdp = await page.context().newCDPSession(page);
  await page.benchCdp.send('Performance.enable', { timeDomain: 'threadTicks' });
  return page;
}

// The page's main thread's processor time so far, in milliseconds.
async function threadTime(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'ThreadTime').value * 1000;
}

// Draws `before` untimed, then `timed`: [milliseconds the second took, of which the page's
// thread ran]. On a busy machine the first is the caller's wait, the second what the drawing
// itself costs.
async function drawOnce(page, before, timed) {
  await page.evaluate(([before, timed]) => {
    if (before.length > 0) window.fizzora.feed(Uint8Array.from(before));
    window.benchBytes = Uint8Array.from(timed);
  }, [before, timed]);
  const cpuBefore = await threadTime(page.benchCdp);
  const wall = await page.evaluate(() => {
    const start = performance.now();
    window.fizzora.feed(window.benchBytes);
    return performance.now() - start;
  });
  return [wall, (await threadTime(page.benchCdp)) - cpuBefore];
}

const fmt = (ms) => ms.toFixed(1).padStart(7);
const both = ([wall, cpu]) => `${fmt(wall)} (${cpu.toFixed(1).padStart(5)})`;
const load = () => readFileSync('/proc/loadavg', 'latin1').split(' ').slice(0, 3).join(' ');
console.log(`web_draw_bench: Chromium ${browser.version()}, ${rounds} rounds, load ${load()}`);
console.log('milliseconds: wall clock, then in brackets the page thread\'s processor time');
console.log(`${'picture'.padEnd(22)}${'bytes'.padStart(6)}${'first'.padStart(16)}`
  + `${'median'.padStart(16)}${'worst'.padStart(9)}`);
let over = 0;
let worstFirst = 0;
let worstMedian = 0;
try {
  for (const [name, before, timed] of pictures) {
    const page = await openPage();
    const first = await drawOnce(page, before, timed);
    const times = [];
    for (let i = 0; i < rounds; i++) times.push(await drawOnce(page, before, timed));
    await page.close();
    const middle = (k) => times.map((t) => t[k]).sort((a, b) => a - b)[Math.floor(times.length / 2)];
    const median = [middle(0), middle(1)];
    const worst = Math.max(...times.map((t) => t[0]));
    worstFirst = Math.max(worstFirst, first[1]);
    worstMedian = Math.max(worstMedian, median[1]);
    if (median[1] > FRAME_MS) over++;
    console.log(`${name.padEnd(22)}${String(timed.length).padStart(6)}${both(first)}${both(median)}${fmt(worst)}`);
  }
} catch (error) {
  await browser.close();
  throw error;
}
// A run: the opening, the main screen, a day (rain), help, high score, top ten, another day (dry,
// prices up), the end. Names as in `pictures`.
const RUN = ['fzz7.rip', 'fzz5.rip', 'overlay: main screen', 'fzz8.rip', 'overlay: weather',
  'fzz4.rip', 'overlay: glasses', 'fzz3.rip', 'fzz1.rip', 'fzz9.rip', 'overlay: profit',
  'fzz10.rip', 'fzz15.rip', 'fzz16.rip', 'overlay: high score', 'top ten', 'fzz2.rip',
  'fzz11.rip', 'fzz12.rip', 'fzz13.rip', 'fzz14.rip', 'overlay: reset'];
const inRun = [];
{
  const browserPage = await openPage();
  for (const name of RUN) {
    const [, , timed] = pictures.find(([n]) => n === name);
    inRun.push([name, await drawOnce(browserPage, [], timed)]);
  }
  await browserPage.close();
}
await browser.close();
console.log('in the order of a run, each drawn once on one page (ms):');
for (const [name, ms] of inRun) console.log(`  ${name.padEnd(22)}${both(ms)}`);
const runOver = inRun.filter(([, [, cpu]]) => cpu > FRAME_MS).length;

console.log(`web_draw_bench: ${pictures.length} pictures, processor time: slowest fresh-page draw `
  + `${worstFirst.toFixed(1)} ms, slowest median ${worstMedian.toFixed(1)} ms, ${over} medians and `
  + `${runOver} of the run's draws over one frame (${FRAME_MS} ms); load ${load()}`);
