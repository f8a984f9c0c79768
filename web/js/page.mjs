// The page: shows the terminal's picture on the canvas, hands keys and clicks to it, and joins
// it to the door through a WebSocket to the demo host (binary messages both ways: the door's
// output bytes in, the caller's key bytes out). Everything else lives in modules without DOM.

import { Answerer } from './answers.mjs';
import { Connection } from './connection.mjs';
import { egaRgb, HEIGHT, WIDTH } from './draw.mjs';
import { setUpInputBar } from './inputbar.mjs';
import { keyByte } from './keys.mjs';
import { checkName, refusalMessage } from './login.mjs';
import { Terminal } from './terminal.mjs';
import { warmUp } from './warmup.mjs';

const canvas = document.getElementById('screen');
const context = canvas.getContext('2d');
const image = context.createImageData(WIDTH, HEIGHT);
const screenWords = new Uint32Array(image.data.buffer);
const form = document.getElementById('login');
const nameInput = document.getElementById('name');
const status = document.getElementById('status');
const debug = document.getElementById('debug');
// The counter of RIP commands is for developers: `?debug` in the address shows it.
const showDebug = new URLSearchParams(location.search).has('debug');
debug.hidden = !showDebug;

let connected = false;
// 'door': the page asks a name and plays the door; 'board': the host stands in front of a BBS,
// which asks for itself.
let mode = 'door';
let paintPending = false;
let blinkOn = true;
const inputBar = setUpInputBar({ terminal: () => terminal, active: () => connected && form.hidden });
const link = new Connection({
  makeSocket: (query) => {
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    return new WebSocket(`${scheme}//${location.host}/ws${query ? `?${query}` : ''}`);
  },
  storage: window.sessionStorage,
  handlers: {
    opened: () => {
      // A page coming back is sent the whole current picture again.
      showNotice('');
      terminal = newTerminal();
      connected = true;
      form.hidden = true;
      canvas.focus();
      schedulePaint();
    },
    bytes: (bytes) => {
      terminal.feed(bytes);
      const answer = answerer.scan(bytes);
      if (answer) link.send(answer);
      schedulePaint();
    },
    retrying: () => {
      connected = false;
      showNotice('Connection lost. Trying to get back to your game...');
    },
    ended: (why) => {
      connected = false;
      showNotice('');
      // The key bar goes with the visit: its keys belonged to the last screen.
      schedulePaint();
      if (why === 'refused') explainRefusal();
      else showForm(endMessage(why));
    },
  },
});
let terminal = newTerminal();
const answerer = new Answerer({ cursor: () => terminal.text.cursor() });

function newTerminal() {
  const t = new Terminal({ send: (bytes) => link.send(bytes) });
  // A board's ANSI screens are 80 x 25 (what the host tells it): 8 x 14 cells fill the screen.
  if (mode === 'board') t.text.setWindow(0, 0, 79, 24, 1, 2);
  return t;
}

// A line under the screen while the page tries to get back to its game.
function showNotice(text) {
  let notice = document.getElementById('notice');
  if (!notice) {
    notice = document.createElement('p');
    notice.id = 'notice';
    notice.setAttribute('role', 'status');
    canvas.after(notice);
  }
  notice.textContent = text;
  notice.hidden = text === '';
}

function endMessage(why) {
  switch (why) {
    case 'gone': return 'Your last game has ended. Who is playing?';
    case 'lost': return 'The connection was lost for too long and the game has ended. Play again?';
    case 'elsewhere': return 'This game goes on in another tab or window.';
    default: return 'Connection closed. Play again?';
  }
}

// Palette entries as the canvas's RGBA words (the canvas stores bytes R, G, B, A, so a
// little-endian word reads A B G R).
function paletteWords() {
  return terminal.surface.palette.map((value) => {
    const [r, g, b] = egaRgb(value);
    return (0xff << 24) | (b << 16) | (g << 8) | r;
  });
}

function paint() {
  paintPending = false;
  const words = paletteWords();
  const pixels = terminal.surface.pixels;
  for (let i = 0; i < pixels.length; i++) screenWords[i] = words[pixels[i]];
  context.putImageData(image, 0, 0);
  if (connected && blinkOn) {
    // The text cursor is drawn on the canvas only: it is not part of the picture.
    const box = terminal.text.cursorBox();
    context.fillStyle = '#aaaaaa';
    context.fillRect(box.x, box.y + box.h - 2, box.w, 2);
  }
  inputBar.update();
  if (showDebug) {
    const { unknown, malformed, commands } = terminal.stats;
    debug.textContent = `RIP commands ${commands}, unknown ${unknown}, malformed ${malformed}`;
  }
}

function schedulePaint() {
  if (paintPending) return;
  paintPending = true;
  requestAnimationFrame(paint);
}

function showForm(message) {
  status.textContent = message;
  form.hidden = false;
  nameInput.focus();
}

function connect(name) {
  terminal = newTerminal();
  schedulePaint();
  link.start(mode === 'board' ? '' : `name=${encodeURIComponent(name)}`);
}

