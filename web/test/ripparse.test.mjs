// Reading RIP commands: MegaNums, text escapes, and what happens to commands that are wrong.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { decodeHostCommand, megaNum, parseRipLine } from '../js/ripparse.mjs';

test('MegaNums', () => {
  const cases = [['00', 0], ['0Z', 35], ['10', 36], ['64', 220], ['ZZ', 1295], ['01E2', 1802], ['0a', -1], ['0-', -1]];
  for (const [text, value] of cases) assert.equal(megaNum(text), value, text);
});

const CASES = [
  // [line, commands as [name, args, text], unknown, malformed]
  ['|c0E|L00000A0A', [['c', [14], ''], ['L', [0, 0, 10, 10], '']], 0, 0],
  ['|@0A0BHello|c01', [['@', [10, 11], 'Hello'], ['c', [1], '']], 0, 0],
  ['|TPipe\\|Bang\\!Back\\\\|c01', [['T', [], 'Pipe|Bang!Back\\'], ['c', [1], '']], 0, 0],
  ['|T', [['T', [], '']], 0, 0],
  ['|P0300000A000A0A', [['P', [3, 0, 0, 10, 0, 10, 10], '']], 0, 0],
  ['|=00ZZZZ01', [['=', [0, 1679615, 1], '']], 0, 0],
  ['|1K|1U000010100000<>OK<>^M', [['1K', [], ''], ['1U', [0, 0, 36, 36, 0, 0, 0], '<>OK<>^M']], 0, 0],
  ['|#|#|#', [['#', [], ''], ['#', [], ''], ['#', [], '']], 0, 0],
  // Unknown commands are skipped to the next "|"; a text in them may hold an escaped "|".
  ['|j0000|c01', [['c', [1], '']], 1, 0],
  ['|1Tsome\\|thing|c01', [['c', [1], '']], 1, 0],
  ['|2Xwhatever|c01', [['c', [1], '']], 1, 0],
  // Malformed: cut short, not MegaNums, extra characters, a point count running past the end.
  ['|L0000|c01', [['c', [1], '']], 0, 1],
  ['|c0e|c01', [['c', [1], '']], 0, 1],
  ['|c011|c02', [['c', [2], '']], 0, 1],
  ['|P0500000A|c01', [['c', [1], '']], 0, 1],
  ['junk|c01', [['c', [1], '']], 0, 1],
  ['|', [], 0, 1],
];

test('commands of a line', () => {
  for (const [line, commands, unknown, malformed] of CASES) {
    const parsed = parseRipLine(line);
    assert.deepEqual(
      parsed.commands.map((c) => [c.name, c.args, c.text]),
      commands,
      line,
    );
    assert.equal(parsed.unknown, unknown, `${line}: unknown`);
    assert.equal(parsed.malformed, malformed, `${line}: malformed`);
  }
});

test('host commands: caret forms of control characters', () => {
  const cases = [
    ['^M', [13]],
    ['N', [78]],
    ['C^M', [67, 13]],
    ['^J^[', [10, 27]],
    ['^m', [13]],
    ['^', [94]],
    ['a^1', [97, 94, 49]],
  ];
  for (const [text, expected] of cases) assert.deepEqual([...decodeHostCommand(text)], expected, text);
});
