// A small telnet server standing in for a BBS, for the page in front of a board: it negotiates
// as boards do (asks the terminal type and window size, offers echo, go-ahead suppression and
// binary), asks a login and a password, shows an ANSI menu in CP437 box characters, asks the
// RIP detection question and says what it heard, draws a RIP picture on R and hangs up on G.
// What the caller's side told it is kept in `seen` for the test to look at.

import net from 'node:net';

const IAC = 255;
const DONT = 254;
const DO = 253;
const WONT = 252;
const WILL = 251;
const SB = 250;
const SE = 240;
const BINARY = 0;
const ECHO = 1;
const SGA = 3;
const TTYPE = 24;
const NAWS = 31;

// The RIP picture: a reset, a solid light blue bar at (10, 10)-(100, 50), and a line end.
export const RIP_PICTURE = '!|*|S0109|B0A0A2S1E\r\n';
export const BAR = { x0: 10, y0: 10, x1: 100, y1: 50, colour: 9 };

// ESC [ 2 J, a double-line box in yellow, the choices in light grey.
const MENU = Buffer.concat([
  Buffer.from('\x1b[2J\x1b[1;1H\x1b[1;33m'),
  Buffer.from([0xc9, ...Array(20).fill(0xcd), 0xbb]),
  Buffer.from('\r\n'),
  Buffer.from([0xba]), Buffer.from('  STAND-IN BOARD    '), Buffer.from([0xba]),
  Buffer.from('\r\n'),
  Buffer.from([0xc8, ...Array(20).fill(0xcd), 0xbc]),
  Buffer.from('\x1b[0m\r\n[R] RIP picture   [G] Goodbye\r\n'),
]);

class Caller {
  constructor(socket, seen) {
    this.socket = socket;
    this.seen = seen;
    this.state = 'data';
    this.sub = [];
    this.line = '';
    this.stage = 'login';
    this.answer = '';
    socket.write(Buffer.from([IAC, DO, TTYPE, IAC, DO, NAWS, IAC, WILL, ECHO, IAC, WILL, SGA,
      IAC, DO, SGA, IAC, WILL, BINARY, IAC, DO, BINARY]));
    socket.write('Stand-in BBS\r\nLogin: ');
    socket.on('data', (chunk) => this.receive(chunk));
    socket.on('error', () => {});
  }

  receive(chunk) {
    for (const b of chunk) {
      switch (this.state) {
        case 'data':
          if (b === IAC) this.state = 'iac';
          else this.key(b);
          break;
        case 'iac':
          if (b === IAC) {
            this.state = 'data';
            this.key(b);
          } else if (b >= WILL && b <= DONT) {
            this.verb = b;
            this.state = 'option';
          } else if (b === SB) {
            this.sub = [];
            this.state = 'sb';
          } else {
            this.state = 'data';
          }
          break;
        case 'option':
          this.option(this.verb, b);
          this.state = 'data';
          break;
        case 'sb':
          if (b === IAC) this.state = 'sb-iac';
          else this.sub.push(b);
          break;
        case 'sb-iac':
          if (b === SE) {
            this.subnegotiation();
            this.state = 'data';
          } else {
            this.sub.push(b);
            this.state = 'sb';
          }
          break;
        default:
      }
    }
  }

  option(verb, option) {
    const name = { [WILL]: 'WILL', [WONT]: 'WONT', [DO]: 'DO', [DONT]: 'DONT' }[verb];
    this.seen.options.push(`${name} ${option}`);
    if (verb === WILL && option === TTYPE) {
      this.socket.write(Buffer.from([IAC, SB, TTYPE, 1, IAC, SE]));
    }
  }

  subnegotiation() {
    const [option, ...rest] = this.sub;
    if (option === TTYPE && rest[0] === 0) {
      this.seen.terminalType = Buffer.from(rest.slice(1)).toString('latin1');
    } else if (option === NAWS && rest.length === 4) {
      this.seen.windowSize = [rest[0] * 256 + rest[1], rest[2] * 256 + rest[3]];
    }
  }

  key(b) {
    if (this.stage === 'rip?') {
      // The answer to ESC [ ! comes back as keys.
      this.answer += String.fromCharCode(b);
      if (this.answer.endsWith('RIPSCRIP015400')) {
        this.seen.ripAnswer = this.answer;
        this.stage = 'menu';
        this.socket.write('RIP terminal: yes\r\nYour choice: ');
      }
      return;
    }
    if (this.stage === 'menu') {
      const choice = String.fromCharCode(b).toUpperCase();
      if (choice === 'R') this.socket.write(`\x1b[1;1H${RIP_PICTURE}`);
      if (choice === 'G') {
        // A board says goodbye and hangs up a moment later, as ENiGMA's log-off does.
        this.socket.write('\r\nGoodbye\r\n');
        setTimeout(() => this.socket.end(), 300);
      }
      return;
    }
    if (b === 13 || b === 10) {
      if (b === 10 || this.line === null) return;
      const typed = this.line;
      this.line = '';
      this.socket.write('\r\n');
      if (this.stage === 'login') {
        this.seen.login = typed;
        this.stage = 'password';
        this.socket.write('Password: ');
      } else if (this.stage === 'password') {
        this.stage = 'rip?';
        this.socket.write(MENU);
        this.socket.write('\x1b[!');
      }
      return;
    }
    if (b === 0) return; // after a CR
    this.line += String.fromCharCode(b);
    // The board echoes (it said WILL ECHO), the password as stars.
    this.socket.write(this.stage === 'password' ? '*' : String.fromCharCode(b));
  }
}

// Listens on a free loopback port; resolves to { port, seen, close() }.
export function startStandInBoard() {
  const seen = { options: [], terminalType: null, windowSize: null, login: null, ripAnswer: null };
  const server = net.createServer((socket) => new Caller(socket, seen));
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        port: server.address().port,
        seen,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}
