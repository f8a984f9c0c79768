// What the page tells a caller before and after asking the host for a node: whether the name can
// be used (the host's own rule: 1 to 25 characters of printable ASCII once the blanks at both ends
// are gone, since the name is written into the BBS's drop file and shown to other callers), and
// why a connection did not open. No DOM.

export const MAX_NAME = 25;

// { name } to connect with, or { problem } to show.
export function checkName(typed) {
  const name = typed.replace(/^ +| +$/g, '');
  if (name === '') return { problem: 'Please type a name to play under.' };
  const refused = [...new Set([...name].filter((ch) => ch < ' ' || ch > '~'))];
  if (refused.length > 0) {
    const shown = refused.map((ch) => (ch < ' ' || ch === '\x7f' ? 'control characters' : ch));
    return {
      problem: `The game cannot take ${[...new Set(shown)].join(' ')} in a name: please use `
        + 'plain letters A to Z, digits, blanks and punctuation only.',
    };
  }
  if (name.length > MAX_NAME) {
    return { problem: `That name is ${name.length} characters long: please use at most ${MAX_NAME}.` };
  }
  return { name };
}

// Why the connection never opened, once the page has checked whether its host answers at all.
export function refusalMessage(hostAnswers) {
  return hostAnswers
    ? 'All nodes are busy: every line of the game is in use. Please try again in a few minutes.'
    : 'The game\'s host does not answer. Check your connection, then try again.';
}
