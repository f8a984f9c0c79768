// The page: shows the terminal's picture on the canvas, hands keys and clicks to it, and joins
// it to the door through a WebSocket to the demo host (binary messages both ways: the door's
// output bytes in, the caller's key bytes out). Everything else lives in modules without DOM.

import { egaRgb, HEIGHT, WIDTH } from './draw.mjs';
import { keyByte } from './keys.mjs';
import { Terminal } from './terminal.mjs';

const canvas = document.getElementById('screen');
const context = canvas.getContext('2d');
const image = context.createImageData(WIDTH, HEIGHT);
const screenWords = new Uint32Array(image.data.buffer);
const form = document.getElementById('login');
const nameInput = document.getElementById('name');
const status = document.getElementById('status');
const debug = document.getElementById('debug');

let socket = null;
let connected = false;
let terminal = newTerminal();
let paintPending = false;
let blinkOn = true;

function newTerminal() {
  return new Terminal({
    send: (bytes) => {
      if (socket && socket.readyState === WebSocket.OPEN) socket.send(bytes);
    },
  });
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
  const { unknown, malformed, commands } = terminal.stats;
  debug.textContent = `RIP commands ${commands}, unknown ${unknown}, malformed ${malformed}`;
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
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const ws = new WebSocket(`${scheme}//${location.host}/ws?name=${encodeURIComponent(name)}`);
  ws.binaryType = 'arraybuffer';
  socket = ws;
  let opened = false;
  ws.onopen = () => {
    opened = true;
    connected = true;
    form.hidden = true;
    canvas.focus();
  };
  ws.onmessage = (event) => {
    if (typeof event.data === 'string') return;
    terminal.feed(new Uint8Array(event.data));
    schedulePaint();
  };
  ws.onclose = () => {
    if (socket !== ws) return;
    connected = false;
    socket = null;
    showForm(opened
      ? 'Connection closed. Play again?'
      : 'Could not connect. Check your name and try again.');
  };
}

form.addEventListener('submit', (event) => {
  event.preventDefault();
  const name = nameInput.value.trim();
  if (name === '' || name.length > 25) {
    showForm('Please give a name of 1 to 25 characters.');
    return;
  }
  connect(name);
});

document.addEventListener('keydown', (event) => {
  if (!connected || !form.hidden) return;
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

canvas.addEventListener('mousedown', (event) => {
  if (!connected) return;
  if (terminal.press(...screenPoint(event))) {
    event.preventDefault();
    schedulePaint();
  }
  canvas.focus();
});

window.addEventListener('mouseup', (event) => {
  if (!terminal.pressed) return;
  terminal.release(...screenPoint(event));
  schedulePaint();
});

// A hand over whatever can be clicked, as over a link.
canvas.addEventListener('mousemove', (event) => {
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
  // Feeds bytes as if the door had sent them (a page without a host shows files this way).
  feed(bytes) {
    terminal.feed(bytes instanceof Uint8Array ? bytes : new TextEncoder().encode(bytes));
    paint();
  },
};

paint();
