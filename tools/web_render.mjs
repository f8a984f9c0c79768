// Draws RIP files through the web page's terminal and writes the picture as a PNG, to look at
// a scene without a browser:  node tools/web_render.mjs out.png file.rip [more.rip ...]
// The files are fed in order, as the door would send them; the counts go to stderr.
import { readFileSync, writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

import { egaRgb, HEIGHT, WIDTH } from '../web/js/draw.mjs';
import { Terminal } from '../web/js/terminal.mjs';

function crc32(bytes) {
  let c = ~0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}

function chunk(type, body) {
  const out = Buffer.alloc(12 + body.length);
  out.writeUInt32BE(body.length, 0);
  out.write(type, 4, 'latin1');
  body.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + body.length)), 8 + body.length);
  return out;
}

export function png(terminal) {
  const raw = Buffer.alloc((WIDTH * 3 + 1) * HEIGHT);
  const rgb = terminal.surface.palette.map(egaRgb);
  for (let y = 0; y < HEIGHT; y++) {
    for (let x = 0; x < WIDTH; x++) {
      const [r, g, b] = rgb[terminal.surface.pixels[y * WIDTH + x]];
      const i = y * (WIDTH * 3 + 1) + 1 + x * 3;
      raw[i] = r;
      raw[i + 1] = g;
      raw[i + 2] = b;
    }
  }
  const head = Buffer.alloc(13);
  head.writeUInt32BE(WIDTH, 0);
  head.writeUInt32BE(HEIGHT, 4);
  head[8] = 8;
  head[9] = 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', head),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const [out, ...files] = process.argv.slice(2);
const terminal = new Terminal();
for (const file of files) terminal.feed(new Uint8Array(readFileSync(file)));
writeFileSync(out, png(terminal));
process.stderr.write(JSON.stringify(terminal.stats) + '\n');
