// The input bar under the game: Enter, Backspace and the keys the screen offers as buttons, and a
// typing field that brings up a phone's own keyboard (letters, or digits for numbers). It serves
// callers without a keyboard and those who play with the mouse alone; a keyboard works beside
// it. Paste anywhere on the page sends the pasted text as keys. The DOM side of keybar.mjs.

import { offeredKeys, screenNote } from './keybar.mjs';
import { textBytes } from './keys.mjs';

// `terminal()` gives the current terminal, `active()` whether a game is on.
export function setUpInputBar({ terminal, active }) {
  const bar = document.getElementById('bar');
  const offered = document.getElementById('offered');
  const typing = document.getElementById('typing');
  const digits = document.getElementById('digits');
  const note = document.getElementById('note');
  let shown = null;

  const press = (byte) => {
    if (active()) terminal().key(byte);
  };

  // A tap on a bar button leaves the focus where it was, so a phone's keyboard stays up.
  bar.addEventListener('pointerdown', (event) => {
    if (event.target.closest('button')) event.preventDefault();
  });
  bar.addEventListener('click', (event) => {
    const button = event.target.closest('button');
    if (!button || !active()) return;
    if (button === digits) {
      const numeric = typing.inputMode !== 'numeric';
      typing.inputMode = numeric ? 'numeric' : 'text';
      digits.textContent = numeric ? 'abc' : '123';
      digits.setAttribute('aria-label', numeric ? 'Type letters' : 'Type digits');
      typing.blur();
      typing.focus();
      return;
    }
    if (button.dataset.key) {
      press(Number(button.dataset.key));
      return;
    }
    const index = Number(button.dataset.offered);
    const key = shown?.[index];
    if (!key) return;
    if (key.region) terminal().activate(key.region);
    else press(key.byte);
  });

  // What is typed goes to the door at once; the field stays empty.
  typing.addEventListener('input', () => {
    const bytes = textBytes(typing.value);
    typing.value = '';
    for (const byte of bytes) press(byte);
  });
  typing.addEventListener('keydown', (event) => {
    if (event.isComposing) return;
    const named = { Enter: 13, Escape: 27 };
    if (event.key in named || (event.key === 'Backspace' && typing.value === '')) {
      event.preventDefault();
      press(named[event.key] ?? 8);
    }
  });

  document.addEventListener('paste', (event) => {
    if (!active() || event.target.id === 'name') return;
    event.preventDefault();
    const bytes = textBytes(event.clipboardData?.getData('text/plain') ?? '');
    if (bytes.length > 0) terminal().send(bytes);
  });

  // Called whenever the picture is painted: the buttons follow the screen.
  function update() {
    bar.hidden = !active();
    if (bar.hidden) {
      shown = null;
      return;
    }
    const t = terminal();
    const keys = offeredKeys(t);
    if (shown === null || keys.map((k) => k.label).join('\n') !== shown.map((k) => k.label).join('\n')) {
      offered.replaceChildren(...keys.map((key, i) => {
        const button = document.createElement('button');
        button.type = 'button';
        button.dataset.offered = String(i);
        button.textContent = key.label;
        return button;
      }));
    }
    shown = keys;
    const text = screenNote(t);
    if (note.textContent !== text) note.textContent = text;
    note.hidden = text === '';
  }

  return { update };
}
