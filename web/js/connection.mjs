// The page's link to its visit on the host. A visit outlives a connection: the host keeps the
// door (or the board) for a grace time after a page goes, and a page that comes back with the
// visit's token, kept in the tab's sessionStorage, is shown the current picture and plays on.
// So a dropped connection is tried again until the grace time is over, and a reloaded page
// comes back by itself. No DOM here: the page gives the socket maker, the storage and timers.
//
// The host's messages: binary ones are the far end's bytes; a text one carries the token as
// JSON ({"token": "...", "graceSeconds": 60}). Close codes: 1000, the visit ended; 4001, another
// page of the same visit (a second tab) took over.

export const TOKEN_KEY = 'fizzora.visit';
export const TAKEN_OVER = 4001;
// How often a dropped connection is tried again.
export const RETRY_MS = 2000;

export class Connection {
  // makeSocket(query): a WebSocket-like object for `/ws?${query}`.
  // storage: sessionStorage or a stand-in. now(), setTimer(fn, ms): the clock and a timer; both
  //   are called as plain functions, never as methods of the Connection (a browser's own
  //   setTimeout refuses to run with any `this` but the window).
  // handlers: opened(resumed), bytes(Uint8Array), retrying(), ended(why) with why one of
  //   'closed' (the visit ended), 'refused' (a new visit was not opened), 'gone' (the visit
  //   could not be found again), 'lost' (the grace time passed), 'elsewhere' (another tab has it).
  constructor({ makeSocket, storage, now = () => Date.now(), setTimer = setTimeout, handlers }) {
    this.makeSocket = makeSocket;
    this.storage = storage;
    this.now = () => now();
    this.setTimer = (fn, ms) => setTimer(fn, ms);
    this.handlers = handlers;
    this.socket = null;
    this.active = false; // a visit is under way (connected or coming back)
    this.graceMs = 0;
    this.lostAt = 0;
    this.reloaded = false; // coming back after a reload, not yet connected
  }

  get token() {
    try {
      return this.storage.getItem(TOKEN_KEY);
    } catch {
      return null;
    }
  }

  set token(value) {
    try {
      if (value) this.storage.setItem(TOKEN_KEY, value);
      else this.storage.removeItem(TOKEN_KEY);
    } catch {
      // A page without storage still plays; it just cannot come back after a reload.
    }
  }

  // Begins a new visit with `query` ("name=..." for the door, "" in front of a board).
  start(query) {
    this.token = null;
    this.reloaded = false;
    this.active = true;
    this.open(query, false);
  }

  // Comes back to the visit this tab had, if any; false when there is none to come back to.
  resume() {
    if (!this.token) return false;
    this.active = true;
    this.lostAt = this.now();
    this.graceMs = 0; // a reloaded page does not know the grace time: one try
    this.reloaded = true;
    this.open(`resume=${encodeURIComponent(this.token)}`, true);
    return true;
  }

  send(bytes) {
    if (this.socket && this.socket.readyState === 1) this.socket.send(bytes);
  }

  open(query, resuming) {
    const ws = this.makeSocket(query);
    ws.binaryType = 'arraybuffer';
    this.socket = ws;
    let opened = false;
    ws.onopen = () => {
      opened = true;
      this.reloaded = false;
      this.handlers.opened(resuming);
    };
    ws.onmessage = (event) => {
      if (this.socket !== ws) return;
      if (typeof event.data === 'string') {
        try {
          const { token, graceSeconds } = JSON.parse(event.data);
          if (typeof token === 'string') this.token = token;
          if (Number.isFinite(graceSeconds)) this.graceMs = graceSeconds * 1000;
        } catch {
          // Not a message of ours.
        }
        return;
      }
      this.handlers.bytes(new Uint8Array(event.data));
    };
    ws.onclose = (event) => {
      if (this.socket !== ws) return;
      this.socket = null;
      if (event.code === 1000 || event.code === TAKEN_OVER) {
        return this.end(event.code === 1000 ? 'closed' : 'elsewhere');
      }
      if (!opened && !resuming) return this.end('refused');
      if (!this.token) return this.end('closed');
      // The connection broke: try again while the host still keeps the visit.
      if (opened) this.lostAt = this.now();
      if (this.now() - this.lostAt >= this.graceMs) return this.end(this.reloaded ? 'gone' : 'lost');
      this.handlers.retrying();
      this.setTimer(() => {
        if (this.active && !this.socket) this.open(`resume=${encodeURIComponent(this.token)}`, true);
      }, RETRY_MS);
    };
  }

  end(why) {
    this.active = false;
    this.token = null;
    this.handlers.ended(why);
  }
}
