// The key bar: which keys each screen offers a caller without a keyboard, and the page's own
// checks of a name and its note beside the door's first question.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { offeredKeys, screenNote } from '../js/keybar.mjs';
import { checkName } from '../js/login.mjs';
import { bulletin, sceneText } from './pictures.mjs';
import { terminalAfter, xy } from './rip_fixture.mjs';

const ESC = '\x1b';
const labels = (text) => offeredKeys(terminalAfter(text)).map((k) => k.label);

test('the keys a screen offers', () => {
  const cases = [
    ['the first question', `${ESC}[2J${ESC}[4;1HThe RIP Fizzora requires a RIP capable communications\r\n`
      + 'package!! Do you wish to continue? C=CONTINUE Q=QUIT', ['C CONTINUE', 'Q QUIT']],
    ['press Enter: nothing beyond Enter itself', ' Press (ENTER) to Continue ', []],
    ['press Enter or E', 'Press (ENTER) to Continue or (E) to Exit', ['E Exit']],
    ['a plural in parentheses is no key', 'You may play FIZZORA 2 more time(s) today.', []],
    ['a yes or no question', 'Play again (Y/N)? ', ['Y', 'N']],
    ['the main screen\'s buttons', sceneText('fzz5.rip'), ['N Next day', 'H Help', 'S High score', 'T Top ten', 'L League', 'R Redraw', 'Q Quit']],
    ['the top-ten picture\'s button', bulletin(Array(10).fill('Nobody'), 'A', 'B'), ['C Click!']],
    ['a mouse field sending one key and Enter', `!|1M00${xy(0, 0, 9, 9)}1000000y^M\r\n`, ['Y']],
    ['a field sending a whole line is no key', `!|1M00${xy(0, 0, 9, 9)}1000000QUIT^M\r\n`, []],
    ['a key named twice is offered once', 'C=CONTINUE\r\nC=CANCEL (C)', ['C CONTINUE']],
    ['plain prose', 'Money = cash on hand, a/b test, e=mc2', []],
    ['after a reset, nothing of the old screen', `${sceneText('fzz5.rip')}!|*\r\n`, []],
  ];
  for (const [name, text, expected] of cases) assert.deepEqual(labels(text), expected, name);
});

test('a bar key presses its button: the button\'s whole host command is sent', () => {
  const t = terminalAfter(`!|1U${xy(10, 10, 60, 30)}1V00<>Go<>Go^M\r\n`);
  const [key] = offeredKeys(t);
  assert.equal(key.label, 'C Go');
  t.activate(key.region);
  assert.deepEqual(t.sent, [71, 111, 13]);
});

test('the note beside the first question only', () => {
  assert.match(screenNote(terminalAfter('requires a RIP capable communications\r\nC=CONTINUE Q=QUIT')), /RIP terminal/);
  assert.equal(screenNote(terminalAfter(sceneText('fzz5.rip'))), '');
});

test('names the host takes, and what the page says of the others', () => {
  const cases = [
    ['Jane Roe', 'Jane Roe'],
    ['  Bob  ', 'Bob'],
    ['Pipe|Dream!', 'Pipe|Dream!'],
    ['x'.repeat(25), 'x'.repeat(25)],
    ['Zoë', /cannot take ë in a name/],
    ['Bob\x1b[2J', /cannot take control characters/],
    ['😀', /cannot take 😀/],
    ['x'.repeat(26), /26 characters long: please use at most 25/],
    ['   ', /type a name/],
  ];
  for (const [typed, expected] of cases) {
    const result = checkName(typed);
    if (typeof expected === 'string') assert.deepEqual(result, { name: expected }, typed);
    else assert.match(result.problem ?? '', expected, typed);
  }
});
