// The keys the screen offers, for callers without a keyboard (a phone) or who play with the mouse
// alone: the page shows them as a bar of buttons beside Enter and Backspace. They are read from
// what the door has put up: its buttons and mouse fields with their hot keys or one-key host
// commands, and the choices its text names ("C=CONTINUE Q=QUIT", "(E) to Exit", "Y/N"). No DOM.

// Keys, in the order first seen, at most this many: a screen offers a handful.
export const MAX_OFFERED = 12;

const upper = (c) => (c >= 97 && c <= 122 ? c - 32 : c);
const printable = (c) => c > 0x20 && c < 0x7f;

// What a field or button sends, when that is one key (with or without a carriage return).
function oneKey(host) {
  if (host.length === 1 && printable(host[0])) return host[0];
  if (host.length === 2 && printable(host[0]) && host[1] === 13) return host[0];
  return -1;
}

// The choices named in one row of text: a capital or digit before "=" and a word in capitals
// ("Q=QUIT"), a letter or digit in parentheses standing apart ("(E) to Exit", but not the plural
// of "time(s)"), and the two capitals of "Y/N".
function textChoices(row) {
  const found = [];
  for (const m of row.matchAll(/(?:^|[^A-Za-z0-9])([A-Z0-9])=([A-Z][A-Z]+)(?![a-z])/g)) {
    found.push([m[1], m[2]]);
  }
  for (const m of row.matchAll(/(?:^|[^A-Za-z0-9])\(([A-Za-z0-9])\)(?:\s+(?:to\s+)?([A-Za-z]+))?/g)) {
    found.push([m[1], m[2] ?? '']);
  }
  for (const m of row.matchAll(/(?:^|[^A-Za-z])([A-Z])\/([A-Z])(?![A-Za-z])/g)) {
    found.push([m[1], ''], [m[2], '']);
  }
  return found;
}

// [{ byte, label, region }] for the terminal's current screen: `byte` is the key (capital
// letters: the door takes either case), `label` what the button should say, `region` the field
// or button to press for it (its host command may be more than the key), or null.
export function offeredKeys(terminal) {
  const keys = [];
  const seen = new Set();
  const add = (byte, word, region) => {
    const key = upper(byte);
    if (seen.has(key) || keys.length >= MAX_OFFERED) return;
    seen.add(key);
    const ch = String.fromCharCode(key);
    // A button that shows its key before its words ("N  Next day") gives the words only.
    let text = word.replace(/[^ -~]/g, '').replace(/\s+/g, ' ').trim();
    if (text.length > 2 && upper(text.charCodeAt(0)) === key && /[\s=:)-]/.test(text[1])) {
      text = text.slice(2).replace(/^[\s=:)-]+/, '');
    }
    const label = text && text.toUpperCase() !== ch ? `${ch} ${text}`.slice(0, 14) : ch;
    keys.push({ byte: key, label, region });
  };
  for (const region of terminal.regions) {
    if (!region.clickable && region.hotkey === 0) continue;
    const hot = region.hotkey > 0 && printable(region.hotkey) ? region.hotkey : -1;
    const key = hot >= 0 ? hot : oneKey(region.host);
    if (key >= 0) add(key, region.label ?? '', region);
  }
  for (let row = 0; row < terminal.text.rows; row++) {
    for (const [ch, word] of textChoices(terminal.textAt(row))) add(ch.charCodeAt(0), word, null);
  }
  return keys;
}

// The door's first question asks whether the caller's program can show RIP graphics; the page
// can, and may say so beside it (the door's own text stays as it is).
export function screenNote(terminal) {
  for (let row = 0; row < terminal.text.rows; row++) {
    if (/requires a RIP capable/i.test(terminal.textAt(row))) {
      return 'This page is a RIP terminal itself: choose C to continue.';
    }
  }
  return '';
}
