// Reads the commands of one RIP line: "|" + command letter(s) + fixed-width MegaNum
// parameters, and for some commands a text parameter that runs to the next unescaped "|".
// Unknown commands and commands whose parameters are cut short or not MegaNums are skipped
// and counted; the rest of the line is still read.

// Parameter widths of every command the terminal draws. `text`: a text parameter follows;
// `points`: a count and that many x, y pairs follow the fixed fields.
const SHAPES = {
  // Level 0
  w: { fields: [2, 2, 2, 2, 1, 1] },
  v: { fields: [2, 2, 2, 2] },
  '*': { fields: [] },
  e: { fields: [] },
  E: { fields: [] },
  g: { fields: [2, 2] },
  H: { fields: [] },
  '>': { fields: [] },
  c: { fields: [2] },
  Q: { fields: Array(16).fill(2) },
  a: { fields: [2, 2] },
  W: { fields: [2] },
  m: { fields: [2, 2] },
  T: { fields: [], text: true },
  '@': { fields: [2, 2], text: true },
  Y: { fields: [2, 2, 2, 2] },
  X: { fields: [2, 2] },
  L: { fields: [2, 2, 2, 2] },
  R: { fields: [2, 2, 2, 2] },
  B: { fields: [2, 2, 2, 2] },
  C: { fields: [2, 2, 2] },
  O: { fields: [2, 2, 2, 2, 2, 2] },
  o: { fields: [2, 2, 2, 2] },
  A: { fields: [2, 2, 2, 2, 2] },
  V: { fields: [2, 2, 2, 2, 2, 2] },
  I: { fields: [2, 2, 2, 2, 2] },
  i: { fields: [2, 2, 2, 2, 2, 2] },
  Z: { fields: Array(9).fill(2) },
  P: { fields: [], points: true },
  p: { fields: [], points: true },
  l: { fields: [], points: true },
  F: { fields: [2, 2, 2] },
  '=': { fields: [2, 4, 2] },
  S: { fields: [2, 2] },
  s: { fields: Array(9).fill(2) },
  '#': { fields: [] },
  // Level 1: mouse fields and buttons
  '1K': { fields: [] },
  '1M': { fields: [2, 2, 2, 2, 2, 1, 1, 5], text: true },
  '1B': { fields: [2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 6] },
  '1U': { fields: [2, 2, 2, 2, 2, 1, 1], text: true },
};

export function megaDigit(code) {
  if (code >= 48 && code <= 57) return code - 48;
  if (code >= 65 && code <= 90) return code - 55;
  return -1;
}

// The value of a MegaNum, or -1 when a character is not a MegaNum digit. Lower-case letters are
// not digits: a terminal that took them would read a wrong value without a word.
export function megaNum(text) {
  let value = 0;
  for (let i = 0; i < text.length; i++) {
    const d = megaDigit(text.charCodeAt(i));
    if (d < 0) return -1;
    value = value * 36 + d;
  }
  return value;
}

// Reads a text parameter from `pos`: `\|`, `\!` and `\\` stand for the character after the
// backslash; an unescaped "|" ends the text. Returns [text, position after it].
export function readText(line, pos) {
  let out = '';
  let i = pos;
  while (i < line.length && line[i] !== '|') {
    if (line[i] === '\\' && i + 1 < line.length) {
      out += line[i + 1];
      i += 2;
      continue;
    }
    out += line[i];
    i++;
  }
  return [out, i];
}

function nextCommand(line, pos) {
  // Skips to the next "|" that is not escaped.
  let i = pos;
  while (i < line.length && line[i] !== '|') i += line[i] === '\\' ? 2 : 1;
  return Math.min(i, line.length);
}

// Parses one RIP line (it starts at its first "|", the "!" already taken off).
// Returns { commands: [{ name, args, text }], unknown, malformed }.
export function parseRipLine(line) {
  const result = { commands: [], unknown: 0, malformed: 0 };
  let pos = 0;
  while (pos < line.length) {
    if (line[pos] !== '|') {
      // Stray characters between commands.
      result.malformed++;
      pos = nextCommand(line, pos);
      continue;
    }
    pos++;
    if (pos >= line.length) {
      result.malformed++;
      break;
    }
    let name = line[pos++];
    if (name >= '1' && name <= '9' && pos < line.length) name += line[pos++];
    const shape = SHAPES[name];
    if (!shape) {
      result.unknown++;
      pos = nextCommand(line, pos);
      continue;
    }
    const end = shape.text ? line.length : nextCommand(line, pos);
    const args = [];
    let ok = true;
    const take = (width) => {
      if (pos + width > end) return -1;
      const field = line.slice(pos, pos + width);
      if (field.includes('|')) return -1;
      pos += width;
      return megaNum(field);
    };
    for (const width of shape.fields) {
      const v = take(width);
      if (v < 0) {
        ok = false;
        break;
      }
      args.push(v);
    }
    if (ok && shape.points) {
      const count = take(2);
      if (count < 0) {
        ok = false;
      } else {
        args.push(count);
        for (let k = 0; k < count * 2 && ok; k++) {
          const v = take(2);
          if (v < 0) ok = false;
          else args.push(v);
        }
      }
    }
    let text = '';
    if (ok && shape.text) {
      [text, pos] = readText(line, pos);
    } else if (ok && pos !== end) {
      // Characters left over after the parameters: the command is not what its writer meant.
      ok = false;
    }
    if (!ok) {
      result.malformed++;
      pos = nextCommand(line, pos);
      continue;
    }
    result.commands.push({ name, args, text });
  }
  return result;
}

// The bytes a mouse field or button sends: its host command with the caret forms of control
// characters decoded ("^M" carriage return, "^J" line feed, "^[" escape, "^@" to "^_", and
// "^a" to "^z" alike). A "^" before anything else is itself.
export function decodeHostCommand(text) {
  const bytes = [];
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 0x5e && i + 1 < text.length) {
      const n = text.charCodeAt(i + 1);
      if ((n >= 0x40 && n <= 0x5f) || (n >= 0x61 && n <= 0x7a)) {
        bytes.push(n & 0x1f);
        i++;
        continue;
      }
    }
    bytes.push(c & 0xff);
  }
  return Uint8Array.from(bytes);
}
