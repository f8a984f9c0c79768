// Which byte a key sends to the door: letters, digits and punctuation as themselves, Enter as
// carriage return, Backspace 8, Tab 9, Escape 27. Keys that have no byte (arrows, function
// keys, a lone Shift) and keys held with Ctrl, Alt or Meta send nothing and stay the browser's:
// the game needs none of them, and Ctrl+R must still reload the page. The door reads bytes
// only, so the page never needs to know what a screen wants.

const NAMED = { Enter: 13, Backspace: 8, Tab: 9, Escape: 27 };

// `key` is a KeyboardEvent or anything with its key, ctrlKey, altKey and metaKey fields.
// Returns the byte, or -1 for a key the door does not get.
export function keyByte({ key, ctrlKey = false, altKey = false, metaKey = false }) {
  if (metaKey || altKey || ctrlKey) return -1;
  if (key in NAMED) return NAMED[key];
  if (key.length !== 1) return -1;
  const code = key.charCodeAt(0);
  return code >= 0x20 && code < 0x7f ? code : -1;
}
