// Small helpers for the terminal's tests: MegaNums for readable command tables, and a terminal
// fed with RIP lines or raw bytes.
import { Terminal } from '../js/terminal.mjs';

export function mega(value, width = 2) {
  return value.toString(36).toUpperCase().padStart(width, '0');
}

// "x,y" pairs as MegaNums: xy(10, 20, 30, 40) is the parameter text of four coordinates.
export function xy(...values) {
  return values.map((v) => mega(v)).join('');
}

export function bytes(text) {
  return Uint8Array.from(text, (c) => c.charCodeAt(0) & 0xff);
}

// A fresh terminal that has been sent `text` (RIP lines and plain text as the door writes them).
export function terminalAfter(text) {
  const sent = [];
  const terminal = new Terminal({ send: (b) => sent.push(...b) });
  terminal.feed(bytes(text));
  terminal.sent = sent;
  return terminal;
}

// A fresh terminal after one RIP line made of `commands`.
export function draw(commands) {
  return terminalAfter('!' + commands + '\r\n');
}
