// The pictures the game sends besides its scene files, built the way the game builds them: the
// overlays of values drawn over their scenes and the top-ten picture. The scene tests and the
// drawing benchmark share them.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

// The source tree (import.meta.dirname is newer than the node some systems carry).
export const ROOT = fileURLToPath(new URL('../..', import.meta.url));

export function sceneText(file) {
  return readFileSync(join(ROOT, 'scenes', file), 'latin1');
}

// The bulletin's fixed lines, read from the game's source so that this follows it.
function bulletinLines(array) {
  const source = readFileSync(join(ROOT, 'game', 'bulletins.cc'), 'latin1');
  const body = source.slice(source.indexOf(`${array}[] = {`));
  const block = body.slice(0, body.indexOf('};'));
  return [...block.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1].replace(/\\(.)/g, '$1'));
}

// What the game's RipText does to a value.
const ripText = (value) => value.replace(/[|!\\]/g, '\\$&');

// The top-ten picture for ten names (each shown with $1,234.00) and the all-time high score.
export function bulletin(names, highName, highDate) {
  const head = bulletinLines('kHead');
  const prefixes = bulletinLines('kPlacePrefix');
  if (head.length !== 9 || prefixes.length !== 10) {
    throw new Error('the bulletin lines in game/bulletins.cc have changed shape');
  }
  let text = head.map((l) => l + '\r\n').join('');
  prefixes.forEach((prefix, k) => {
    text += prefix + ripText(names[k].padEnd(25)) + '$1,234.00';
    if (k === 9) text += `|@8M6W${ripText(highName)}|@8M7C$99.50`;
    text += '\r\n';
  });
  return text + `!|@8M7S${ripText(highDate)} |#|#|#\r\n`;
}

// Each overlay the game writes, with the scene it is drawn over and sample values.
export const OVERLAYS = [
  { name: 'main screen', scene: 'fzz5.rip',
    text: '!|c0E|Y00000100|@4G2G 12\r\n!|@3C20 $2.00\r\n!|@5U2W $.04 |#|#|#\r\n' },
  { name: 'weather', scene: 'fzz8.rip', text: '!|c01|Y00000100|@9Q4088\r\n!|@824G 30%|#|#|#\r\n' },
  { name: 'glasses', scene: 'fzz4.rip', text: '!|c0B|Y00000100|@6E34 50|#|#|#\r\n' },
  { name: 'profit', scene: 'fzz9.rip',
    text: '!|@0K20Glasses Made: 50\r\n!|@0K3CGlasses Sold: 42\r\n!|@0K4OYour Cost: $1.00\r\n'
      + '!|@0K60Total Sales: $4.20\r\n!|@0K7CProfit: $3.20\r\n!|#|#|#\r\n' },
  { name: 'high score', scene: 'fzz16.rip',
    text: '!|c0D|Y00000100|@CS2GJane Roe\r\n!|@CS2W$1,234.00\r\n!|@CS3C12-13-2026\r\n'
      + '!|@CS4ONovember\r\n!|@CS54$99.50|#|#|#\r\n' },
  { name: 'reset', scene: 'fzz7.rip', text: '!|*|#|#|#\r\n' },
];
