// Splits the door's byte stream into RIP lines and plain text. A RIP line starts with "!|" in
// the first column and runs to its line end. The first column is the start of a line of the
// stream, or wherever the text cursor stands in column 1: the door places the cursor at 1;1
// with ANSI and then sends its RIP lines without a line end before them. NUL bytes in a RIP
// line are padding and are left out; a backslash as its last character joins the next
// line to it. Everything else is text for the text window, passed on as it arrives so that a
// prompt shows before its line ends. The line end of a RIP line is part of the line: it must not
// move the text cursor.
//
// Bytes arrive in chunks cut anywhere (a WebSocket message may end inside "!|" or inside a
// CR LF pair); the splitter keeps what it needs between chunks.

// A RIP line longer than this is not a RIP line anybody meant: it is dropped, and counted.
export const MAX_RIP_LINE = 65536;

const CR = 13;
const LF = 10;
const BANG = 0x21;
const BAR = 0x7c;
const BACKSLASH = 0x5c;

export class StreamSplitter {
  // sink.rip(line): a whole RIP line as a string of byte values (code points 0-255), without
  //   its "!" and line end, continuations joined.
  // sink.text(bytes): a Uint8Array of plain text.
  // sink.overlong(): a RIP line exceeded MAX_RIP_LINE and was dropped.
  // sink.atColumnOne() (optional): whether the text cursor stands in column 1, outside any
  //   escape sequence, after the text passed on so far.
  constructor(sink) {
    this.sink = sink;
    this.atLineStart = true;
    this.state = 'text'; // 'text' | 'bang' | 'rip' | 'skip'
    this.parts = [];
    this.length = 0;
    this.swallow = -1; // the LF (or CR) that completes the line end just seen, if it comes
  }

  feed(bytes) {
    let textStart = -1;
    const flushText = (end) => {
      if (textStart >= 0 && end > textStart) this.sink.text(bytes.subarray(textStart, end));
      textStart = -1;
    };
    for (let i = 0; i < bytes.length; i++) {
      const b = bytes[i];
      if (this.swallow >= 0) {
        const expected = this.swallow;
        this.swallow = -1;
        if (b === expected) continue;
      }
      switch (this.state) {
        case 'text':
          if (b === BANG) {
            flushText(i);
            if (this.atLineStart || (this.sink.atColumnOne && this.sink.atColumnOne())) {
              this.state = 'bang';
              continue;
            }
          }
          if (textStart < 0) textStart = i;
          this.atLineStart = b === CR || b === LF;
          continue;
        case 'bang':
          if (b === BAR) {
            this.state = 'rip';
            this.parts = ['|'];
            this.length = 1;
            continue;
          }
          // A "!" that starts no command is text.
          this.sink.text(Uint8Array.of(BANG));
          this.state = 'text';
          this.atLineStart = false;
          i--;
          continue;
        case 'rip':
        case 'skip':
          if (b === CR || b === LF) {
            this.endOfLine(b);
            continue;
          }
          if (this.state === 'skip' || b === 0) continue;
          if (this.length >= MAX_RIP_LINE) {
            this.state = 'skip';
            this.parts = [];
            this.sink.overlong();
            continue;
          }
          this.parts.push(String.fromCharCode(b));
          this.length++;
          continue;
        default:
          break;
      }
    }
    flushText(bytes.length);
  }

  endOfLine(b) {
    this.swallow = b === CR ? LF : -1;
    if (this.state === 'skip') {
      this.state = 'text';
      this.atLineStart = true;
      return;
    }
    let line = this.parts.join('');
    // An odd number of backslashes at the end: the last one is not escaped, so it continues.
    let trailing = 0;
    while (trailing < line.length && line.charCodeAt(line.length - 1 - trailing) === BACKSLASH) {
      trailing++;
    }
    if (trailing % 2 === 1) {
      line = line.slice(0, -1);
      this.parts = [line];
      this.length = line.length;
      return;
    }
    this.parts = [];
    this.length = 0;
    this.state = 'text';
    this.atLineStart = true;
    this.sink.rip(line);
  }
}
