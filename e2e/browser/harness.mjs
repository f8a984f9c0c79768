// What the browser tests share: a demo host of their own, headless Chromium, and reading the
// page's text screen.
//
// FIZZORA_DEMO: the demo host binary (required). CHROMIUM: the browser (default
// /usr/bin/chromium).

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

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
    const timer = setTimeout(() => reject(new Error(`the host never gave its page: ${said}`)), PATIENCE_MS);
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

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    // Headless Chromium as root (CI) cannot use its sandbox.
    args: ['--no-sandbox'],
    // A cold start on a busy machine is slow; this is the one wait that may take long.
    timeout: 60000,
  });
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
