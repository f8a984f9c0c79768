// A picture the page draws once, unseen, while the caller types a name: every drawing routine the
// door's scenes use runs a few times, so the browser has compiled them before the first real
// scene arrives (drawn cold, the first scene takes several frames; drawn warm, under one).

import { Terminal } from './terminal.mjs';

const mega = (v) => v.toString(36).toUpperCase().padStart(2, '0');
const xy = (...values) => values.map(mega).join('');

function picture() {
  const lines = ['!|*|Q0001020304050K071K1L1M1N1O1P1Q1R|W00|=00000001'];
  for (let k = 0; k < 8; k++) {
    const x = 20 + k * 70;
    const y = 20 + (k % 4) * 70;
    lines.push(
      `!|S01${mega(k + 1)}|B${xy(x, y, x + 60, y + 60)}|S${mega(2 + k)}0${k}|B${xy(x + 5, y + 5, x + 40, y + 40)}`,
      `!|c0${k}|L${xy(x, y, x + 60, y + 25)}|L${xy(x + 60, y, x, y + 60)}|R${xy(x, y, x + 50, y + 50)}`,
      `!|p04${xy(x, y, x + 30, y + 5, x + 50, y + 45, x + 5, y + 30)}|P03${xy(x, y, x + 40, y + 10, x + 20, y + 40)}`,
      `!|o${xy(x + 30, y + 30, 20 + k, 12)}|C${xy(x + 30, y + 30, 15)}|O${xy(x + 30, y + 30, 0, 180, 25, 15)}`,
      `!|=0000000${k % 2 ? 3 : 1}|A${xy(x + 30, y + 30, 45, 270, 18)}|I${xy(x + 20, y + 20, 0, 90, 10)}`,
      `!|Z${xy(x, y, x + 20, y + 60, x + 40, y, x + 60, y + 60, 16)}|X${xy(x + 1, y + 1)}`,
      `!|c0F|R${xy(x + 2, y + 2, x + 58, y + 58)}|S010${k}|F${xy(x + 30, y + 30)}0F`,
      `!|Y00000${k % 2 ? 2 : 1}00|@${xy(x, y)}Fizzora ${k}|1B00000202YY0200080F080700000C07000000`,
      `!|1U${xy(x, y + 40, x + 50, y + 55)}${mega(65 + k)}00<>Key<>${String.fromCharCode(65 + k)}^M`,
    );
  }
  lines.push('!|w0000ZZZZ10|e|#|#|#');
  return `${lines.join('\r\n')}\r\nText in the window\r\n\x1b[1;33mColour\x1b[0m\x1b[2J`;
}

// Draws the picture `times` times on a terminal of its own, which is then dropped.
export function warmUp(times = 3) {
  const bytes = Uint8Array.from(picture(), (c) => c.charCodeAt(0));
  const terminal = new Terminal();
  for (let i = 0; i < times; i++) terminal.feed(bytes);
  return terminal.stats;
}
