// The questions a host may put to the terminal itself, and the terminal's answers: a board asks
// "ESC [ !" to learn whether the caller draws RIPscrip (this page answers as a RIPscrip 1.54
// terminal, "RIPSCRIP015400"), and "ESC [ 6 n" to learn where the cursor is (boards measure the
// screen that way). The questions draw nothing; the text layer passes over them.
//
// Bytes arrive in chunks cut anywhere, so a question split between two is still heard.

export const RIP_ANSWER = 'RIPSCRIP015400';

const ESC = 0x1b;
const LEFT_BRACKET = 0x5b;

export class Answerer {
  // cursor(): the text cursor as { col, row }, counted from 0, for the position report.
  constructor({ cursor = () => ({ col: 0, row: 0 }) } = {}) {
    this.cursor = cursor;
    this.state = 0; // 0 text, 1 after ESC, 2 after ESC [ (params in this.params)
    this.params = '';
  }

  // The answer to whatever questions `bytes` complete, as bytes to send, or null.
  scan(bytes) {
    let answer = '';
    for (const b of bytes) {
      if (this.state === 0) {
        if (b === ESC) this.state = 1;
      } else if (this.state === 1) {
        this.state = b === LEFT_BRACKET ? 2 : b === ESC ? 1 : 0;
        this.params = '';
      } else if (b >= 0x30 && b <= 0x3f && this.params.length < 16) {
        this.params += String.fromCharCode(b);
      } else {
        // "!" ends the RIP query (it is not a final byte of ANSI's own).
        if (b === 0x21 && this.params === '') answer += RIP_ANSWER;
        else if (b === 0x6e && this.params === '6') {
          const { col, row } = this.cursor();
          answer += `\x1b[${row + 1};${col + 1}R`;
        }
        this.state = b === ESC ? 1 : 0;
      }
    }
    return answer === '' ? null : new TextEncoder().encode(answer);
  }
}
