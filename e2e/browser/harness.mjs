// What the browser tests share: a demo host of their own, the browser, and reading the page's
// text screen.
//
// FIZZORA_DEMO: the demo host binary (required). FIZZORA_BROWSER: the engine, chromium (the
// default), firefox or webkit. CHROMIUM, FIREFOX, WEBKIT_DRIVER: where each is (defaults
// /usr/bin/chromium, /usr/bin/firefox-esr, /usr/bin/WebKitWebDriver).
//
// Every engine is handed to the tests as the same kind of object: Chromium is driven by
// playwright-core, Firefox over WebDriver BiDi by puppeteer-core, WebKitGTK over classic
// WebDriver by its own driver. The two others are dressed as playwright's page (the calls the
// tests make, nothing more), so each test reads the same in every engine.

import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';
import puppeteer from 'puppeteer-core';

export const ENGINE = process.env.FIZZORA_BROWSER || 'chromium';
// What an engine's driver can do beyond pages, keys, clicks and scripts: a test that needs more
// is skipped where the driver cannot (WebKit's classic WebDriver sees no dialogs or new tabs and
// has no touch screen).
const MORE = ENGINE !== 'webkit';
export const CAN = { dialogs: MORE, popups: MORE, touch: MORE };
export const NEEDS = (what) => ({ skip: !CAN[what] && `${ENGINE}'s driver has no ${what}` });

// Every wait is bounded; a screen that works never uses this up.
export const PATIENCE_MS = 15000;

// The most text rows a screen has (an EGA text screen); a shorter one reads as empty below.
const MOST_ROWS = 43;