// A browser does not tell a page why its WebSocket was refused. The name was checked before
// asking, by the host's own rule; so if the host answers at all, it turned the call away because
// every node was busy.
async function explainRefusal() {
  let answers = false;
  try {
    answers = (await fetch(location.pathname, { method: 'HEAD', cache: 'no-store' })).ok;
  } catch {
    answers = false;
  }
  if (!connected) showForm(refusalMessage(answers));
}

// Leaving mid-visit asks first: within the grace time the game could still be taken up again,
// but a caller who did not mean to leave should not have to.
window.addEventListener('beforeunload', (event) => {
  if (!link.active) return;
  event.preventDefault();
  event.returnValue = '';
});

form.addEventListener('submit', (event) => {
  event.preventDefault();
  // In front of a board the board asks who is calling.
  const { name, problem } = mode === 'door' ? checkName(nameInput.value) : { name: '' };
  if (problem) {
    showForm(problem);
    return;
  }
  connect(name);
});

document.addEventListener('keydown', (event) => {
  if (!connected || !form.hidden) return;
  // Keys typed into the page's own controls (the input bar) are theirs.
  if (event.target !== canvas && event.target !== document.body) return;
  const byte = keyByte(event);
  if (byte < 0) return;
  event.preventDefault();
  terminal.key(byte);
});

// Where a mouse event falls on the 640 x 350 screen, however the canvas is scaled.
function screenPoint(event) {
  const box = canvas.getBoundingClientRect();
  return [
    Math.floor(((event.clientX - box.left) / box.width) * WIDTH),
    Math.floor(((event.clientY - box.top) / box.height) * HEIGHT),
  ];
}

// Pointer events: a mouse, a finger and a pen alike.
canvas.addEventListener('pointerdown', (event) => {
  if (!connected) return;
  if (terminal.press(...screenPoint(event))) {
    event.preventDefault();
    schedulePaint();
  }
  if (event.pointerType === 'mouse') canvas.focus();
});

window.addEventListener('pointerup', (event) => {
  if (!terminal.pressed) return;
  terminal.release(...screenPoint(event));
  schedulePaint();
});

window.addEventListener('pointercancel', () => {
  if (!terminal.pressed) return;
  terminal.unpress();
  schedulePaint();
});

// A hand over whatever can be clicked, as over a link.
canvas.addEventListener('pointermove', (event) => {
  const over = connected && terminal.regionAt(...screenPoint(event));
  canvas.style.cursor = over ? 'pointer' : 'default';
});

setInterval(() => {
  blinkOn = !blinkOn;
  if (terminal.text.blinkCells.size > 0) terminal.text.setBlinkPhase(blinkOn);
  if (connected) schedulePaint();
}, 500);

// For tests and for the curious: the screen as the terminal holds it.
window.fizzora = {
  screenPixel: (x, y) => terminal.pixel(x, y),
  get stats() {
    return { ...terminal.stats };
  },
  get connected() {
    return connected;
  },
  textAt: (row) => terminal.textAt(row),
  get bytesReceived() {
    return terminal.bytesReceived;
  },
  // Whether the drawing has been warmed up (see warmUp below), and how long that took.
  warm: false,
  warmUpMs: 0,
  // Feeds bytes as if the door had sent them (a page without a host shows files this way).
  feed(bytes) {
    terminal.feed(bytes instanceof Uint8Array ? bytes : new TextEncoder().encode(bytes));
    paint();
  },
};

paint();

// The drawing routines run once unseen while the caller types a name, a round at a time when
// the browser is idle, so that the first scene is drawn by compiled code.
const warmUpStart = performance.now();
function warmUpWhenIdle(rounds) {
  if (rounds === 0) {
    window.fizzora.warm = true;
    window.fizzora.warmUpMs = Math.round(performance.now() - warmUpStart);
    return;
  }
  const next = () => {
    warmUp(1);
    warmUpWhenIdle(rounds - 1);
  };
  // An engine without idle callbacks (WebKit) runs the next round as soon as whatever waits has
  // run: measured there, warm in 300-550 ms against 400-720 ms with a 50 ms pause between rounds
  // and 350-670 ms a frame apart, on a loaded machine.
  if (window.requestIdleCallback) requestIdleCallback(next, { timeout: 1000 });
  else setTimeout(next, 0);
}
warmUpWhenIdle(3);

// In front of a board the board asks who is calling, so the page asks no name.
async function learnMode() {
  try {
    const answer = await fetch('mode', { cache: 'no-store' });
    if (answer.ok && (await answer.text()).trim() === 'board') mode = 'board';
  } catch {
    // A page opened without its host: the door's page, showing what it is fed.
  }
  if (mode === 'board') {
    nameInput.required = false;
    nameInput.hidden = true;
    document.querySelector('label[for=name]').hidden = true;
    status.textContent = 'Welcome. Connect to the board?';
  }
}

learnMode().then(() => {
  // A reload mid-visit: back to the game without asking the name again.
  if (link.resume()) form.hidden = true;
});
