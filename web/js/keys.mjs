// Which byte a key sends to the door: letters, digits and punctuation as themselves, Enter as
// carriage return, Backspace 8, Escape 27. Keys that have no byte (arrows, function keys, a lone
// Shift) and keys held with Ctrl, Alt or Meta send nothing and stay the browser's: the game needs
// none of them, and Ctrl+R must still reload the page. Tab stays the browser's too, so that the
// keyboard can leave the game for the page's own controls. The door reads bytes only, so the
// page never needs to know what a screen wants.

const NAMED = { Enter: 13, Backspace: 8, Escape: 27 };

// `key` is a KeyboardEvent or anything with its key, ctrlKey, altKey and metaKey fields.
// Returns the byte, or -1 for a key the door does not get.
export function keyByte({ key, ctrlKey = false, altKey = false, metaKey = false }) {
  if (metaKey || altKey || ctrlKey) return -1;
  if (key in NAMED) return NAMED[key];
  if (key.length !== 1) return -1;
  const code = key.charCodeAt(0);
  return code >= 0x20 && code < 0x7f ? code : -1;
}

// The most bytes one paste sends: a name, a number or a few answers, not a flood of keys.
export const PASTE_LIMIT = 256;

// Text pasted or typed into the page's typing field as the bytes the door gets: printable ASCII
// as itself, each line end (CR LF, CR or LF) as one carriage return (Enter). Characters no key of
// the door's keyboard makes (tabs, accented letters, emoji) are left out. At most `limit` bytes.
export function textBytes(text, limit = PASTE_LIMIT) {
  const out = [];
  const normalised = text.replace(/\r\n?/g, '\n');
  for (const ch of normalised) {
    if (out.length >= limit) break;
    const code = ch.codePointAt(0);
    if (code === 10) out.push(13);
    else if (code >= 0x20 && code < 0x7f) out.push(code);
  }
  return Uint8Array.from(out);
}