// Starts a demo host with its door directory in `folder` and `options` after the web port; it
// prints where the page is. Resolves to { url, said(), stop() }: said() is everything the host
// has printed so far, stop() ends it.
export function startDemoHost(folder, options) {
  const demo = process.env.FIZZORA_DEMO;
  assert.ok(demo, 'FIZZORA_DEMO must name the demo host binary');
  const child = spawn(demo, ['--web-port', '0', '--dir', join(folder, 'door'), ...options],
                      { stdio: ['ignore', 'pipe', 'inherit'] });
  let said = '';
  const stop = () => {
    if (child.exitCode !== null) return Promise.resolve();
    const ended = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    return ended;
  };
  return new Promise((resolve, reject) => {
    // A host starting on a busy machine may take a while; nothing else waits this long.
    const timer = setTimeout(() => reject(new Error(`the host never gave its page: ${said}`)), 60000);
    child.stdout.on('data', (chunk) => {
      said += chunk;
      const found = said.match(/web page on (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (found) {
        clearTimeout(timer);
        resolve({ url: found[1], said: () => said, stop });
      }
    });
    child.on('exit', (code) => reject(new Error(`the host ended (${code}): ${said}`)));
  });
}

// The kernel ends every connection a browser has to the page at `url`, as a network that went
// away would: a reset, no closing handshake (`ss -K`, as root).
export async function cutSockets(url) {
  await promisify(execFile)('ss', ['-K', 'dst', `127.0.0.1:${new URL(url).port}`]);
}

export function launchBrowser() {
  if (ENGINE === 'firefox') return launchFirefox();
  if (ENGINE === 'webkit') return launchWebKit();
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    // Headless Chromium as root (CI) cannot use its sandbox.
    args: ['--no-sandbox'],
    // A cold start on a busy machine is slow; this is the one wait that may take long.
    timeout: 60000,
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `check` (an async function) until it gives a true value or `timeout` ms have passed.
async function poll(check, timeout = PATIENCE_MS, every = 50) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeout} ms`);
    await sleep(every);
  }
}

// ---- Firefox: puppeteer-core over WebDriver BiDi -------------------------------------------

async function launchFirefox() {
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
    timeout: 60000,
    protocolTimeout: 60000,
  });
  const pageIn = async (context, options = {}) => {
    const page = await context.newPage();
    const { viewport = { width: 1280, height: 720 }, deviceScaleFactor = 1, isMobile = false,
      hasTouch = false } = options;
    await page.setViewport({ ...viewport, deviceScaleFactor, isMobile, hasTouch });
    return puppeteerAsPlaywright(page);
  };
  return {
    newPage: (options) => pageIn(browser.defaultBrowserContext(), options),
    async newContext(options) {
      const context = await browser.createBrowserContext();
      return { newPage: () => pageIn(context, options), close: () => context.close() };
    },
    close: () => browser.close(),
  };
}

function puppeteerAsPlaywright(page) {
  const timeoutOf = (options) => options?.timeout ?? PATIENCE_MS;
  const own = {
    // Firefox reports a WebSocket its network could not open or lost as an error of the page;
    // those are the faults some tests make, not the page's.
    on(event, handler) {
      if (event === 'popup') return page.on(event, (popup) => handler(puppeteerAsPlaywright(popup)));
      if (event !== 'pageerror') return page.on(event, handler);
      return page.on(event, (error) => {
        if (!/^(The connection to|Firefox can.t establish a connection to the server at) wss?:/
          .test(error.message)) handler(error);
      });
    },
    goto: (url, options) => page.goto(url, { timeout: timeoutOf(options) }),
    reload: (options) => page.reload({ timeout: timeoutOf(options) }),
    async fill(selector, text, options) {
      await page.waitForSelector(selector, { visible: true, timeout: timeoutOf(options) });
      await page.$eval(selector, (element) => { element.value = ''; });
      await page.type(selector, text);
    },
    async click(selector, options) {
      await page.waitForSelector(selector, { visible: true, timeout: timeoutOf(options) });
      await page.click(selector);
    },
    async tap(selector, options) {
      await page.waitForSelector(selector, { visible: true, timeout: timeoutOf(options) });
      await page.tap(selector);
    },
    waitForFunction: (fn, arg, options) => page.waitForFunction(
      fn, { timeout: timeoutOf(options), polling: options?.polling ?? 'raf' }, arg),
    waitForSelector: (selector, options) => page.waitForSelector(selector, {
      timeout: timeoutOf(options),
      ...(options?.state === 'hidden' ? { hidden: true } : { visible: true }),
    }),
    textContent: (selector) => page.$eval(selector, (element) => element.textContent),
    getAttribute: (selector, name) => page.$eval(selector, (element, n) => element.getAttribute(n), name),
    isVisible: (selector) => page.$eval(selector, (element) => element.checkVisibility()),
    waitForTimeout: sleep,
    setViewportSize: ({ width, height }) => page.setViewport({ ...page.viewport(), width, height }),
    // A locator by selector and the start of its text.
    locator(selector, { hasText } = {}) {
      const find = async () => {
        for (const element of await page.$$(selector)) {
          const text = await element.evaluate((e) => e.textContent);
          if (!hasText || hasText.test(text)) return element;
        }
        return null;
      };
      return {
        boundingBox: async () => (await poll(find)).boundingBox(),
        tap: async () => (await poll(find)).tap(),
      };
    },
  };
  return new Proxy(page, {
    get(target, name) {
      if (name in own) return own[name];
      const value = target[name];
      return typeof value === 'function' ? value.bind(target) : value;
    },
  });
}

// ---- WebKitGTK: its own WebDriver, classic -------------------------------------------------

// The MiniBrowser WebKitGTK ships for its driver to start.
function miniBrowser() {
  for (const dir of ['/usr/lib/x86_64-linux-gnu', '/usr/lib/aarch64-linux-gnu', '/usr/lib']) {
    for (const api of ['webkit2gtk-4.1', 'webkit2gtk-4.0', 'webkitgtk-6.0']) {
      const path = join(dir, api, 'MiniBrowser');
      if (existsSync(path)) return path;
    }
  }
  throw new Error('no WebKitGTK MiniBrowser found');
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

const KEYS = {
  Enter: '\uE007', Backspace: '\uE003', Tab: '\uE004', Escape: '\uE00C', Control: '\uE009',
};

// The driver holds one session at a time: each page has a driver and a browser of its own.
async function webKitPage({ viewport = { width: 1280, height: 720 } } = {}) {
  const port = await freePort();
  const driver = spawn(process.env.WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver', [`--port=${port}`],
                       { stdio: ['ignore', 'ignore', 'inherit'] });
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, path, body) => {
    const answer = await fetch(base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const { value } = await answer.json();
    if (!answer.ok) throw new Error(`WebDriver ${method} ${path}: ${value?.error} ${value?.message}`);
    return value;
  };
  try {
    await poll(() => fetch(`${base}/status`).then((a) => a.ok, () => false), 60000, 100);
    const { sessionId } = await call('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: miniBrowser(), args: ['--automation'] },
          unhandledPromptBehavior: 'accept',
        },
      },
    });
    const session = (method, path, body) => call(method, `/session/${sessionId}${path}`, body);
    // The window's outer size holds the browser's own bars: the page gets a little less.
    await session('POST', '/window/rect', viewport).catch(() => {});
    return webDriverAsPlaywright(session, async () => {
      await call('DELETE', `/session/${sessionId}`).catch(() => {});
      driver.kill('SIGTERM');
    });
  } catch (error) {
    driver.kill('SIGTERM');
    throw error;
  }
}

async function launchWebKit() {
  const pages = new Set();
  return {
    async newPage(options) {
      const page = await webKitPage(options);
      pages.add(page);
      return page;
    },
    async close() {
      for (const page of pages) await page.close();
    },
  };
}

function webDriverAsPlaywright(call, end) {
  const errorHandlers = [];
  let closed = false;
  // Runs `fn(arg)` in the page; errors the page met since the last call are handed on.
  const evaluate = async (fn, arg) => {
    const { value, errors } = await call('POST', '/execute/sync', {
      script: `
        if (!window.__fizzoraErrors) {
          window.__fizzoraErrors = [];
          window.addEventListener('error', (e) => window.__fizzoraErrors.push(String(e.message)));
        }
        const value = (${fn}).apply(null, arguments);
        return { value, errors: window.__fizzoraErrors.splice(0) };`,
      args: [arg ?? null],
    });
    for (const message of errors) for (const handler of errorHandlers) handler({ message });
    return value;
  };
  const element = async (selector) => {
    const found = await call('POST', '/element', { using: 'css selector', value: selector });
    return Object.values(found)[0];
  };
  // While a reload replaces the page, its script's globals are briefly missing: a predicate that
  // throws then is "not yet", as it is to the other engines' drivers, until the time runs out.
  const waitFor = async (fn, arg, options) => {
    let lastError;
    try {
      return await poll(async () => {
        try {
          return await evaluate(fn, arg);
        } catch (error) {
          if (!/javascript error/.test(String(error?.message))) throw error;
          lastError = error;
          return false;
        }
      }, options?.timeout, typeof options?.polling === 'number' ? options.polling : 50);
    } catch (error) {
      if (lastError && /timed out/.test(String(error?.message))) {
        error.message += ` (last: ${lastError.message})`;
      }
      throw error;
    }
  };
  const keyActions = (actions) => call('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions }],
  });
  const keys = (values) => keyActions(
    values.flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]));
  const visible = (selector) => evaluate((s) => {
    const e = document.querySelector(s);
    return !!e && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
  }, selector);
  return {
    on(event, handler) {
      if (event === 'pageerror') errorHandlers.push(handler);
    },
    async goto(url) {
      await call('POST', '/url', { url });
      await evaluate(() => true);
    },
    async reload() {
      await call('POST', '/refresh', {});
      await evaluate(() => true);
    },
    evaluate,
    waitForFunction: waitFor,
    async waitForSelector(selector, options) {
      const hidden = options?.state === 'hidden';
      await poll(async () => (await visible(selector)) !== hidden, options?.timeout);
    },
    async fill(selector, text, options) {
      await poll(() => visible(selector), options?.timeout);
      const id = await element(selector);
      await call('POST', `/element/${id}/clear`, {});
      await call('POST', `/element/${id}/value`, { text });
    },
    async click(selector, options) {
      await poll(() => visible(selector), options?.timeout);
      await call('POST', `/element/${await element(selector)}/click`, {});
    },
    keyboard: {
      press: (key) => keys([KEYS[key] ?? key]),
      down: (key) => keyActions([{ type: 'keyDown', value: KEYS[key] ?? key }]),
      up: (key) => keyActions([{ type: 'keyUp', value: KEYS[key] ?? key }]),
      type: (text) => keys([...text]),
    },
    mouse: {
      click: (x, y) => call('POST', '/actions', {
        actions: [{
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', origin: 'viewport', x: Math.round(x), y: Math.round(y) },
            { type: 'pointerDown', button: 0 },
            { type: 'pointerUp', button: 0 },
          ],
        }],
      }),
    },
    async $(selector) {
      return {
        boundingBox: () => evaluate((s) => {
          const { x, y, width, height } = document.querySelector(s).getBoundingClientRect();
          return { x, y, width, height };
        }, selector),
      };
    },
    $eval: (selector, fn) => evaluate(new Function('s', `return (${fn})(document.querySelector(s));`), selector),
    textContent: (selector) => evaluate((s) => document.querySelector(s).textContent, selector),
    isVisible: visible,
    waitForTimeout: sleep,
    async screenshot({ path }) {
      writeFileSync(path, Buffer.from(await call('GET', '/screenshot'), 'base64'));
    },
    async close() {
      if (closed) return;
      closed = true;
      await end();
    },
  };
}

export function screenText(page) {
  return page.evaluate((rows) => {
    const lines = [];
    for (let row = 0; row < rows; row++) lines.push(window.fizzora.textAt(row));
    return lines.join('\n');
  }, MOST_ROWS);
}

// Waits until `text` stands on a row of the text screen; fails with what the screen shows.
export async function waitForText(page, text, what = text) {
  try {
    await page.waitForFunction(({ wanted, rows }) => {
      for (let row = 0; row < rows; row++) if (window.fizzora.textAt(row).includes(wanted)) return true;
      return false;
    }, { wanted: text, rows: MOST_ROWS }, { timeout: PATIENCE_MS, polling: 50 });
  } catch {
    assert.fail(`no "${what}" on the screen; it shows:\n${await screenText(page)}`);
  }
}
