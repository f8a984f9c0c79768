// The page's link to its visit: a broken connection is tried again while the host keeps the
// visit, a reload comes back by the token in the tab, and a board's questions are answered.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Answerer, RIP_ANSWER } from '../js/answers.mjs';
import { Connection, RETRY_MS, TAKEN_OVER, TOKEN_KEY } from '../js/connection.mjs';

// A stand-in for the browser: sockets the test opens and closes, a storage, a clock and timers
// the test runs by hand.
function harness(stored = {}) {
  const sockets = [];
  const timers = [];
  const seen = [];
  const storage = {
    items: { ...stored },
    getItem(key) { return this.items[key] ?? null; },
    setItem(key, value) { this.items[key] = value; },
    removeItem(key) { delete this.items[key]; },
  };
  const h = {
    sockets, storage, seen, clock: 0,
    link: null,
    open(i = sockets.length - 1) {
      sockets[i].readyState = 1;
      sockets[i].onopen();
    },
    token(i, token, graceSeconds) {
      sockets[i].onmessage({ data: JSON.stringify({ token, graceSeconds }) });
    },
    close(i, code) {
      sockets[i].readyState = 3;
      sockets[i].onclose({ code });
    },
    later(ms) {
      h.clock += ms;
      for (const t of timers.splice(0)) t();
    },
  };
  h.link = new Connection({
    makeSocket: (query) => {
      const socket = { query, readyState: 0, sent: [], send(b) { this.sent.push(b); } };
      sockets.push(socket);
      return socket;
    },
    storage,
    // Like a browser's Date.now and setTimeout, which throw "Illegal invocation" when called as
    // a method of anything but the window.
    now: function now() {
      if (this !== undefined && this !== globalThis) throw new TypeError('Illegal invocation');
      return h.clock;
    },
    setTimer: function setTimer(fn) {
      if (this !== undefined && this !== globalThis) throw new TypeError('Illegal invocation');
      timers.push(fn);
    },
    handlers: {
      opened: (resumed) => seen.push(resumed ? 'opened again' : 'opened'),
      bytes: (b) => seen.push(`bytes ${b.length}`),
      retrying: () => seen.push('retrying'),
      ended: (why) => seen.push(`ended ${why}`),
    },
  });
  return h;
}

test('a dropped connection comes back with the token until the grace time is over', () => {
  const h = harness();
  h.link.start('name=Jane');
  assert.equal(h.sockets[0].query, 'name=Jane');
  h.open(0);
  h.token(0, 'abc', 60);
  assert.equal(h.storage.items[TOKEN_KEY], 'abc');
  h.close(0, 1006);
  assert.deepEqual(h.seen, ['opened', 'retrying']);
  assert.equal(h.link.active, true);
  h.later(RETRY_MS);
  assert.equal(h.sockets[1].query, 'resume=abc');
  h.close(1, 1006); // the host cannot be reached yet
  h.later(RETRY_MS);
  h.open(2);
  assert.deepEqual(h.seen.slice(-2), ['retrying', 'opened again']);
  // Dropped again, and this time nobody answers for the whole grace time.
  h.close(2, 1006);
  for (let i = 0; i < 40; i++) {
    if (!h.link.active) break;
    h.later(RETRY_MS);
    h.close(h.sockets.length - 1, 1006);
  }
  assert.equal(h.seen.at(-1), 'ended lost');
  assert.equal(h.storage.items[TOKEN_KEY], undefined);
});

test('how a visit ends', () => {
  const cases = [
    // [what, steps, last handler call, token kept]
    ['the host ends it', (h) => { h.open(0); h.token(0, 't', 60); h.close(0, 1000); }, 'ended closed'],
    ['another tab took over', (h) => { h.open(0); h.token(0, 't', 60); h.close(0, TAKEN_OVER); },
      'ended elsewhere'],
    ['a new visit refused', (h) => { h.close(0, 1006); }, 'ended refused'],
    ['no token came', (h) => { h.open(0); h.close(0, 1006); }, 'ended closed'],
  ];
  for (const [what, steps, last] of cases) {
    const h = harness();
    h.link.start('name=Jane');
    steps(h);
    assert.equal(h.seen.at(-1), last, what);
    assert.equal(h.link.active, false, what);
    assert.equal(h.storage.items[TOKEN_KEY], undefined, what);
  }
});

test('a reloaded page comes back by the token in the tab, or starts afresh', () => {
  const none = harness();
  assert.equal(none.link.resume(), false);
  assert.equal(none.sockets.length, 0);

  const back = harness({ [TOKEN_KEY]: 'abc' });
  assert.equal(back.link.resume(), true);
  assert.equal(back.sockets[0].query, 'resume=abc');
  back.open(0);
  back.sockets[0].onmessage({ data: new Uint8Array([1, 2, 3]).buffer });
  assert.deepEqual(back.seen, ['opened again', 'bytes 3']);

  // The visit ended while the page was away: one try, then the name is asked.
  const gone = harness({ [TOKEN_KEY]: 'abc' });
  gone.link.resume();
  gone.close(0, 1006);
  assert.deepEqual(gone.seen, ['ended gone']);
  assert.equal(gone.storage.items[TOKEN_KEY], undefined);
});

test('a board\'s questions to the terminal are answered, split anywhere', () => {
  const bytes = (text) => new TextEncoder().encode(text);
  const text = (answer) => (answer === null ? null : new TextDecoder().decode(answer));
  const cases = [
    ['menu\x1b[!', [RIP_ANSWER]],
    ['\x1b[6n', ['\x1b[3;5R']],
    ['\x1b[0m\x1b[2J plain text ! [!', []],
    ['\x1b[1!', []], // not the question
    ['\x1b\x1b[!\x1b[!', [RIP_ANSWER + RIP_ANSWER]],
  ];
  for (const [sent, expected] of cases) {
    for (let split = 0; split <= sent.length; split++) {
      const answerer = new Answerer({ cursor: () => ({ col: 4, row: 2 }) });
      const answers = [sent.slice(0, split), sent.slice(split)]
        .map((part) => text(answerer.scan(bytes(part)))).filter((a) => a !== null);
      assert.equal(answers.join(''), expected.join(''), `${JSON.stringify(sent)} split at ${split}`);
    }
  }
});
